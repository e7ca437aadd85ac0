// Test support for the sequence search: a run as after start-up (top.ini's
// variables, the residue types of the shipped library, every array at its
// initial size), errors counted without ending the run, working in a fresh
// directory of its own where the tests write their files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "interpreter/variables.h"
#include "residues/residue_types.h"
#include "state/groups.h"
#include "state/test_run.h"

class SearchRun : public testing::Test {
 protected:
  void SetUp() override {
    top().topini_path = TESSARIN_SOURCE_DIR "/lib/top.ini";
    rditop(top(), run().units, 11, top().topini_path, 0);
    read_restyp_lib(run().residues, 11, TESSARIN_SOURCE_DIR "/lib/restyp.lib");
    top().i(topvar::STOP_ON_ERROR) = 99;
    top().i(topvar::OUTPUT_CONTROL, 5) = 0;
    inialloc(run(), 0);
    run().lib.lastchnfil = "%#$%$";
    run().lib.lastdbfil = "*$&%%$";
    old_dir_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "tessarin-search-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    std::filesystem::current_path(dir_);
    t.take_log();
  }
  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  ::Run& run() { return t.run(); }
  top_common& top() { return t.top(); }
  std::string log() { return t.take_log(); }
  int errors() { return top().i(topvar::ERROR_STATUS); }

  static void write(const std::string& name, const std::string& text) {
    std::ofstream(name) << text;
  }
  static std::string read(const std::string& name) {
    std::ifstream in(name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A PIR entry of a sequence (the "*" is added).
  static std::string pir(const std::string& code, const std::string& seq) {
    return ">P1;" + code + "\nsequence:" + code + ":::::::-1.00:-1.00\n" + seq + "*\n";
  }
  // How often the text occurs in the log text.
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  TestRun t;

 private:
  std::filesystem::path old_dir_, dir_;
};
