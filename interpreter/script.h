// Reading a TOP script and its INCLUDE files into the statement table, and
// finding its subroutine blocks.
#pragma once

#include <string>
#include <string_view>

struct Run;

// Reads the script named by the script name and fills the statement table
// and the routine table; the script name becomes the path found.
void getprogram(Run& run);

// True when the marker occurs in the line at its first non-blank position.
bool commnt(std::string_view line, std::string_view marker);

// Puts a blank before every "=" outside quotes that follows a non-blank.
void eqnbln(std::string& stmt);
