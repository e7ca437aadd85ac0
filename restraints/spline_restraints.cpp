#include "restraints/spline_restraints.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "foundation/messages.h"
#include "residues/model_files.h"
#include "restraints/make_restraints.h"
#include "restraints/eval.h"
#include "restraints/restraint_set.h"
#include "restraints/rsr_checks.h"
#include "restraints/splines.h"
#include "state/file_names.h"
#include "state/run.h"

namespace {

constexpr int kPlotUnit = 17;
constexpr int kMaxPlotCounter = 9999;  // the counter is written in four digits

float energy_at(float x, int form, int modality, int feat, const float* p, int np,
                const EvalSettings& s) {
  const float v[2] = {x, 0.0f};
  return featpdf(1.0f, v, form, modality, feat, p, np, s);
}

// The two plot files of the conversion of restraint r into restraint k.
void write_plots(Run& run, int r, int k, const EvalSettings& s) {
  restr_common& rs = run.restr;
  const model_common& m = run.model;
  int& counter = rs.nsplplot;
  if (counter >= kMaxPlotCounter) {
    // A larger counter would not fit the name and overwrite earlier files.
    wrtmsg(223, "spline_restraints", {.I = {counter + 1, kMaxPlotCounter}, .S = {"SPLINE PLOT FILES"}});
    return;
  }
  const int c = ++counter;
  const int form = rs.itcsr(1, r), q = rs.itcsr(2, r), feat = rs.itcsr(3, r);
  const int np = rs.itcsr(6, r);
  const float* p = &rs.pcsr(rs.ipcsr(r));
  const int n = rs.itcsr(2, k);
  const float* sp = &rs.pcsr(rs.ipcsr(k));
  // The caption names the first two atoms (the first twice for a one-atom
  // restraint, none for a restraint without atoms).
  const std::span<const int> atoms = rsr_atoms(rs, r);
  const int a1 = atoms.empty() ? 0 : atoms[0], a2 = atoms.size() >= 2 ? atoms[1] : a1;
  const int res = a2 >= 1 && a2 <= m.iresatm.extent(1) ? m.iresatm(a2) : 0;
  const std::string resname =
      res >= 1 && res <= std::min(m.nres, m.resnam.extent(1)) ? std::string(m.resnam(res).view())
                                                              : std::string(4, ' ');
  std::string table = fmt_line("(a,5i4,1x,2i5,1x,a)", "#CAPTION_TEXT ", r, form, q, feat,
                               rs.itcsr(4, r), a1, a2, resname) + "\n";
  const float xmin = sp[1], xmax = sp[2], dx = sp[3];
  float x = xmin;
  for (int i = 1; i <= n; ++i) {
    table += fmt_line("(i4,3f10.5)", i, x, energy_at(x, form, q, feat, p, np, s)) + "\n";
    x += dx;
  }
  std::string compare;
  const float step = (xmax - xmin) / 199.0f;
  x = xmin;
  for (int i = 1; i <= 200; ++i) {
    compare += fmt_line("(i4,3f10.5)", i, x, energy_at(x, form, q, feat, p, np, s),
                        energy_at(x, FORM_CUBIC_SPLINE, n, feat, sp, 2 * n + 6, s)) + "\n";
    x += step;
  }
  std::string name1 = "DEFAULT", name2 = "DEFAULT";
  gennam2("spl.", "S", "S", c, 1, name1, "");
  gennam2("spl.", "I", "I", c, 1, name2, "");
  write_whole_file(kPlotUnit, name1, table, "spline_restraints");
  write_whole_file(kPlotUnit, name2, compare, "spline_restraints");
}

}  // namespace

bool spline_step_valid(const SplineSettings& s) { return s.dx > 0.0f && std::isfinite(s.dx); }

int spline_restraints(Run& run, const SplineSettings& s) {
  if (!spline_step_valid(s)) {
    wrtmsg(795, "spline_restraints", {.R = {s.dx}});
    return 0;
  }
  restr_common& r = run.restr;
  std::vector<float> work(static_cast<std::size_t>(std::max(s.work_capacity, 0)));
  const EvalSettings settings = eval_settings(run);
  const int n0 = std::min(r.nindcsr, r.indcsr.extent(1));
  int converted = 0;
  for (int k = 1; k <= n0; ++k) {
    const int i = r.indcsr(k);
    if (i < 1 || i > std::min(r.ncsr, r.itcsr.extent(2))) continue;
    const int form = r.itcsr(1, i), feat = r.itcsr(3, i), group = r.itcsr(4, i);
    if (form != s.select[0] || feat != s.select[1] || group != s.select[2]) continue;
    if (!restraint_evaluable(run, i)) continue;
    if (feat == FEAT_DIHEDRAL_PAIR) {
      // The table runs over one feature value; a pair of dihedrals has two.
      wrtmsg(202, "spline_restraints");
      continue;
    }
    int n = 0;
    float xmin = 0.0f, xmax = 0.0f;
    if (!crspline(r, i, work, n, xmin, xmax, settings, s.range_k, s.min_points, s.dx)) continue;
    const std::vector<int> atoms(rsr_atoms(r, i).begin(), rsr_atoms(r, i).end());
    // The table is usually longer than its source's parameters: the arrays
    // grow as for the restraints that MAKE_RESTRAINTS adds.
    ensure_restraint_room(run, 1, static_cast<int>(atoms.size()), 2 * n + 6);
    if (!addone(r, atoms, std::span<const float>(work.data(), 2 * n + 6), FORM_CUBIC_SPLINE, n,
                feat, group))
      continue;  // the source restraint stays selected
    r.indcsr(k) = 0;
    ++converted;
    if (s.plots) write_plots(run, i, r.ncsr, settings);
  }
  wrtmsg(463, "spline_restraints", {.I = {converted}});
  rmrsrs(r);
  if (r.nindcsr != n0) wrtmsg(247, "spline_restraints", {.I = {r.nindcsr, n0}});
  return converted;
}
