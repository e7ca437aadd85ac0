// Test support: a run started as the program starts (top.ini and the shipped
// start-up libraries of the source tree), in which TOP statements are
// executed one at a time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "interpreter/compile.h"
#include "interpreter/execute.h"
#include "interpreter/startup_libraries.h"
#include "interpreter/variables.h"
#include "state/test_run.h"

class StartedRun {
 public:
  StartedRun() {
    ::Run& r = run();
    top_common& top = r.top;
    top.topini_path = TESSARIN_SOURCE_DIR "/lib/top.ini";
    rditop(top, r.units, 11, top.topini_path, 0);
    shipped_library_paths(r);
    top.i(topvar::OUTPUT_CONTROL, 5) = 0;
    load_startup_libraries(r);
    top.i(topvar::STOP_ON_ERROR) = 99;
    t_.take_log();
  }

  ::Run& run() { return t_.run(); }
  top_common& top() { return t_.top(); }
  std::string take_log() { return t_.take_log(); }

  // Executes one statement as the run loop does.
  void exec(const std::string& statement) {
    cmdexec(run(), indact(top(), statement), statement);
  }

  static std::string lib(const std::string& name) { return TESSARIN_SOURCE_DIR "/lib/" + name; }
  static std::string data(const std::string& name) {
    return TESSARIN_SOURCE_DIR "/restraints/tests/data/" + name;
  }

 private:
  TestRun t_;
};

// The directory of the real structures, or "" when this checkout has none.
inline std::string shared_data() {
  namespace fs = std::filesystem;
  if (fs::is_directory(TESSARIN_DATA_DIR "/structures")) return TESSARIN_DATA_DIR;
  return "";
}
