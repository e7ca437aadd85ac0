/*
 * Checks how a library-key file is found, read and checked for gaps. Most tests write a small file
 * of keys and file names, have read_lib_keys store the names in a Run and compare its fields.
 * check_lib_keys comes after such a read, since it reports the keys that are still without a name.
 * inienv also chooses the file, from LIBS_LIB6v1 or, when that is unset or empty, from the build
 * tree, where build_key_files gives the places to look.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/run_end.h"
#include "interpreter/lib_keys.h"
#include "state/run.h"
#include "state/test_run.h"

namespace {

// Puts the running test's name in the path, so that tests do not overwrite each other's files; a
// second call in one test replaces the first file. The temporary stream is closed at the end of
// its statement, so the text is complete before the path is returned.
std::string write_keys(const std::string& text) {
  std::string path = testing::TempDir() + "/lib_keys_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + ".lib";
  std::ofstream(path) << text;
  return path;
}

TEST(LibKeys, Lines) {
  ::Run run;
  // The blank, tab and carriage return that end the RESDIH_LIB line must go, while the blanks
  // inside its path stay.
  read_lib_keys(write_keys("# library keys\n"
                           "RESDIH_LIB /my data/res dih.lib \t\r\n"
                           "resgrp_lib /lower/case\n"
                           "   RADII_LIB\t/lead/blanks\n"
                           "#QFX_LIB /commented\n"
                           "  #QFX_INI /glued\n"
                           "SCHED_LIB\n"
                           "MNCH_LIB /first\n"
                           "MNCH_LIB /second\n"
                           "LIB_TESSARIN /opt/lib\n"
                           "MESSAGES_LIB ${LIB}/messages.lib\n"
                           "BIN_TESSARIN /opt/bin\n"
                           "PDBENT_LIB " + std::string(300, 'p') + "\n"
                           "UNKNOWN_KEY /x\n"),
                run);
  EXPECT_EQ(run.dihlib().dihfil, "/my data/res dih.lib");  // the rest of the line
  EXPECT_EQ(run.resgrp.grpfil, "");      // keys are case-sensitive
  EXPECT_EQ(run.radii.radfil, "/lead/blanks");
  EXPECT_EQ(run.qfx_qfx.qfx_lib, "");              // comment
  EXPECT_EQ(run.qfx_qfx.qfx_ini, "");              // "#QFX_INI" is an unknown key
  EXPECT_EQ(run.sched.schlib, "");               // no value
  EXPECT_EQ(run.cmpcsr.mnch_lib, "/second");  // the last line wins
  EXPECT_EQ(run.top.lib_dir, "/opt/lib");
  // No key in the text is install_dir's own: LIB_TESSARIN fills both it and lib_dir.
  EXPECT_EQ(run.top.install_dir, "/opt/lib");
  EXPECT_EQ(run.top.messages_lib, "${LIB}/messages.lib");  // stored as written
  EXPECT_EQ(run.top.bin_dir, "/opt/bin");
  EXPECT_EQ(run.lib.pdbent_lib, std::string(300, 'p'));  // not cut
}

// The two arrays are paired by position, so a new key needs its destination at the same place in
// dests; the loop takes its bound from keys and would read past a shorter dests. Each value
// contains its own key, so two swapped destinations show up as a mismatch.
TEST(LibKeys, EveryKeyHasItsDestination) {
  const char* keys[] = {"MESSAGES_LIB", "RESDIH_LIB", "RESGRP_LIB",  "QFX_INI",     "RR_MAT",
                        "MNCHDEF_LIB",  "FEATS_LIB",  "RADII_LIB",   "RADII14_LIB", "MNCH_LIB",
                        "MNCH1_LIB",    "MNCH2_LIB",  "MNCH3_LIB",   "MNCH4_LIB",   "MODPRM_LIB",
                        "MODELS_LIB",   "ATMEQV_LIB", "SCHED_LIB",   "SSTRUC_LIB",  "QFX_LIB",
                        "PDBENT_LIB",   "BIN_TESSARIN", "LIB_TESSARIN"};
  std::string text;
  for (const char* key : keys) text += std::string(key) + " /v/" + key + "\n";
  ::Run run;
  read_lib_keys(write_keys(text), run);
  const std::string* dests[] = {
      &run.top.messages_lib, &run.dihlib().dihfil,  &run.resgrp.grpfil,   &run.qfx_qfx.qfx_ini,
      &run.qfx_dat.rr_mat,             &run.qfx_qfx.mnchdef_lib,      &run.lib.feats_lib,         &run.radii.radfil,
      &run.radii.rad14fil,   &run.cmpcsr.mnch_lib, &run.cmpcsr.mnch1_lib, &run.cmpcsr.mnch2_lib,
      &run.cmpcsr.mnch3_lib, &run.cmpcsr.mnch4_lib, &run.sigma.amod_lib, &run.lib.models_lib,
      &run.equiv.atmeqv_lib, &run.sched.schlib,           &run.sstruc.ssfil,    &run.qfx_qfx.qfx_lib,
      &run.lib.pdbent_lib,         &run.top.bin_dir,    &run.top.lib_dir};
  for (size_t n = 0; n < std::size(keys); ++n)
    EXPECT_EQ(*dests[n], std::string("/v/") + keys[n]) << keys[n];
  EXPECT_EQ(run.top.install_dir, "/v/LIB_TESSARIN");
}

// A key that the file leaves without a file name is named with the file, so
// that a user who copied the key file and lost a line sees which one.
TEST(LibKeys, KeysWithoutAFileNameAreNamed) {
  TestRun t;
  ::Run& run = t.run();
  std::string text;
  // RADII14_LIB and MNCH4_LIB are left out on purpose: the first must be reported, the second must
  // not.
  for (const char* key : {"MESSAGES_LIB", "RESDIH_LIB", "RESGRP_LIB", "QFX_INI", "RR_MAT",
                          "MNCHDEF_LIB", "FEATS_LIB", "RADII_LIB", "MNCH_LIB", "MNCH1_LIB",
                          "MNCH2_LIB", "MNCH3_LIB", "MODPRM_LIB", "MODELS_LIB", "ATMEQV_LIB",
                          "SCHED_LIB", "SSTRUC_LIB", "QFX_LIB", "PDBENT_LIB", "BIN_TESSARIN"})
    text += std::string(key) + " /v\n";
  text += "LIB_TESSARIN\n";  // no second word
  // check_lib_keys is given just the Run, so the path that its messages print has to be stored
  // there first.
  run.top.libs_lib = write_keys(text);
  read_lib_keys(run.top.libs_lib, run);
  // Drops whatever the setup and the reading logged, so that the count below covers check_lib_keys
  // alone.
  t.take_log();
  check_lib_keys(run);
  const std::string log = t.take_log();
  const std::string head =
      "inienv__929W> The library-key file names no file for a key; the library of that key cannot "
      "be read (key, library-key file): ";
  EXPECT_NE(log.find(head + "RADII14_LIB " + run.top.libs_lib + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(head + "LIB_TESSARIN " + run.top.libs_lib + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("MNCH4_LIB"), std::string::npos);  // its file is read by nothing
  int count = 0;
  // Each search starts one character after the last hit, so a message is counted once and the loop
  // ends at npos.
  for (auto p = log.find("_929W>"); p != std::string::npos; p = log.find("_929W>", p + 1)) ++count;
  EXPECT_EQ(count, 2) << log;  // LIB_TESSARIN once, though it sets two names
}

TEST(LibKeys, InienvUsesTheEnvironment) {
  ::Run run;
  std::string path = write_keys("SCHED_LIB /s\n");
  // The last argument, 1, lets setenv replace a value that is already set, which the later steps
  // of this test rely on.
  setenv("LIBS_LIB6v1", path.c_str(), 1);
  inienv(run);
  EXPECT_EQ(run.top.libs_lib, path);
  EXPECT_EQ(run.sched.schlib, "/s");
  setenv("LIBS_LIB6v1", "/nonexistent/libs.lib", 1);
  EXPECT_THROW(inienv(run), RunEnded);
  // A path longer than 256 characters, read whole.
  const std::string deep = testing::TempDir() + "/lib_keys_deep/" + std::string(150, 'd') + "/" +
                           std::string(150, 'e');
  // Two names of 150 characters take the path past 256, while each stays below the 255 bytes that
  // Linux file systems commonly allow for one name.
  std::filesystem::create_directories(deep);
  std::filesystem::copy_file(path, deep + "/libs.lib",
                             std::filesystem::copy_options::overwrite_existing);
  setenv("LIBS_LIB6v1", (deep + "/libs.lib").c_str(), 1);
  // The field still holds /s from the first call; without clearing it, the check below would pass
  // even if nothing were read.
  run.sched.schlib.clear();
  inienv(run);
  EXPECT_EQ(run.top.libs_lib, deep + "/libs.lib");
  EXPECT_EQ(run.sched.schlib, "/s");
  // A directory: said so, not read as a file of no keys.
  setenv("LIBS_LIB6v1", deep.c_str(), 1);
  try {
    inienv(run);
    // Reached only if inienv returns normally; it records the failure and lets the test go on to
    // its cleanup.
    ADD_FAILURE() << "a directory was read as a library-key file";
  } catch (const RunEnded& e) {
    EXPECT_EQ(e.text, "inienv: LIBS_LIB6v1 names a directory, not a library-key file: " + deep);
  }
  std::filesystem::remove_all(testing::TempDir() + "/lib_keys_deep");
  // Not set, or empty: the library-key file of the build this test program
  // belongs to (build/lib/libs.lib for build/interpreter/interpreter_tests).
  for (bool empty : {false, true}) {
    if (empty)
      setenv("LIBS_LIB6v1", "", 1);
    else
      unsetenv("LIBS_LIB6v1");
    inienv(run);
    // Compares the files themselves rather than the spelling of their paths, so a link or a
    // different way of writing the directory does not matter.
    EXPECT_TRUE(std::filesystem::equivalent(run.top.libs_lib, TESSARIN_BINARY_DIR "/lib/libs.lib"))
        << run.top.libs_lib;
    EXPECT_EQ(run.top.messages_lib, TESSARIN_SOURCE_DIR "/lib/messages.lib");
  }
  // The last pass leaves the variable set to an empty text, which later tests in this process
  // would inherit.
  unsetenv("LIBS_LIB6v1");
}

TEST(LibKeys, BuildKeyFilesAreBesideAndAboveTheExecutable) {
  using Places = std::vector<std::string>;
  // Nearest directory first, with two places in each, and no more than two levels above the
  // executable: /a/b/c, /a/b and /a are tried, the root is not. For
  // build/interpreter/interpreter_tests this makes build/lib/libs.lib the fourth place.
  EXPECT_EQ(build_key_files("/a/b/c/tessarin"),
            (Places{"/a/b/c/libs.lib", "/a/b/c/lib/libs.lib", "/a/b/libs.lib", "/a/b/lib/libs.lib",
                    "/a/libs.lib", "/a/lib/libs.lib"}));
  // Here the root comes within the two levels and ends the list early, with four places instead of
  // six.
  EXPECT_EQ(build_key_files("/a/tessarin"),
            (Places{"/a/libs.lib", "/a/lib/libs.lib", "/libs.lib", "/lib/libs.lib"}));
  EXPECT_EQ(build_key_files("/tessarin"), (Places{"/libs.lib", "/lib/libs.lib"}));
  // A path without a directory part gives no place to start from, hence an empty list.
  EXPECT_TRUE(build_key_files("").empty());
  EXPECT_TRUE(build_key_files("tessarin").empty());
}

// Reads the build's key file by its known path, without inienv, so a failure here points to the
// file's contents and not to the search for it.
TEST(LibKeys, BuildTreeFileNamesTheMessageLibrary) {
  ::Run run;
  read_lib_keys(TESSARIN_BINARY_DIR "/lib/libs.lib", run);
  EXPECT_EQ(run.top.messages_lib, TESSARIN_SOURCE_DIR "/lib/messages.lib");
}

}  // namespace
