// Test support: a run started as the program starts it (top.ini, the
// library keys of the build, every start-up library), with commands run
// through the interpreter's statement executor in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "interpreter/codes.h"
#include "interpreter/execute.h"
#include "interpreter/lib_keys.h"
#include "interpreter/startup_libraries.h"
#include "interpreter/variables.h"
#include "state/test_run.h"

inline std::string slurp_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FeatureRun : public ::testing::Test {
 protected:
  TestRun t;
  std::filesystem::path dir;
  std::filesystem::path previous;

  void SetUp() override {
    ::Run& r = t.run();
    rditop(r.top, r.units, 11, TESSARIN_SOURCE_DIR "/lib/top.ini", 0);
    read_lib_keys(TESSARIN_BINARY_DIR "/lib/libs.lib", r);
    r.top.s(topvar::RESIDUE_TYPE_LIB) = TESSARIN_SOURCE_DIR "/lib/restyp.lib";
    r.top.s(topvar::ATOM_CLASSES_FILE) = TESSARIN_SOURCE_DIR "/lib/atmcls.lib";
    r.top.i(topvar::OUTPUT_CONTROL, 5) = 0;
    load_startup_libraries(r);
    for (int n = 1; n <= 5; ++n) r.top.i(topvar::OUTPUT_CONTROL, n) = n <= 4 ? 1 : 0;
    r.top.i(topvar::STOP_ON_ERROR) = 99;
    // Each test works in its own scratch directory.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::path(::testing::TempDir()) /
          (std::string("features_") + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    t.take_log();
  }
  void TearDown() override {
    if (!previous.empty()) std::filesystem::current_path(previous);
  }

  ::Run& run() { return t.run(); }
  top_common& top() { return t.run().top; }

  // Runs one statement of a command (its code and text with assignments).
  void command(int code, const std::string& text) { cmdexec(t.run(), code, text); }

  // Copies a fixture of features/tests/data into the scratch directory.
  void fixture(const std::string& name, const std::string& as = "") {
    std::filesystem::copy_file(std::string(TESSARIN_SOURCE_DIR "/features/tests/data/") + name,
                               dir / (as.empty() ? name : as),
                               std::filesystem::copy_options::overwrite_existing);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
  }
};
