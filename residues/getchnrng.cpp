/*
 * Turns two segment specifications into a residue range. The second is looked at first, because a
 * code there supplies the atom file whatever the first one is. A code in the first then takes the
 * range from its alignment entry and ends the work; otherwise both go through resparse2 against
 * the model's residues.
 */
#include "residues/getchnrng.h"

#include "foundation/messages.h"
#include "foundation/toptext.h"
#include "state/align_common.h"
#include "state/top_common.h"

using namespace toptext;

namespace {

// Trailing blanks are dropped first. 1abc is a code; 10:A, a text starting with '!' and a blank
// one are not.
bool is_code(std::string_view spec) {
  std::string_view t = rtrim(spec);
  return !t.empty() && t.front() != '!' && t.find(':') == std::string_view::npos;
}

// Position of a code among ALIGN_CODES 1 to their length; 0 when absent.
int code_index(top_common& top, std::string_view code) {
  int n = top.lengths[3][topvar::ALIGN_CODES];
  // The first code that matches wins, so a duplicate further on is never reached.
  for (int k = 1; k <= n; ++k)
    if (indexw(top.s(topvar::ALIGN_CODES, k), code) > 0) return k;
  return 0;
}

std::string cut5(std::string_view s) { return std::string(rtrim(s.substr(0, 5))); }

}  // namespace

ChainRange getchnrng(top_common& top, const align_common& aln, std::string_view a,
                     std::string_view b, std::span<const ResNum> resnum,
                     std::span<const char> chain, int nres) {
  ChainRange out;
  if (is_code(b)) {
    int k = code_index(top, b);
    if (k < 1) wrtmsg(592, "getchnrng", {.S = {rtrim(b)}});
    else out.atom_file = std::string(rtrim(top.s(topvar::ATOM_FILES, k)));
  }
  if (is_code(a)) {
    if (aln.noaln != 0) wrtmsg(592, "getchnrng", {.S = {rtrim(a)}});
    int k = code_index(top, a);
    if (k < 1) {
      wrtmsg(592, "getchnrng", {.S = {rtrim(a)}});
      return out;
    }
    // The entry's range; nothing when the alignment arrays do not reach it.
    if (aln.range.contains(2, k) && aln.alnchn.contains(2, k)) {
      out.res1 = aln.range(1, k).str();
      out.res2 = aln.range(2, k).str();
      out.chn1 = aln.alnchn(1, k);
      out.chn2 = aln.alnchn(2, k);
    }
    return out;
  }
  std::string number;
  resparse2(a, resnum, chain, nres, number, out.chn1);
  out.res1 = cut5(number);
  resparse2(b, resnum, chain, nres, number, out.chn2);
  out.res2 = cut5(number);
  return out;
}
