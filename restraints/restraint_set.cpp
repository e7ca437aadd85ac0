/*
 * Stores restraints in flat shared arrays and provides the arithmetic around them: room tests,
 * parameter checks, unit conversions and mixture lookups. A restraint is a seven-word header plus
 * two 1-based start positions, one into the atom list and one into the parameter list, and
 * appending moves the counters of both lists together. The selection is a separate list of
 * restraint numbers. The mixture accessors find weights, means and deviations from the header's
 * modality alone, so header and parameters must agree before they are called.
 */
#include "restraints/restraint_set.h"

#include <algorithm>
#include <cmath>

#include "foundation/messages.h"
#include "restraints/rsr_checks.h"
#include "state/restr_common.h"

RsrCapacity rsr_capacity(const restr_common& r) {
  RsrCapacity c;
  c.maxcns = std::min({r.itcsr.extent(2), r.iatm.extent(1), r.ipcsr.extent(1),
                       r.indcsr.extent(1)});
  // Seven header words are written per restraint, so a header array with fewer rows can hold no
  // restraint at all.
  if (r.itcsr.extent(1) < 7) c.maxcns = 0;
  c.matmcns = r.indatm.extent(1);
  c.mprmcns = r.pcsr.extent(1);
  return c;
}

bool rsr_fits(const restr_common& r, int restraints, int atoms, int params) {
  const RsrCapacity c = rsr_capacity(r);
  // The sums are made in 64 bits so that a huge request cannot wrap round and appear to fit.
  return static_cast<long long>(r.ncsr) + restraints <= c.maxcns &&
         static_cast<long long>(r.natcsr) + atoms <= c.matmcns &&
         static_cast<long long>(r.nprmcns) + params <= c.mprmcns;
}

bool addone(restr_common& r, std::span<const int> atoms, std::span<const float> params,
            int form, int modality, int feature, int group) {
  const int na = static_cast<int>(atoms.size());
  const int np = static_cast<int>(params.size());
  // The room test comes before any counter moves, so a refused restraint leaves the set unchanged.
  if (!chk_rsr_space(r, 1, np, na, "addone")) return false;
  const int m = ++r.ncsr;
  r.indcsr(++r.nindcsr) = m;
  // The start is taken before the counter advances: with natcsr = 10 and two atoms, iatm becomes
  // 11, slots 11 and 12 are filled and natcsr ends at 12. Parameters follow the same pattern.
  r.iatm(m) = r.natcsr + 1;
  for (int k = 0; k < na; ++k) r.indatm(r.natcsr + 1 + k) = atoms[k];
  r.natcsr += na;
  r.ipcsr(m) = r.nprmcns + 1;
  for (int k = 0; k < np; ++k) r.pcsr(r.nprmcns + 1 + k) = params[k];
  r.nprmcns += np;
  const int header[7] = {form, modality, feature, group, na, np, 0};
  for (int k = 0; k < 7; ++k) r.itcsr(k + 1, m) = header[k];
  return true;
}

// Compacts in place and keeps the order: {3, 0, 5, -1} with n = 4 becomes {3, 5} with n = 2.
// Writing never overtakes reading, and entries past the new n keep their old values.
void rmrsrs(std::span<int> list, int& n) {
  const int limit = std::min<int>(n, static_cast<int>(list.size()));
  int kept = 0;
  for (int k = 0; k < limit; ++k)
    if (list[k] > 0) list[kept++] = list[k];
  n = kept;
}

void rmrsrs(restr_common& r) {
  std::span<int> list(r.indcsr.data(), static_cast<std::size_t>(r.indcsr.size()));
  rmrsrs(list, r.nindcsr);
}

// An atom listed twice counts twice. One outside 1..natoms is reported and skipped, while one
// within natoms but past the end of the flags counts as unselected without a message.
int nselat(std::span<const int> atoms, const LogArray<2>& flags, int column, int natoms) {
  const int limit = std::min(natoms, flags.extent(1));
  int n = 0;
  for (int a : atoms) {
    if (a < 1 || a > natoms) {
      wrtmsg(596, "nselat", {.I = {a, natoms}});
      continue;
    }
    if (a <= limit && flags(a, column)) ++n;
  }
  return n;
}

int numbfeat(int feature) { return feature == FEAT_DIHEDRAL_PAIR ? 2 : 1; }

bool covalent_dist_pept(int i, int j, int lo, int hi) {
  const int d = std::abs(i - j);
  return lo <= d && d <= hi;
}

// With sign set, order matters: i = 5, j = 8 gives -3, which fails a 2 to 4 range that the
// unsigned distance 3 passes.
bool covalent_dist_pept2(int i, int j, bool sign, int lo, int hi) {
  const int d = sign ? i - j : std::abs(i - j);
  return lo <= d && d <= hi;
}

bool covalent_dist_ss(int i, int j, int lo, int hi, std::span<const std::array<int, 2>> bridges) {
  const int direct = std::abs(i - j);
  if (direct < lo) return false;
  bool all_above = direct > hi;
  for (const auto& p : bridges) {
    // Each bridge is tried in both directions, and the bridge itself adds one step. For i = 10, j
    // = 50 and bridge {12, 48}, s1 is 2 + 2 + 1 = 5 and s2 is 77. With range 2 to 10 the pair is
    // accepted through s1 although the direct distance is 40. A single path shorter than lo
    // rejects the pair, whatever the others give.
    const int s1 = std::abs(i - p[0]) + std::abs(j - p[1]) + 1;
    const int s2 = std::abs(j - p[0]) + std::abs(i - p[1]) + 1;
    if (s1 < lo || s2 < lo) return false;
    if (s1 <= hi || s2 <= hi) all_above = false;
  }
  return !all_above;
}

namespace {
// sqrt(RT/2) of the harmonic forms: k = (c / sd)^2.
constexpr float kHarmonic = 0.5431846f;
}  // namespace

// Returns the 1-based position of the first offending parameter, or 0 when none is found.
int bad_restraint_parameter(int form, int modality, std::span<const float> params) {
  const int np = static_cast<int>(params.size());
  for (int k = 0; k < np; ++k)
    if (!std::isfinite(params[k])) return k + 1;
  // The standard deviations: [first, first + count) of the parameter list,
  // counted in 64 bits (3n overflows an int for a modality of a billion).
  std::int64_t first = 0, count = 0;
  const std::int64_t n = std::max(modality, 0);
  switch (form) {
    case FORM_LOWER_BOUND:
    case FORM_UPPER_BOUND:
    case FORM_GAUSSIAN:
      first = 1, count = 1;
      break;
    case FORM_MULTI_GAUSSIAN:
      // Deviations follow n weights and n means: for n = 2 they are parameters 5 and 6.
      first = 2 * n, count = n;
      break;
    case FORM_MULTI_BINORMAL:
      first = 3 * n, count = 2 * n;
      break;
    default:
      break;
  }
  // A list shorter than its form implies is checked only as far as it goes; its length is tested
  // separately with restraint_params_needed.
  const std::int64_t end = std::min<std::int64_t>(first + count, np);
  for (std::int64_t k = first; k < end; ++k)
    if (!(params[static_cast<std::size_t>(k)] >= kMinRestraintSd)) return static_cast<int>(k) + 1;
  return 0;
}

std::int64_t restraint_params_needed(int form, int modality) {
  const std::int64_t n = std::max(modality, 0);
  switch (form) {
    case FORM_MULTI_GAUSSIAN:
      return 3 * n;
    case FORM_MULTI_BINORMAL:
      return 6 * n;
    default:
      // Zero means that no minimum is set here; the file reader checks spline counts itself.
      return 0;
  }
}

float for2st(float k) {
  // NaN fails this comparison too, so it takes the reported fallback, a deviation so large that
  // the restraint hardly acts.
  if (k >= 1e-6f) return kHarmonic / std::sqrt(k);
  wrtmsg(438, "for2st", {.R = {k}});
  return 1e10f;
}

float st2for(float sd) {
  // Inverse of for2st: a deviation of 0.1 gives 5.431846 squared, about 29.5.
  if (sd >= 1e-6f) return (kHarmonic / sd) * (kHarmonic / sd);
  wrtmsg(437, "st2for", {.R = {sd}});
  return 1e-10f;
}

void lnrdcrm(float scale, std::span<const float> eps, std::span<const float> rmin,
             std::vector<float>& a, std::vector<float>& b) {
  const int n = static_cast<int>(std::min(eps.size(), rmin.size()));
  a.assign(static_cast<std::size_t>(n) * n, 0.0f);
  b.assign(static_cast<std::size_t>(n) * n, 0.0f);
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      if (eps[i] > 0.0f) wrtmsg(275, "lnrdcrm", {.R = {eps[i]}});
      if (eps[j] > 0.0f) wrtmsg(275, "lnrdcrm", {.R = {eps[j]}});
      // Well depths are negative; a positive one is reported above, and the
      // magnitude of the product keeps depths of mixed sign from giving NaN.
      const double e = std::sqrt(std::fabs(static_cast<double>(eps[i]) * eps[j]));
      // Dividing by 1.122462, the sixth root of 2, turns the distance of the energy minimum into
      // the one where a 12-6 potential crosses zero.
      const double r = (static_cast<double>(rmin[i]) + rmin[j]) / 1.122462;
      // The tables hold roots: at scale 1, av to the 12th is 4e r^12 and bv to the 6th is 4e r^6,
      // which keeps the floats moderate.
      const float av = static_cast<float>(scale * r * std::pow(4.0 * e, 1.0 / 12.0));
      const float bv = static_cast<float>(scale * r * std::pow(4.0 * e, 1.0 / 6.0));
      a[static_cast<std::size_t>(i) * n + j] = a[static_cast<std::size_t>(j) * n + i] = av;
      b[static_cast<std::size_t>(i) * n + j] = b[static_cast<std::size_t>(j) * n + i] = bv;
    }
  }
}

bool accept2(std::span<const float> values, float cutoff) {
  for (float v : values)
    if (v <= cutoff) return true;
  return false;
}

// Multiplies the row-major table q, whose rows are ld apart, by p: p = {0.25, 0.75} and a row
// {0.4, 0.8} give 0.7. Terms beyond either list add nothing, and without any columns the defaults
// are copied, padded with zeros.
void weights2(std::span<float> w, std::span<const float> p, std::span<const float> q, int c,
              int ld, std::span<const float> dflt) {
  const int n = static_cast<int>(w.size());
  if (n <= 0) return;
  if (c <= 0) {
    for (int k = 0; k < n; ++k) w[k] = k < static_cast<int>(dflt.size()) ? dflt[k] : 0.0f;
    return;
  }
  for (int k = 0; k < n; ++k) {
    double s = 0.0;
    for (int l = 0; l < c; ++l) {
      const std::size_t at = static_cast<std::size_t>(k) * ld + l;
      if (l < static_cast<int>(p.size()) && at < q.size()) s += static_cast<double>(p[l]) * q[at];
    }
    w[k] = static_cast<float>(s);
  }
}

int& rsr_header(restr_common& r, int i, int k) { return r.itcsr(k, i); }
int rsr_header(const restr_common& r, int i, int k) { return r.itcsr(k, i); }

namespace {
// The modality and parameter k (1-based) of restraint i.
float param(const restr_common& r, int i, int k) { return r.pcsr(r.ipcsr(i) + k - 1); }
}  // namespace

float rwght1(const restr_common& r, int i, int k) { return param(r, i, k); }
// Means start after the n weights and deviations after the means, so with three components mean 2
// is parameter 5 and deviation 2 is parameter 8. The index k is not tested.
float rmean1(const restr_common& r, int i, int k) {
  return param(r, i, r.itcsr(HDR_MODALITY, i) + k);
}
float rstdv1(const restr_common& r, int i, int k) {
  return param(r, i, 2 * r.itcsr(HDR_MODALITY, i) + k);
}

int iming1(const restr_common& r, int i) {
  const int n = r.itcsr(HDR_MODALITY, i);
  int best = 1;
  for (int k = 2; k <= n; ++k)
    if (rmean1(r, i, k) < rmean1(r, i, best)) best = k;
  return best;
}

int imaxg1(const restr_common& r, int i) {
  const int n = r.itcsr(HDR_MODALITY, i);
  int best = 1;
  for (int k = 2; k <= n; ++k)
    if (rmean1(r, i, k) > rmean1(r, i, best)) best = k;
  return best;
}

namespace {
template <class Better>
int best_mean(std::span<const float> p, Better better) {
  // The list must be three equal blocks, so its length gives n. The result is 1 even for an empty
  // list, which is why rming1 and rmaxg1 test n before reading a mean.
  const int n = static_cast<int>(p.size()) / 3;
  int best = 1;
  for (int k = 2; k <= n; ++k)
    if (better(p[n + k - 1], p[n + best - 1])) best = k;
  return best;
}
}  // namespace

int iming2(std::span<const float> p) { return best_mean(p, std::less<float>()); }
int imaxg2(std::span<const float> p) { return best_mean(p, std::greater<float>()); }

float rming1(std::span<const float> p) {
  const int n = static_cast<int>(p.size()) / 3;
  return n > 0 ? p[n + iming2(p) - 1] : 0.0f;
}

float rmaxg1(std::span<const float> p) {
  const int n = static_cast<int>(p.size()) / 3;
  return n > 0 ? p[n + imaxg2(p) - 1] : 0.0f;
}
