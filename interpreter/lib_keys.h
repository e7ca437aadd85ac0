// The library-key file: where the program's data files are.
#pragma once

#include <string>
#include <string_view>

struct Run;

// Reads the library-key file at path into the destinations of the run: the
// first word of a line is the key (exact, case-sensitive), the second its
// value; lines with "#" in column 1 are comments, unknown keys are ignored. A
// file that cannot be opened ends the run at once.
void read_lib_keys(std::string_view path, Run& run);

// Reads the library-key file named by the environment variable LIBS_LIB6v1.
void inienv(Run& run);
