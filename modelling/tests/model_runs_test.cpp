// The threads each model of `tessarin model --models N --jobs J` is given.
#include <gtest/gtest.h>

#include "modelling/model_runs.h"

namespace {

TEST(ThreadsPerModel, TheModelsNeverTakeMoreThreadsThanCores) {
  struct Case {
    int cores, jobs, asked, threads;
  } cases[] = {
      {8, 1, 8, 8},  // one model at a time: every core
      {8, 4, 8, 2},  // four side by side: a quarter each
      {8, 3, 8, 2},  // the share rounded down
      {4, 4, 4, 1},  // TESSARIN_THREADS=4 with four jobs on four cores: one each
      {8, 2, 16, 4}, // more asked than there are cores: the share
      {8, 4, 1, 1},  // fewer asked than the share: as asked
      {2, 4, 2, 1},  // more jobs than cores: still one
  };
  for (const Case& c : cases)
    EXPECT_EQ(modelling::threads_per_model(c.cores, c.jobs, c.asked), c.threads)
        << c.cores << " cores, " << c.jobs << " jobs, " << c.asked << " asked";
}

}  // namespace
