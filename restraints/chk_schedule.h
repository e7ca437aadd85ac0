// The check of a schedule step against the number of steps.
#pragma once

#include <string_view>

// Leaves a step in 1..nsteps alone; otherwise message 451 and the step becomes
// nsteps, with message 452 when nsteps is 0 or less.
void chk_schedule(int& step, int nsteps, std::string_view routine);
