// The library-key file: where the program's data files are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Run;

// Reads the library-key file at path into the destinations of the run: the
// first word of a line is the key (exact, case-sensitive), the rest of the
// line its value (blanks inside kept, those at its ends dropped, no length
// limit); lines with "#" in column 1 are comments, unknown keys are ignored.
// A file that cannot be opened, or a directory, ends the run at once.
void read_lib_keys(std::string_view path, Run& run);

// Warning 929 for each key that the library-key file left without a file
// name (no line for it, or nothing after the key), naming the key and the
// file: the library of that key cannot be read. Needs the message library.
void check_lib_keys(Run& run);

// Where the library-key file of the build that an executable belongs to may
// be, in search order: libs.lib and lib/libs.lib in the executable's
// directory and in the two directories above it.
std::vector<std::string> build_key_files(std::string_view executable);

// Reads the library-key file named by the environment variable LIBS_LIB6v1;
// when the variable is not set or empty, the first of build_key_files() of
// this program that exists. A file that cannot be opened, or none found, ends
// the run at once with a text that names the places looked at.
void inienv(Run& run);
