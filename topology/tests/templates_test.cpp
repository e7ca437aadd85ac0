// The commands that take the templates of the alignment: PATCH_SS_TEMPLATES
// and PATCH_SS_MODEL on hen lysozyme (4LZT, four disulfide bridges),
// TRANSFER_XYZ with and without clustering, and the model built around the
// transferred atoms; block residues from the templates.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "features/tests/feature_run.h"
#include "foundation/format.h"
#include "interpreter/codes.h"
#include "topology/tests/model_fixture.h"

namespace {

const std::string kHen =
    "KVFGRCELAAAMKRHGLDNYRGYSLGNWVCAAKFESNFNTQATNRNTDGSTDYGILQINSRWWCNDGRTPGSRN"
    "LCNIPCSALLSSDITASVNCAKKIVSDGNGMNAWVAWRNRCKGTDVQAWIRGCRL";

class Templates : public FeatureRun {
 protected:
  void SetUp() override {
    FeatureRun::SetUp();
    std::filesystem::copy_file(TESSARIN_SOURCE_DIR "/tests/scripts/alignments/4lzt.pdb",
                               dir / "4lzt.pdb");
    command(56, "READ_TOPOLOGY FILE = '" TESSARIN_SOURCE_DIR "/lib/topology.lib'");
    command(59, "MAKE_TOPOLOGY_MODEL TOPOLOGY_MODEL = 3");
    command(57, "READ_PARAMETERS FILE = '" TESSARIN_SOURCE_DIR "/lib/parameters.lib'");
    t.take_log();
  }
  // An alignment of the 4LZT template (entries "4lzt" with the given
  // sequences) and the target, the last entry.
  void align(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text;
    for (const auto& [code, seq] : entries) {
      const bool structure = code.rfind("4lzt", 0) == 0;
      text += ">P1;" + code + "\n";
      text += structure ? "structureX:4lzt:1:A:129:A:lysozyme:hen: 0.95:-1.00\n"
                        : "sequence:" + code + ":::::target:none:-1.00:-1.00\n";
      text += seq + "*\n";
    }
    write("x.ali", text);
    command(44, "READ_ALIGNMENT FILE = 'x.ali', ALIGN_CODES = 'all', ATOM_FILES_DIRECTORY = './'");
    command(54, "GENERATE_TOPOLOGY SEQUENCE_CODE = '" + entries.back().first + "'");
  }
  // Hen on two templates, 4lzt and 4lztb, each read from the atom file of its
  // code; the model's topology generated and the log emptied.
  void align_two_templates() {
    std::string text;
    for (const char* code : {"4lzt", "4lztb"}) {
      text += ">P1;" + std::string(code) + "\nstructureX:" + code + ":1:A:129:A:x:y: 0.95:-1.00\n" +
              kHen + "*\n";
    }
    text += ">P1;hen\nsequence:hen:::::x:y:-1.00:-1.00\n" + std::string(kHen) + "*\n";
    write("x.ali", text);
    command(44, "READ_ALIGNMENT FILE = 'x.ali', ALIGN_CODES = 'all', ATOM_FILES_DIRECTORY = './'");
    command(54, "GENERATE_TOPOLOGY SEQUENCE_CODE = 'hen'");
    t.take_log();
  }
  std::set<std::pair<int, int>> bridges() {
    std::set<std::pair<int, int>> out;
    for (int k = 0; k < run().model.nss; ++k)
      out.insert({run().model.issres[k][0], run().model.issres[k][1]});
    return out;
  }
  int atom(int r, const char* name) {
    const model_common& m = run().model;
    for (int a = 1; a <= m.natm; ++a)
      if (m.iresatm(a) == r && m.atmnam(a) == name) return a;
    return 0;
  }
  const std::set<std::pair<int, int>> kLysozymeBridges{{6, 127}, {30, 115}, {64, 80}, {76, 94}};
};

TEST_F(Templates, PatchSsTemplatesPatchesExactlyTheFourBridges) {
  align({{"4lzt", kHen}, {"hen", kHen}});
  const std::string distance_atoms = top().s(topvar::DISTANCE_ATOMS, 1);
  command(94, "PATCH_SS_TEMPLATES");
  EXPECT_EQ(bridges(), kLysozymeBridges);
  EXPECT_EQ(top().s(topvar::DISTANCE_ATOMS, 1), distance_atoms);  // left as it was
  const std::string log = t.take_log();
  EXPECT_EQ(count_msg(log, 522), 1) << log;
  // Each bridge once: a second run refuses them all and changes nothing.
  const int natm = run().model.natm;
  command(94, "PATCH_SS_TEMPLATES");
  EXPECT_EQ(count_msg(t.take_log(), 481), 4);
  EXPECT_EQ(run().model.natm, natm);
  // The dihedral atom lists run across the bridges.
  EXPECT_EQ(run().model.idihres(4, 6, 6), atom(127, "SG"));
}

TEST_F(Templates, BridgesNeedModelCysteinesAlignedWithTheTemplates) {
  // Cysteine 6 mutated to alanine and cysteine 30 aligned with a gap.
  std::string target = kHen;
  target[5] = 'A';
  std::string aligned = target;
  aligned.insert(29, "-");
  aligned.erase(30, 1);
  std::string tmpl = kHen;
  tmpl += "-";
  align({{"4lzt", tmpl}, {"mut", aligned + "C"}});
  command(94, "PATCH_SS_TEMPLATES");
  EXPECT_EQ(bridges(), (std::set<std::pair<int, int>>{{63, 79}, {75, 93}}));
}

TEST_F(Templates, ATemplateTheReaderRejectsGivesNoBridge) {
  // A template sequence that does not match its atom file.
  std::string wrong = kHen;
  wrong.resize(100);
  align({{"4lzt", wrong}, {"hen", kHen.substr(0, 100)}});
  command(94, "PATCH_SS_TEMPLATES");
  EXPECT_EQ(run().model.nss, 0);
}

TEST_F(Templates, OneEntryPatchesNothingAndTransfersNothing) {
  align({{"hen", kHen}});
  command(53, "BUILD_MODEL INITIALIZE_XYZ = ON");
  const float x = run().model.x(1);
  command(94, "PATCH_SS_TEMPLATES");
  command(67, "TRANSFER_XYZ");
  const std::string log = t.take_log();
  EXPECT_EQ(count_msg(log, 336), 2);
  EXPECT_EQ(run().model.nss, 0);
  EXPECT_EQ(run().model.x(1), x);  // the coordinates stay
}

TEST_F(Templates, TransferGivesTheTemplatePositionsAndBuildFillsTheRest) {
  // Human lysozyme residues on the hen template: identical residues take
  // every atom, others their main chain and the side-chain atoms the two
  // share by name.
  const std::string human =
      "KVFERCELARTLKRLGMDGYRGISLANWMCLAKWESGYNTRATNYNAGDRSTDYGIFQINSRYWCNDGKTPGAVN"
      "ACHLSCSALLQDNIADAVACAKRVVRDPQGIRAWVAWRNRCQNRDVRQYVQGCGV";
  std::string hen = kHen;
  hen.insert(47, "-");
  align({{"4lzt", hen}, {"human", human}});
  command(94, "PATCH_SS_TEMPLATES");
  command(67, "TRANSFER_XYZ");
  const std::string log = t.take_log();
  EXPECT_EQ(count_msg(log, 511), 1) << log;
  EXPECT_EQ(bridges(), (std::set<std::pair<int, int>>{{6, 128}, {30, 116}, {65, 81}, {77, 95}}));
  model_common& m = run().model;
  const qfx_entry& s = run().qfx_dat.entry(1);
  // Residue 1 (K on K) takes the template's atoms exactly; residue 48 (the
  // insertion) has none.
  for (const char* name : {"N", "CA", "CB", "NZ"}) {
    const int a = atom(1, name);
    int b = 0;
    for (int k = 1; k <= s.natm && b == 0; ++k)
      if (s.iresatmn(k) == 1 && s.atmnamn(k) == name) b = k;
    ASSERT_GT(b, 0);
    EXPECT_EQ(m.x(a), s.xn(b)) << name;
    EXPECT_EQ(m.biso(a), s.bison(b)) << name;
  }
  EXPECT_EQ(m.x(atom(48, "CA")), -999.0f);
  const float nz = m.x(atom(1, "NZ"));
  command(53, "BUILD_MODEL INITIALIZE_XYZ = OFF");
  for (int a = 1; a <= m.natm; ++a) EXPECT_NE(m.x(a), -999.0f) << a;
  EXPECT_EQ(m.x(atom(1, "NZ")), nz);  // transferred atoms stay where they are
}

TEST_F(Templates, ClusteringKeepsTheLargestClusterOfCopies) {
  // Three copies of the same template: one cluster of all three.
  std::filesystem::copy_file(dir / "4lzt.pdb", dir / "4lztb.pdb");
  align_two_templates();
  command(67, "TRANSFER_XYZ CLUSTER_CUT = 1.0, CLUSTER_OPTION = 'RMSD'");
  const std::string log = t.take_log();
  EXPECT_EQ(count_msg(log, 505), 1);
  EXPECT_NE(log.find("           Template -1, occupancy:    1   129\n"), std::string::npos) << log;
  EXPECT_NE(log.find("           Template -1, occupancy:    2   129\n"), std::string::npos);
  EXPECT_EQ(slurp_file((dir / "nmemb.dat").string()).substr(0, 16), "    1    1    2\n");
  EXPECT_EQ(slurp_file((dir / "occupancy.dat").string()).substr(0, 22), "    1    1\n    1    2\n");
  EXPECT_EQ(count_msg(log, 336), 0);
  EXPECT_EQ(count_msg(log, 660), 0);  // copies of one size

}

TEST_F(Templates, ClusteringReportsTemplatesOfDifferentSizes) {
  // A second copy that lacks one atom: the sizes, each under its label.
  std::string lacking = slurp_file((dir / "4lzt.pdb").string());
  const std::size_t at = lacking.find(" CZ  PHE A   3");
  ASSERT_NE(at, std::string::npos);
  const std::size_t start = lacking.rfind('\n', at) + 1;
  lacking.erase(start, lacking.find('\n', at) + 1 - start);
  write("4lztb.pdb", lacking);
  align_two_templates();
  command(67, "TRANSFER_XYZ CLUSTER_CUT = 1.0");
  const std::string log = t.take_log();
  const int natm = run().qfx_dat.entry(1).natm;
  EXPECT_EQ(run().qfx_dat.entry(2).natm, natm - 1);
  const std::string values = fmt_line("(5i8)", 2, natm, natm - 1, 129, 129);
  EXPECT_NE(log.find("transfe_660W> Template i differs in size from template 1 (i; atoms of 1 and "
                     "i; residues of 1 and i):" + values + "\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(count_msg(log, 336), 0);
}

TEST_F(Templates, PatchSsModelFindsTheBridgesOfTheModel) {
  align({{"4lzt", kHen}, {"hen", kHen}});
  command(67, "TRANSFER_XYZ");
  command(84, "PATCH_SS_MODEL");
  EXPECT_EQ(bridges(), kLysozymeBridges);
  // A model without coordinates has no close SG atoms.
  command(54, "GENERATE_TOPOLOGY SEQUENCE_CODE = 'hen'");
  command(101, "UNBUILD_MODEL");
  for (int a = 1; a <= run().model.natm; ++a) run().model.x(a) = -999.0f;
  t.take_log();
  command(84, "PATCH_SS_MODEL");
  EXPECT_EQ(run().model.nss, 0);
  EXPECT_EQ(count_msg(t.take_log(), 523), 0);
}

TEST_F(Templates, ABlockResidueTakesTheAtomsOfItsTemplateResidue) {
  std::string target = kHen;
  target[1] = '.';  // VAL 2 as a block residue
  align({{"4lzt", kHen}, {"blk", target}});
  const model_common& m = run().model;
  EXPECT_EQ(m.irestyp(2), run().residues.iblk);
  std::set<std::string> names;
  for (int a = 1; a <= m.natm; ++a)
    if (m.iresatm(a) == 2) names.insert(std::string(m.atmnam(a).trimmed()));
  EXPECT_EQ(names, (std::set<std::string>{"N", "CA", "C", "O", "CB", "CG1", "CG2"}));
  // The model keeps the template residue's name for the writers.
  ASSERT_GE(m.hetnam.size(), 2u);
  EXPECT_EQ(m.hetnam[1].view(), "VAL");
  EXPECT_EQ(m.hetnam[0].view(), "   ");
  command(67, "TRANSFER_XYZ");
  EXPECT_NE(m.x(atom(2, "CG1")), -999.0f);
}

// A water of the target aligned with a template water takes the template's
// atom (the library has no water entry) and is kept in the model, with the
// terminal patch of the protein chain before it.
TEST_F(Templates, AWaterAlignedWithATemplateWaterIsKept) {
  top().l(topvar::WATER_IO) = 1;
  top().l(topvar::HETATM_IO) = 1;  // the nitrate ions 201-206 come before the waters
  write("w.ali", ">P1;4lzt\nstructureX:4lzt:1:A:1002:A:lysozyme:hen: 0.95:-1.00\n" + kHen +
                     "/......ww*\n>P1;wat\nsequence:wat:::::target:none:-1.00:-1.00\n" + kHen +
                     "/------ww*\n");
  command(44, "READ_ALIGNMENT FILE = 'w.ali', ALIGN_CODES = 'all', ATOM_FILES_DIRECTORY = './'");
  t.take_log();
  command(54, "GENERATE_TOPOLOGY SEQUENCE_CODE = 'wat', PATCH_DEFAULT = ON");
  const std::string log = t.take_log();
  EXPECT_EQ(count_msg(log, 904), 0) << log;
  EXPECT_EQ(count_msg(log, 909), 0) << log;  // the waters' chain has no protein end
  const model_common& m = run().model;
  ASSERT_EQ(m.nres, 131);
  EXPECT_EQ(m.irestyp(130), run().residues.ihoh);
  EXPECT_GT(atom(130, "OH2"), 0) << m.atmnam(m.natm).str();
  EXPECT_GT(atom(129, "OT2"), 0);  // the protein chain ends with its patch
  command(67, "TRANSFER_XYZ");
  EXPECT_NE(m.x(atom(131, "OH2")), -999.0f);

  // Waters in the protein's chain: the chain ends with a water, which takes
  // no terminal patch, and that is said.
  write("w.ali", ">P1;4lzt\nstructureX:4lzt:1:A:1002:A:lysozyme:hen: 0.95:-1.00\n" + kHen +
                     "......ww*\n>P1;wat\nsequence:wat:::::target:none:-1.00:-1.00\n" + kHen +
                     "------ww*\n");
  command(44, "READ_ALIGNMENT FILE = 'w.ali', ALIGN_CODES = 'all', ATOM_FILES_DIRECTORY = './'");
  t.take_log();
  command(54, "GENERATE_TOPOLOGY SEQUENCE_CODE = 'wat', PATCH_DEFAULT = ON");
  EXPECT_NE(t.take_log().find("genseg__909W> No terminal patch"), std::string::npos);
  EXPECT_EQ(atom(129, "OT2"), 0);
  EXPECT_GT(atom(131, "OH2"), 0);
}

}  // namespace
