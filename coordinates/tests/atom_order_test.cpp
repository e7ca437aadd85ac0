// REORDER_ATOMS and RENAME_SEGMENTS on small models read from PDB text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "coordinates/atom_order.h"
#include "foundation/format.h"
#include "restraints/tests/rsr_fixture.h"
#include "restraints/tests/started_run.h"
#include "state/model_common.h"
#include "state/topol_common.h"

namespace {

struct Residue {
  const char* name;
  int number;
  std::vector<const char*> atoms;
  char chain = 'A';
};

// A PDB file of the residues' atoms in their chains (A unless given); atom k
// sits at (k, 2k, 3k) with B value k.
std::string pdb_file(const std::string& file, const std::vector<Residue>& residues) {
  const std::string dir = ::testing::TempDir() + "atom_order_test";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + file;
  std::ofstream out(path);
  int k = 0;
  for (const Residue& r : residues) {
    for (const char* atom : r.atoms) {
      ++k;
      std::string name = atom;
      if (name.size() < 4) name = " " + name;
      out << fmt_line("(a6,i5,1x,a4,1x,a3,1x,a1,i4,4x,3f8.3,2f6.2)", "ATOM  ", k, name, r.name,
                      std::string(1, r.chain), r.number, 1.0 * k, 2.0 * k, 3.0 * k, 1.0, 1.0 * k)
          << "\n";
    }
  }
  return path;
}

std::vector<std::string> names(const model_common& m) {
  std::vector<std::string> n;
  for (int a = 1; a <= m.natm; ++a) n.push_back(m.atmnam(a).str());
  return n;
}

// The model of the PDB file at path, read by a run that stops at no error;
// the log of the reading is emptied.
model_common& read_model(StartedRun& s, const std::string& path) {
  s.top().i(topvar::STOP_ON_ERROR) = 99;
  s.exec("READ_MODEL FILE = '" + path + "'");
  s.take_log();
  return s.run().model;
}

// Library entries of the types of the model's residues.
void library(topol_common& topol, int type, std::vector<const char*> atoms) {
  topol.ntatm[type - 1] = static_cast<int>(atoms.size());
  for (std::size_t k = 0; k < atoms.size(); ++k) topol.tatnam[type - 1][k] = atoms[k];
}

}  // namespace

TEST(ReorderAtoms, AtomsTakeTheLibraryOrder) {
  StartedRun s;
  const std::string file = pdb_file("ala_gly.pdb", {{"ALA", 1, {"CA", "N", "C", "O", "CB"}},
                                                    {"GLY", 2, {"N", "CA", "C", "O", "OXT"}}});
  model_common& m = read_model(s, file);
  ASSERT_EQ(m.natm, 10);
  library(s.run().topol, m.irestyp(1), {"N", "CA", "C", "O", "CB"});
  library(s.run().topol, m.irestyp(2), {"N", "CA", "C", "O"});
  s.exec("REORDER_ATOMS");
  // The reader names the terminal oxygens OT1 and OT2.
  EXPECT_EQ(names(m), (std::vector<std::string>{"N", "CA", "C", "O", "CB", "N", "CA", "C", "OT1",
                                                "OT2"}));
  // Coordinates and B values travel with their atoms.
  EXPECT_EQ(m.x(1), 2.0f);
  EXPECT_EQ(m.biso(1), 2.0f);
  EXPECT_EQ(m.x(2), 1.0f);
  EXPECT_EQ(m.z(2), 3.0f);
  EXPECT_EQ(m.x(5), 5.0f);
  // READ_TOPOLOGY has not run (583; a model was read); the last residue has
  // one atom more than its entry, which is accepted, and lacks O (488).
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{583, 488}));
  // The dihedral lists point at the new positions: PHI of residue 2 is
  // C(1), N(2), CA(2), C(2).
  EXPECT_EQ(m.idihres(1, 2, 2), 3);
  EXPECT_EQ(m.idihres(2, 2, 2), 6);
  EXPECT_EQ(m.idihres(3, 2, 2), 7);
  EXPECT_EQ(m.idihres(4, 2, 2), 8);
}

// Every chain ends in terminal oxygens, not only the model's last chain.
TEST(ReorderAtoms, EveryChainEndHasItsTerminalOxygens) {
  StartedRun s;
  const std::string file = pdb_file("two_chains.pdb", {{"GLY", 1, {"N", "CA", "C", "O", "OXT"}},
                                                       {"GLY", 1, {"CA", "N", "C", "O", "OXT"}, 'B'}});
  model_common& m = read_model(s, file);
  ASSERT_EQ(m.nsegm, 2);
  library(s.run().topol, m.irestyp(1), {"N", "CA", "C", "O"});
  s.exec("REORDER_ATOMS");
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{583, 488, 488}));
  EXPECT_EQ(names(m), (std::vector<std::string>{"N", "CA", "C", "OT1", "OT2", "N", "CA", "C", "OT1",
                                                "OT2"}));
}

TEST(ReorderAtoms, MissingAtomsCountsAndUnknownTypes) {
  StartedRun s;
  const std::string file = pdb_file("odd.pdb", {{"XYZ", 1, {"N", "CA"}},
                                                {"ALA", 2, {"CA", "N", "CB"}},
                                                {"GLY", 3, {"N", "CA", "C", "OT1", "OT2"}}});
  model_common& m = read_model(s, file);
  ASSERT_EQ(m.natm, 10);
  ASSERT_EQ(m.irestyp(1), 0);
  library(s.run().topol, m.irestyp(2), {"N", "CA", "C", "O", "CB"});
  library(s.run().topol, m.irestyp(3), {"N", "CA", "C", "O"});
  s.exec("REORDER_ATOMS");
  // 255 for the residue without a type, whose atoms stay; ALA: 490 (3
  // atoms, 5 in the library), then C missing (489); the last residue lacks
  // O (488).
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{583, 255, 490, 489, 488}));
  EXPECT_EQ(names(m), (std::vector<std::string>{"N", "CA", "N", "CA", "CB", "N", "CA", "C", "OT1",
                                                "OT2"}));
}

TEST(RenameSegments, ChainsAndNumbers) {
  StartedRun s;
  model_common& m = read_model(s, StartedRun::data("ubq12.pdb"));
  ASSERT_EQ(m.nsegm, 2);
  ASSERT_EQ(m.nres, 12);
  auto numbers_of = [&] {
    std::string all;
    for (int r = 1; r <= m.nres; ++r) all += std::string(m.resnum(r).view()) + m.chain(r) + "|";
    return all;
  };
  s.exec("RENAME_SEGMENTS CHAIN_IDS = 'X' 'Y', START_RESIDUE_NUMBERS = 1 1");
  EXPECT_EQ(numbers_of(), "   1 X|   2 X|   3 X|   4 X|   5 X|   6 X|   7 X|   8 X|"
                          "   1 Y|   2 Y|   3 Y|   4 Y|");
  EXPECT_EQ(m.segid[1].trimmed(), "Y");
  // -999 is the undefined value: that segment is numbered by its index.
  s.exec("RENAME_SEGMENTS CHAIN_IDS = 'P' 'QR', START_RESIDUE_NUMBERS = -999 9996");
  EXPECT_EQ(numbers_of(), "   1 P|   2 P|   3 P|   4 P|   5 P|   6 P|   7 P|   8 P|"
                          "9996 Q|9997 Q|9998 Q|9999 Q|");
  EXPECT_EQ(m.segid[1].trimmed(), "QR");
  EXPECT_NE(s.take_log().find("rename__608W> Chain identifier of more than one character; the "
                              "chain takes its first (segment, identifier):       2 QR"),
            std::string::npos);

  // A number outside the 4 columns of the field renumbers nothing; the
  // message names the first such number.
  const struct {
    const char* starts;
    const char* named;
  } outside[] = {{"1 9998", "   10000       2"}, {"-1000 1", "   -1000       1"},
                 {"1 20000", "   20000       2"}};
  for (const auto& c : outside) {
    s.exec(std::string("RENAME_SEGMENTS CHAIN_IDS = 'X' 'Y', START_RESIDUE_NUMBERS = ") + c.starts);
    EXPECT_EQ(numbers_of(), "   1 P|   2 P|   3 P|   4 P|   5 P|   6 P|   7 P|   8 P|"
                            "9996 Q|9997 Q|9998 Q|9999 Q|") << c.starts;
    const std::string log = s.take_log();
    EXPECT_NE(log.find(std::string("rename__614E> Residue number outside the 4 columns of its field "
                                   "(-999 to 9999); nothing renumbered (number, segment):") + c.named),
              std::string::npos) << log;
  }

  // One identifier for two segments: the second becomes blank; three: the
  // third is not used.
  s.exec("RENAME_SEGMENTS CHAIN_IDS = 'K', START_RESIDUE_NUMBERS = 5");
  EXPECT_EQ(s.top().s(topvar::CHAIN_IDS, 2), " ");
  EXPECT_EQ(m.chain(12), ' ');
  EXPECT_EQ(std::string(m.resnum(9).view()), "   9 ");
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{615}));
  s.exec("RENAME_SEGMENTS CHAIN_IDS = 'K' 'L' 'M'");
  EXPECT_EQ(numbers(s.take_log()), (std::vector<int>{616}));

  // Without start numbers every residue is numbered by its index.
  std::vector<std::string> ids = {"A", "B"};
  rename_segments(m, ids, 2, {});
  EXPECT_EQ(numbers_of(), "   1 A|   2 A|   3 A|   4 A|   5 A|   6 A|   7 A|   8 A|"
                          "   9 B|  10 B|  11 B|  12 B|");
}
