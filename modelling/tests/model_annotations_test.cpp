/*
 * Checks the records that annotate_model puts into a model's PDB text: remarks on templates,
 * alignment and errors, disulfide bonds and a unit cell. The golden test compares whole files, and
 * the next ones look at columns, at the choice of disulfides and at the place of the records among
 * those already there. The last test writes a real structure to disk bare and annotated, runs
 * gemmi and mkdssp on both, and checks that these programs see the cell and the bridges.
 */
#include "modelling/model_annotations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "modelling/tests/cases.h"

namespace modelling {
namespace {

ModelFacts golden_facts() {
  ModelFacts f;
  f.templates = {{"4LZT_A", 35.123, 98.4}, {"a-template-code-of-32-characters", 100.0, 3.25}};
  f.alignment_file = "1A4V-a2d.pdb.ali";
  f.realigned = true;
  ErrorEstimate e;
  e.errors = {1.234, 0.5, 12.345, 3.0};
  // Agrees with the mean of the four errors above: 17.079 / 4 = 4.27 when rounded.
  e.mean = 4.27;
  f.errors = e;
  return f;
}

TEST(ModelAnnotations, TheRecordsAsWritten) {
  const std::string input = cases::source_file("modelling/tests/data/annotate.input.pdb");
  const std::string expected = cases::source_file("modelling/tests/data/annotate.expected.pdb");
  EXPECT_EQ(annotate_model(input, golden_facts()), expected);
  // Annotated again with an estimate: one estimate, one cell, the
  // disulfide once.
  const std::string again = annotate_model(expected, ModelFacts{{}, "", true, golden_facts().errors});
  for (const char* record : {"REMARK   6 ESTIMATED MEAN CA ERROR", "REMARK   6 B COLUMN", "SSBOND", "CRYST1"}) {
    std::size_t count = 0;
    for (std::size_t at = again.find(record); at != std::string::npos; at = again.find(record, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << record;
  }
}

TEST(ModelAnnotations, TheCellOfAModelInItsPdbColumns) {
  const std::string text = annotate_model("ATOM      1  CA  ALA A   1       0.000   0.000   0.000\n", {});
  // The record is cut to 80 characters to check its trailing blanks too; offset 55 in the string
  // is column 56 of the record.
  const std::string cryst1 = text.substr(text.find("CRYST1"), 80);
  EXPECT_EQ(cryst1, "CRYST1    1.000    1.000    1.000  90.00  90.00  90.00 P 1           1          ");
  EXPECT_EQ(cryst1.substr(55, 11), "P 1        ");  // space group, columns 56-66
  EXPECT_EQ(cryst1.substr(66, 4), "   1");         // Z, columns 67-70
}

// Both limits belong to the bonded range: 1.8 and 2.5 A pair, 1.7 and 2.6 A do not. In the case
// with four cysteines, residues 0 and 1 are 2.3 A apart, but 0-2 and 1-3 are 2.0 A apart and win.
// Pairing in file order would take 0-1 and leave the other two alone. Results are residue indices
// from 0.
TEST(ModelAnnotations, DisulfidesByTheDistanceOfTheirSulphurs) {
  struct Case {
    const char* what;
    std::vector<cases::ResidueAt> residues;
    std::vector<std::pair<int, int>> pairs;
  } table[] = {
      {"bonded", {{"CYS", "6", 'A', 0, 0, 0}, {"CYS", "9", 'A', 2.04, 0, 0}}, {{0, 1}}},
      {"at 1.8 A", {{"CYS", "6", 'A', 0, 0, 0}, {"CYS", "9", 'A', 1.8, 0, 0}}, {{0, 1}}},
      {"at 2.5 A", {{"CYS", "6", 'A', 0, 0, 0}, {"CYS", "9", 'A', 0, 2.5, 0}}, {{0, 1}}},
      {"clashing", {{"CYS", "6", 'A', 0, 0, 0}, {"CYS", "9", 'A', 1.7, 0, 0}}, {}},
      {"apart", {{"CYS", "6", 'A', 0, 0, 0}, {"CYS", "9", 'A', 0, 0, 2.6}}, {}},
      {"each cysteine in its closest pair",
       {{"CYS", "1", 'A', 0, 0, 0}, {"CYS", "2", 'A', 2.3, 0, 0}, {"CYS", "3", 'B', -2.0, 0, 0},
        {"CYS", "4", 'B', 4.3, 0, 0}},
       {{0, 2}, {1, 3}}},
      {"a serine's gamma atom is no sulphur",
       {{"CYS", "6", 'A', 0, 0, 0}, {"SER", "9", 'A', 2.0, 0, 0}}, {}},
  };
  for (const auto& c : table) {
    std::vector<std::pair<int, int>> found;
    for (const ModelDisulfide& d : model_disulfides(cases::structure(c.residues)))
      found.emplace_back(d.first, d.second);
    EXPECT_EQ(found, c.pairs) << c.what;
  }
}

TEST(ModelAnnotations, WhereTheRecordsGo) {
  const std::string atom = "ATOM      1  CA  ALA A   1       0.000   0.000   0.000\n";
  const std::string cell = "CRYST1    1.000    1.000    1.000  90.00  90.00  90.00 P 1           1          \n";
  auto names = [](const std::string& text) {
    std::string out;
    // Each step moves to one past the next line break, so the text has to end in one for the walk
    // to stop. The case without coordinates has no line break in its input and gets one in the
    // output.
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) out += text.substr(at, 6) + "|";
    return out;
  };
  struct Case {
    const char* what;
    std::string input;
    const char* records;
  } table[] = {
      {"no remark: before the coordinates", "HEADER\n" + atom, "HEADER|REMARK|REMARK|CRYST1|ATOM  |"},
      {"the file's cell and disulfides replaced",
       "REMARK   6 X\nSSBOND   1 CYS A    5    CYS A   55\nCRYST1   43.100\n" + atom,
       "REMARK|REMARK|REMARK|CRYST1|ATOM  |"},
      {"before the coordinate transformations", "REMARK   6 X\nSCALE1      1.0\n" + atom,
       "REMARK|REMARK|REMARK|CRYST1|SCALE1|ATOM  |"},
      {"several models", "REMARK   6 X\nMODEL        1\n" + atom + "ENDMDL\n",
       "REMARK|REMARK|REMARK|CRYST1|MODEL |ATOM  |ENDMDL|"},
      {"no coordinates", "REMARK   6 X", "REMARK|REMARK|REMARK|CRYST1|"},
  };
  // With only an alignment name set, two remarks are added. They follow the remarks already in the
  // file, which is why inputs with one REMARK give three.
  ModelFacts facts;
  facts.alignment_file = "a.ali";
  for (const auto& c : table) EXPECT_EQ(names(annotate_model(c.input, facts)), c.records) << c.what;
  EXPECT_NE(annotate_model(atom, facts).find(cell), std::string::npos);
  // A long alignment name goes on over several remarks.
  facts.alignment_file = std::string(100, 'a') + ".ali";
  // The name has 104 characters. The record start and label take 22 columns, which leaves 58 for
  // the name; the other 46 go on the next remark, after 11 columns, with 23 blanks up to column
  // 80.
  const std::string long_name = annotate_model(atom, facts);
  EXPECT_NE(long_name.find("REMARK   6 ALIGNMENT: " + std::string(58, 'a') + "\n"), std::string::npos);
  EXPECT_NE(long_name.find("REMARK   6 " + std::string(42, 'a') + ".ali" + std::string(23, ' ') + "\n"),
            std::string::npos);
}

// What a peer reads of a text: the standard output and error of a command
// run on a file holding it.
struct PeerRun {
  std::string out;
  // Stays -1 when the command could not be started, so it differs from the 0 of a successful run.
  int status = -1;
};

PeerRun run_peer(const std::string& command) {
  PeerRun r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  // The output is read to its end before pclose waits for the command; appending by count also
  // keeps a last, partly filled buffer.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

// The protein atoms of the first chain of a real structure, as a model file
// holds them (no SSBOND, no CRYST1).
std::string protein_atoms(const std::string& path) {
  std::ifstream in(path);
  std::string out = "HEADER    THEORETICAL MODEL\nREMARK   6 MODEL\n", line;
  // The length is tested before the characters are looked at, since other records can be shorter.
  // A blank at index 16 means no alternate location, so atoms with several positions are left out.
  while (std::getline(in, line))
    if (line.starts_with("ATOM  ") && line.size() > 21 && line[21] == 'A' && line[16] == ' ') out += line + "\n";
  return out + "END\n";
}

TEST(ModelAnnotations, PeersReadTheCellAndTheDisulfides) {
  const std::string bpti = std::string(TESSARIN_DATA_DIR) + "/structures/4PTI.pdb";
  if (!std::filesystem::exists(bpti) || !std::filesystem::exists("/usr/bin/gemmi") ||
      !std::filesystem::exists("/usr/bin/mkdssp"))
    GTEST_SKIP() << "no 4PTI.pdb, gemmi or mkdssp";
  const std::string bare = protein_atoms(bpti);
  ModelFacts facts;
  facts.templates = {{"1ADZ", 43.5, 87.9}};
  facts.alignment_file = "4PTI.pdb.ali";
  const std::string annotated = annotate_model(bare, facts);
  EXPECT_EQ(annotated.find("SSBOND   1 CYS A    5    CYS A   55"), annotated.find("SSBOND"));
  // The unnamed streams are closed at the end of their statements, so both files are complete on
  // disk before a program reads them.
  std::ofstream("bare.pdb") << bare;
  std::ofstream("model.pdb") << annotated;
  // gemmi warns of the missing cell of the bare file, not of the model's.
  EXPECT_NE(run_peer("/usr/bin/gemmi contents bare.pdb").out.find("No space group"), std::string::npos);
  const PeerRun contents = run_peer("/usr/bin/gemmi contents model.pdb");
  EXPECT_EQ(contents.status, 0);
  EXPECT_EQ(contents.out.find("No space group"), std::string::npos) << contents.out;
  EXPECT_NE(contents.out.find("Spacegroup   P 1"), std::string::npos) << contents.out;
  // gemmi reads the three bridges as connections.
  const PeerRun cif = run_peer("/usr/bin/gemmi convert --to=mmcif model.pdb model.cif && grep -c '^disulf' model.cif");
  EXPECT_EQ(cif.out, "3\n");
  // mkdssp: three bridges in the model, none in the bare file.
  for (const auto& [file, bridges] : {std::pair{"model", "3"}, std::pair{"bare", "0"}}) {
    const PeerRun dssp = run_peer(std::string("/usr/bin/mkdssp --output-format dssp ") + file + ".pdb " + file + ".dssp");
    EXPECT_EQ(dssp.status, 0) << dssp.out;
    std::ifstream in(std::string(file) + ".dssp");
    std::string line;
    // Without this flag a file that lacks the line would pass, as the comparison sits inside the
    // search.
    bool found = false;
    while (std::getline(in, line))
      if (line.find("NUMBER OF SS-BRIDGES") != std::string::npos) {
        std::istringstream words(line);
        std::string residues, chains, total;
        // The line starts with the counts of residues and chains; the third number is the total of
        // the bridges.
        words >> residues >> chains >> total;
        EXPECT_EQ(total, bridges) << file << ": " << line;
        found = true;
      }
    EXPECT_TRUE(found) << file;
  }
}

}  // namespace
}  // namespace modelling
