/*
 * Gathers the constants of the non-bonded forms from the run and evaluates one restraint at given
 * feature values. The arithmetic lies in the kernels, which return a fault code that becomes a
 * message here.
 */
#include "restraints/eval.h"

#include "restraints/features.h"  // report_fault
#include "restraints/kernels.h"
#include "state/run.h"

using namespace topvar;

// The switching factors are copied, not derived, so they must already match the distances: 6.5 and
// 7.5 give d = 1 and hence 1 and 6.
EvalSettings eval_settings(Run& run) {
  top_common& top = run.top;
  const opt_common& opt = run.opt;
  EvalSettings s;
  s.lj_on = top.r(LENNARD_JONES_SWITCH, 1);
  s.lj_off = top.r(LENNARD_JONES_SWITCH, 2);
  s.swlj3 = opt.swlj3;
  s.swlj6 = opt.swlj6;
  s.cou_on = top.r(COULOMB_JONES_SWITCH, 1);
  s.cou_off = top.r(COULOMB_JONES_SWITCH, 2);
  s.swcou3 = opt.swcou3;
  s.swcou6 = opt.swcou6;
  s.fcoul = opt.fcoul;
  return s;
}

float featpdf(float scale, const float* values, int form, int modality, int feat,
              const float* params, int, const EvalSettings& s) {
  int fault = kern::FAULT_NONE;
  const float e = kern::restraint_value(scale, values, form, modality, feat, params, s, fault);
  if (fault != kern::FAULT_NONE) report_fault(fault, form, feat, "featpdf");
  return e;
}
