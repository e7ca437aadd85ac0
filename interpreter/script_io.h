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

// Stand-ins of the file-name routines (generated default names, the output
// directory and the file search).
void gennam2(std::string_view root, std::string_view file_id, std::string_view default_id,
             int id1, int id2, std::string& fname, std::string_view ext);
void prefix(std::string_view dir, std::string& fname);
int fullfn(std::string& full, std::string_view dirs, std::string_view name, std::string_view exts,
           bool stop, bool verbose);
