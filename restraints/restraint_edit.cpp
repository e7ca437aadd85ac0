/*
 * Edits the restraint set by hand: adds a single item, unselects restraints by their atoms,
 * removes duplicates, and renumbers atoms from one model to another. Additions are checked in full
 * before anything is stored, so a refused item leaves the lists as they were. Removal takes two
 * steps: entries of the selection are set to zero and rmrsrs closes the gaps, and only
 * pack_selected then discards the restraints that are no longer selected. Packing relies on an
 * ascending selection.
 */
#include "restraints/restraint_edit.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "foundation/convert.h"
#include "foundation/messages.h"
#include "restraints/dihedral_key.h"
#include "restraints/rsr_checks.h"
#include "state/pseudo_common.h"
#include "state/restr_common.h"

namespace {

// Looks every identifier up; false (message 442 with the identifiers) when
// one names no atom.
bool look_up(std::span<const std::string> ids, const StructView& model, std::vector<int>& atoms,
             std::string_view routine, int err) {
  atoms.assign(ids.size(), 0);
  if (indxatm2n(ids, model, atoms)) return true;
  wrtmsg(442, routine, {.err = err, .s = {ids}});
  return false;
}

// The number of atoms the values announce must be the number of identifiers.
bool counts_agree(int announced, std::size_t given) {
  // The sign is tested first, since a negative count would turn into a huge number in the unsigned
  // comparison.
  if (announced >= 0 && static_cast<std::size_t>(announced) == given) return true;
  wrtmsg(931, "add_restraint", {.I = {announced, static_cast<int>(given)}});
  return false;
}

// Uses the first two identifiers and ignores any others. A missing one is treated like an unknown
// atom, and message 445 tells which of the two it was.
AddedItem add_excluded_pair(restr_common& r, std::span<const std::string> ids,
                            const StructView& model) {
  if (r.nexcl >= restr_common::MAXEXCL) {
    wrtmsg(223, "add_restraint", {.I = {r.nexcl + 1, restr_common::MAXEXCL}, .S = {"MAXEXCL"}});
    return AddedItem::nothing;
  }
  std::array<int, 2> pair{};
  for (int k = 0; k < 2; ++k) {
    int ires = 0;
    pair[k] = k < static_cast<int>(ids.size()) ? indxatm2(ids[k], model, ires) : 0;
    if (pair[k] <= 0) {
      wrtmsg(445, "add_restraint", {.S = {k == 0 ? "1" : "2"}});
      return AddedItem::nothing;
    }
  }
  // The smaller atom number goes first, so atoms 7 and 3 are stored as (3, 7) and a pair has one
  // form whatever the order of its identifiers.
  if (pair[1] < pair[0]) std::swap(pair[0], pair[1]);
  r.iexcl[r.nexcl++] = pair;
  return AddedItem::excluded_pair;
}

// Takes three values, the last being the number of defining atoms. Both capacities, the count and
// the identifiers are checked before the first write, so a failure leaves no half-entered pseudo
// atom.
AddedItem add_pseudo_atom(pseudo_common& psd, std::span<const float> v,
                          std::span<const std::string> ids, const StructView& model) {
  if (psd.npsd >= pseudo_common::MAXPSD) {
    wrtmsg(223, "add_restraint", {.I = {psd.npsd + 1, pseudo_common::MAXPSD}, .S = {"MAXPSD"}});
    return AddedItem::nothing;
  }
  // A pseudo atom is placed from its defining atoms: it needs one at least.
  const int nind = nearest_int(v[2]);
  if (nind < 1) {
    wrtmsg(931, "add_restraint", {.I = {nind, static_cast<int>(ids.size())}});
    return AddedItem::nothing;
  }
  if (!counts_agree(nind, ids.size())) return AddedItem::nothing;
  std::vector<int> atoms;
  if (!look_up(ids, model, atoms, "add_restraint", 1)) return AddedItem::nothing;
  if (psd.natpsd + nind > pseudo_common::MAXPSDATM) {
    wrtmsg(223, "add_restraint",
           {.I = {psd.natpsd + nind, pseudo_common::MAXPSDATM}, .S = {"MPSDATM"}});
    return AddedItem::nothing;
  }
  const int k = psd.npsd++;
  psd.iapsd[k] = nearest_int(v[0]);
  psd.itpsd[k] = nearest_int(v[1]);
  psd.nindpsd[k] = nind;
  // The start is numbered from 1 while indpsd is filled from 0: with 10 atoms held, the entry says
  // 11 and the copy begins at offset 10.
  psd.ipsd[k] = psd.natpsd + 1;
  std::copy(atoms.begin(), atoms.end(), psd.indpsd.begin() + psd.natpsd);
  psd.natpsd += nind;
  return AddedItem::pseudo_atom;
}

// Expects seven header values followed by exactly np parameters, which add_restraint has verified,
// so the subspans stay within v. The parameters are checked before the atoms are looked up, and
// room is made only once both are good.
AddedItem add_one_restraint(restr_common& r, std::span<const float> v,
                            std::span<const std::string> ids, const StructView& model,
                            const RsrGrow& grow) {
  std::array<int, 7> h{};
  for (int k = 0; k < 7; ++k) h[k] = nearest_int(v[k]);
  const int np = h[HDR_NPARAMS - 1];
  const int na = h[HDR_NATOMS - 1];
  if (!counts_agree(na, ids.size())) return AddedItem::nothing;
  auto named = [&ids] {
    std::string text;
    for (const std::string& id : ids) text += " " + id;
    return text;
  };
  if (restraint_params_needed(h[0], h[1]) > np) {
    wrtmsg(870, "add_restraint", {.I = {h[0], h[1], np}, .S = {named()}});
    return AddedItem::nothing;
  }
  if (const int bad = bad_restraint_parameter(h[0], h[1], v.subspan(7, np)); bad > 0) {
    wrtmsg(858, "add_restraint", {.I = {bad}, .S = {named()}});
    return AddedItem::nothing;
  }
  std::vector<int> atoms;
  if (!look_up(ids, model, atoms, "add_restraint", 1)) return AddedItem::nothing;
  make_room(r, grow, 1, na, np);
  if (!chk_rsr_space(r, 1, np, na, "add_restraint")) return AddedItem::nothing;
  if (!addone(r, atoms, v.subspan(7, np), h[0], h[1], h[2], h[3])) return AddedItem::nothing;
  // addone receives only the first four header values, so the spare one is set afterwards on the
  // restraint just added, the last of the set.
  rsr_header(r, r.ncsr, HDR_SPARE) = h[HDR_SPARE - 1];
  return AddedItem::restraint;
}

}  // namespace

// Decides the kind of item by the values. A first value that rounds to 0 means an excluded pair,
// however many values follow; three values mean a pseudo atom; otherwise there must be seven plus
// the announced number of parameters, so nine values must announce two. Anything else gets message
// 399.
AddedItem add_restraint(restr_common& r, pseudo_common& psd, std::span<const float> v,
                        std::span<const std::string> ids, const StructView& model,
                        const RsrGrow& grow) {
  const int n = static_cast<int>(v.size());
  if (n >= 1 && nearest_int(v[0]) == 0) return add_excluded_pair(r, ids, model);
  if (n == 3) return add_pseudo_atom(psd, v, ids, model);
  // Compared as n - 7: a parameter count near the integer limit must not overflow.
  if (n >= 7 && n - 7 == nearest_int(v[HDR_NPARAMS - 1]))
    return add_one_restraint(r, v, ids, model, grow);
  wrtmsg(399, "add_restraint");
  return AddedItem::nothing;
}

// Unselects each selected restraint on exactly the given atoms, in whatever order: identifiers for
// atoms 5 and 9 also match a restraint on 9 and 5. Returns the number unselected, or -1 when an
// identifier is unknown. The set itself is not packed here.
int delete_restraint(restr_common& r, std::span<const std::string> ids, const StructView& model) {
  std::vector<int> atoms;
  if (!look_up(ids, model, atoms, "delete_restraint", 0)) return -1;
  const int old = r.nindcsr;
  for (int k = 1; k <= r.nindcsr; ++k) {
    const int i = r.indcsr(k);
    if (i < 1 || i > r.ncsr) continue;
    std::span<const int> on = rsr_atoms(r, i);
    if (static_cast<std::size_t>(rsr_header(r, i, HDR_NATOMS)) != atoms.size()) continue;
    const bool all = std::all_of(atoms.begin(), atoms.end(), [&](int a) {
      return std::find(on.begin(), on.end(), a) != on.end();
    });
    // Zero only marks the entry; closing the gap now would shift the entries still to be visited.
    if (all) r.indcsr(k) = 0;
  }
  rmrsrs(r);
  const int removed = old - r.nindcsr;
  wrtmsg(441, "delete_restraint", {.I = {removed}});
  return removed;
}

// True when two dihedrals have the same four atoms read forwards or backwards: 1-2-3-4 equals
// 4-3-2-1 but not 1-3-2-4.
bool atmset(const int* a, const int* b) {
  return (a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3]) ||
         (a[0] == b[3] && a[1] == b[2] && a[2] == b[1] && a[3] == b[0]);
}

// The pairwise rule (an entry k is dropped when any later entry duplicates
// it) needs only the keys of the entries after k, so one backward walk with
// a hash set gives the same result in linear time.
void rmdupl(restr_common& r) {
  std::unordered_set<DihedralKey, DihedralKeyHash> later;
  for (int k = r.nindcsr; k >= 1; --k) {
    const int i = r.indcsr(k);
    if (i < 1 || i > r.ncsr) continue;
    const int feature = rsr_header(r, i, HDR_FEATURE);
    std::span<const int> a = rsr_atoms(r, i);
    const bool dihedral = feature == FEAT_DIHEDRAL && a.size() >= 4;
    const bool pair = feature == FEAT_DIHEDRAL_PAIR && a.size() >= 8;
    // Only a cosine dihedral can be dropped. If it stands at position 3 and a dihedral pair
    // containing the same four atoms at position 9, it goes; in the opposite order it stays, as
    // the pair is not later.
    const bool drop = dihedral && rsr_header(r, i, HDR_FORM) == FORM_COSINE &&
                      later.count(dihedral_key(a.data())) > 0;
    // Impropers do not add their keys, so they never cause another restraint to be dropped. The
    // others add theirs after the test above, or each would match itself.
    if (rsr_header(r, i, HDR_GROUP) != GRP_IMPROPER) {
      if (dihedral || pair) later.insert(dihedral_key(a.data()));
      // The second dihedral of a pair is held in atoms 5 to 8 and counts as a duplicate in its own
      // right.
      if (pair) later.insert(dihedral_key(a.data() + 4));
    }
    if (drop) r.indcsr(k) = 0;
  }
  rmrsrs(r);
}

namespace {

// Keeps only the selected restraints, packed in selection order (the
// selection is ascending); the selection becomes 1..ncsr.
void pack_selected(restr_common& r) {
  // A copy, so that the list does not change under pack_restraints while it moves the restraints.
  const std::vector<int> kept(r.indcsr.begin(), r.indcsr.begin() + std::max(r.nindcsr, 0));
  pack_restraints(r, kept);
  // The kept restraints now stand in selection order: a selection of 2, 5, 9 becomes 1, 2, 3.
  for (int k = 1; k <= r.nindcsr; ++k) r.indcsr(k) = k;
}

}  // namespace

// Duplicates must be unselected before packing, as packing discards whatever is not selected, not
// just the duplicates. Message 443 gives the counts before and after.
void condense_restraints(restr_common& r) {
  const int before = r.ncsr;
  rmdupl(r);
  pack_selected(r);
  wrtmsg(443, "delete_restraints", {.I = {before, r.ncsr}});
}

// Maps each atom of model2 to the atom of the same name in the residue of the same number in
// model. The map is indexed by atom number, element 0 being unused, and atoms in residues beyond
// the shorter model keep 0, meaning no counterpart.
std::vector<int> eqvind(const StructView& model, const StructView& model2) {
  std::vector<int> map(static_cast<std::size_t>(std::max(model2.natm, 0)) + 1, 0);
  const int nres = std::min(model.nres, model2.nres);
  for (int ir = 1; ir <= nres; ++ir) {
    const int a1 = std::max(1, model2.iatmr1[ir - 1]);
    const int a2 = std::min(model2.natm, iatmr2(model2.iatmr1, model2.nres, model2.natm, ir));
    for (int a = a1; a <= a2; ++a) map[a] = indxatm(model2.atmnam[a - 1].view(), ir, model);
  }
  return map;
}

void reindex_restraints(restr_common& r, const StructView& model, const StructView& model2) {
  if (model.nres != model2.nres)
    wrtmsg(500, "reindex_restraints", {.I = {model.nres, model2.nres}});
  const std::vector<int> map = eqvind(model, model2);
  const int top = static_cast<int>(map.size()) - 1;
  auto mapped = [&](int a) { return a >= 1 && a <= top ? map[a] : 0; };
  // The former selection is discarded: the new one holds each restraint that could be renumbered.
  r.nindcsr = 0;
  for (int i = 1; i <= r.ncsr; ++i) {
    const int na = static_cast<int>(rsr_atoms(r, i).size()), a0 = r.iatm(i);
    bool all = true;
    // All atoms are tested before any is changed, so a restraint is either renumbered completely
    // or left untouched to be deleted below.
    for (int j = 0; j < na && all; ++j) all = mapped(r.indatm(a0 + j)) > 0;
    if (!all) continue;
    for (int j = 0; j < na; ++j) r.indatm(a0 + j) = mapped(r.indatm(a0 + j));
    // Restraints are visited in increasing order, which gives the ascending selection that packing
    // needs.
    r.indcsr(++r.nindcsr) = i;
  }
  // A restraint left with MODEL2's numbers would name unrelated atoms of the
  // model as soon as a later selection took it up again: it is deleted.
  const int dropped = r.ncsr - r.nindcsr;
  // With 10 restraints of which 2 have an atom without counterpart, 8 are packed and message 444
  // reports 2; with none dropped, nothing has to move.
  if (dropped == 0) return;
  pack_selected(r);
  wrtmsg(444, "reindex_restraints", {.I = {dropped}});
}
