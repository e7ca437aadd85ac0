// The assignments of a statement: NAME = values, ... after its first word.
#pragma once

#include <string_view>

struct top_common;

// Makes the assignments of one statement with the given command code. err is
// the error value handed with message 525; with store off everything is
// checked and reported but nothing is written. Returns true when an
// assignment failed.
bool assgn(top_common& top, int code, std::string_view stmt, int err, bool store);

// The hook run after the assignments of a statement have been stored.
inline void spec_prm() {}
