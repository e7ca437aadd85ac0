#include "tests/unit/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path current;

// An environment variable as the test program found it, put back after
// each test.
struct SavedVariable {
  const char* name;
  std::optional<std::string> value;

  explicit SavedVariable(const char* n) : name(n) {
    if (const char* v = std::getenv(n)) value = v;
  }
  void restore() const {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
};

class ScratchDirectories : public testing::EmptyTestEventListener {
 public:
  ScratchDirectories() : test_tmpdir_("TEST_TMPDIR"), tmpdir_("TMPDIR") {}

  void OnTestStart(const testing::TestInfo&) override {
    // The temporary directory of the run, as the program found it.
    test_tmpdir_.restore();
    tmpdir_.restore();
    // A short name: tests hand paths below it to variables of 150
    // characters. A kept directory is named beside the test that failed.
    std::string tmpl = testing::TempDir() + "tessarin-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      std::fprintf(stderr, "cannot make a scratch directory %s\n", tmpl.c_str());
      std::abort();
    }
    // Open to every user, as the temporary directory is: a test may drop
    // its privileges in a child process and still work in there.
    chmod(tmpl.c_str(), 0755);
    current = tmpl;
    home_ = fs::current_path();
    fs::current_path(current);
    setenv("TEST_TMPDIR", current.c_str(), 1);
    setenv("TMPDIR", current.c_str(), 1);
  }

  void OnTestEnd(const testing::TestInfo& info) override {
    std::error_code ec;
    fs::current_path(home_, ec);
    test_tmpdir_.restore();
    tmpdir_.restore();
    if (info.result() && !info.result()->Failed())
      fs::remove_all(current, ec);
    else
      std::fprintf(stderr, "scratch directory kept: %s\n", current.c_str());
    current.clear();
  }

 private:
  SavedVariable test_tmpdir_, tmpdir_;
  fs::path home_;
};

// Registered before main: every test program links this file.
const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ScratchDirectories);
  return true;
}();

}  // namespace

const std::filesystem::path& scratch_dir() { return current; }
