#include "state/growth.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "sizing/resizable.h"
#include "sizing/rules.h"
#include "sizing/shell.h"
#include "state/groups.h"
#include "state/run.h"

namespace {

// TOP variables read here (kind, slot).
constexpr int TOPOLOGY_MODEL = 40;    // INTEGER
constexpr int N_SEQUENCES = 49;       // INTEGER
constexpr int N_SEQUENCES2 = 77;      // INTEGER
constexpr int ALIGN_CODES = 36;       // STRING
constexpr int ATOM_FILES = 37;        // STRING
constexpr int ALIGN_CODES2 = 60;      // STRING
constexpr int ATOM_FILES2 = 78;       // STRING
constexpr int LENNARD_JONES_SWITCH = 48;  // REAL
constexpr int COULOMB_JONES_SWITCH = 49;  // REAL
constexpr int CONTACT_SHELL = 62;         // REAL
constexpr int DYNAMIC_SPHERE = 35;        // LOGICAL
constexpr int DYNAMIC_LENNARD = 36;       // LOGICAL
constexpr int DYNAMIC_COULOMB = 37;       // LOGICAL
constexpr int DYNAMIC_TESSARIN = 65;      // LOGICAL
constexpr int STRING_KIND = 3;

int clamp32(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

// Stores a new value of a dimension and runs its group allocation.  When a
// resize fails the dimension falls back to the smaller of its old and new
// values, which every array of the group still holds.  A growth the process
// cannot afford runs its group with every storage request refused: the
// resizes that would need storage fail as on a system out of memory, with
// nothing obtained or touched.
template <class Group>
bool regrow(int& dimension, int value, Group group, bool affordable = true) {
  const int old = dimension;
  dimension = value;
  bool ok;
  if (affordable) {
    ok = group();
  } else {
    const StorageRefusal refused;
    ok = group();
  }
  if (!ok) dimension = std::min(old, value);
  return ok;
}

// Whether the process can be given the storage that the groups need, in
// turn, to take the dimensions d beside all that it holds.  Linux grants
// far more address space than it can back, and the fills of the character
// arrays would then take the machine's memory page by page: a capacity
// beyond what the machine can hold is refused before anything is obtained.
bool affordable(const Run& run, const dynamic_allocation_common& d,
                std::span<const ArrayGroup> groups) {
  return regrowth_peak_bytes(run, d, groups) <= storage_ceiling();
}

// The groups that a new MAXRES resizes, then those that a new MAXATM does,
// in the order update_maxres_maxatm runs them.
constexpr ArrayGroup residue_and_atom_groups[] = {
    ArrayGroup::amaxres,  ArrayGroup::amaximp, ArrayGroup::amaxatm,
    ArrayGroup::ampairs,  ArrayGroup::anbuckets, ArrayGroup::amaxdih,
    ArrayGroup::amaxlic,  ArrayGroup::amaxang, ArrayGroup::amaxbnd};
constexpr std::span<const ArrayGroup> residue_groups =
    std::span(residue_and_atom_groups).first(2);
constexpr std::span<const ArrayGroup> atom_groups = std::span(residue_and_atom_groups).subspan(2);

// MAXATM for the MAXRES of d: from the residues by the topology submodel,
// the request and the atoms held, never below the stored MAXATM.  Quiet
// leaves message 235 of a bad submodel to the growth itself.
int atom_capacity(Run& run, const dynamic_allocation_common& d, int residues, int atoms,
                  bool quiet) {
  const int n = std::max({std::max(residues, 1), d.maxres, run.model.nres, run.model2.nres2,
                          run.align.naln, run.align2.naln2});
  const int model = run.top.i(TOPOLOGY_MODEL, 1);
  const int a1 = quiet ? atoms_for_residues(n, model) : maxres2maxatm(n, model);
  const std::int64_t held_atoms = std::max(run.model.natm, run.model2.natm2) + std::int64_t{200};
  const int a2 = clamp32(std::max<std::int64_t>({std::max(atoms, 1), d.maxatm, held_atoms}));
  return std::max(a1, a2);
}

// MPAIRS from the model's atoms and the contact shell of the dynamic terms.
int pair_capacity(Run& run, int pairs) {
  top_common& top = run.top;
  const float cutoff =
      shell(top.r(CONTACT_SHELL, 1), 2.0f, top.r(LENNARD_JONES_SWITCH, 2),
            top.r(COULOMB_JONES_SWITCH, 2), run.opt.rngstat, top.l(DYNAMIC_SPHERE, 1) != 0,
            top.l(DYNAMIC_LENNARD, 1) != 0, top.l(DYNAMIC_COULOMB, 1) != 0,
            top.l(DYNAMIC_TESSARIN, 1) != 0);
  return std::max(std::max(pairs, 1), natm2mpairs(run.model.natm, cutoff));
}

// d with MAXATM and the dimensions that follow it, as a growth of MAXATM
// sets them.
dynamic_allocation_common with_atoms(Run& run, dynamic_allocation_common d, int maxatm) {
  d.maxatm = maxatm;
  d.mpairs = pair_capacity(run, 0);
  d.nbuckets = maxatm2nbuckets(maxatm, fixed_size::MAXBCK);
  d.maxdih = maxatm2maxdih(maxatm);
  d.maxlic = maxatm2maxlic(maxatm);
  d.maxang = maxatm2maxang(maxatm);
  d.maxbnd = maxatm2maxbnd(maxatm);
  return d;
}

}  // namespace

int report_level(const top_common& top) {
  return const_cast<top_common&>(top).i(topvar::OUTPUT_CONTROL, 5);
}

void update_maxres_maxatm(Run& run, int level, int residues, int atoms, float factor) {
  dynamic_allocation_common& d = run.dynamic_allocation;
  // For a command that leaves the atom arrays alone their growth gives them
  // bounds alone (amaxres, whose alignment arrays the command fills, is run
  // outside the deferral).
  std::optional<StorageDeferral> deferral;
  auto deferred = [&] {
    if (run.atom_arrays_idle && !deferral) {
      deferral.emplace();
      run.storage_deferred = true;
    }
  };
  const int held_res = std::max({run.align.naln, run.align2.naln2, run.model.nres,
                                 run.model2.nres2});
  const float scaled = factor * static_cast<float>(held_res);
  const int maxres = clamp32(
      std::max<std::int64_t>(std::max(residues, 1), std::llround(scaled) + std::int64_t{30}));
  if (maxres != d.maxres) {
    // Reckoned with the atom arrays that follow the new MAXRES.
    dynamic_allocation_common next = d;
    next.maxres = maxres;
    next.maximp = maxres2maximp(maxres);
    const int maxatm = atom_capacity(run, next, residues, atoms, true);
    if (maxatm != d.maxatm) next = with_atoms(run, next, maxatm);
    const bool fits = affordable(
        run, next, maxatm != d.maxatm ? residue_and_atom_groups : residue_groups);
    if (regrow(d.maxres, maxres, [&] { return amaxres(run, 0); }, fits)) {
      deferred();
      regrow(d.maximp, next.maximp, [&] { return amaximp(run, 0); });
    }
  }

  const int maxatm = atom_capacity(run, d, residues, atoms, false);
  if (maxatm == d.maxatm) return;

  const dynamic_allocation_common next = with_atoms(run, d, maxatm);
  deferred();
  if (!regrow(d.maxatm, maxatm, [&] { return amaxatm(run, 0); },
              affordable(run, next, atom_groups)))
    return;
  update_mpairs(run, 0, 0);
  regrow(d.nbuckets, next.nbuckets, [&] { return anbuckets(run, 0); });
  regrow(d.maxdih, next.maxdih, [&] { return amaxdih(run, 0); });
  regrow(d.maxlic, next.maxlic, [&] { return amaxlic(run, 0); });
  regrow(d.maxang, next.maxang, [&] { return amaxang(run, 0); });
  regrow(d.maxbnd, next.maxbnd, [&] { return amaxbnd(run, level); });
}

void update_maxseq(Run& run, int level, int entries) {
  top_common& top = run.top;
  const auto& len = top.lengths[STRING_KIND];
  const int held = std::max({top.i(N_SEQUENCES, 1), len[ALIGN_CODES], len[ATOM_FILES],
                             top.i(N_SEQUENCES2, 1), len[ALIGN_CODES2], len[ATOM_FILES2]});
  const int maxseq = clamp32(std::max<std::int64_t>({held + std::int64_t{2}, 2, entries}));
  if (maxseq == run.dynamic_allocation.maxseq) return;
  dynamic_allocation_common next = run.dynamic_allocation;
  next.maxseq = maxseq;
  const ArrayGroup group[] = {ArrayGroup::amaxseq};
  regrow(run.dynamic_allocation.maxseq, maxseq, [&] { return amaxseq(run, level); },
         affordable(run, next, group));
}

void update_maxcns(Run& run, int level, int restraints) {
  dynamic_allocation_common& d = run.dynamic_allocation;
  const restr_common& r = run.restr;
  const int maxcns = std::max({restraints, maxatm2maxcns(d.maxatm), std::max(r.ncsr + 10, 1)});
  regrow(d.maxcns, maxcns, [&] { return amaxcns(run, 0); });
  // The lists follow the rule but never drop slots that restraints hold.
  regrow(d.matmcns, std::max(maxcns2matmcns(d.maxcns), r.natcsr),
         [&] { return amatmcns(run, 0); });
  regrow(d.mprmcns, std::max(maxcns2mprmcns(d.maxcns), r.nprmcns),
         [&] { return amprmcns(run, level); });
}

void update_maxacns(Run& run, int level, int restraints, int parameters, int atom_groups) {
  dynamic_allocation_common& d = run.dynamic_allocation;
  const restr_common& r = run.restr;
  regrow(d.maxacns, std::max(std::max(restraints, 1), r.nacsr + 10),
         [&] { return amaxacns(run, 0); });
  regrow(d.mprmacns, std::max(parameters, r.nprmacns + 10), [&] { return amprmacns(run, 0); });
  regrow(d.mattacns, std::max(atom_groups, r.nattcsr + 10),
         [&] { return amattacns(run, level); });
}

void update_mattmod_mgrpatm(Run& run, int level, int entries, int classes) {
  dynamic_allocation_common& d = run.dynamic_allocation;
  regrow(d.mgrpatm, std::max(std::max(classes, 1), run.atmcls.ngrpatm + 10),
         [&] { return amgrpatm(run, 0); });
  regrow(d.mattmod, std::max(std::max(entries, 1), run.atmcls.nattmod + 10),
         [&] { return amattmod(run, level); });
}

void update_mpairs(Run& run, int level, int pairs) {
  const int mpairs = pair_capacity(run, pairs);
  if (mpairs == run.dynamic_allocation.mpairs) return;
  regrow(run.dynamic_allocation.mpairs, mpairs, [&] { return ampairs(run, level); });
}

void update_maxchn(Run& run, int level, int chains) {
  regrow(run.dynamic_allocation.maxchn, std::max(chains, run.seqsearch.nchn),
         [&] { return amaxchn(run, level); });
}

void update_mresdb(Run& run, int level, int residues) {
  const seqsearch_common& db = run.seqsearch;
  const int listed = std::min(db.nchn, db.nseqdb.extent(1));
  std::int64_t sum = 0;
  for (int c = 1; c <= listed; ++c) sum += db.nseqdb(c);
  const int mresdb = clamp32(
      std::max<std::int64_t>(residues, sum + run.dynamic_allocation.mresdb_extra));
  regrow(run.dynamic_allocation.mresdb, mresdb, [&] { return amresdb(run, level); });
}

void update_npdbfil(Run& run, int level, int n) {
  regrow(run.pdbnam.npdbfil, n, [&] { return anpdbfil(run, level); });
}
