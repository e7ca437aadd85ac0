// COLOR_ALN_MODEL and TRANSFER_RES_NUMB: the alignment carried onto the
// model's atoms and residue numbers.
#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "alignment/aln_checks.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/aln_tools.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "residues/atom_specs.h"
#include "state/run.h"

void color_aln_model(const AlnView& a, int nseq, bool empty, model_common& mdl) {
  if (nseq != 2 || empty || a.maxseq < 2) {
    // Without exactly two entries there is nothing to mark from: the atoms
    // keep their values.
    wrtmsg(345, "color_aln_model");
    return;
  }
  const int nres1 = a.nresn(1);
  if (mdl.nres != nres1) wrtmsg(346, "color_aln_model", {.I = {mdl.nres, nres1}});
  const int common = std::min(mdl.nres, nres1);
  for (int l = 1; l <= common; ++l)
    if (mdl.irestyp(l) != a.irestypn(l, 1))
      wrtmsg(347, "color_aln_model", {.I = {l, mdl.irestyp(l), a.irestypn(l, 1)}});

  const int naln = *a.naln;
  // Model residues beyond entry 1 have no position: their atoms keep their values.
  for (int l = 1; l <= common; ++l) {
    const int p = a.invaln(l, 1);
    if (p < 1 || p > naln) continue;
    float mark = a.ialn(p, 2) > 0 ? 0.0f : 2.0f;
    if (p + 1 <= naln && a.ialn(p + 1, 1) == 0) mark = 1.0f;
    if (p >= 2 && a.ialn(p - 1, 1) == 0) mark = 1.0f;
    const int first = std::max(mdl.iatmr1(l), 1);
    const int last = std::min(l < mdl.nres ? mdl.iatmr1(l + 1) - 1 : mdl.natm, mdl.natm);
    for (int atom = first; atom <= last; ++atom) mdl.biso(atom) = mark;
  }
}

namespace {

// The number part of a residue number (its first four characters), when it
// holds one.
std::optional<int> number_part(const Chars<5>& resnum) {
  const std::string_view s = trim_both(resnum.view().substr(0, 4));
  int n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// The residue ids that the chains of a model hold: whole ids, and the
// numbers of the PDB number field (-999 to 9999) with any insertion code.
class HeldIds {
 public:
  static constexpr int kLowest = -999, kHighest = 9999;

  void add(char chain, const Chars<5>& resnum) {
    ids_.insert(key(chain, resnum));
    const std::optional<int> n = number_part(resnum);
    if (!n || *n < kLowest || *n > kHighest) return;
    std::vector<char>& used = numbers_[chain];
    used.resize(kHighest - kLowest + 1, 0);
    used[static_cast<std::size_t>(*n - kLowest)] = 1;
  }
  bool holds(char chain, const Chars<5>& resnum) const { return ids_.contains(key(chain, resnum)); }
  // The lowest number above n that no residue of the chain holds, with any
  // insertion code, or failing that the highest below n; none when the
  // chain holds them all.
  std::optional<int> free_number(char chain, int n) const {
    const auto it = numbers_.find(chain);
    auto is_free = [&](int m) {
      return it == numbers_.end() || !it->second[static_cast<std::size_t>(m - kLowest)];
    };
    for (int m = std::max(n + 1, kLowest); m <= kHighest; ++m)
      if (is_free(m)) return m;
    for (int m = std::min(n - 1, kHighest); m >= kLowest; --m)
      if (is_free(m)) return m;
    return std::nullopt;
  }

 private:
  static std::string key(char chain, const Chars<5>& resnum) {
    return std::string(resnum.view()) + chain;
  }
  std::unordered_set<std::string> ids_;
  std::unordered_map<char, std::vector<char>> numbers_;
};

// The alignment column of entry s as residue indices and letters.
std::span<const int> ialn_col(const AlnView& a, int s) { return {a.ialn_col(s), size_t(*a.naln)}; }
std::span<const char> caln_col(const AlnView& a, int s) { return {a.caln_col(s), size_t(*a.naln)}; }

}  // namespace

void transfer_res_numb(const AlnView& a, int& noaln, const std::string& code1,
                       const std::string& code2, model_common& mdl, const model2_common& mdl2,
                       const residues_common& lib) {
  constexpr std::string_view kRoutine = "transfer_res_numb";
  if (a.maxseq < 2) return;  // the interpreter keeps two entries' room at least
  if (noaln != 0) {
    compatm(std::span<const AtomName>(mdl.atmnam.data(), size_t(std::max(mdl.natm, 0))),
            std::span<const AtomName>(mdl2.atm2nam.data(), size_t(std::max(mdl2.natm2, 0))));
    const int m = std::min({mdl.nres, mdl2.nres2, a.maxres});
    *a.naln = std::max(m, 0);
    for (int k = 1; k <= m; ++k) a.ialn(k, 1) = a.ialn(k, 2) = k;
  } else {
    log_line(fmt_line("(a3,2x,a15)", "#", "ALGNMT CODE"));
    log_line("");
    log_line(fmt_i(1, 3) + "  " + alntext::pad(code1, 15));
    log_line(fmt_i(2, 3) + "  " + alntext::pad(code2, 15));
    chk_aln_model(ialn_col(a, 1), caln_col(a, 1),
                  std::span<const int>(mdl2.krestyp.data(), size_t(std::max(mdl2.nres2, 0))),
                  mdl2.nres2, lib, kRoutine);
    chk_aln_model(ialn_col(a, 2), caln_col(a, 2),
                  std::span<const int>(mdl.irestyp.data(), size_t(std::max(mdl.nres, 0))),
                  mdl.nres, lib, kRoutine);
  }

  // Residues aligned to MODEL2 take its numbers and chains first, so that the
  // numbers a chain holds are known when a residue that MODEL2 lacks needs a
  // number of its own.
  std::vector<char> inserted(static_cast<std::size_t>(std::max(mdl.nres, 0)) + 1, 0);
  auto pair_at = [&](int k, int& v, int& w) {
    v = a.ialn(k, 2);
    w = a.ialn(k, 1);
    // Indices outside the two models (message 340 above) are left alone.
    return v >= 1 && v <= mdl.nres && w >= 0 && w <= mdl2.nres2;
  };
  for (int k = 1, v, w; k <= *a.naln; ++k) {
    if (!pair_at(k, v, w)) continue;
    if (w == 0) {
      inserted[v] = 1;
      continue;
    }
    mdl.resnum(v) = mdl2.res2num(w);
    mdl.chain(v) = mdl2.chain2(w);
  }
  // Such residues at the model's start have none before them: they take the
  // chain of the residue after them.
  int after = 1;
  while (after <= mdl.nres && inserted[after]) ++after;
  if (after <= mdl.nres)
    for (int v = 1; v < after; ++v) mdl.chain(v) = mdl.chain(after);

  // The ids that the residues hold: those aligned to MODEL2 or left alone
  // from the start, and each residue that MODEL2 lacks once it has its id.
  HeldIds held;
  for (int i = 1; i <= mdl.nres; ++i)
    if (!inserted[i]) held.add(mdl.chain(i), mdl.resnum(i));

  // A residue that MODEL2 lacks continues the residue before it: its number
  // with the next insertion code (A to Z) that its chain does not hold, and
  // its chain. Past Z (or after a code other than a capital letter) it takes
  // a number that its chain does not hold, so that every residue id stays
  // unique and printable.
  for (int k = 1, v, w; k <= *a.naln; ++k) {
    if (!pair_at(k, v, w) || w != 0) continue;
    if (v == 1) {
      mdl.resnum(1) = "   1 ";
      wrtmsg(341, kRoutine);
      held.add(mdl.chain(1), mdl.resnum(1));
      continue;
    }
    const Chars<5> prev = mdl.resnum(v - 1);
    const char chain = mdl.chain(v - 1);
    mdl.chain(v) = chain;
    Chars<5> next = prev;
    const char code = prev.c[4];
    bool placed = false;
    if (code == ' ' || (code >= 'A' && code < 'Z'))
      for (char c = code == ' ' ? 'A' : char(code + 1); c <= 'Z' && !placed; ++c) {
        next.c[4] = c;
        placed = !held.holds(chain, next);
      }
    if (!placed) {
      // A number part that is no integer has no place in the order of
      // numbers: the search starts from 0.
      if (const std::optional<int> m = held.free_number(chain, number_part(prev).value_or(0))) {
        next = fmt_i(*m, 4) + " ";
        wrtmsg(980, kRoutine, {.I = {v}, .S = {prev.view(), next.view()}});
      } else {
        // Every number of the field is taken: the residue keeps the id
        // before it, which message 342 reports below as well.
        next = prev;
        const char chain_id[] = {chain};
        wrtmsg(981, kRoutine, {.I = {v}, .S = {std::string_view(chain_id, 1)}});
      }
    }
    mdl.resnum(v) = next;
    held.add(chain, next);
  }

  // Every pair i < j of residues with equal numbers in one chain, in that
  // order.
  auto id = [&](int i) { return std::string(mdl.resnum(i).view()) + mdl.chain(i); };
  std::unordered_map<std::string, std::vector<int>> same;
  for (int i = 1; i <= mdl.nres; ++i) same[id(i)].push_back(i);
  for (int i = 1; i <= mdl.nres; ++i) {
    const std::vector<int>& list = same[id(i)];
    for (int j : list)
      if (j > i) wrtmsg(342, kRoutine, {.I = {i, j}, .S = {mdl.resnum(i).view()}});
  }
}
