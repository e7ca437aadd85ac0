/*
 * Counts residues and matching positions in aligned columns and builds two square tables of all
 * sequence pairs from these counts. Both tables call nidc once per pair i < j; the fractional one
 * takes the residue counts from its caller, while the integer one computes them itself and keeps
 * them on its diagonal. Positions and sequences are numbered from 1 and mapped to 0-based storage
 * by two small helpers.
 */
#include "alignment/identity.h"

#include <algorithm>
#include <cmath>

#include "residues/residue_types.h"

namespace {

// The span runs on to the end of the alignment, not of the column, so the caller's n must bound
// the reading.
std::span<const char> column(std::span<const char> aln, int ld, int s) {
  return aln.subspan(static_cast<std::size_t>(s - 1) * static_cast<std::size_t>(ld));
}

std::size_t at(int i, int j, int ld) {
  return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld);
}

}  // namespace

ResidueTest residue_test(const residues_common& rt) { return {rt.gapcod, rt.brkcod}; }

int nresa(std::span<const char> seq, int n, ResidueTest test) {
  int count = 0;
  for (int i = 0; i < n; ++i) count += test.residue(seq[static_cast<std::size_t>(i)]) ? 1 : 0;
  return count;
}

int nidc(std::span<const char> a, std::span<const char> b, int n, ResidueTest test) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const char ca = a[static_cast<std::size_t>(i)];
    count += (ca == b[static_cast<std::size_t>(i)] && test.residue(ca)) ? 1 : 0;
  }
  return count;
}

void fidbin(std::span<const char> aln, int n, int ld, int nseq, std::span<const int> nres,
            std::span<float> f, int ldf, ResidueTest test) {
  for (int i = 1; i <= nseq; ++i) {
    f[at(i, i, ldf)] = 1.0f;
    for (int j = i + 1; j <= nseq; ++j) {
      int d = std::min(nres[static_cast<std::size_t>(i - 1)], nres[static_cast<std::size_t>(j - 1)]);
      if (d <= 0) d = 1;
      const int same = nidc(column(aln, ld, i), column(aln, ld, j), n, test);
      const float v = static_cast<float>(static_cast<double>(same) / d);
      f[at(i, j, ldf)] = v;
      f[at(j, i, ldf)] = v;
    }
  }
}

void getidtable(std::span<const char> aln, int n, int ld, int nseq, std::span<int> t, int ldt,
                ResidueTest test) {
  // The diagonal comes first because the percentages below take the shorter length from it: 5
  // identical residues in sequences of 8 and 6 give 100 * 5 / 6, rounded to 83.
  for (int i = 1; i <= nseq; ++i) t[at(i, i, ldt)] = nresa(column(aln, ld, i), n, test);
  for (int i = 1; i <= nseq; ++i)
    for (int j = i + 1; j <= nseq; ++j) {
      const int same = nidc(column(aln, ld, i), column(aln, ld, j), n, test);
      t[at(i, j, ldt)] = same;
      const int shorter = std::min(t[at(i, i, ldt)], t[at(j, j, ldt)]);
      // A sequence without residues shares none: 0 rather than a division by 0.
      t[at(j, i, ldt)] =
          shorter > 0 ? static_cast<int>(std::lround(100.0f * static_cast<float>(same) / shorter)) : 0;
    }
}
