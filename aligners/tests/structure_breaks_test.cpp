// The chain breaks of the entries through the realignments of ALIGN3D,
// MALIGN3D and ALIGN_CONSENSUS: each break stays after the same residue, in
// a column of breaks and gaps only, and apart from those columns the
// alignment and the log are those of the entries without breaks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "aligners/tests/aln_cases.h"
#include "alignment/setmem.h"
#include "features/tests/feature_run.h"

namespace {

const std::map<char, std::string> kThree = {
    {'A', "ALA"}, {'C', "CYS"}, {'D', "ASP"}, {'E', "GLU"}, {'F', "PHE"}, {'G', "GLY"}, {'H', "HIS"},
    {'I', "ILE"}, {'K', "LYS"}, {'L', "LEU"}, {'M', "MET"}, {'N', "ASN"}, {'P', "PRO"}, {'Q', "GLN"},
    {'R', "ARG"}, {'S', "SER"}, {'T', "THR"}, {'V', "VAL"}, {'W', "TRP"}, {'Y', "TYR"}};

class StructureBreaks : public FeatureRun {
 protected:
  // A CA trace of the residues of a row ('/' starts the next chain, '-'
  // holds no residue): the helix point of each column, so that entries
  // whose residues share a column lie on top of each other.
  void trace(const std::string& file, const std::string& row) {
    std::ofstream out(dir / file);
    char chain = 'A';
    int atom = 0, number = 0, column = -1;
    for (char c : row) {
      if (c == '/') {
        ++chain;
        number = 0;
        continue;
      }
      ++column;
      if (c == '-') continue;
      const double t = 100.0 * M_PI / 180.0 * double(column);
      char line[100];
      std::snprintf(line, sizeof line, "ATOM  %5d  CA  %3s %c%4d    %8.3f%8.3f%8.3f  1.00  0.00           C",
                    ++atom, kThree.at(c).c_str(), chain, ++number, 2.3 * std::cos(t), 2.3 * std::sin(t),
                    1.5 * double(column));
      out << line << "\n";
    }
    out << "END\n";
  }
  // The PIR file of entries e1, e2, ... of the given rows, read as the
  // current alignment; entry k's structure is file k.
  void read(const std::vector<std::string>& rows, const std::vector<std::string>& files) {
    std::ofstream out(dir / "t.ali");
    std::string codes;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const std::string code = "e" + std::to_string(k + 1);
      out << ">P1;" << code << "\nstructureX:" << files[k] << "::::::::\n" << rows[k] << "*\n";
      codes += " '" + code + "'";
    }
    out.close();
    top().s(topvar::ATOM_FILES_DIRECTORY) = "./";
    command(44, "READ_ALIGNMENT FILE = 't.ali', ALIGN_CODES =" + codes);
    t.take_log();
  }
  std::vector<std::string> rows(int n) {
    const AlnView a = aln_view(run().align, top());
    std::vector<std::string> out(std::size_t(n), "");
    for (int s = 1; s <= n; ++s)
      for (int p = 1; p <= run().align.naln; ++p) out[std::size_t(s - 1)] += a.caln(p, s);
    return out;
  }
  // Runs a command on the rows with breaks (in columns of breaks and gaps
  // only) and on the same rows without those columns: the alignment and log
  // of each.
  struct Outcome {
    std::vector<std::string> rows;
    std::string log;
  };
  Outcome run_on(int code, const std::string& text, const std::vector<std::string>& in,
                 const std::vector<std::string>& files) {
    read(in, files);
    // The structures are read afresh, as the first time.
    for (int e = 1; e <= int(in.size()); ++e)
      for (int kind = 1; kind <= NMEMKIND; ++kind) setmem(kind, e, false, run().align, run().mem);
    command(code, text);
    return {rows(int(in.size())), t.take_log()};
  }
  void expect_kept(int code, const std::string& text, const std::vector<std::string>& in,
                   const std::vector<std::string>& files) {
    const Outcome with = run_on(code, text, in, files);
    const Outcome without = run_on(code, text, without_break_columns(in), files);
    EXPECT_EQ(without_break_columns(with.rows), without.rows) << text << " " << in[0];
    for (std::size_t s = 0; s < in.size(); ++s)
      EXPECT_EQ(breaks_after(with.rows[s]), breaks_after(in[s]))
          << text << " " << in[s] << " -> " << with.rows[s];
    EXPECT_EQ(with.log, without.log) << text;
  }
};

TEST_F(StructureBreaks, Align3dAndMalign3dKeepTheBreaksOfSmallCases) {
  // Each entry's structure is a helix trace of its row as given; the rows
  // are then read shifted against each other, so that the command has to
  // realign them.
  struct Case {
    std::vector<std::string> placed;  // how the structures lie
    std::vector<std::string> read;    // the alignment read
  } cases[] = {
      // one entry of two chains, the other of one
      {{"ACDEFGHIKLMNPQRSTV", "ACDEFGHIKLMNPQRSTV"}, {"ACDEFGHIK/LMNPQRSTV--", "--ACDEFGH-IKLMNPQRSTV"}},
      // both of two chains, a deletion in the second chain of entry 2
      {{"ACDEFGHIKLMNPQRSTVWY", "ACDEFGHIKLMN--RSTVWY"}, {"ACDEFGH/IKLMNPQRSTVWY", "ACDEFGH/IKLMNRSTVWY--"}},
      // breaks after different residues, three chains in entry 1
      {{"ACDEFGHIKLMNPQRSTVWY", "-CDEFGHIKLMNPQRSTVWY"}, {"ACDE/FGHIK/LM-NPQRSTVWY", "CDEF-GHIKL-MN/PQRSTVWY-"}},
  };
  for (const Case& c : cases) {
    // The chains of each structure follow the breaks read, as a user gives them.
    std::vector<std::string> chained = c.placed;
    for (int s = 0; s < 2; ++s) {
      std::string r;
      const std::vector<int> after = breaks_after(c.read[std::size_t(s)]);
      int n = 0;
      std::size_t k = 0;
      for (char ch : c.placed[std::size_t(s)]) {
        r += ch;
        if (ch == '-') continue;
        ++n;
        if (k < after.size() && after[k] == n) {
          r += '/';
          ++k;
        }
      }
      chained[std::size_t(s)] = r;
    }
    trace("s1.pdb", chained[0]);
    trace("s2.pdb", chained[1]);
    expect_kept(75, "ALIGN3D", c.read, {"s1.pdb", "s2.pdb"});
    expect_kept(75, "ALIGN3D INITIAL_TRIALS = ON", c.read, {"s1.pdb", "s2.pdb"});
    expect_kept(79, "MALIGN3D", c.read, {"s1.pdb", "s2.pdb"});
  }
}

TEST_F(StructureBreaks, WithoutFitTheBreaksStayInTheirColumns) {
  // Nothing is realigned: the alignment read comes back as it was.
  const std::vector<std::string> in = {"ACDEF/GHIKL", "ACDEFMGHIKL"};
  trace("s1.pdb", "ACDEF/-GHIKL");
  trace("s2.pdb", "ACDEFMGHIKL");
  for (int code : {75, 79}) {
    const Outcome o = run_on(code, std::string(code == 75 ? "ALIGN3D" : "MALIGN3D") + " FIT = OFF", in,
                             {"s1.pdb", "s2.pdb"});
    EXPECT_EQ(o.rows, in) << code;
  }
}

TEST_F(StructureBreaks, HaemoglobinAlphaBetaPairs) {
  // Deoxy- (4HHB) and oxyhaemoglobin (1HHO), chains A and B, and sperm whale
  // myoglobin (1A6M): each alpha-beta pair keeps its break after residue
  // 141, the end of the alpha chain.
  for (const char* f : {"4hhb_ab_ca.pdb", "1hho_ab_ca.pdb"})
    std::filesystem::copy_file(std::string(TESSARIN_SOURCE_DIR "/aligners/tests/data/") + f, dir / f);
  std::filesystem::copy_file(TESSARIN_SOURCE_DIR "/tests/scripts/malign3d/1a6m_ca.pdb", dir / "1a6m_ca.pdb");
  auto sequence = [&](const std::string& file) {
    std::ifstream in(dir / file);
    std::string s, line;
    char chain = 0;
    while (std::getline(in, line)) {
      if (line.compare(0, 4, "ATOM") != 0) continue;
      if (chain && line[21] != chain) s += '/';
      chain = line[21];
      for (const auto& [one, three] : kThree)
        if (line.compare(17, 3, three) == 0) s += one;
    }
    return s;
  };
  const std::string hb4 = sequence("4hhb_ab_ca.pdb"), hb1 = sequence("1hho_ab_ca.pdb");
  ASSERT_EQ(hb4.find('/'), 141u);
  ASSERT_EQ(hb1, hb4);
  const std::vector<std::string> files = {"4hhb_ab_ca.pdb", "1hho_ab_ca.pdb", "1a6m_ca.pdb"};
  // The beta chain of the second pair read one residue out of step.
  const std::size_t brk = hb4.find('/');
  const std::vector<std::string> pair = {hb4 + "-", hb1.substr(0, brk + 1) + "-" + hb1.substr(brk + 1)};
  expect_kept(75, "ALIGN3D", pair, files);
  std::string mb = sequence("1a6m_ca.pdb");
  mb = mb.substr(0, brk) + "-" + mb.substr(brk);
  const std::vector<std::string> three = {hb4, hb1, mb + std::string(hb4.size() - mb.size(), '-')};
  expect_kept(79, "MALIGN3D", three, files);
  read(pair, files);
  command(75, "ALIGN3D");
  const std::vector<std::string> out = rows(2);
  // The two pairs superpose residue for residue: one column of breaks.
  EXPECT_EQ(out[0], hb4);
  EXPECT_EQ(out[1], hb1);
}

}  // namespace
