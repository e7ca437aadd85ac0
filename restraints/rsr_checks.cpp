/*
 * Tests restraint data and reports what is out of order, in two ways. The chk_ routines write
 * numbered messages and carry on, the room checks also returning a result. restraint_evaluable is
 * silent and answers yes or no, so that a caller such as the spline conversion can skip a
 * restraint whose header, lists or atoms would lead outside the arrays. Only chk_rsr_mean edits
 * data: it scales standard deviations in place.
 */
#include "restraints/rsr_checks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/angles.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "restraints/restraint_set.h"
#include "state/restr_common.h"
#include "state/run.h"

bool isangle(int feature) {
  return feature == FEAT_ANGLE || feature == FEAT_DIHEDRAL || feature == FEAT_DIHEDRAL_PAIR;
}

void chk_rsr_consistency(const restr_common& r, int i, int natm, std::string_view routine) {
  const int form = r.itcsr(HDR_FORM, i);
  std::span<const float> p = rsr_params(r, i);
  const int np = static_cast<int>(p.size());
  // The parameters lie as n weights, n means, n standard deviations: with n = 3 the deviations are
  // p[6] to p[8]. Each position is compared with np first, because a list shorter than the
  // modality implies would be read past its end.
  if (form == FORM_MULTI_GAUSSIAN) {
    const int n = r.itcsr(HDR_MODALITY, i);
    for (int k = 1; k <= n; ++k) {
      if (k - 1 < np && p[k - 1] < 0.0f) wrtmsg(448, routine, {.I = {i}, .R = {p[k - 1]}});
      const int s = 2 * n + k - 1;
      if (s < np && p[s] < 0.0f) wrtmsg(448, routine, {.I = {i}, .R = {p[s]}});
    }
  } else if (form == FORM_GAUSSIAN) {
    // The same number as the multi-Gaussian report: "a weight or standard
    // deviation below zero"; 449 is the empty selection of chk_model.
    if (np >= 2 && p[1] < 0.0f) wrtmsg(448, routine, {.I = {i}, .R = {p[1]}});
  }
  for (int a : rsr_atoms(r, i))
    if (a < 1 || a > natm) wrtmsg(299, routine, {.I = {i, a}});
}

// The three limits are tested independently, so one call can report all of them. With maxcns 10, 9
// held plus 1 fits, while 10 plus 1 reports 11 against 10.
bool chk_rsr_space(int held, int add, int maxcns, int prm_used, int prm_add, int mprmcns,
                   int atm_used, int atm_add, int matmcns, std::string_view routine) {
  bool ok = true;
  // 64-bit sums: counts near the 32-bit range must not wrap into "room".
  // The arrays hold maxcns restraints: the last slot is usable too.
  const long long n = static_cast<long long>(held) + add;
  if (n > maxcns) {
    wrtmsg(223, routine, {.I = {static_cast<int>(std::min<long long>(n, INT32_MAX)), maxcns},
                          .S = {"MAXCNS"}});
    ok = false;
  }
  const long long p = static_cast<long long>(prm_used) + prm_add;
  if (p > mprmcns) {
    wrtmsg(223, routine, {.I = {static_cast<int>(std::min<long long>(p, INT32_MAX)), mprmcns},
                          .S = {"MPRMCNS"}});
    ok = false;
  }
  const long long a = static_cast<long long>(atm_used) + atm_add;
  if (a > matmcns) {
    wrtmsg(223, routine, {.I = {static_cast<int>(std::min<long long>(a, INT32_MAX)), matmcns},
                          .S = {"MATMCNS"}});
    ok = false;
  }
  return ok;
}

bool chk_rsr_space(const restr_common& r, int add, int prm_add, int atm_add,
                   std::string_view routine) {
  const RsrCapacity c = rsr_capacity(r);
  return chk_rsr_space(r.ncsr, add, c.maxcns, r.nprmcns, prm_add, c.mprmcns, r.natcsr, atm_add,
                       c.matmcns, routine);
}

void chk_model(int nselected, int natm, std::string_view routine) {
  if (nselected > 0) return;
  wrtmsg(449, routine);
  if (natm <= 0) wrtmsg(450, routine);
}

void chk_rsr(int ncsr, int nindcsr, std::string_view routine) {
  if (nindcsr > 0) return;
  wrtmsg(453, routine);
  if (ncsr <= 0) wrtmsg(454, routine);
}

// The pair tests are independent: with all three terms on, 456, 457 and 458 are all written.
void chk_rsr_combination(bool sphere, bool lennard, bool tessarin, std::string_view routine) {
  if (!sphere && !lennard && !tessarin) wrtmsg(455, routine);
  if (sphere && lennard) wrtmsg(456, routine);
  if (sphere && tessarin) wrtmsg(457, routine);
  if (lennard && tessarin) wrtmsg(458, routine);
}

// Works through the component pairs in order, and later pairs see deviations already widened. For
// means 0 and 10, deviations 1 and 2 and limit 5, the ratios are 10 and 5, so f = 2 and the
// deviations become 2 and 4; the larger ratio is then exactly 5. The limit must be positive, as it
// is a divisor.
void chk_rsr_mean(restr_common& r, int i, float limit, std::string_view routine) {
  if (r.itcsr(HDR_FORM, i) != FORM_MULTI_GAUSSIAN) return;
  const int n = r.itcsr(HDR_MODALITY, i);
  std::span<float> p = rsr_params(r, i);
  if (n < 2 || static_cast<int>(p.size()) < 3 * n) return;
  const bool angle = isangle(r.itcsr(HDR_FEATURE, i));
  float* mean = p.data() + n;
  float* sd = p.data() + 2 * n;
  for (int a = 0; a < n - 1; ++a) {
    for (int b = a + 1; b < n; ++b) {
      // Nothing can be widened by a factor from a zero spread, and a
      // negative one is reported by the consistency check.
      if (!(sd[a] > 0.0f) || !(sd[b] > 0.0f)) continue;
      // On the circle 3.1 and -3.1 radian are about 0.08 apart, but a plain subtraction would give
      // 6.2 and widen the pair needlessly.
      const float d = angle ? std::fabs(diffrad(mean[a], mean[b])) : std::fabs(mean[a] - mean[b]);
      const float ra = d / sd[a], rb = d / sd[b];
      const float m = std::max(ra, rb);
      if (!(m > limit)) continue;
      const float f = m / limit;
      // Built before the scaling, so that the line shows the old deviations next to the new ones.
      const std::string line = fmt_line("(i5,1x,8f8.3)", i, mean[a], mean[b], sd[a], sd[b], ra,
                                        rb, f * sd[a], f * sd[b]);
      wrtmsg(644, routine, {.S = {line}});
      sd[a] *= f;
      sd[b] *= f;
    }
  }
}

// Group 0 passes here, whereas restraint_evaluable requires a group of at least 1.
void chk_rsr_type(int form, int feature, int group, int nmthcns, int nfeat, int nphycns,
                  int index, std::string_view routine) {
  if (form < 1 || form > nmthcns) wrtmsg(309, routine, {.I = {form, index}});
  if (feature < 1 || feature > nfeat) wrtmsg(310, routine, {.I = {feature, index}});
  if (group < 0 || group > nphycns) wrtmsg(311, routine, {.I = {group, index}});
}

namespace {

// The number of atoms a feature reads and of parameters a form reads.
int atoms_needed(int feat) {
  switch (feat) {
    case FEAT_DISTANCE: return 2;
    case FEAT_ANGLE: return 3;
    case FEAT_DIHEDRAL: return 4;
    case FEAT_DIHEDRAL_PAIR: return 8;
    case FEAT_MIN_DISTANCE: return 2;
    case FEAT_ATOM_VALUE:
    case FEAT_NEIGHBOUR_COUNT: return 1;
    default: return 0;
  }
}
// Returns -1 for a modality below 1 in the forms that count by it, which the caller treats as not
// evaluable. A multiple gaussian of 4 modes needs 12, a spline with n = 10 needs 26. The products
// are 64-bit so that a huge modality cannot wrap to a small need.
long long params_needed(int form, int n) {
  switch (form) {
    case FORM_MULTI_GAUSSIAN: return n >= 1 ? 3LL * n : -1;
    case FORM_MULTI_BINORMAL: return n >= 1 ? 6LL * n : -1;
    case FORM_CUBIC_SPLINE: return n >= 1 ? 2LL * n + 6 : -1;
    case FORM_INERT: return 0;
    default: return 2;
  }
}

}  // namespace

bool restraint_evaluable(const Run& run, int k) {
  const restr_common& r = run.restr;
  const int natmps = std::min(run.model.natmps, run.model.x.extent(1));
  // Must come before the header reads below, which index the arrays by k.
  if (k < 1 || k > std::min(r.ncsr, r.itcsr.extent(2))) return false;
  const long long natoms_held = r.indatm.extent(1), nparams_held = r.pcsr.extent(1);
  const int form = r.itcsr(1, k), n = r.itcsr(2, k), feat = r.itcsr(3, k), g = r.itcsr(4, k);
  const int na = r.itcsr(5, k), np = r.itcsr(6, k);
  const long long a0 = r.iatm(k), p0 = r.ipcsr(k);
  const bool inert = form == FORM_INERT;
  const long long pneed = params_needed(form, n);
  bool ok = g >= 1 && g <= std::min(r.nphycns, 33);
  ok = ok && (inert || (na >= atoms_needed(feat) && pneed >= 0 && np >= pneed));
  // The last slot used is start - 1 + count: 3 atoms from slot 5 end at 7. An inert restraint
  // skips the count and atom tests but must still pass this one.
  ok = ok && na >= 0 && np >= 0 && a0 >= 1 && a0 - 1 + na <= natoms_held && p0 >= 1 &&
       p0 - 1 + np <= nparams_held;
  // The atom slots are read only once the list is known to lie inside indatm.
  if (ok && !inert)
    for (int j = 0; j < na; ++j) {
      const int a = r.indatm(static_cast<int>(a0) + j);
      if (a < 1 || a > natmps) ok = false;
    }
  return ok;
}
