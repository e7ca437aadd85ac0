/*
 * Turns template data into restraints on distances and dihedrals. getpdf reads class densities
 * from a feature table through indqfx; wghts1, wghts1l and stdevs give the template weights and
 * spreads. The addcc functions combine these, test for room with chk_rsr_space and then add one
 * restraint through append, which writes atoms and parameters at the ends of the shared pools in
 * restr_common. rmbasis thins out the newest restraint with cmprcsr or cmprcsr2 and moves the pool
 * ends back, so it has to run before the next one is added.
 */
#include "restraints/densities.h"

#include <algorithm>
#include <cmath>

#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/undefined.h"
#include "residues/sigma_equiv.h"
#include "restraints/restraint_set.h"
#include "restraints/rsr_checks.h"
#include "state/restr_common.h"

// Position in the flattened table, counted from 1. With starts 1 and 1, steps 1 and 1 and strides
// 1 and 10, the bins 3 and 2 give 1 + 2 + 10 = 13. A step of 0 counts as 1 to avoid dividing by
// it, and the shortest array limits the features used.
int indqfx(std::span<const int> bins, const FeatureTableView& t) {
  long long index = 1;
  const int n = std::min<int>({t.nfeatw, static_cast<int>(bins.size()),
                               static_cast<int>(t.istart.size()), static_cast<int>(t.istep.size()),
                               static_cast<int>(t.stride.size())});
  for (int i = 0; i < n; ++i) {
    const int step = t.istep[i] != 0 ? t.istep[i] : 1;
    index += static_cast<long long>((bins[i] - t.istart[i]) / step) * t.stride[i];
  }
  // Clamping keeps a sum too large for an int from wrapping round to a valid-looking index, so
  // that the range test in getpdf catches it.
  return static_cast<int>(std::clamp<long long>(index, INT32_MIN, INT32_MAX));
}

// fill_bins sets the bins of the independent features; the last feature is then stepped through
// its range to read one density per bin into row r. Values 2, 6 and 2 with a prior of 0 for the
// third have an allowed sum of 8 and become 0.25, 0.75 and 0.
void getpdf(const FeatureTableView& t, std::span<const float> prior, std::span<int> bins,
            const std::function<bool(std::span<int>)>& fill_bins, DensityTable& dens, int r) {
  if (!fill_bins(bins)) wrtmsg(389, "getpdf");
  const int dep = t.nfeatw - 1;  // the dependent feature, 0-based
  int stored = 0;
  // A step of 0 would keep the loop from ending.
  if (dep >= 0 && dep < static_cast<int>(bins.size()) && dep < static_cast<int>(t.istep.size()) &&
      t.istep[dep] > 0) {
    for (int b = t.istart[dep]; b <= t.iend[dep] && stored < DensityTable::kMaxBins;
         b += t.istep[dep]) {
      bins[dep] = b;
      const int index = indqfx(bins, t);
      float v = 0.0f;
      if (index < 1 || index > t.nelemcalc || index > static_cast<int>(t.tabval.size()))
        wrtmsg(390, "getpdf", {.I = {index, t.nelemcalc}});
      else
        v = t.tabval[index - 1];
      dens.at(r, ++stored) = v;
    }
  }
  if (stored != t.nbindep) wrtmsg(391, "getpdf", {.I = {t.nbindep, stored}});
  double sum = 0.0;
  int allowed = 0;
  for (int k = 1; k <= stored; ++k) {
    // Bins with a prior below 1e-6, or beyond the end of the prior, are forbidden and stay out of
    // the sum.
    if (k <= static_cast<int>(prior.size()) && prior[k - 1] >= 1e-6f) {
      sum += dens.at(r, k);
      ++allowed;
    } else {
      dens.at(r, k) = 0.0f;
    }
  }
  if (allowed == 0) {
    wrtmsg(392, "getpdf", {.I = {t.nbindep}});
    return;
  }
  if (sum >= 1e-4) {
    for (int k = 1; k <= stored; ++k) dens.at(r, k) = static_cast<float>(dens.at(r, k) / sum);
    return;
  }
  // No data for this combination: a uniform density over the allowed bins.
  wrtmsg(393, "getpdf", {.R = {static_cast<float>(sum)}});
  for (int k = 1; k <= stored; ++k)
    if (k <= static_cast<int>(prior.size()) && prior[k - 1] >= 1e-6f)
      dens.at(r, k) = 1.0f / static_cast<float>(allowed);
}

namespace {

// Weights that are not negative, divided by their sum (replaced by 1 when
// below 1e-5 if `replace`).
void normalise(std::span<float> w, bool replace) {
  // Negative weights become 0 before they are added, so they cannot cancel others. With `replace`
  // a tiny sum becomes 1, which leaves the weights as small as they are; without it they are still
  // divided by the tiny sum.
  double s = 0.0;
  for (float& v : w) {
    if (v < 0.0f) {
      wrtmsg(395, "wghts1", {.R = {v}});
      v = 0.0f;
    }
    s += v;
  }
  if (s < 1e-5) {
    wrtmsg(396, "wghts1", {.R = {static_cast<float>(s)}});
    if (replace) s = 1.0;
  }
  // A sum of exactly zero leaves the zero weights as they are.
  if (s == 0.0) return;
  for (float& v : w) v = static_cast<float>(v / s);
}

// Weights s + 3.264654 s^2 of one identity of each template (its global
// identity, or its identity over a stretch), normalised.
void identity_weights(std::span<const TemplateRow> rows, float TemplateRow::*identity, std::span<float> w) {
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const float s = rows[j].*identity;
    w[j] = s + 3.264654f * s * s;
  }
  normalise(w.first(rows.size()), true);
}

}  // namespace

void wghts1(std::span<const TemplateRow> rows, std::span<float> w) {
  identity_weights(rows, &TemplateRow::identity, w);
}

void wghts1l(std::span<const TemplateRow> rows, std::span<float> w) {
  for (std::size_t j = 0; j < rows.size(); ++j) {
    // The power has no real value below zero: a negative similarity counts
    // as no similarity.
    const double x = std::max(0.0f, rows[j].local);
    // The weight falls as `local` grows: 1.033 at 0, about 0.040 at 1. The added constant keeps it
    // above 0.033, so with at least one row the sum cannot be tiny.
    w[j] = static_cast<float>(std::exp(-4.983197 * std::pow(x, 1.799637)) + 0.033123);
  }
  normalise(w.first(rows.size()), false);
}

// Polynomial in x up to degree 4, with the coefficients in the order constant, linear, quadratic
// and so on. For x = {2, 3} and c = {1, 10, 100} the result is 1 + 20 + 300 = 321. The
// coefficients have to stop exactly at the end of a degree, for three variables after 1, 4, 10, 20
// or 35; otherwise message 399 is given and the partial sum is returned.
float stdev(std::span<const float> x, std::span<const float> c) {
  const int p = static_cast<int>(x.size());
  const int q = std::min<int>(static_cast<int>(c.size()), sigma_common::MAXNA);
  int used = 0;
  double sum = 0.0;
  auto term = [&](double product) {
    if (used < q) sum += c[used] * product;
    ++used;
  };
  term(1.0);
  bool complete = used == q;
  for (int degree = 1; degree <= 4 && !complete && p > 0; ++degree) {
    // Index tuples i1 <= i2 <= ... of this degree, the first index outermost.
    int idx[4] = {0, 0, 0, 0};
    while (true) {
      double product = 1.0;
      for (int d = 0; d < degree; ++d) product *= x[idx[d]];
      term(product);
      // Next tuple: the rightmost index that can still grow goes up by one and those after it
      // restart from the same value, so no product comes twice. Three variables in degree 2 run
      // 00, 01, 02, 11, 12, 22.
      int d = degree - 1;
      while (d >= 0 && idx[d] == p - 1) --d;
      if (d < 0) break;
      ++idx[d];
      for (int e = d + 1; e < degree; ++e) idx[e] = idx[d];
    }
    complete = used == q;
    if (used > q) break;
  }
  if (!complete) wrtmsg(399, "stdev");
  return static_cast<float>(sum);
}

void stdevs(std::span<const TemplateRow> rows, std::span<float> sigma, int type,
            const sigma_common& models, std::array<float, 2> scale) {
  const auto [e1, e2] = scale;
  const bool known = type >= 1 && type <= 7;
  if (!known) wrtmsg(235, "stdevs", {.I = {type}});
  // The smallest spread; below it the restraint's energy would grow without
  // bound (infinite at 0).
  auto floored = [](float s) {
    if (s >= 1e-5f) return s;
    wrtmsg(397, "stdevs", {.R = {s}});
    return 1e-5f;
  };
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const TemplateRow& t = rows[j];
    if (type == 7 || !known) {
      // An unknown type gets the spread of type 7, so that no value is left unset.
      sigma[j] = floored(e1);
      continue;
    }
    float x[4];
    int p = 0;
    if (type <= 2) {
      x[0] = t.identity, x[1] = 0.01f * t.access, x[2] = 0.1f * t.value;
      p = 3;
    } else {
      x[0] = 0.1f * std::min(20.0f, t.gap), x[1] = t.identity, x[2] = 0.01f * t.access;
      x[3] = 0.1f * t.value;
      p = 4;
    }
    const int nx = std::min(models.nxmod[type], p);
    const int q = std::clamp(models.namod[type], 0, sigma_common::MAXNA);
    const float model = stdev(std::span<const float>(x, static_cast<std::size_t>(nx)),
                              std::span<const float>(&models.amod[type][1], static_cast<std::size_t>(q)));
    // A gap value below 4 widens the spread: a gap of 1 adds 0.6 * 3 = 1.8 before scaling. The
    // second scale value multiplies, the first is added afterwards.
    float s = (model + 0.6f * std::max(0.0f, 4.0f - t.gap)) * e2 + e1;
    if (type <= 2) {
      // The negated test also catches a NaN.
      if (!(s > 1e-5f)) s = 1e-5f;
    } else {
      s = floored(s);
    }
    sigma[j] = s;
  }
}

namespace {

// Appends the restraint with its header; the room has been tested.
void append(restr_common& r, std::span<const int> atoms, std::span<const float> params,
            const int header[7]) {
  // The pools count from 1 and the start is noted before the count moves: with natcsr at 10, two
  // atoms go to 11 and 12 and iatm holds 11.
  const int m = ++r.ncsr;
  r.iatm(m) = r.natcsr + 1;
  for (std::size_t k = 0; k < atoms.size(); ++k) r.indatm(r.natcsr + 1 + static_cast<int>(k)) = atoms[k];
  r.natcsr += static_cast<int>(atoms.size());
  r.ipcsr(m) = r.nprmcns + 1;
  for (std::size_t k = 0; k < params.size(); ++k) r.pcsr(r.nprmcns + 1 + static_cast<int>(k)) = params[k];
  r.nprmcns += static_cast<int>(params.size());
  for (int k = 0; k < 7; ++k) r.itcsr(k + 1, m) = header[k];
}

// Template weights by the LOCAL switch.
void template_weights(bool local, std::span<const TemplateRow> rows, std::span<float> w) {
  if (local)
    wghts1l(rows, w);
  else
    wghts1(rows, w);
}

// local_identity and local read the same field with opposite effect: the identity curve rises with
// it, while the one in wghts1l falls.
void template_weights(TemplateWeighting weighting, std::span<const TemplateRow> rows, std::span<float> w) {
  if (weighting == TemplateWeighting::local_identity)
    identity_weights(rows, &TemplateRow::local, w);
  else
    template_weights(weighting == TemplateWeighting::local, rows, w);
}

// Class weights W(c) = sum over templates j of w(j) density(j, c); the
// library weights when no template is aligned.
void class_weights(std::span<const float> w, const DensityTable& dens, std::span<const float> lib,
                   std::span<float> out) {
  // Row j of the densities has to belong to template j. Weights 0.25 and 0.75 with densities 0.2
  // and 0.6 give 0.05 + 0.45 = 0.5.
  const int m = static_cast<int>(w.size());
  for (std::size_t c = 0; c < out.size(); ++c) {
    if (m == 0) {
      out[c] = c < lib.size() ? lib[c] : 0.0f;
      continue;
    }
    double s = 0.0;
    for (int j = 1; j <= m; ++j) s += static_cast<double>(w[j - 1]) * dens.at(j, static_cast<int>(c) + 1);
    out[c] = static_cast<float>(s);
  }
}

[[noreturn]] void internal_error(std::string_view text) {
  log_line(text);
  finish(1);
}

}  // namespace

// Fewer than two templates give a single Gaussian with two parameters, mean and spread. Otherwise
// m templates give m weights, then m means, then m spreads, so nine values for three templates.
// Room is tested first, so a refusal appends nothing.
bool addcc2(restr_common& r, int group, TemplateWeighting weighting, int sd_type, int a, int b,
            std::span<const TemplateRow> rows, const sigma_common& models,
            std::array<float, 2> scale) {
  const int m = static_cast<int>(rows.size());
  const int np = m < 2 ? 2 : 3 * m;
  if (!chk_rsr_space(r, 1, np, 2, "addcc2")) return false;
  const int atoms[2] = {a, b};
  std::vector<float> p(static_cast<std::size_t>(np), 0.0f);
  if (m < 2) {
    float sd = 0.0f;
    if (m == 1) stdevs(rows, std::span<float>(&sd, 1), sd_type, models, scale);
    p[0] = m == 1 ? rows[0].value : 0.0f;
    p[1] = sd;
    const int header[7] = {FORM_GAUSSIAN, 1, FEAT_DISTANCE, group, 2, 2, 0};
    append(r, atoms, p, header);
    return true;
  }
  std::span<float> w(p.data(), static_cast<std::size_t>(m));
  if (!rows.empty()) template_weights(weighting, rows, w);  // no template: the library weights
  for (int j = 0; j < m; ++j) p[static_cast<std::size_t>(m + j)] = rows[static_cast<std::size_t>(j)].value;
  stdevs(rows, std::span<float>(p.data() + 2 * m, static_cast<std::size_t>(m)), sd_type, models, scale);
  const int header[7] = {FORM_MULTI_GAUSSIAN, m, FEAT_DISTANCE, group, 2, 3 * m, 0};
  append(r, atoms, p, header);
  return true;
}

bool addcc1(restr_common& r, int t, int group, bool local, const DihedralClasses& lib, int nbindep,
            const IntArray<3>& idihres, int i, std::span<const TemplateRow> rows,
            const DensityTable& dens) {
  const int n = static_cast<int>(lib.mean.size());
  if (!chk_rsr_space(r, 1, 3 * n, 4, "addcc1")) return false;
  // Class c reads density bin c + 1, so there have to be at least as many bins as classes; a
  // mismatch ends the run.
  if (nbindep < n || nbindep <= 1) internal_error("internal error in addcc1");
  int atoms[4];
  for (int k = 0; k < 4; ++k) atoms[k] = idihres(k + 1, t, i);
  std::vector<float> w(rows.size());
  // Without templates normalise would report a sum of 0, so the call is skipped.
  if (!rows.empty()) template_weights(local, rows, w);  // no template: the library weights
  std::vector<float> p(static_cast<std::size_t>(3 * n));
  class_weights(w, dens, lib.weight, std::span<float>(p.data(), static_cast<std::size_t>(n)));
  for (int c = 0; c < n; ++c) {
    p[static_cast<std::size_t>(n + c)] = lib.mean[static_cast<std::size_t>(c)];
    p[static_cast<std::size_t>(2 * n + c)] = c < static_cast<int>(lib.sd.size()) ? lib.sd[static_cast<std::size_t>(c)] : 0.0f;
  }
  const int header[7] = {FORM_MULTI_GAUSSIAN, n, FEAT_DIHEDRAL, group, 4, 3 * n, 0};
  append(r, atoms, p, header);
  return true;
}

// Two dihedrals give a class a pair of means and a pair of spreads. With two classes the
// parameters are weights at 0-1, means at 2-5, spreads at 6-9 and rho at 10-11, the layout that
// cmprcsr2 relies on.
bool addcc3(restr_common& r, int t1, int t2, int group, bool local, const BinormalClasses& lib,
            int nbindep, const IntArray<3>& idihres, int i, std::span<const TemplateRow> rows,
            const DensityTable& dens) {
  const int n = static_cast<int>(lib.rho.size());
  if (!chk_rsr_space(r, 1, 6 * n, 8, "addcc3")) return false;
  if (nbindep < n) internal_error("internal error in addcc3");
  int atoms[8];
  for (int k = 0; k < 4; ++k) atoms[k] = idihres(k + 1, t1, i), atoms[4 + k] = idihres(k + 1, t2, i);
  std::vector<float> w(rows.size());
  if (!rows.empty()) template_weights(local, rows, w);  // no template: the library weights
  std::vector<float> p(static_cast<std::size_t>(6 * n), 0.0f);
  class_weights(w, dens, lib.weight, std::span<float>(p.data(), static_cast<std::size_t>(n)));
  for (int k = 0; k < 2 * n; ++k) {
    if (k < static_cast<int>(lib.mean.size())) p[static_cast<std::size_t>(n + k)] = lib.mean[static_cast<std::size_t>(k)];
    if (k < static_cast<int>(lib.sd.size())) p[static_cast<std::size_t>(3 * n + k)] = lib.sd[static_cast<std::size_t>(k)];
  }
  for (int c = 0; c < n; ++c) p[static_cast<std::size_t>(5 * n + c)] = lib.rho[static_cast<std::size_t>(c)];
  const int header[7] = {FORM_MULTI_BINORMAL, n, FEAT_DIHEDRAL_PAIR, group, 8, 6 * n, 4};
  append(r, atoms, p, header);
  return true;
}

namespace {

// Which components survive: weight above 1e-4, at least `cut` of the
// largest weight, and a defined first mean.
std::vector<int> kept_components(std::span<const float> w, std::span<const float> first_mean,
                                 float wmax, float cut) {
  // The order of the tests matters: when the weights are all 0, the first one stops before the
  // division by wmax.
  std::vector<int> kept;
  for (std::size_t k = 0; k < w.size(); ++k)
    if (w[k] > 1e-4f && w[k] / wmax >= cut && defined_r(first_mean[k])) kept.push_back(static_cast<int>(k));
  return kept;
}

// The kept weights divided by their sum (398 and no division when zero).
void renormalise(std::span<float> w) {
  double s = 0.0;
  for (float v : w) s += v;
  if (s == 0.0) {
    wrtmsg(398, "cmprcsr", {.R = {0.0f}});
    return;
  }
  for (float& v : w) v = static_cast<float>(v / s);
}

}  // namespace

void cmprcsr(std::span<int> header, std::span<float> params, float cut) {
  const int n = header[HDR_MODALITY - 1];
  if (n < 1 || static_cast<int>(params.size()) < 3 * n) return;
  float* w = params.data();
  float* mu = params.data() + n;
  float* sd = params.data() + 2 * n;
  // Taken before merging, so `cut` compares with the largest single weight. Take weights 0.3, 0.3
  // and 0.4, the first two alike in mean and spread, and cut 0.8: the merged 0.6 stays, and so
  // does 0.4, since 0.4 / 0.4 is 1.
  const float wmax = *std::max_element(w, w + n);
  for (int i = 0; i < n - 1; ++i)
    for (int j = i + 1; j < n; ++j)
      if (std::fabs(mu[i] - mu[j]) < 1e-4f && std::fabs(sd[i] - sd[j]) < 1e-4f) {
        // The emptied component fails the weight test of kept_components and drops out there.
        w[i] += w[j];
        w[j] = 0.0f;
      }
  const std::vector<int> kept = kept_components(std::span<const float>(w, static_cast<std::size_t>(n)),
                                                std::span<const float>(mu, static_cast<std::size_t>(n)),
                                                wmax, cut);
  const int l = static_cast<int>(kept.size());
  if (l == n) return;
  std::vector<float> out(static_cast<std::size_t>(3 * l));
  for (int k = 0; k < l; ++k) {
    out[static_cast<std::size_t>(k)] = w[kept[static_cast<std::size_t>(k)]];
    out[static_cast<std::size_t>(l + k)] = mu[kept[static_cast<std::size_t>(k)]];
    out[static_cast<std::size_t>(2 * l + k)] = sd[kept[static_cast<std::size_t>(k)]];
  }
  if (l > 0) renormalise(std::span<float>(out.data(), static_cast<std::size_t>(l)));
  header[HDR_MODALITY - 1] = l;
  header[HDR_NPARAMS - 1] = 3 * l;
  // A lone component becomes a plain Gaussian, which stores only mean and spread; its weight is 1
  // by now and is not kept.
  if (l == 1) {
    header[HDR_FORM - 1] = FORM_GAUSSIAN;
    header[HDR_NPARAMS - 1] = 2;
    params[0] = out[1];
    params[1] = out[2];
    return;
  }
  std::copy(out.begin(), out.end(), params.begin());
}

// Unlike cmprcsr, this neither merges equal components nor changes the form when one remains.
void cmprcsr2(std::span<int> header, std::span<float> params, float cut) {
  const int n = header[HDR_MODALITY - 1];
  if (n < 1 || static_cast<int>(params.size()) < 6 * n) return;
  const float* w = params.data();
  const float* mu = params.data() + n;  // pairs
  const float* sd = params.data() + 3 * n;
  const float* rho = params.data() + 5 * n;
  std::vector<float> first(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) first[static_cast<std::size_t>(k)] = mu[2 * k];
  const float wmax = *std::max_element(w, w + n);
  const std::vector<int> kept =
      kept_components(std::span<const float>(w, static_cast<std::size_t>(n)), first, wmax, cut);
  const int l = static_cast<int>(kept.size());
  if (l == n) return;
  std::vector<float> out(static_cast<std::size_t>(6 * l));
  for (int k = 0; k < l; ++k) {
    const int c = kept[static_cast<std::size_t>(k)];
    out[static_cast<std::size_t>(k)] = w[c];
    out[static_cast<std::size_t>(l + 2 * k)] = mu[2 * c];
    out[static_cast<std::size_t>(l + 2 * k + 1)] = mu[2 * c + 1];
    out[static_cast<std::size_t>(3 * l + 2 * k)] = sd[2 * c];
    out[static_cast<std::size_t>(3 * l + 2 * k + 1)] = sd[2 * c + 1];
    out[static_cast<std::size_t>(5 * l + k)] = rho[c];
  }
  if (l > 0) renormalise(std::span<float>(out.data(), static_cast<std::size_t>(l)));
  header[HDR_MODALITY - 1] = l;
  header[HDR_NPARAMS - 1] = 6 * l;
  std::copy(out.begin(), out.end(), params.begin());
}

// Only the newest restraint can shrink in place, because nothing lies after it in the pools. Three
// Gaussians reduced to one go from 9 parameters to 2, so nprmcns falls by 7. False means that
// there was no restraint, or that no component was left and the restraint was taken out.
bool rmbasis(restr_common& r, float cut) {
  const int i = r.ncsr;
  if (i < 1) return false;
  // Read before compression, which overwrites the parameter count in the header.
  const int natoms = r.itcsr(HDR_NATOMS, i), nparams = r.itcsr(HDR_NPARAMS, i);
  std::span<int> header(&r.itcsr(1, i), 7);
  std::span<float> params = rsr_params(r, i);
  const int form = header[HDR_FORM - 1];
  if (form == FORM_MULTI_GAUSSIAN)
    cmprcsr(header, params, cut);
  else if (form == FORM_MULTI_BINORMAL)
    cmprcsr2(header, params, cut);
  if (header[HDR_MODALITY - 1] < 1) {
    r.natcsr -= natoms;
    r.nprmcns -= nparams;
    r.ncsr -= 1;
    return false;
  }
  r.nprmcns += header[HDR_NPARAMS - 1] - nparams;
  return true;
}
