// EXPAND_ALIGNMENT: one entry per model file of a series, each a copy of the
// last entry's aligned sequence.
#include <algorithm>

#include "alignment/aln_records.h"
#include "alignment/aln_tools.h"
#include "foundation/messages.h"
#include "state/file_names.h"
#include "state/run.h"

// Returns the number of the last entry to be written, or -1 when the ranges or the start are
// unusable. With last = 5 and e = {1, 3, 1, 2, 0} the 3 * 2 = 6 entries start at 5 and end at 10;
// e[4] = -1 would start them at 6. The arithmetic is done in long long so that wide ranges do not
// overflow an int before the limits are tested.
long long expanded_count(const std::array<int, 5>& e, int last) {
  if (e[1] < 0 || e[3] < 0 || e[0] > e[1] || e[2] > e[3]) return -1;
  const long long first = static_cast<long long>(last) - e[4];
  if (last < 1 || first < 1) return -1;
  const long long n = (static_cast<long long>(e[1]) - e[0] + 1) * (static_cast<long long>(e[3]) - e[2] + 1);
  return first + n - 1;
}

bool expand_alignment(const AlnView& a, int& ncodes, const std::array<int, 5>& e,
                      const ExpandNames& names) {
  constexpr const char* kRoutine = "expand_alignment";
  const int last = ncodes;
  const long long count = expanded_count(e, last);
  if (count < 0) {
    // An inverted range, or new entries that would start before entry 1: the
    // alignment is left as it is.
    wrtmsg(354, kRoutine, {.I = {e[0], e[1], e[2], e[3], e[4]}});
    return false;
  }
  // Both limits are tested before the first write, so a refused call leaves the alignment and
  // ncodes unchanged.
  if (count > a.codes_capacity) {
    wrtmsg(223, kRoutine, {.I = {int(std::min<long long>(count, 2147483647)), a.codes_capacity},
                           .S = {"ALIGN_CODES"}});
    return false;
  }
  if (count > a.maxseq) {
    wrtmsg(355, kRoutine, {.I = {int(count), a.maxseq}});
    return false;
  }
  const std::string root = a.code(last);  // kept: entry `last` may be overwritten
  const int naln = *a.naln;
  int n = last - e[4];
  // The second index runs fastest. When e[4] is not negative the run can pass over entry last
  // itself; its residue count is then rewritten with its own value and its sequence skipped, so it
  // still serves as the source for the entries after it.
  for (int i = e[0]; i <= e[1]; ++i)
    for (int j = e[2]; j <= e[3]; ++j, ++n) {
      std::string code = "default";
      gennam2(root, "_", "_", i, j, code, "", top_common::SLEN);
      a.code(n) = code;
      a.prottyp(n) = "structureM";
      std::string file = "default";
      gennam2(names.root, names.file_id, ".B", i, j, file, names.file_ext);
      a.atom_file(n) = file;
      for (int k = 1; k <= 2; ++k) {
        a.range(k, n) = a.range(k, last);
        a.alnchn(k, n) = a.alnchn(k, last);
      }
      a.name(n) = "model";
      a.source(n) = "model";
      a.resol(n) = a.rfactr(n) = -1.0f;
      // One segment, from 1 to the residue count of the source entry.
      a.iress1n(1, n) = 1;
      a.iress2n(1, n) = a.nresn(last);
      a.nsegmn(n) = 1;
      a.nresn(n) = a.nresn(last);
      if (n == last) continue;  // its sequence is already in place
      std::copy_n(a.ialn_col(last), naln, a.ialn_col(n));
      std::copy_n(a.caln_col(last), naln, a.caln_col(n));
      std::copy_n(&a.ccaln(1, last), naln, &a.ccaln(1, n));
      std::copy_n(&a.invaln(1, last), naln, &a.invaln(1, n));
      std::copy_n(&a.irestypn(1, last), naln, &a.irestypn(1, n));
    }
  ncodes = int(count);
  return true;
}
