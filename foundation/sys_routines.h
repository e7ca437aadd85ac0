// Shell command with its output read back, the machine line, the date
// stamp and memory asked for in advance.
#pragma once

#include <cstddef>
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

// Asks the system at once for the memory pages that lie wholly inside
// [p, p + n), ready to be written. Memory that is about to be written in full
// then costs one call instead of one page fault for each of its pages.
// Nothing happens where the system cannot do it (a kernel before 5.14).
void prefault_pages(void* p, std::size_t n);
