/*
 * Scores an alignment against a reference by following each residue of entry 1 to its partner in
 * entry 2 in both, and measuring how far apart the two partners lie. Entries wraps a view with
 * bounds checks, so that the counting can treat short or missing entries as gaps.
 * compare_alignments reports mismatched entries, flags the core residues of both alignments,
 * tallies residue by residue and prints the tables to the log. Partners are found through invaln,
 * so it must agree with ialn in both views.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "alignment/aln_records.h"
#include "alignment/aln_tools.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "state/run.h"

namespace {

constexpr int ALL = 0, CORE = 1, NONCORE = 2;

// Residue counts and residue indices of an alignment, read only within what
// it holds: a missing entry has no residues, a missing position no partner.
struct Entries {
  const AlnView& a;
  int nseq;
  int nres(int s) const { return s <= nseq && s <= a.maxseq ? a.nresn(s) : 0; }
  // Gives 0 for a gap and for anything out of range; the tests come first so that ialn is not read
  // outside the alignment.
  int residue(int p, int s) const {
    return s <= nseq && s <= a.maxseq && p >= 1 && p <= *a.naln ? a.ialn(p, s) : 0;
  }
  // The residue of entry 2 at the position of residue j of entry 1.
  int partner(int j) const {
    if (j < 1 || j > nres(1)) return 0;
    return residue(a.invaln(j, 1), 2);
  }
  // Flags the entry-1 residues of every run of three or more positions where
  // both entries have residues.
  void core(std::vector<char>& flag) const {
    const int naln = *a.naln;
    // The window of three slides by one position, so overlapping windows cover longer runs: a run
    // over positions 4 to 7 is flagged by the windows starting at 4 and 5.
    for (int p = 1; p + 2 <= naln; ++p) {
      bool full = true;
      for (int q = p; q <= p + 2 && full; ++q) full = residue(q, 1) > 0 && residue(q, 2) > 0;
      if (!full) continue;
      for (int r = residue(p, 1); r <= residue(p + 2, 1); ++r)
        if (r >= 1 && r < int(flag.size())) flag[size_t(r)] = 1;
    }
  }
};

// An empty base is taken as 1, so that a category without pairs prints 0.0 instead of dividing by
// zero; 3 of 4 gives 75.0.
float percent(int count, int base) { return 100.0f * float(count) / float(base == 0 ? 1 : base); }

}  // namespace

void compare_alignments(const AlnView& av, int na, const AlnView& bv, int nb) {
  const Entries a{av, na}, b{bv, nb};
  if (na != nb) wrtmsg(352, "compare_alignments", {.I = {na, nb}});
  if (na != 2) wrtmsg(315, "compare_alignments", {.I = {na}});
  for (int e = 1; e <= std::min(na, av.maxseq); ++e) {
    if (e > nb) continue;  // no reference entry to check against (352 said so)
    if (a.nres(e) != b.nres(e)) wrtmsg(351, "compare_alignments", {.I = {e, a.nres(e), b.nres(e)}});
    // Types are compared up to the shorter entry, since the extra residues of the longer one have
    // no counterpart.
    const int common = std::min(a.nres(e), b.nres(e));
    for (int k = 1; k <= common; ++k)
      if (av.irestypn(k, e) != bv.irestypn(k, e))
        wrtmsg(350, "compare_alignments", {.I = {k, av.irestypn(k, e), bv.irestypn(k, e)}});
  }

  const int nres1 = a.nres(1);
  // Residue indices start at 1, hence the extra element. The size must reach nres1, because the
  // tally below indexes both vectors without a check.
  const int flags = std::max({nres1, b.nres(1), av.maxres, bv.maxres}) + 1;
  std::vector<char> core(size_t(flags), 0), pseudo(size_t(flags), 0);
  b.core(core);
  a.core(pseudo);

  std::array<int, 3> ref{}, a_only{}, b_only{};
  std::array<std::array<int, 11>, 3> shift{};
  int ncore = 0, npseudo = 0;
  for (int j = 1; j <= nres1; ++j) {
    ncore += core[size_t(j)];
    npseudo += pseudo[size_t(j)];
    const int in = a.partner(j), ref_partner = b.partner(j);
    const int cat = core[size_t(j)] ? CORE : NONCORE;
    // Each residue is tallied under ALL and under one of CORE or NONCORE, so those two add up to
    // ALL.
    for (int c : {ALL, cat}) {
      if (in > 0 && ref_partner > 0) {
        ++ref[size_t(c)];
        // Partner 25 here against 28 in the reference goes into bin 3; bin 0 holds the exact
        // matches and bin 10 collects shifts of 10 and more.
        ++shift[size_t(c)][size_t(std::min(std::abs(in - ref_partner), 10))];
      } else if (in > 0) {
        ++a_only[size_t(c)];
      } else if (ref_partner > 0) {
        // A reference pair set against a gap here stays in the base of the percentages but enters
        // no shift bin, so the bins then sum to less than 100.
        ++ref[size_t(c)];
        ++b_only[size_t(c)];
      }
    }
  }

  log_line("COMPARE_ALIGNMENTS: Evaluate an alignment of a sequence.");
  log_line("");
  log_line("   ALIGNMENT (A) of residues in SEQ1 with residues of SEQ2");
  log_line("   is evaluated with respect to ALIGNMENT2 (A2).");
  log_line("");
  log_line("   ALL         ... all residue pairs");
  log_line("   CORE        ... res. pairs in segms of at least 3aa in A2");
  log_line("   NON-CORE    ... ALL - CORE");
  log_line("   Delta       ...  from correct position");
  log_line("   pseudo core ... core defined based on A, not A2");
  log_line("");
  log_line("                                              ALL CORE NON-CORE");
  log_line("   ------------------------------------------------------------");
  auto counts = [](const char* text, const std::array<int, 3>& v) {
    log_line(fmt_line("(a,3i6)", text, v));
  };
  counts("   All     res-res -> res-res pairs (A->A2): ", ref);
  counts("   Correct res-res -> res-res pairs (A->A2): ",
         std::array<int, 3>{shift[0][0], shift[1][0], shift[2][0]});
  counts("   All     res-res -> res-gap pairs (A->A2): ", a_only);
  counts("   All     res-gap -> res-res pairs (A->A2): ", b_only);
  log_line("");
  log_line("");
  log_line("                ALL             CORE          NON-CORE");
  log_line("          --------------- --------------- ---------------");
  log_line("   Delta  Number        % Number        %   Number      %");
  for (int s = 0; s <= 10; ++s) {
    // cols: 4-8 shift, 10-16/18-25 ALL, 26-32/34-41 CORE, 42-48/50-57 NON-CORE
    log_line(fmt_line("(3x,i5,1x,i7,1x,f8.1,i7,1x,f8.1,i7,1x,f8.1)", s, shift[0][size_t(s)],
                      percent(shift[0][size_t(s)], ref[0]), shift[1][size_t(s)],
                      percent(shift[1][size_t(s)], ref[1]), shift[2][size_t(s)],
                      percent(shift[2][size_t(s)], ref[2])));
  }
  log_line("");
  auto total = [](const char* text, int v) { log_line(fmt_line("(a,i6)", text, v)); };
  total("   total number of res-res pairs in core regions (A2)   :", ncore);
  total("   total number of res-res->res-res pairs (core regions):", ref[1]);
  total("   number of correct res-res pairs in core regions      :", shift[1][0]);
  total("   number of res-res pairs in pseudo-core regions (A)   :", npseudo);
  // Core residues set against a gap count as incorrect here, as well as the shifted ones.
  total("   number of incorrect pairs in core regions            :", ncore - shift[1][0]);
  log_line("");
  log_line("");
}
