// Atom selection: PICK_ATOMS on a small real structure, the pseudo-atom step
// and the listing.
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "foundation/text.h"
#include "residues/atom_selection.h"
#include "restraints/tests/started_run.h"
#include "state/align_common.h"
#include "state/model_common.h"
#include "state/pseudo_common.h"

namespace {

// The atom list of set k as atom names with residue numbers.
std::vector<std::string> listed(const model_common& m, int k) {
  std::vector<std::string> out;
  for (int n = 1; n <= m.natsel[k - 1]; ++n) {
    const int a = m.indats(n, k);
    out.push_back(std::string(m.atmnam(a).trimmed()) + ":" +
                  std::string(trim_both(m.resnum(m.iresatm(a)).view())) + m.chain(m.iresatm(a)));
  }
  return out;
}

bool has(const std::string& s, const std::string& p) { return s.find(p) != std::string::npos; }

// A fresh selection of the CA atoms of one segment word, from all atoms.
PickOptions ca_of_segment(const std::string& segment) {
  PickOptions opt;
  opt.status = "INITIALIZE";
  opt.from = "ALL";
  opt.search = "SEGMENT";
  opt.mode = "ATOM";
  opt.res_types = "ALL";
  opt.atom_types = "CA";
  opt.segment = {segment, ""};
  return opt;
}

class PickAtoms : public ::testing::Test {
 protected:
  void SetUp() override {
    s.exec("READ_MODEL FILE = '" + StartedRun::data("ubq12.pdb") + "'");
    ASSERT_EQ(s.run().model.natm, 94);
    ASSERT_EQ(s.run().model.nres, 12);
    s.take_log();
  }
  model_common& m() { return s.run().model; }
  StartedRun s;
};

}  // namespace

TEST_F(PickAtoms, SegmentByTypesAndSets) {
  // The default segment words match no residue: the whole model.
  s.exec("PICK_ATOMS SELECTION_SET = 2, ATOM_TYPES = 'CA', RES_TYPES = 'STD'");
  EXPECT_EQ(m().natsel[1], 12);
  EXPECT_TRUE(has(s.take_log(), "selatm__462_>"));
  s.exec("PICK_ATOMS SELECTION_SET = 7, SELECTION_SEGMENT = '2:A' '3:A', ATOM_TYPES = 'MNCH'");
  EXPECT_EQ(s.top().i(topvar::SELECTION_SET), 3);
  EXPECT_EQ(listed(m(), 3),
            (std::vector<std::string>{"N:2A", "CA:2A", "C:2A", "O:2A", "N:3A", "CA:3A", "C:3A", "O:3A"}));
  EXPECT_FALSE(m().picres(1, 3));
  EXPECT_TRUE(m().picres(2, 3));
  // Set 2 and natselp are untouched by work on set 3.
  EXPECT_EQ(m().natsel[1], 12);
  EXPECT_EQ(m().natselp, 94);

  // Adding to set 3 (neither INITIALIZE nor REMOVE), then removing.
  s.exec("PICK_ATOMS SELECTION_SET = 3, SELECTION_STATUS = 'add', SELECTION_SEGMENT = '1:B' '1:B', ATOM_TYPES = 'CA'");
  EXPECT_EQ(m().natsel[2], 9);
  s.exec("PICK_ATOMS SELECTION_SET = 3, SELECTION_STATUS = 'REMOVE', SELECTION_SEGMENT = '' '', ATOM_TYPES = 'O'");
  EXPECT_EQ(listed(m(), 3), (std::vector<std::string>{"N:2A", "CA:2A", "C:2A", "N:3A", "CA:3A", "C:3A", "CA:1B"}));
  // A filter of the current set: INITIALIZE with SELECTION_FROM not ALL.
  s.exec("PICK_ATOMS SELECTION_SET = 3, SELECTION_STATUS = 'INITIALIZE', SELECTION_FROM = 'SET', ATOM_TYPES = 'N'");
  EXPECT_EQ(listed(m(), 3), (std::vector<std::string>{"N:2A", "N:3A"}));
  // Blank ATOM_TYPES lets nothing pass.
  s.exec("PICK_ATOMS SELECTION_SET = 3, SELECTION_FROM = 'ALL', ATOM_TYPES = ''");
  EXPECT_EQ(m().natsel[2], 0);
}

// A range end that names a residue the model does not have widens the
// segment to the model's first or last residue and names the identifier
// that matched nothing; a blank end, or FIRST, LAST, "@" or "X", stands for
// the end of the model.
TEST_F(PickAtoms, RangesNamingNoResidueWidenToTheModelsEnd) {
  struct Case {
    const char* first;
    const char* last;
    int selected;       // CA atoms
    const char* named;  // the end named by message 926, "" none
  };
  const Case cases[] = {
      {"2:A", "99:A", 11, "99:A"}, {"99:A", "3:A", 3, "99:A"}, {"2:C", "", 12, "2:C"},
      {"5", "", 12, "5"},          {"2:A", "3:A", 2, ""},      {"FIRST:@", "LAST:", 12, ""},
      {"", "", 12, ""},            {"@:@", "X:", 12, ""},      {"first:", "last:", 12, ""},
      {"7:A", "", 6, ""},          {"0:A", "0:B", 12, "0:A"},
  };
  for (const Case& c : cases) {
    s.exec("PICK_ATOMS SELECTION_SET = 2, ATOM_TYPES = 'ALL', SELECTION_STATUS = 'INITIALIZE', "
           "SELECTION_SEGMENT = '' ''");
    s.take_log();
    s.exec(std::string("PICK_ATOMS SELECTION_SET = 2, ATOM_TYPES = 'CA', SELECTION_SEGMENT = '") +
           c.first + "' '" + c.last + "'");
    const std::string log = s.take_log();
    SCOPED_TRACE(std::string(c.first) + " " + c.last + "\n" + log);
    EXPECT_EQ(m().natsel[1], c.selected);
    EXPECT_FALSE(has(log, "E>"));
    if (*c.named == 0) {
      EXPECT_FALSE(has(log, "W>"));
    } else {
      EXPECT_TRUE(has(log, std::string("selatm__926W> A residue range names a residue that the "
                                       "model does not have; the range runs to the model's end "
                                       "on that side: ") +
                               c.named + "\n"));
    }
  }
  // Both ends named wrongly: both are said.
  s.exec("PICK_ATOMS SELECTION_SET = 2, ATOM_TYPES = 'CA', SELECTION_SEGMENT = '0:A' '0:B'");
  EXPECT_TRUE(has(s.take_log(), ": 0:B\n"));
  // A range given last-first holds no residue, and says so.
  s.exec("PICK_ATOMS SELECTION_SET = 2, ATOM_TYPES = 'CA', SELECTION_SEGMENT = '3:A' '2:A'");
  const std::string log = s.take_log();
  EXPECT_EQ(m().natsel[1], 0);
  EXPECT_TRUE(has(log, "selatm__927W> A residue range names its last residue before its first "
                       "(first, last): 3:A 2:A\n")) << log;
  // Adding from a range whose end names no residue adds up to the model's
  // end.
  s.exec("PICK_ATOMS SELECTION_SET = 2, SELECTION_SEGMENT = '1:A' '1:A', ATOM_TYPES = 'CA'");
  s.exec("PICK_ATOMS SELECTION_SET = 2, SELECTION_STATUS = 'add', SELECTION_SEGMENT = '7:A' '0:A'");
  EXPECT_EQ(listed(m(), 2), (std::vector<std::string>{"CA:1A", "CA:7A", "CA:8A", "CA:1B", "CA:2B",
                                                      "CA:3B", "CA:4B"}));
}

TEST_F(PickAtoms, SideChainsResidueModeAndHetero) {
  s.exec("PICK_ATOMS SELECTION_SET = 1, SELECTION_SEGMENT = '1:A' '1:A', ATOM_TYPES = 'SDCH'");
  EXPECT_EQ(listed(m(), 1), (std::vector<std::string>{"CB:1A", "CG:1A", "SD:1A", "CE:1A"}));
  // RESIDUE mode: one matching atom brings its whole residue.
  s.exec("PICK_ATOMS SELECTION_SET = 1, SELECTION_SEGMENT = '1:A' '2:A', ATOM_TYPES = 'SD', SELECTION_MODE = 'RESIDUE'");
  EXPECT_EQ(m().natsel[0], 8);
  // RESIDUE mode with REMOVE takes out every candidate of a matching residue.
  s.exec("PICK_ATOMS SELECTION_SET = 1, SELECTION_STATUS = 'REMOVE', SELECTION_SEGMENT = '' '', ATOM_TYPES = 'CE'");
  EXPECT_EQ(m().natsel[0], 0);
  // HET finds nothing in a protein; the word STD every residue.
  s.exec("PICK_ATOMS SELECTION_SET = 1, SELECTION_STATUS = 'INITIALIZE', SELECTION_MODE = 'ATOM', RES_TYPES = 'HET', ATOM_TYPES = 'ALL'");
  EXPECT_EQ(m().natsel[0], 0);
  s.exec("PICK_ATOMS SELECTION_SET = 1, RES_TYPES = 'MET THR', ATOM_TYPES = 'ALL'");
  EXPECT_EQ(m().natsel[0], 8 + 3 * 7);  // MET 1:A, THR 7:A, 1:B and 4:B
}

TEST_F(PickAtoms, SphereAndSlab) {
  const model_common& mm = m();
  // Centre on atom 2 (CA of MET 1); the distance test is strict.
  s.exec("PICK_ATOMS SELECTION_SEARCH = 'SPHERE', CENTRAL_ATOM = 'INDEX' '2', SPHERE_RADIUS = 0.0");
  EXPECT_EQ(mm.natsel[0], 0);
  s.exec("PICK_ATOMS SELECTION_SEARCH = 'SPHERE', CENTRAL_ATOM = '1:A' 'CA', SPHERE_RADIUS = 4.0");
  int inside = 0;
  for (int a = 1; a <= mm.natm; ++a) {
    const double d = std::hypot(mm.x(a) - mm.x(2), mm.y(a) - mm.y(2), mm.z(a) - mm.z(2));
    if (d < 4.0) ++inside;
  }
  EXPECT_EQ(mm.natsel[0], inside);
  // The slab along z, bounds included.
  s.exec("PICK_ATOMS SELECTION_SEARCH = 'SPHERE', SPHERE_RADIUS = 1000, SLAB = -1 1 0 0 0");
  int slab = 0;
  for (int a = 1; a <= mm.natm; ++a)
    if (mm.z(a) >= mm.z(2) - 1.0f && mm.z(a) <= mm.z(2) + 1.0f) ++slab;
  EXPECT_EQ(mm.natsel[0], slab);
  s.take_log();
  // A centre that does not exist: messages, and the sphere finds nothing.
  s.exec("PICK_ATOMS SELECTION_SEARCH = 'SPHERE', CENTRAL_ATOM = 'INDEX' '95', SLAB = -999 999 0 0 0");
  EXPECT_TRUE(has(s.take_log(), "460E>"));
  EXPECT_EQ(mm.natsel[0], 0);
  s.exec("PICK_ATOMS SELECTION_SEARCH = 'SPHERE', CENTRAL_ATOM = '1:A' 'XX'");
  EXPECT_TRUE(has(s.take_log(), "461E>"));
}

TEST_F(PickAtoms, ReportAndListingAtLevelTwo) {
  s.exec("SET OUTPUT_CONTROL = 1 1 1 1 0");
  s.take_log();
  s.exec("PICK_ATOMS SELECTION_SET = 1, SELECTION_SEGMENT = '7:A' '2:B', ATOM_TYPES = 'CA'");
  const std::string log = s.take_log();
  EXPECT_TRUE(has(log, "Number of atoms to choose from, total          :     94    94")) << log;
  EXPECT_TRUE(has(log, "SEGMENT search; residue range (2i5,2a5)        :      7    10     7:A     2:B"))
      << log;
  EXPECT_TRUE(has(log, "\nSEGMENT  RESNUM   AA ---  RESNUM   AA    LEN\n")) << log;
  EXPECT_TRUE(has(log, "\n      1    7 :A THR  ---    2 :B GLY       4\n")) << log;
  // Both INITIALIZE and REMOVE: 580 and an empty set.
  s.exec("PICK_ATOMS SELECTION_STATUS = 'INITIALIZE REMOVE'");
  EXPECT_TRUE(has(s.take_log(), "580W>"));
  EXPECT_EQ(m().natsel[0], 0);
}

TEST(AtomSelection, PseudoAtomsFollowTheirDefiningAtoms) {
  model_common m;
  pseudo_common p;
  alloc(m.indats, {1, 1}, {20, 3}, false);
  m.natm = 10;
  m.natsel[0] = 3;
  m.indats(1, 1) = 2, m.indats(2, 1) = 5, m.indats(3, 1) = 9;
  p.npsd = 3;
  p.ipsd[0] = 1, p.nindpsd[0] = 2, p.indpsd[0] = 1, p.indpsd[1] = 3;  // no atom selected
  p.ipsd[1] = 3, p.nindpsd[1] = 2, p.indpsd[2] = 4, p.indpsd[3] = 5;  // 5 is
  p.ipsd[2] = 5, p.nindpsd[2] = 1, p.indpsd[4] = 9;
  m.natselp = 99;
  addpsd(m, p);
  EXPECT_EQ(m.natselp, 5);
  EXPECT_EQ(m.indats(4, 1), 12);
  EXPECT_EQ(m.indats(5, 1), 13);
}

// LOOPS: windows around the model's insertions and deletions; LOOP_EXTENSION
// (2, 2) and MAX_LOOP_LENGTH 4 take only windows of 4 residues or fewer.
TEST_F(PickAtoms, LoopsOfTheAlignment) {
  align_common& aln = s.run().align;
  alloc(aln.ialn, {1, 1}, {20, 2}, false);
  // Positions: model residue (entry 2) and template residue (entry 1).
  const int model[] = {1, 2, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const int templ[] = {0, 1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10, 11};
  aln.naln = 13;
  for (int p = 1; p <= 13; ++p) aln.ialn(p, 2) = model[p - 1], aln.ialn(p, 1) = templ[p - 1];
  PickOptions opt = ca_of_segment("LOOPS");
  opt.loop_extension = {2, 2};
  opt.max_loop_length = 4;
  opt.nseq = 2;
  // Insertion at residue 1: window 1-3; deletion after residue 2: window 1-4;
  // insertion at residue 6: window 4-8, too long.
  pick_atoms(m(), 2, opt, aln, s.run().residues);
  EXPECT_EQ(listed(m(), 2), (std::vector<std::string>{"CA:1A", "CA:2A", "CA:3A", "CA:4A"}));
  // One entry: every residue is an insertion; only the windows clamped at
  // the ends are short enough.
  opt.nseq = 1;
  for (int p = 1; p <= 12; ++p) aln.ialn(p, 1) = p;
  aln.naln = 12;
  pick_atoms(m(), 2, opt, aln, s.run().residues);
  EXPECT_EQ(m().natsel[1], 8);  // residues 1-4 (windows 1-3, 1-4) and 9-12
}

// IDENTICAL: the model residues aligned with a residue of the same type in
// some template; a gap or another type selects nothing.
TEST_F(PickAtoms, ResiduesIdenticalToATemplate) {
  align_common& aln = s.run().align;
  alloc(aln.ialn, {1, 1}, {20, 3}, false);
  alloc(aln.irestypn, {1, 1}, {20, 3}, false);
  aln.naln = 12;
  for (int p = 1; p <= 12; ++p) {
    aln.ialn(p, 3) = p, aln.irestypn(p, 3) = p;  // the model: type p at residue p
    aln.ialn(p, 1) = p <= 6 ? p : 0;             // template 1 covers residues 1-6,
    aln.irestypn(p, 1) = p % 2 == 0 ? p : 20;    // of the model's type where p is even
    aln.ialn(p, 2) = p;                          // template 2 covers them all,
    aln.irestypn(p, 2) = p == 9 ? 9 : 20;        // of the same type at residue 9 only
  }
  PickOptions opt = ca_of_segment("IDENTICAL");
  opt.nseq = 3;
  pick_atoms(m(), 2, opt, aln, s.run().residues);
  EXPECT_EQ(listed(m(), 2), (std::vector<std::string>{"CA:2A", "CA:4A", "CA:6A", "CA:1B"}));  // residue 9 is 1:B
  // Removed from all the CA atoms, they leave the others.
  opt.segment = {"", ""};
  pick_atoms(m(), 1, opt, aln, s.run().residues);
  opt.status = "REMOVE";
  opt.from = "SELECTED";
  opt.segment = {"IDENTICAL", ""};
  pick_atoms(m(), 1, opt, aln, s.run().residues);
  EXPECT_EQ(m().natsel[0], 8);
}
