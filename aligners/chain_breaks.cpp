#include "aligners/chain_breaks.h"

#include <algorithm>
#include <tuple>

#include "alignment/aln_bookkeeping.h"
#include "foundation/messages.h"

ChainBreaks chain_breaks(const AlnView& a, const AlnCodes& rc, int nseq) {
  ChainBreaks b;
  b.after.resize(std::size_t(std::clamp(nseq, 0, a.maxseq)));
  for (int s = 1; s <= int(b.after.size()); ++s) {
    std::vector<int>& after = b.after[std::size_t(s - 1)];
    const int* ia = a.ialn_col(s);
    const char* ca = a.caln_col(s);
    int last = 0;
    for (int p = 0; p < *a.naln; ++p) {
      if (ia[p] > 0) last = ia[p];
      else if (ca[p] == rc.brk && (after.empty() || after.back() != last)) after.push_back(last);
    }
  }
  return b;
}

namespace {

// Where one break may go: after old position lo and up to old position hi
// (0: before the first position).
struct Place {
  int hi, lo, entry;
};

}  // namespace

std::vector<int> restore_chain_breaks(const AlnView& a, const AlnCodes& rc, const ChainBreaks& b) {
  const int naln = *a.naln;
  const int nseq = std::min(int(b.after.size()), a.maxseq);
  std::vector<Place> places;
  for (int s = 1; s <= nseq; ++s) {
    const std::vector<int>& after = b.after[std::size_t(s - 1)];
    std::size_t k = 0;
    int last = 0;  // position of the last residue met
    for (int p = 1; p <= naln && k < after.size(); ++p) {
      const int r = a.ialn(p, s);
      if (r <= 0) continue;
      for (; k < after.size() && after[k] < r; ++k) places.push_back({p - 1, last, s});
      last = p;
    }
    for (; k < after.size(); ++k) places.push_back({naln, last, s});
  }
  if (places.empty()) return {};

  // The fewest columns that give every break a place: the places by their
  // last position, each one taking the column chosen before it when that
  // lies within it, a new column at its end otherwise.
  std::sort(places.begin(), places.end(),
            [](const Place& x, const Place& y) { return std::tie(x.hi, x.lo, x.entry) < std::tie(y.hi, y.lo, y.entry); });
  std::vector<int> slots;                 // new columns go after these old positions
  std::vector<std::vector<bool>> marks;   // per new column: which entries break there
  for (const Place& pl : places) {
    if (slots.empty() || slots.back() < pl.lo) {
      slots.push_back(pl.hi);
      marks.emplace_back(std::size_t(nseq), false);
    }
    marks.back()[std::size_t(pl.entry - 1)] = true;
  }
  const int length = naln + int(slots.size());
  if (length > a.maxres) {
    wrtmsg(223, "restore_chain_breaks", {.I = {length, a.maxres}, .S = {"MAXRES"}});
    return {};
  }

  std::vector<int> old_of;  // new position -> old position, 0 for a break column
  old_of.reserve(std::size_t(length));
  std::size_t k = 0;
  for (int p = 0; p <= naln; ++p) {
    if (p > 0) old_of.push_back(p);
    for (; k < slots.size() && slots[k] == p; ++k) old_of.push_back(-int(k) - 1);
  }
  std::vector<int> ia(static_cast<std::size_t>(length));
  std::vector<char> ca(static_cast<std::size_t>(length));
  for (int s = 1; s <= nseq; ++s) {
    for (int q = 0; q < length; ++q) {
      const int o = old_of[std::size_t(q)];
      if (o > 0) {
        ia[std::size_t(q)] = a.ialn(o, s);
        ca[std::size_t(q)] = a.caln(o, s);
      } else {
        ia[std::size_t(q)] = 0;
        ca[std::size_t(q)] = marks[std::size_t(-o - 1)][std::size_t(s - 1)] ? rc.brk : rc.gap;
      }
    }
    std::copy(ia.begin(), ia.end(), a.ialn_col(s));
    std::copy(ca.begin(), ca.end(), a.caln_col(s));
  }
  *a.naln = length;
  ninvaln(a, nseq);
  for (int& o : old_of) o = std::max(o, 0);
  return old_of;
}
