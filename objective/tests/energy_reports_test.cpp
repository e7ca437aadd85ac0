// The violation listings of ENERGY with values too large for their columns.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "objective/energy_reports.h"
#include "objective/objfunc.h"
#include "objective/preppdf.h"
#include "objective/tests/objective_fixture.h"

namespace {

using namespace topvar;

// A bond of mean 1.0 and deviation 0.01 stretched to 3000: its relative
// violation (about 300000) does not fit f8.2, its difference from the mean
// (2999) fills it and its energy does not fit F9.4. Each is still a number
// of its own on the line.
TEST(EnergyReports, LargeViolationsStayNumbersOfTheirOwn) {
  ObjectiveRun f(std::vector<std::array<float, 3>>{{0.0f, 0.0f, 0.0f}, {3000.0f, 0.0f, 0.0f}});
  ::Run& run = f.run();
  f.top().i(STOP_ON_ERROR) = 99;
  f.add(FORM_GAUSSIAN, 1, FEAT_DISTANCE, 1, {1, 2}, {1.0f, 0.01f});
  f.top().r(VIOL_REPORT_CUT, 1) = 1.0f;
  preppdf(run, f.top().i(OPTIMIZATON_METHOD));
  float e = 0.0f;
  objfunc(run, true, true, e);
  f.t.take_log();
  wrt_restraints(run, false);
  const std::string log = f.t.take_log();
  EXPECT_NE(log.find("    1      1   1#   2# C   C       1    2 3000.00    1.00 2999.00 0.300E+06"
                     "    1.00 2999.00 0.300E+06\n"),
            std::string::npos)
      << log;
  wrt_restraints(run, true);
  const std::string detailed = f.t.take_log();
  EXPECT_NE(detailed.find("   Rel.violation: 0.300E+06\n"), std::string::npos) << detailed;
  EXPECT_NE(detailed.find("   Feature, Ener: 3000.0000 0.265E+11    1.0000\n"), std::string::npos)
      << detailed;
}

}  // namespace
