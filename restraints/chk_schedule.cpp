/*
 * Replaces a schedule step outside 1..nsteps with nsteps, after reporting the value it had.
 */
#include "restraints/chk_schedule.h"

#include "foundation/messages.h"

void chk_schedule(int& step, int nsteps, std::string_view routine) {
  if (step >= 1 && step <= nsteps) return;
  wrtmsg(451, routine, {.I = {step}});
  step = nsteps;
  if (nsteps <= 0) wrtmsg(452, routine);
}
