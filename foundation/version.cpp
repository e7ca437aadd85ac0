#include "foundation/version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The build recompiles this file whenever a source of the program changed
// (see CMakeLists.txt), so __DATE__ and __TIME__ are those of the build.
namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Date {
  int day, month, year;
};

Date compiled() {
  const char* date = __DATE__;  // "Mmm dd yyyy", the day blank-padded
  Date d{std::atoi(date + 4), 1, std::atoi(date + 7)};
  for (int m = 0; m < 12; ++m)
    if (std::strncmp(date, kMonths[m], 3) == 0) d.month = m + 1;
  return d;
}

}  // namespace

std::string build_date() {
  const Date d = compiled();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d %s %d", d.day, kMonths[d.month - 1], d.year);
  return buf;
}

std::string build_stamp() {
  const Date d = compiled();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %s", d.month, d.day, d.year, __TIME__);
  return buf;
}

std::string version_text() { return std::string(kVersionName) + ", " + build_date(); }

std::string readme_path() { return TESSARIN_README; }
