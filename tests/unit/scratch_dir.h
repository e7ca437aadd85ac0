// Test support of every unit-test program: each test runs in a fresh scratch
// directory of its own, made when the test starts under the temporary
// directory of the run (TEST_TMPDIR or TMPDIR, else /tmp). While the test
// runs, the scratch directory is the working directory and the temporary
// directory (TEST_TMPDIR, TMPDIR: what testing::TempDir() and
// std::filesystem::temp_directory_path() give). It is removed when the test
// has passed and kept, with its name written, when it failed. So tests that
// write files by fixed names never meet, however many run at once.
#pragma once

#include <filesystem>

// The scratch directory of the running test (empty outside a test).
const std::filesystem::path& scratch_dir();
