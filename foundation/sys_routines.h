// Shell command with its output read back, the machine line and the date
// stamp.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// Runs a command through the shell and returns the first line that it wrote
// to standard output (blank when it wrote nothing). The output goes to a
// private temporary file, which is removed afterwards.
std::string sys(std::string_view command);

// Kernel name, host name, kernel release and processor, separated by single
// blanks: the line "uname -rnsm" prints, taken from uname(2).
std::string uname_line();

// The current local date and time as 24 characters:
// "2002/01/17  14:05:09.250".
std::string dattim();

// The stamp of a given local time t with ms milliseconds.
std::string dattim_of(const std::tm& t, int ms);
