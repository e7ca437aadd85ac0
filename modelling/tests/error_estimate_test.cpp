#include "modelling/error_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "modelling/tests/cases.h"

namespace modelling {
namespace {

// A model's text with the B column of its ATOM records zeroed and the
// estimate's remarks removed: what the program wrote.
std::string as_written(const std::string& annotated) {
  std::string out;
  std::size_t start = 0;
  while (start < annotated.size()) {
    const std::size_t end = annotated.find('\n', start);
    std::string line = annotated.substr(start, end - start);
    start = end == std::string::npos ? annotated.size() : end + 1;
    if (line.find("ESTIMATED") != std::string::npos) continue;
    if (line.rfind("ATOM", 0) == 0) line.replace(60, 6, "  0.00");
    out += line + '\n';
  }
  return out;
}

TEST(ErrorEstimate, AsTheFittedFormulaGivesItOnRealModels) {
  struct Case {
    const char* name;
    const char* target;
  } table[] = {
      {"realigned_two_templates", "1A4V"},  // a target modelled from two alignments of two templates
      {"two_chains", "2HHB"},               // haemoglobin's two chains
      {"block_residue", "1DWR"},            // a haem kept as a block residue
  };
  for (const Case& c : table) {
    const std::string base = std::string("modelling/tests/data/estimate/") + c.name;
    const ModelAlignment a = read_pir_text(cases::source_file(base + ".ali"), c.target);
    const std::string expected = cases::source_file(base + ".expected.pdb");
    const std::string written = as_written(expected);
    const ErrorEstimate e = estimate_errors(a, read_pdb_structure(written));
    ASSERT_TRUE(e.ok()) << c.name << ": " << e.failure;
    EXPECT_EQ(with_error_column(written, e), expected) << c.name;
  }
}

TEST(ErrorEstimate, UncoveredChainEndsGrowWithTheirDistanceFromTheCoveredPart) {
  // Two chains: the first with two uncovered residues before and one after
  // the covered part, the second covered by no template.
  const ModelAlignment a = cases::rows({{"A", "--KLMN-/---"}, {"T", "GAKLMNP/VWY"}});
  std::vector<cases::ResidueAt> residues;
  for (int i = 0; i < 10; ++i) residues.push_back({"ALA", std::to_string(i + 1), i < 7 ? 'A' : 'B', 3.8 * i, 0, -1.5});
  const ErrorEstimate e = estimate_errors(a, cases::structure(residues));
  ASSERT_TRUE(e.ok()) << e.failure;
  const int end[] = {2, 1, 0, 0, 0, 0, 1, 1, 2, 3};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(e.terms[i].uncovered_end, end[i]) << i;
    ResidueErrorTerms without = e.terms[i];
    without.uncovered_end = 0;
    const double factor = end[i] > 0 ? std::exp(-0.369 + 0.477 * std::log(1.0 + end[i])) : 1.0;
    EXPECT_NEAR(e.errors[i], residue_error(without) * factor, 1e-9) << i;
  }
}

TEST(ErrorEstimate, TheTermsOfEachResidue) {
  // Target residues 1-8; template A lacks residue 3 (an insertion) and has
  // a residue between 6 and 7 (a deletion); B is a second entry of A's
  // structure that leaves residue 8 facing a gap.
  ModelAlignment a = cases::rows({{"A", "KL-NPQRSTV"}, {"B", "KL-NPQ-RSTV"}, {"T", "KLMNPQ-AT"}});
  a.entries[0].header = parse_header_line("structureX:a:1:A:9:A::::");
  a.entries[1].header = parse_header_line("structureX:a:1:A:9:A::::");
  a.entries[1].row = "KL-NPQRS-V";
  // CA atoms 3.8 A apart along a line: 1 to 3 neighbours within 10 A.
  std::vector<cases::ResidueAt> residues;
  for (int i = 0; i < 8; ++i) residues.push_back({"ALA", std::to_string(i + 1), 'A', 3.8 * i, 0, -1.5});
  const ErrorEstimate e = estimate_errors(a, cases::structure(residues));
  ASSERT_TRUE(e.ok()) << e.failure;
  ASSERT_EQ(e.terms.size(), 8u);
  const int distance[] = {2, 1, 0, 1, 1, 0, 0, 1};
  const bool displaced[] = {false, false, false, false, false, false, false, true};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(e.terms[i].unaligned, i == 2) << i;
    EXPECT_EQ(e.terms[i].indel_distance, distance[i]) << i;
    EXPECT_EQ(e.terms[i].displaced, displaced[i]) << i;
    EXPECT_DOUBLE_EQ(e.errors[i], residue_error(e.terms[i])) << i;
  }
  EXPECT_EQ(e.terms[0].ca_neighbours, 3);
  EXPECT_EQ(e.terms[3].ca_neighbours, 5);
  // Residues 1, 2, 4, 5, 6 and 8 are identical to A's, of the 8 within 7
  // of residue 1.
  EXPECT_DOUBLE_EQ(e.terms[0].identical_share, 6.0 / 8);
  double sum = 0;
  for (double v : e.errors) sum += v;
  EXPECT_DOUBLE_EQ(e.mean, sum / 8);
  EXPECT_NEAR(residue_error({}), std::exp(-0.560 + 0.508 + 2.362), 1e-12);
}

TEST(ErrorEstimate, NoEstimateWhereTheModelOrTheAlignmentCannotBeFollowed) {
  const Structure three = cases::structure({{"ALA", "1", 'A', 0, 0, 0}, {"CYS", "2", 'A', 3.8, 0, 0},
                                            {"GLY", "3", 'A', 7.6, 0, 0}});
  struct Case {
    const char* what;
    ModelAlignment a;
    const char* failure;
  } table[] = {
      {"a sequence read from its atom file", cases::rows({{"A", ""}, {"T", "ACG"}}),
       "template entry A gives its sequence as \"*\""},
      {"more residues in the model", cases::rows({{"A", "ACG"}, {"T", "AC-"}}), "the model has 3 standard residues where T has 2"},
      {"a block residue built as an amino acid", cases::rows({{"A", "ACG"}, {"T", "AC."}}),
       "the model has 3 standard residues where T has 2 in the alignment (a block residue"},
      {"lower case is no standard residue", cases::rows({{"A", "ACG"}, {"T", "ACg"}}), "where T has 2"},
      {"no residues", cases::rows({{"A", "ACG"}, {"T", "---"}}), "where T has 0"},
  };
  for (const auto& c : table) {
    const ErrorEstimate e = estimate_errors(c.a, three);
    EXPECT_FALSE(e.ok()) << c.what;
    EXPECT_NE(e.failure.find(c.failure), std::string::npos) << c.what << ": " << e.failure;
    EXPECT_TRUE(e.errors.empty()) << c.what;
  }
  // A residue without a CA counts no neighbours and is no one's neighbour.
  Structure no_ca = three;
  no_ca.atoms.erase(no_ca.atoms.begin() + 1);  // the CA of residue 2
  const ErrorEstimate e = estimate_errors(cases::rows({{"A", "ACG"}, {"T", "ACG"}}), no_ca);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.terms[1].ca_neighbours, 0);
  EXPECT_EQ(e.terms[0].ca_neighbours, 2);
}

// A model's text: per residue an N and a CA record (residue i numbered i,
// chain as given), a TER record after each chain, a block residue and END.
std::string model_text(const std::string& chains) {
  std::string out = "HEADER    THEORETICAL MODEL\n";
  char line[128];
  int serial = 0;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    for (const char* atom : {" N  ", " CA "}) {
      std::snprintf(line, sizeof line, "ATOM  %5d %s ALA %c%4zu       0.000   0.000   0.000  1.00  0.00\n", ++serial,
                    atom, chains[i], i + 1);
      out += line;
    }
    if (i + 1 == chains.size() || chains[i + 1] != chains[i]) {
      std::snprintf(line, sizeof line, "TER   %5d      ALA %c%4zu %-53s\n", ++serial, chains[i], i + 1, "");
      out += line;
    }
  }
  return out + "HETATM   99 FE   HEM C   1       0.000   0.000   0.000  1.00 20.00\nEND\n";
}

TEST(ErrorEstimate, UncoveredChainEndsLeftOut) {
  struct Case {
    const char* what;
    std::string chains;        // the chain of each residue
    std::vector<int> ends;     // uncovered_end of each
    std::vector<int> kept;     // the residues kept, numbered from 1
  } table[] = {
      {"both ends of a chain", "AAAAAA", {2, 1, 0, 0, 0, 1}, {3, 4, 5}},
      {"nothing uncovered", "AAA", {0, 0, 0}, {1, 2, 3}},
      {"a chain no template covers is kept whole", "AAABB", {1, 0, 0, 1, 2}, {2, 3, 4, 5}},
      {"the end of each of two chains", "AAABBB", {0, 0, 1, 1, 0, 0}, {1, 2, 5, 6}},
  };
  for (const Case& c : table) {
    ErrorEstimate e;
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
      e.errors.push_back(1.0 + static_cast<double>(i));
      e.terms.push_back({});
      e.terms.back().uncovered_end = c.ends[i];
    }
    const std::string text = model_text(c.chains);
    ErrorEstimate kept;
    const std::string out = without_uncovered_ends(text, e, kept);
    // The ATOM records of the residues kept, as they were; every other
    // record kept, a TER naming its chain's last residue kept.
    std::string expected;
    std::map<char, std::string> last;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      std::string line = text.substr(at, end + 1 - at);
      at = end + 1;
      if (line.starts_with("ATOM")) {
        const int r = std::stoi(line.substr(22, 4));
        if (std::find(c.kept.begin(), c.kept.end(), r) == c.kept.end()) continue;
        last[line[21]] = line.substr(17, 10);
      } else if (line.starts_with("TER")) {
        line.replace(17, 10, last[line[21]]);  // columns 18-27: the residue
      }
      expected += line;
    }
    EXPECT_EQ(out, expected) << c.what;
    std::vector<double> errors;
    for (int r : c.kept) errors.push_back(static_cast<double>(r));
    EXPECT_EQ(kept.errors, errors) << c.what;
    ASSERT_EQ(kept.terms.size(), c.kept.size()) << c.what;
    double sum = 0;
    for (double v : errors) sum += v;
    EXPECT_DOUBLE_EQ(kept.mean, sum / static_cast<double>(errors.size())) << c.what;
  }
  // As written: the TER record of a chain whose last residue is left out.
  ErrorEstimate e;
  e.errors = {1, 2, 3};
  e.terms.resize(3);
  e.terms[2].uncovered_end = 1;
  ErrorEstimate kept;
  EXPECT_EQ(without_uncovered_ends(model_text("AAA"), e, kept),
            "HEADER    THEORETICAL MODEL\n"
            "ATOM      1  N   ALA A   1       0.000   0.000   0.000  1.00  0.00\n"
            "ATOM      2  CA  ALA A   1       0.000   0.000   0.000  1.00  0.00\n"
            "ATOM      3  N   ALA A   2       0.000   0.000   0.000  1.00  0.00\n"
            "ATOM      4  CA  ALA A   2       0.000   0.000   0.000  1.00  0.00\n"
            "TER       7      ALA A   2" + std::string(54, ' ') + "\n"
            "HETATM   99 FE   HEM C   1       0.000   0.000   0.000  1.00 20.00\n"
            "END\n");
}

TEST(ErrorEstimate, TheColumnAndTheRemarksAsWritten) {
  ErrorEstimate e;
  e.errors = {1.234, 12.5};
  e.mean = 6.867;
  const std::string text =
      "HEADER    THEORETICAL MODEL\n"
      "HETATM    1 CA    CA B   1       0.000   0.000   0.000  1.00 20.00          CA\n"
      "ATOM      2  N   ALA A   1       0.000   0.000   0.000  1.00 20.00           N\n"
      "ATOM      3  CA  ALA A   1       0.000   0.000   0.000  1.00 20.00           C\n"
      "ATOM      4  CA  GLY A   2       0.000   0.000   0.000\n"
      "END";
  const std::string remark1 = "REMARK   6 B COLUMN OF STANDARD RESIDUES: ESTIMATED CA ERROR (A)";
  const std::string remark2 = "REMARK   6 ESTIMATED MEAN CA ERROR (A): 6.87";
  EXPECT_EQ(with_error_column(text, e),
            "HEADER    THEORETICAL MODEL\n" + remark1 + std::string(80 - remark1.size(), ' ') + "\n" + remark2 +
                std::string(80 - remark2.size(), ' ') + "\n" +
                "HETATM    1 CA    CA B   1       0.000   0.000   0.000  1.00 20.00          CA\n"
                "ATOM      2  N   ALA A   1       0.000   0.000   0.000  1.00  1.23           N\n"
                "ATOM      3  CA  ALA A   1       0.000   0.000   0.000  1.00  1.23           C\n"
                "ATOM      4  CA  GLY A   2       0.000   0.000   0.000 12.50\n"
                "END\n");
}

}  // namespace
}  // namespace modelling
