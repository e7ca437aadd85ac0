/*
 * Command handlers that copy settings out of the run's top variables, ready the run and pass it to
 * the operation that does the work. The two handlers that evaluate directly size the pair list
 * beforehand, since the evaluation fills it; the spline handler prepares only after its settings
 * have passed the check.
 */
#include "objective/objective_commands.h"

#include <string>

#include "foundation/words.h"
#include "objective/debug_function.h"
#include "objective/energy.h"
#include "objective/preppdf.h"
#include "restraints/spline_restraints.h"
#include "state/file_names.h"
#include "state/growth.h"
#include "state/run.h"

using namespace topvar;

void act40(Run& run) {
  top_common& top = run.top;
  update_mpairs(run, report_level(top), 0);
  std::string& file = top.s(topvar::FILE);
  gennam2(top.s(ROOT_NAME), top.s(FILE_ID), "P", top.i(ID1), top.i(ID2), file,
          top.s(FILE_EXT));
  top.r(OBJECTIVE_VALUE) = energy(run);
}

void act69(Run& run) {
  top_common& top = run.top;
  update_mpairs(run, report_level(top), 0);
  debug_function(run, top.r(DEBUG_CUTOFFS, 1), top.r(DEBUG_CUTOFFS, 2), top.r(DEBUG_CUTOFFS, 3),
                 top.l(DETAILED_DEBUG) != 0);
}

void act91(Run& run) {
  top_common& top = run.top;
  SplineSettings s;
  // SPLINE_SELECT counts its elements from 1 and select from 0.
  for (int e = 1; e <= 3; ++e) s.select[e - 1] = top.i(SPLINE_SELECT, e);
  s.min_points = top.i(SPLINE_MIN_POINTS);
  s.dx = top.r(SPLINE_DX);
  s.range_k = top.r(SPLINE_RANGE);
  s.plots = strgin(top.s(OUTPUT), "SPLINE");
  // A refused step prepares nothing.
  if (spline_step_valid(s)) preppdf(run, top.i(OPTIMIZATON_METHOD));
  spline_restraints(run, s);
}
