// File access of the interpreter: opening files on units and reading lines.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

struct Units;
struct UnitFile;

// Opens an existing file for reading on the unit (status OLD, sequential,
// formatted) with the file opener's report mode; nullptr when it fails.
UnitFile* open_old(Units& units, int unit, std::string_view path, int report_mode);
