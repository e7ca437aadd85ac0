// Output and input files of the alignment readers and writers, on the
// system's fixed units.
#pragma once

#include <string>
#include <string_view>

struct UnitFile;

// Opens file for writing on out_unit ("UNKNOWN": created when missing,
// written from its first line), reporting the opening. When out_unit is the
// log unit nothing is opened and the text goes into the log. False when the
// file cannot be opened (the opener has reported it).
bool open_writer(int out_unit, int log_unit, const std::string& file);
// Writes text (whole lines, each ending in a newline) to the unit or the log
// and empties it.
void emit(int out_unit, int log_unit, std::string& text);
// Closes what open_writer opened; the log stays open. A file that did not
// receive everything written to it is reported (message 840 under routine);
// false then.
bool close_writer(int out_unit, int log_unit, std::string_view routine = "wrfile");

// Opens an existing file for reading on unit ("OLD"), reporting the opening
// (report 3; report 2 reports failures only); a missing file is reported
// with the error value err. Null when it fails.
UnitFile* open_reader(int unit, const std::string& file, int err = 1, int report = 3);
// The file open on unit, or null.
UnitFile* unit_file(int unit);
void close_reader(int unit);

// Reads one whole line (without its end of line, whatever its length: no line
// is cut). Returns false at the end of the file.
bool read_line(UnitFile* f, std::string& line);
