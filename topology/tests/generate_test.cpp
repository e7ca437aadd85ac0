// Topology generation from the shipped force field: atoms of each residue in
// library order with the default patches applied, the feature lists and
// internal coordinates, segments at chain breaks, the model's own sequence,
// added segments, the messages of bad sequences, and the selection the
// command leaves.
#include <gtest/gtest.h>

#include <set>

#include "foundation/text.h"
#include "foundation/undefined.h"
#include "residues/atom_selection.h"
#include "topology/topology_commands.h"
#include "topology/model_topology.h"
#include "topology/tests/model_fixture.h"

namespace {

using Generate = ModelTest;

std::vector<std::string> atom_names(const model_common& m, int r) {
  std::vector<std::string> out;
  for (int a = 1; a <= m.natm; ++a)
    if (m.iresatm(a) == r) out.push_back(m.atmnam(a).str());
  return out;
}

TEST_F(Generate, DipeptideWithDefaultPatches) {
  generate("AG");
  const model_common& m = mdl();
  ASSERT_EQ(m.nres, 2);
  ASSERT_EQ(m.nsegm, 1);
  // NTER takes the place of HN with its three hydrogens; CTER replaces O by
  // OT1 and OT2, which follow the residue's atoms.
  EXPECT_EQ(atom_names(m, 1), (std::vector<std::string>{"N", "HT1", "HT2", "HT3", "CA", "HA",
                                                         "CB", "HB1", "HB2", "HB3", "C", "O"}));
  EXPECT_EQ(atom_names(m, 2),
            (std::vector<std::string>{"N", "HN", "CA", "HA1", "HA2", "C", "OT1", "OT2"}));
  EXPECT_EQ(m.natm, 20);
  EXPECT_EQ(m.iatmr1(1), 1);
  EXPECT_EQ(m.iatmr1(2), 13);
  EXPECT_EQ(m.iatms2[0], 20);
  for (int a = 1; a <= m.natm; ++a) EXPECT_EQ(m.iresatm(a), a <= 12 ? 1 : 2) << a;
  EXPECT_EQ(m.resnum(1).view(), "   1 ");
  EXPECT_EQ(m.resnum(2).view(), "   2 ");
  EXPECT_EQ(m.chain(1), ' ');
  EXPECT_EQ(m.resnam(2), "GLY");

  // Retyped by the patches: the charged N-terminus and C-terminus.
  EXPECT_EQ(trim(run().radii.typnam[m.iattyp(atom(1, "N"))]), "NH3");
  EXPECT_EQ(trim(run().radii.typnam[m.iattyp(atom(2, "C"))]), "CC");

  // A chain without rings: one bond fewer than atoms, the peptide bond in,
  // no bond to a deleted atom.
  EXPECT_EQ(lst().nbnd, 19);
  EXPECT_TRUE(bonded(atom(1, "C"), atom(2, "N")));
  EXPECT_TRUE(bonded(atom(1, "N"), atom(1, "HT1")));
  EXPECT_TRUE(bonded(atom(2, "C"), atom(2, "OT2")));
  // Angles and dihedrals derived from the bonds: every path of two and of
  // three bonds once.
  long angles = 0;
  for (int a = 1; a <= m.natm; ++a) angles += lst().natc(a) * (lst().natc(a) - 1) / 2;
  EXPECT_EQ(lst().nang, angles);
  long dihedrals = 0;
  for (int k = 1; k <= lst().nbnd; ++k)
    dihedrals += (lst().natc(lst().iatb(1, k)) - 1) * (lst().natc(lst().iatb(2, k)) - 1);
  EXPECT_EQ(lst().ndih, dihedrals);
  // Neighbour lists agree with the bonds.
  int ends = 0;
  for (int a = 1; a <= m.natm; ++a) ends += lst().natc(a);
  EXPECT_EQ(ends, 2 * lst().nbnd);

  // Impropers resolved within the chain: the one across the missing -C of
  // the first residue is dropped.
  for (int k = 1; k <= lst().nimp; ++k)
    for (int j = 1; j <= 4; ++j) EXPECT_GT(lst().iati(j, k), 0);
  // Internal coordinates: every atom takes part in some entry.
  std::set<int> built;
  for (int e = 1; e <= ic().nic; ++e)
    for (int a : {ic().iar(e), ic().jar(e), ic().kar(e), ic().lar(e)}) built.insert(a);
  for (int a = 1; a <= m.natm; ++a) EXPECT_TRUE(built.count(a)) << m.atmnam(a).view();
  // Dihedral atom lists: PHI of residue 2 defined, PHI of residue 1 not.
  EXPECT_EQ(m.idihres(1, 2, 1), -999);
  EXPECT_EQ(m.idihres(1, 2, 2), atom(1, "C"));
  EXPECT_EQ(m.idihres(4, 2, 2), atom(2, "C"));
}

TEST_F(Generate, ChainBreaksGapsAndBadCharactersMakeSegments) {
  generate("/AG--//GA/");
  const model_common& m = mdl();
  ASSERT_EQ(m.nsegm, 2);
  EXPECT_EQ(m.nres, 4);
  EXPECT_EQ(m.iress1[0], 1);
  EXPECT_EQ(m.iress2[0], 2);
  EXPECT_EQ(m.iress1[1], 3);
  EXPECT_EQ(m.iress2[1], 4);
  EXPECT_EQ(m.resnum(4).view(), "   4 ");
  EXPECT_EQ(m.iatms2[0], m.iatmr1(3) - 1);
  EXPECT_EQ(m.iatms2[1], m.natm);
  // No peptide bond across the break; each segment has its own patches.
  EXPECT_FALSE(bonded(atom(2, "C"), atom(3, "N")));
  EXPECT_GT(atom(3, "HT1"), 0);
  EXPECT_GT(atom(2, "OT1"), 0);
  EXPECT_EQ(count_msg(t.take_log(), 480), 0);

  generate("AJG");
  EXPECT_EQ(count_msg(t.take_log(), 480), 1);
  EXPECT_EQ(mdl().nres, 2);
}

// A letter whose residue type has no entry in the topology library would
// give a residue without atoms, a hole in the chain: it is an error naming
// the alignment position, the residue number and the letter.
TEST_F(Generate, ResidueTypesWithoutATopologyEntryAreErrors) {
  struct Case {
    const char* sequence;
    const char* detail;
  } cases[] = {
      {"AXG", "       2       2 X UNK"},
      {"A-BG", "       3       2 B ASX"},
      {"AG/Z", "       4       3 Z GLX"},
      {"AhG", "       2       2 h HEME"},
  };
  for (const Case& c : cases) {
    t.top().i(topvar::ERROR_STATUS) = 0;
    t.take_log();
    generate(c.sequence);
    const std::string log = t.take_log();
    EXPECT_EQ(count_msg(log, 904), 1) << c.sequence << log;
    EXPECT_NE(log.find("(alignment position, residue number, letter, residue name):" +
                       std::string(c.detail)),
              std::string::npos)
        << c.sequence << log;
    EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1) << c.sequence;
  }
  t.take_log();
  generate("ACDEFGHIKLMNPQRSTVWY");
  EXPECT_EQ(count_msg(t.take_log(), 904), 0);
}

TEST_F(Generate, WithoutDefaultPatchesTheResiduesKeepTheirAtoms) {
  generate("AG", false);
  EXPECT_EQ(atom_names(mdl(), 1), (std::vector<std::string>{"N", "HN", "CA", "HA", "CB", "HB1",
                                                             "HB2", "HB3", "C", "O"}));
  EXPECT_EQ(mdl().natm, 17);
}

TEST_F(Generate, AddedSegmentFollowsTheModel) {
  generate("AGA");
  const int natm = mdl().natm, nbnd = lst().nbnd, nic = ic().nic;
  // The atoms held keep their coordinates; the new atoms have none (not
  // those a former model left at their indices).
  for (int a = 1; a <= mdl().x.extent(1); ++a) mdl().x(a) = mdl().y(a) = mdl().z(a) = 1.5f;
  set_alignment({{"more", "GG"}});
  GenerateOptions o;
  o.sequence_code = "more";
  o.add_segment = true;
  generate_topology(run(), o);
  const model_common& m = mdl();
  EXPECT_EQ(m.nsegm, 2);
  EXPECT_EQ(m.nres, 5);
  EXPECT_EQ(m.resnum(4).view(), "   4 ");
  EXPECT_EQ(m.iatmr1(4), natm + 1);
  EXPECT_GT(lst().nbnd, nbnd);
  EXPECT_GT(ic().nic, nic);
  EXPECT_EQ(atom_names(m, 1).front(), "N");
  EXPECT_GT(atom(4, "HT1"), natm);
  for (int a = 1; a <= m.natm; ++a) EXPECT_EQ(m.x(a), a <= natm ? 1.5f : UNDEFINED_R) << a;
}

TEST_F(Generate, ModelSequenceWhenTheCodeIsNotInTheAlignment) {
  generate("AG/GA");
  const int natm = mdl().natm;
  mdl().nss = 1;  // a bridge of the model that is replaced
  mdl().issres[0] = {1, 4};
  t.take_log();
  GenerateOptions o;
  o.sequence_code = "nowhere";
  generate_topology(run(), o);
  const std::string log = t.take_log();
  EXPECT_NE(log.find("gener____> unknown not found in alignment or alignment does not exist;\n"
                     "           MODEL sequence is used instead:\n"
                     "           unknown: nowhere\n"
                     "           codes  : target \n"),
            std::string::npos)
      << log;
  EXPECT_EQ(mdl().nsegm, 2);
  EXPECT_EQ(mdl().natm, natm);
  EXPECT_EQ(mdl().nss, 0);
  // The alignment is as it was.
  EXPECT_EQ(run().align.naln, 5);
  EXPECT_EQ(run().top.len(KIND_STRING, topvar::ALIGN_CODES), 1);
}

// The selection of the model before named its atoms; the command leaves every
// atom of the new model in selection set 1 and no pseudo atom after them,
// whether the new model is larger, smaller or added to.
TEST_F(Generate, CommandSelectsEveryAtomOfTheNewModel) {
  top_common& top = run().top;
  const struct {
    const char* before;
    const char* sequence;
    bool add;
  } cases[] = {{"AG", "AGKGA", false}, {"AGKGA", "GA", false}, {"AG", "GG", true}};
  for (const auto& c : cases) {
    generate(c.before);
    model_common& m = mdl();
    pickall(m);
    m.natmps = m.natm + 1;  // a pseudo atom after the atoms, and in the selection
    m.indats(m.natm + 1, 1) = m.natm + 1;
    m.natselp = m.natm + 1;
    set_alignment({{"target", c.sequence}});
    top.s(topvar::SEQUENCE_CODE) = "target";
    top.l(topvar::ADD_SEGMENT) = c.add;
    act54(run());
    SCOPED_TRACE(std::string(c.before) + " then " + c.sequence);
    EXPECT_EQ(m.nres, c.add ? 4 : static_cast<int>(std::string(c.sequence).size()));
    EXPECT_EQ(m.natmps, m.natm);
    EXPECT_EQ(m.natsel[0], m.natm);
    EXPECT_EQ(m.natselp, m.natm);
    for (int j = 1; j <= m.natm; ++j) ASSERT_EQ(m.indats(j, 1), j);
    for (int i = 1; i <= m.nres; ++i) ASSERT_TRUE(m.picres(i, 1));
  }
  top.l(topvar::ADD_SEGMENT) = 0;
}

TEST_F(Generate, NothingToGenerateLeavesTheModel) {
  set_alignment({{"target", "AG"}});
  GenerateOptions o;
  o.sequence_code = "other";
  generate_topology(run(), o);  // no model residues: nothing generated
  EXPECT_EQ(count_msg(t.take_log(), 476), 1);
  EXPECT_EQ(mdl().nres, 0);
  EXPECT_EQ(mdl().nsegm, 0);

  generate("---");
  EXPECT_EQ(mdl().nsegm, 0);
}

// The command names a sequence that gives no residue (an entry that a read
// left empty) while a model is held: the model stays as it was, and error
// 590 says that nothing was generated, whether a segment was to be added
// or not.
TEST_F(Generate, CommandReportsASequenceWithoutResidues) {
  top_common& top = run().top;
  top.i(topvar::STOP_ON_ERROR) = 99;
  for (const bool add : {false, true}) {
    generate("AGKGA");
    t.take_log();
    top.i(topvar::ERROR_STATUS) = 0;
    set_alignment({{"target", "---"}});
    top.s(topvar::SEQUENCE_CODE) = "target";
    top.l(topvar::ADD_SEGMENT) = add;
    act54(run());
    SCOPED_TRACE(add ? "adding" : "replacing");
    EXPECT_EQ(count_msg(t.take_log(), 590), 1);
    EXPECT_EQ(top.i(topvar::ERROR_STATUS), 1);
    EXPECT_EQ(mdl().nres, 5);
    EXPECT_EQ(mdl().nsegm, 1);
  }
  top.l(topvar::ADD_SEGMENT) = 0;
}

TEST_F(Generate, UnresolvedFeaturesAreReportedAtLevelThree) {
  // The links to a neighbour that a chain end lacks (the improper across
  // -C of the first residue, the bond and improper to +N of the last one of
  // each chain) are dropped without a word.
  generate("A", false);
  generate("AG/GA");
  EXPECT_EQ(t.take_log().find("getf____"), std::string::npos);

  // An atom that the residue itself lacks is reported.
  auto& bonds = run().topol.tbnd[0];  // ALA
  ASSERT_FALSE(bonds.empty());
  bonds[0][1] = "CX";
  generate("A", false);
  const std::string log = t.take_log();
  EXPECT_NE(log.find("getf_______W> RTF restraint not found in the atoms list:\n"
                     "              residue type, indices:     1     1 \n"
                     "              atom names           : " +
                         std::string(bonds[0][0].view().substr(0, 5)) +
                         " CX    \n"
                         "              atom indices         :     "),
            std::string::npos)
      << log;
  run().top.i(topvar::OUTPUT_CONTROL, 3) = 0;
  generate("A", false);
  EXPECT_EQ(t.take_log().find("getf____"), std::string::npos);
}

// The reference resolution of the generator: residue shifts over the whole
// model, the first atom of a residue with a name.
TEST_F(Generate, AtomIndexFindsTheFirstAtomOfAResidueByName) {
  generate("AG");
  const AtomIndex index(mdl());
  EXPECT_EQ(index.find(2, "CA"), atom(2, "CA"));
  EXPECT_EQ(index.find(2, "CA  "), atom(2, "CA"));
  EXPECT_EQ(index.find(1, "HN"), 0);    // deleted by NTER
  EXPECT_EQ(index.find(3, "CA"), 0);    // no such residue
  EXPECT_EQ(index.find(2, "CAXYZ"), 0);  // longer than any atom name
  const LibraryRef r = parse_ref("2#CA");
  EXPECT_EQ(r.position, 2);
  EXPECT_EQ(r.offset, 2);
  EXPECT_EQ(r.name, "CA");
  EXPECT_TRUE(parse_ref("UNDF").undf);
  EXPECT_FALSE(parse_ref("+UNDF").undf);
}

}  // namespace
