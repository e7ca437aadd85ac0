// The program's version and the date of its build (banner, --version,
// written files that name the program).
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kVersionName = "TESSARIN 6v1";

// The build's date, as in 14 Dec 2026.
std::string build_date();

// The build's date and time, as in 12/14/2026 16:28:15.
std::string build_stamp();

// The version with the build's date: "TESSARIN 6v1, 14 Dec 2026".
std::string version_text();

// Where the README of the program's source tree is.
std::string readme_path();
