// Test support of the aligners: an alignment set from rows of letters, and a
// small similarity metric file.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "alignment/aln_bookkeeping.h"
#include "alignment/tests/aln_fixture.h"

// The rows without the columns that hold nothing but chain breaks and gaps.
inline std::vector<std::string> without_break_columns(const std::vector<std::string>& rows) {
  std::vector<std::string> out(rows.size());
  for (size_t p = 0; !rows.empty() && p < rows[0].size(); ++p) {
    bool breaks_only = true;
    for (const std::string& r : rows) breaks_only = breaks_only && (r[p] == '/' || r[p] == '-');
    if (breaks_only) continue;
    for (size_t s = 0; s < rows.size(); ++s) out[s] += rows[s][p];
  }
  return out;
}

// The number of residues before each chain break of a row.
inline std::vector<int> breaks_after(const std::string& row) {
  std::vector<int> out;
  int n = 0;
  for (char c : row) {
    if (c == '/') out.push_back(n);
    else if (c != '-') ++n;
  }
  return out;
}

// The row `layout` with its residues, in order, replaced by those of
// `residues` (whose gaps and chain breaks are skipped).
inline std::string with_residues(std::string layout, const std::string& residues) {
  size_t k = 0;
  for (char& c : layout) {
    if (c == '-' || c == '/') continue;
    while (k < residues.size() && (residues[k] == '-' || residues[k] == '/')) ++k;
    if (k < residues.size()) c = residues[k++];
  }
  return layout;
}

class AlignerTest : public AlnTest {
 protected:
  void SetUp() override {
    AlnTest::SetUp();
    alloc(60, 6);
  }
  // Entries e1, e2, ... from rows of letters ('-' gaps, '/' chain breaks).
  void set_rows(const std::vector<std::string>& rows) {
    std::vector<std::string> names;
    size_t len = 0;
    for (size_t s = 0; s < rows.size(); ++s) {
      names.push_back("e" + std::to_string(s + 1));
      len = std::max(len, rows[s].size());
    }
    codes(names);
    *v.naln = int(len);
    for (size_t s = 0; s < rows.size(); ++s) {
      int r = 0;
      for (size_t p = 0; p < len; ++p) {
        const char c = p < rows[s].size() ? rows[s][p] : '-';
        v.caln(int(p + 1), int(s + 1)) = c;
        v.ialn(int(p + 1), int(s + 1)) = rc.is_residue(c) ? ++r : 0;
      }
    }
    ninvtyp(v, rc, int(rows.size()));
  }
  // The residue types of entry s, residue by residue.
  std::vector<int> types(int s) {
    return std::vector<int>(&v.irestypn(1, s), &v.irestypn(1, s) + v.nresn(s));
  }
  std::vector<std::string> rows(int n) {
    std::vector<std::string> out;
    for (int s = 1; s <= n; ++s) out.push_back(row(s));
    return out;
  }
  // A similarity of 10 for identical residues and -2 otherwise over the 20
  // amino acids; no gap code, so a gap scores -2 against a residue.
  std::string identity_metric() {
    const std::string codes = "ACDEFGHIKLMNPQRSTVWY";
    std::string text = "#SIMILARITY\n" + codes + "\n";
    for (char a : codes) {
      for (char b : codes) text += a == b ? " 10" : " -2";
      text += "\n";
    }
    return write_temp("identity.sim.mat", text);
  }
};
