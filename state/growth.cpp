#include "state/growth.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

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
// values, which every array of the group still holds.
template <class Group>
bool regrow(int& dimension, int value, Group group) {
  const int old = dimension;
  dimension = value;
  const bool ok = group();
  if (!ok) dimension = std::min(old, value);
  return ok;
}

}  // namespace

int report_level(const top_common& top) {
  return const_cast<top_common&>(top).i(topvar::OUTPUT_CONTROL, 5);
}

void update_maxres_maxatm(Run& run, int level, int residues, int atoms, float factor) {
  dynamic_allocation_common& d = run.dynamic_allocation;
  const int held_res = std::max({run.align.naln, run.align2.naln2, run.model.nres,
                                 run.model2.nres2});
  const float scaled = factor * static_cast<float>(held_res);
  const int maxres = clamp32(
      std::max<std::int64_t>(std::max(residues, 1), std::llround(scaled) + std::int64_t{30}));
  if (maxres != d.maxres) {
    if (regrow(d.maxres, maxres, [&] { return amaxres(run, 0); }))
      regrow(d.maximp, maxres2maximp(d.maxres), [&] { return amaximp(run, 0); });
  }

  const int n = std::max({std::max(residues, 1), d.maxres, run.model.nres, run.model2.nres2,
                          run.align.naln, run.align2.naln2});
  const int a1 = maxres2maxatm(n, run.top.i(TOPOLOGY_MODEL, 1));
  const int a2 = clamp32(std::max<std::int64_t>(
      {std::max(atoms, 1), d.maxatm, std::max(run.model.natm, run.model2.natm2) + std::int64_t{200}}));
  const int maxatm = std::max(a1, a2);
  if (maxatm == d.maxatm) return;

  if (!regrow(d.maxatm, maxatm, [&] { return amaxatm(run, 0); })) return;
  update_mpairs(run, 0, 0);
  regrow(d.nbuckets, maxatm2nbuckets(d.maxatm, fixed_size::MAXBCK),
         [&] { return anbuckets(run, 0); });
  regrow(d.maxdih, maxatm2maxdih(d.maxatm), [&] { return amaxdih(run, 0); });
  regrow(d.maxlic, maxatm2maxlic(d.maxatm), [&] { return amaxlic(run, 0); });
  regrow(d.maxang, maxatm2maxang(d.maxatm), [&] { return amaxang(run, 0); });
  regrow(d.maxbnd, maxatm2maxbnd(d.maxatm), [&] { return amaxbnd(run, level); });
}

void update_maxseq(Run& run, int level, int entries) {
  top_common& top = run.top;
  const auto& len = top.lengths[STRING_KIND];
  const int held = std::max({top.i(N_SEQUENCES, 1), len[ALIGN_CODES], len[ATOM_FILES],
                             top.i(N_SEQUENCES2, 1), len[ALIGN_CODES2], len[ATOM_FILES2]});
  const int maxseq = clamp32(std::max<std::int64_t>({held + std::int64_t{2}, 2, entries}));
  if (maxseq == run.dynamic_allocation.maxseq) return;
  regrow(run.dynamic_allocation.maxseq, maxseq, [&] { return amaxseq(run, level); });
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
  top_common& top = run.top;
  const float cutoff =
      shell(top.r(CONTACT_SHELL, 1), 2.0f, top.r(LENNARD_JONES_SWITCH, 2),
            top.r(COULOMB_JONES_SWITCH, 2), run.opt.rngstat, top.l(DYNAMIC_SPHERE, 1) != 0,
            top.l(DYNAMIC_LENNARD, 1) != 0, top.l(DYNAMIC_COULOMB, 1) != 0,
            top.l(DYNAMIC_TESSARIN, 1) != 0);
  const int mpairs = std::max(std::max(pairs, 1), natm2mpairs(run.model.natm, cutoff));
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
