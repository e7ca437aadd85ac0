#include "coordinates/atom_order.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/words.h"
#include "residues/atom_specs.h"
#include "residues/dihedral_index.h"
#include "state/model_common.h"
#include "state/run.h"
#include "state/topol_common.h"
#include "topology/model_edits.h"

namespace {

constexpr int kStringValues = 200;  // values of a STRING variable
constexpr long long kLowestNumber = -999, kHighestNumber = 9999;  // (i4) residue numbers

// Exchanges atoms a and b whole: the per-atom data IUPAC_MODEL's exchange
// moves (coordinates, velocities, B values, radii, charges), and the names
// and types that stay put there.
void swap_atoms(model_common& m, int a, int b) {
  swapatm(m, a, b);
  std::swap(m.atmnam(a), m.atmnam(b));
  std::swap(m.iattyp(a), m.iattyp(b));
}

}  // namespace

void reorder_atoms(model_common& m, const topol_common& topol, const dihlib_common& dihlib) {
  const std::span<const int> iatmr1(m.iatmr1.data(), static_cast<std::size_t>(m.iatmr1.size()));
  std::vector<std::string> names;
  // The last residue of every chain holds the terminal oxygens: one atom
  // more than its library entry, and no atom named O.
  std::vector<char> chain_end(static_cast<std::size_t>(std::max(m.nres, 0)) + 1, 0);
  if (m.nres >= 1) chain_end[m.nres] = 1;
  for (int s = 1; s <= std::min(m.nsegm, model_common::MAXSEG); ++s)
    if (m.iress2[s - 1] >= 1 && m.iress2[s - 1] <= m.nres) chain_end[m.iress2[s - 1]] = 1;
  for (int i = 1; i <= m.nres; ++i) {
    const int t = m.irestyp(i);
    if (t < 1 || t > topol_common::MRESTYP) {
      wrtmsg(255, "reorder_atoms", {.S = {m.resnam(i).trimmed()}});
      continue;
    }
    const int first = m.iatmr1(i);
    const int na = natmres(iatmr1, i, m.nres, m.natm);
    const int nt = std::clamp(topol.ntatm[t - 1], 0, topol_common::MAPRES);
    if (na != nt && !(chain_end[i] && na == nt + 1))
      wrtmsg(490, "reorder_atoms", {.I = {i, na, nt}});
    for (int k = 1; k <= std::min(na, nt); ++k) {
      names.assign(static_cast<std::size_t>(na), {});
      for (int j = 0; j < na; ++j) names[j] = std::string(m.atmnam(first + j).view());
      const std::string_view want = topol.tatnam[t - 1][k - 1].trimmed();
      const int p = ifind2word(want, names);
      if (p == 0) {
        const bool last_o = chain_end[i] && want == "O";
        wrtmsg(last_o ? 488 : 489, "reorder_atoms", {.I = {i}, .S = {m.resnam(i).trimmed()}});
      } else if (p != k) {
        swap_atoms(m, first + p - 1, first + k - 1);
      }
    }
  }
  inddihs(m, dihlib);
}

void rename_segments(model_common& m, std::span<std::string> chain_ids, int nc,
                     std::span<const int> start_numbers) {
  int ns = m.nsegm;
  if (ns > kStringValues)
    wrtmsg(223, "rename_segments", {.I = {ns, kStringValues}, .S = {"MVSPRM"}});
  ns = std::clamp(ns, 0, model_common::MAXSEG);
  // START_RESIDUE_NUMBERS value s, or the index of the segment's first
  // residue when there is none or it is undefined (-999).
  auto start_of = [&](int s) -> long long {
    const bool given = s <= static_cast<int>(start_numbers.size()) && start_numbers[s - 1] != -999;
    return given ? start_numbers[s - 1] : m.iress1[s - 1];
  };
  // A residue number has 4 columns (-999 to 9999): a number that does not
  // fit would be written as asterisks and lose its residue, so nothing is
  // renumbered.
  for (int s = 1; s <= ns; ++s) {
    const int r1 = std::max(1, m.iress1[s - 1]), r2 = std::min(m.nres, m.iress2[s - 1]);
    if (r1 > r2) continue;
    const long long lo = start_of(s) + (r1 - m.iress1[s - 1]), hi = lo + (r2 - r1);
    if (lo < kLowestNumber || hi > kHighestNumber) {
      const long long bad = lo < kLowestNumber ? lo : std::max(lo, kHighestNumber + 1);
      const int shown = static_cast<int>(std::clamp<long long>(bad, INT_MIN, INT_MAX));
      wrtmsg(614, "rename_segments", {.I = {shown, s}});
      return;
    }
  }
  if (nc < ns) {
    wrtmsg(615, "rename_segments", {.I = {nc, ns}});
    for (int s = std::max(nc, 0) + 1; s <= std::min<int>(ns, chain_ids.size()); ++s)
      chain_ids[s - 1].assign(1, ' ');
  } else if (nc > ns) {
    wrtmsg(616, "rename_segments", {.I = {nc, ns}});
  }
  for (int s = 1; s <= ns; ++s) {
    const std::string id = s <= static_cast<int>(chain_ids.size()) ? chain_ids[s - 1] : " ";
    m.segid[s - 1] = id;
    const int r1 = std::max(1, m.iress1[s - 1]), r2 = std::min(m.nres, m.iress2[s - 1]);
    const long long start = start_of(s);
    const char chain = id.empty() ? ' ' : id[0];
    // The chain is one character; a longer identifier stays whole as the
    // segment's.
    if (trim_both(id).size() > 1) wrtmsg(608, "rename_segments", {.I = {s}, .S = {trim_both(id)}});
    for (int r = r1; r <= r2; ++r) {
      m.resnum(r) = fmt_i(start + (r - m.iress1[s - 1]), 4) + " ";
      m.chain(r) = chain;
    }
  }
}
