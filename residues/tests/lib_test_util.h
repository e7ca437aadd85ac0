// Test support for the library readers: small files written from text, and a
// run that goes on after error messages so that every report can be seen.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "state/test_run.h"

inline std::string write_file(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + "/" +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
  std::ofstream(path) << text;
  return path;
}

// Counts the log lines that report message n.
inline int count_msg(const std::string& log, int n) {
  std::string num = std::to_string(n);
  std::string tag = std::string(4 - num.size(), '_') + num;
  int count = 0;
  std::size_t at = 0;
  while ((at = log.find(tag, at)) != std::string::npos) {
    if (at + tag.size() + 1 < log.size() && log[at + tag.size() + 1] == '>') ++count;
    at += tag.size();
  }
  return count;
}

class LibraryTest : public testing::Test {
 protected:
  void SetUp() override { t.top().i(topvar::STOP_ON_ERROR) = 99; }
  TestRun t;
};
