#include "optimization/optimize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/numeric.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "foundation/words.h"
#include "objective/eval_chunks.h"
#include "objective/objfunc.h"
#include "objective/preppdf.h"
#include "objective/pseudo.h"
#include "objective/report.h"
#include "objective/symmetry.h"
#include "objective/violations.h"
#include "residues/atom_selection.h"
#include "residues/atom_specs.h"
#include "residues/columns.h"
#include "state/run.h"

using namespace topvar;

namespace {

enum Method { kConjugateGradients = 1, kMethod2 = 2, kMolecularDynamics = 3 };

// The report items every OPTIMIZE prints, with the group factors of the
// current step.
ReportItems optimize_items(Run& run) {
  top_common& top = run.top;
  ReportItems it = report_items(run, run.opt.ecurr);
  const int step = top.i(SCHEDULE_STEP);
  const int groups = std::clamp(run.restr.nphycns, 0, sched_common::NGROUP);
  if (step >= 1 && step <= sched_common::MSTEP)
    it.groups = ReportItems::Groups{
        std::span<const std::string>(run.restr.grpnam.data() + 1, static_cast<std::size_t>(groups)),
        std::span<const float>(run.sched.scfsch[step].data() + 1, static_cast<std::size_t>(groups))};
  const opt_common& o = run.opt;
  it.counters = std::array<int, 4>{o.icount[1], o.icount[2], o.icount[3], o.icount[4]};
  it.einit = o.einit;
  it.shfmax = o.shfmax;
  it.method = top.i(OPTIMIZATON_METHOD);
  it.max_iterations = top.i(MAX_ITERATIONS);
  return it;
}

MdSettings md_settings(top_common& top) {
  MdSettings s;
  s.equilibrate = top.i(EQUILIBRATE);
  s.return_final = strgin(top.s(MD_RETURN), "FINAL");
  s.init_velocities = top.l(INIT_VELOCITIES) != 0;
  s.temperature = top.r(TEMPERATURE);
  s.time_step = top.r(MD_TIME_STEP);
  s.cap_shift = top.r(CAP_ATOM_SHIFT);
  s.steps = top.i(MAX_ITERATIONS);
  return s;
}

// A number as a message shows it: a whole number as such, any other in the
// shortest of the exponent and the fixed form, without trailing zeros.
std::string number_text(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
    return std::to_string(static_cast<long long>(v));
  std::string t(trim_both(fmt_g(v, 15, 6)));
  const std::size_t e = t.find('E');
  const std::size_t end = e == std::string::npos ? t.size() : e;
  std::size_t cut = end;
  if (t.find('.') < end) {
    while (cut > 0 && t[cut - 1] == '0') --cut;
    if (cut > 0 && t[cut - 1] == '.') --cut;
  }
  return t.substr(0, cut) + t.substr(end);
}

// The optimiser settings of the method, each within its range: message 861
// names the first that is not (its value and the range), and false.
bool settings_in_range(top_common& top, int method) {
  struct Setting {
    const char* name;
    double value;
    double low;  // the value must be at least low (above it when open)
    bool open;
  };
  const Setting settings[] = {
      {"MAX_ITERATIONS", static_cast<double>(top.i(MAX_ITERATIONS)), 0.0, false},
      {"MIN_ATOM_SHIFT", top.r(MIN_ATOM_SHIFT), 0.0, false},
      {"TEMPERATURE", top.r(TEMPERATURE), 0.0, false},
      {"MD_TIME_STEP", top.r(MD_TIME_STEP), 0.0, true},
      {"CAP_ATOM_SHIFT", top.r(CAP_ATOM_SHIFT), 0.0, true},
  };
  // Conjugate gradients read the first two, molecular dynamics all but the
  // second.
  for (int k = 0; k < 5; ++k) {
    const bool used = method == kConjugateGradients ? k < 2 : k != 1;
    const Setting& s = settings[k];
    if (!used) continue;
    const bool ok = std::isfinite(s.value) && (s.open ? s.value > s.low : s.value >= s.low);
    if (ok) continue;
    wrtmsg(861, "optim",
           {.S = {s.name, number_text(s.value), s.open ? "above 0" : "0 or more"}});
    return false;
  }
  return true;
}

// After an optimiser: the moved atoms must have finite coordinates below the
// size the model files can hold; message 860 names the first that has not.
bool coordinates_usable(const model_common& m) {
  const int n = std::clamp(m.natsel[0], 0, m.indats.extent(1));
  int bad = 0, first = 0;
  for (int k = 1; k <= n; ++k) {
    const int a = m.indats(k, 1);
    if (a < 1 || a > m.natm) continue;
    const float v[3] = {m.x(a), m.y(a), m.z(a)};
    bool ok = true;
    for (float c : v) ok = ok && c > -cols::kCoordinateLimit && c < cols::kCoordinateLimit;
    if (!ok && bad++ == 0) first = a;
  }
  if (bad == 0) return true;
  const int i = m.iresatm(first);
  wrtmsg(860, "optim",
         {.I = {bad}, .S = {atmreschn(m.atmnam(first).view(), m.resnum(i).view(), m.chain(i))}});
  return false;
}

// The symmetry term of the coordinates the optimiser returns: its last
// evaluation may have been a trial point of the line search, which is not
// kept. Left alone when the evaluation was refused (an error pending).
void final_symmetry_term(Run& run) {
  if (run.opt.refusal_reported) return;
  symmetry_common& sym = run.symmetry;
  if (sym.nsymseg < 1) {
    sym.symterm = 0.0f;
    return;
  }
  pseudo(run.model, run.pseudo);
  EvalContext ctx = eval_context(run, run.top.i(SCHEDULE_STEP));
  sym.symterm = e_symmetry(false, sym, ctx.coords, ctx.grad);
}

}  // namespace

OptProblem model_problem(Run& run, const TraceSettings& t) {
  model_common& m = run.model;
  opt_common& o = run.opt;
  OptProblem p;
  p.x = m.x.data(), p.y = m.y.data(), p.z = m.z.data();
  p.gx = o.dvx.data(), p.gy = o.dvy.data(), p.gz = o.dvz.data();
  p.list = m.indats.data();  // column 1
  p.n = std::clamp(m.natsel[0], 0, m.indats.extent(1));
  p.natm = std::min(std::max(m.natm, m.natmps), m.x.extent(1));
  p.threads = evaluation_threads(run);  // (preppdf read the count)
  // A value that is not a finite number stops the optimiser (message 859):
  // every step from there would be meaningless.
  p.evaluate = [&run](bool deriv, float& value) {
    if (!objfunc(run, deriv, false, value)) return false;
    if (std::isfinite(value)) return true;
    wrtmsg(859, "optim", {.I = {run.opt.icount[1]}, .S = {number_text(value)}});
    return false;
  };
  if (t.every > 0)
    p.trace = [&run, &t](bool closing, const TraceColumns& c) { wrdeb(run, t, closing, c); };
  return p;
}

void optimize(Run& run) {
  top_common& top = run.top;
  opt_common& o = run.opt;
  int& status = top.i(OPTIMIZER_STATUS);
  status = UNDEFINED_I;
  preppdf(run, top.i(OPTIMIZATON_METHOD));
  const int method = top.i(OPTIMIZATON_METHOD);
  const bool report_wanted = !strgin(top.s(OUTPUT), "NO_REPORT");
  const TraceSettings t = trace_settings(run);
  const int nsel = run.model.natsel[0];
  if ((method == kConjugateGradients || method == kMolecularDynamics) &&
      !settings_in_range(top, method))
    return;
  if (method == kConjugateGradients) {
    if (nsel > 0) {
      OptProblem p = model_problem(run, t);
      status = conmin(p, o, top.i(MAX_ITERATIONS), top.r(MIN_ATOM_SHIFT));
      if (!coordinates_usable(run.model)) status = kCgError;
      final_symmetry_term(run);
    }
    if (report_wanted) {
      ReportItems it = optimize_items(run);
      it.min_atom_shift = top.r(MIN_ATOM_SHIFT);
      if (status != UNDEFINED_I) it.exit_status = status;
      report(it);
    }
  } else if (method == kMethod2) {
    wrtmsg(202, "optim");
  } else if (method == kMolecularDynamics) {
    if (nsel > 0 && (run.restr.nindcsr > 0 || run.symmetry.nsymseg > 0)) {
      OptProblem p = model_problem(run, t);
      const MdSettings s = md_settings(top);
      status = md(p, o, run.md, s, run.model.vx.data(), run.model.vy.data(), run.model.vz.data(),
                  run.ranlib, top.i(RAND_SEED))
                   ? 0
                   : 3;
      if (!coordinates_usable(run.model)) status = 3;
      final_symmetry_term(run);
    }
    if (report_wanted) {
      ReportItems it = optimize_items(run);
      it.temperature = top.r(TEMPERATURE);
      it.equilibrate = top.i(EQUILIBRATE);
      it.init_velocities = top.l(INIT_VELOCITIES) != 0;
      it.rand_seed = top.i(RAND_SEED);
      it.md_time_step = top.r(MD_TIME_STEP);
      it.cap_atom_shift = top.r(CAP_ATOM_SHIFT);
      const md_common& d = run.md;
      it.md = ReportItems::MdStatistics{d.emax, d.istmax, d.emin, d.istmin, d.eave, d.esd, d.shfave};
      it.md_return = top.s(MD_RETURN);
      report(it);
    }
  } else {
    wrtmsg(201, "optim", {.I = {method}});
  }
  run.model.remark = objective_remark(o.ecurr);
}

void pick_hot_atoms(Run& run) {
  top_common& top = run.top;
  model_common& m = run.model;
  const restr_common& r = run.restr;
  run.opt.imthcur = top.i(OPTIMIZATON_METHOD);
  preppdf(run, run.opt.imthcur);
  float value = 0.0f;
  objfunc(run, false, false, value);
  report(report_items(run, value));
  log_line(fmt_line("(a,i8)", "Number of initially selected atoms                    : ", m.natsel[0]));

  const int natm = std::min(m.natm, m.picatm.extent(1));
  std::vector<char> hot(static_cast<std::size_t>(std::max(natm, 0)) + 1, 0);
  const EvalContext ctx = eval_context(run, top.i(SCHEDULE_STEP));
  const int nsel = std::min(r.nindcsr, r.indcsr.extent(1));
  for (int n = 1; n <= nsel; ++n) {
    const int k = r.indcsr(n);
    if (k < 1 || k > std::min(r.ncsr, r.itcsr.extent(2))) continue;
    // A restraint of a group without a cutoff element is never violated.
    const int g = r.itcsr(4, k);
    if (g < 1 || g > sched_common::NGROUP) continue;
    // Restraints whose lists lie outside the arrays have been reported by
    // the preparation and are not measured.
    if (r.iatm(k) < 1 || r.iatm(k) + r.itcsr(5, k) - 1 > r.indatm.extent(1) || r.ipcsr(k) < 1 ||
        r.ipcsr(k) + r.itcsr(6, k) - 1 > r.pcsr.extent(1))
      continue;
    const RestraintView v{r.itcsr(1, k), r.itcsr(2, k), r.itcsr(3, k),
                          r.indatm.data() + r.iatm(k) - 1, r.itcsr(5, k),
                          r.pcsr.data() + r.ipcsr(k) - 1, r.itcsr(6, k)};
    bool inside = v.natoms >= 0;
    for (int j = 0; j < v.natoms; ++j) inside = inside && v.atoms[j] >= 1 && v.atoms[j] <= ctx.coords.natmps;
    if (!inside) continue;
    if (!violrsr(top.r(VIOL_REPORT_CUT, g), v, ctx.coords, ctx.settings)) continue;
    for (int j = 0; j < v.natoms; ++j) {
      const int a = v.atoms[j];
      if (a >= 1 && a <= natm && m.picatm(a, 1)) hot[a] = 1;
    }
  }
  int nhot = 0;
  for (int a = 1; a <= natm; ++a) nhot += hot[a];
  log_line(fmt_line("(a,i8)", "Number of sufficiently violated selected atoms        : ", nhot));

  // The old set: deselected, then its atoms near a hot atom come back.
  const int nold = std::min(m.natsel[0], m.indats.extent(1));
  std::vector<int> old(m.indats.data(), m.indats.data() + std::max(nold, 0));
  for (int b : old)
    if (b >= 1 && b <= natm) m.picatm(b, 1) = 0;
  const float near = top.r(HOT_NEIGHBOURHOOD);
  const float near2 = near * near;
  for (int i = 1; i <= natm; ++i) {
    if (!hot[i]) continue;
    for (int b : old) {
      if (b < 1 || b > natm || hot[b] || m.picatm(b, 1)) continue;
      const float dx = m.x(i) - m.x(b), dy = m.y(i) - m.y(b), dz = m.z(i) - m.z(b);
      if (near > 0.0f && dx * dx + dy * dy + dz * dz < near2) m.picatm(b, 1) = 1;
    }
  }
  int kept = 0;
  for (int i = 1; i <= natm; ++i) {
    if (hot[i]) m.picatm(i, 1) = 1;
    kept += m.picatm(i, 1) ? 1 : 0;
  }
  log_line(fmt_line("(a,f6.2,i5)", "Neighbourhood, number of initial hot atoms            : ", near, kept));

  const int nres = std::min(m.nres, m.picres.extent(1));
  for (int i = 1; i <= nres; ++i) {
    m.picres(i, 1) = 0;
    const int last = i < m.nres ? m.iatmr1(i + 1) - 1 : m.natm;
    for (int a = std::max(m.iatmr1(i), 1); a <= std::min(last, natm); ++a)
      if (m.picatm(a, 1)) {
        m.picres(i, 1) = 1;
        break;
      }
  }
  if (strgin(top.s(SELECTION_MODE), "RESIDUE")) {
    for (const std::string& l : fmt_lines("(/a/)", "RESIDUE mode: Extending the selected residues"))
      log_line(l);
    // The window in 64 bits: an extension near either integer limit must
    // not overflow (it is clamped to the model's residues anyway).
    const std::int64_t ext = top.i(RESIDUE_EXTENSION);
    std::vector<char> flagged(static_cast<std::size_t>(std::max(nres, 0)) + 1, 0);
    for (int i = 1; i <= nres; ++i)
      if (m.picres(i, 1)) {
        const std::int64_t first = std::max<std::int64_t>(1, i - ext);
        const std::int64_t last = std::min<std::int64_t>(nres, i + ext);
        for (std::int64_t j = first; j <= last; ++j) flagged[j] = 1;
      }
    for (int i = 1; i <= nres; ++i) {
      if (!flagged[i]) continue;
      m.picres(i, 1) = 1;
      const int last = i < m.nres ? m.iatmr1(i + 1) - 1 : m.natm;
      for (int a = std::max(m.iatmr1(i), 1); a <= std::min(last, natm); ++a) m.picatm(a, 1) = 1;
    }
  }
  picka2(m, 1);
  addpsd(m, run.pseudo);
  dispsel(m, 1);
}
