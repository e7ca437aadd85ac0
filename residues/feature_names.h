// The restraint vocabulary names (counts of mathematical forms, feature types
// and physical restraint groups, with the group names) and the list of
// feature-table files by restraint type.
#pragma once

#include <array>
#include <string>
#include <string_view>

// Reads the restraint feature library: the three counts and the names of the
// physical restraint groups (40 characters each, 1-based).
void rdfeats(int unit, std::string_view path, std::array<std::string, 34>& grpnam, int& nmthcns,
             int& nfeat, int& nphycns);

// Reads the feature-table file list: per entry the table file (1) and its bin
// file (2), words 3 and 4 of the line; a word in double quotes may hold
// blanks.
void rdqfxfil(int unit, std::string_view path, std::array<std::array<std::string, 3>, 11>& qfxfiles,
              int& nqfxfiles);
