// File opening on the units of the run: environment expansion of names,
// ".Z" files, status checks and the numbered reports of each failure.
#pragma once

#include <string>
#include <string_view>

// Longest file name, once leading blanks are removed.
inline constexpr size_t kMaxFileName = 256;

// Replaces the environment references ${NAME} and $(NAME) by the variable's
// value (without trailing blanks); a reference to an unset or blank variable
// is removed. Plain getenv substitution in a bounded number of rounds.
std::string expand(std::string_view text);

// True when a file of the (expanded) name exists.
bool filexs(std::string_view name);

// The name with ".Z" appended (unless it already ends in ".Z"), and the name
// without a final ".Z".
std::string zfnam(std::string_view name);
std::string nozfnam(std::string_view name);
