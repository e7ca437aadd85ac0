// File access of the interpreter: opening files on units and reading lines.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

struct Units;

// Opens an existing file for reading on the unit (status OLD, sequential,
// formatted) with the file opener's report mode; nullptr when it fails.
std::FILE* open_old(Units& units, int unit, const std::string& path, int report_mode);

// Reads one line without its line end; false at the end of the file.
bool read_line(std::FILE* fp, std::string& line);

// Opens a file on a unit with the status (OLD, NEW, UNKNOWN) and access
// (SEQUENTIAL, APPEND) words of the script; reports as the file opener does.
// Returns the error code: 0 opened, 1 missing OLD file, 2 existing NEW file,
// 4 the open failed.
int open_unit(Units& units, int unit, std::string name, std::string_view status,
              std::string_view access, int report_mode, int err);

// Writes one line to an open unit; a unit opened on an existing file is
// rewritten from its start at the first write.
bool write_line(Units& units, int unit, std::string_view line);

// Reads the next line of an open unit; false at its end or when it is not open.
bool read_unit_line(Units& units, int unit, std::string& line);

// Stand-ins of the file-name routines (generated default names, the output
// directory and the file search).
void gennam2(std::string_view root, std::string_view file_id, std::string_view default_id,
             int id1, int id2, std::string& fname, std::string_view ext);
void prefix(std::string_view dir, std::string& fname);
int fullfn(std::string& full, std::string_view dirs, std::string_view name, std::string_view exts,
           bool stop, bool verbose);
