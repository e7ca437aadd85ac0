// Test fixture: a run with its log in memory, the message library loaded,
// errors counted without ending the run, and every array at its initial size.
#pragma once

#include <gtest/gtest.h>

#include "state/groups.h"
#include "state/test_run.h"

class SizedRun : public testing::Test {
 protected:
  void SetUp() override {
    top().i(topvar::STOP_ON_ERROR) = 99;
    top().i(topvar::OUTPUT_CONTROL, 5) = 0;
    inialloc(run(), 0);
    t.take_log();
  }
  ::Run& run() { return t.run(); }
  top_common& top() { return t.top(); }
  dynamic_allocation_common& dims() { return t.run().dynamic_allocation; }
  TestRun t;
};
