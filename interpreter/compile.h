// Compilation of the statement table: command codes, declarations, labels,
// loops and a check of every statement's assignments.
#pragma once

#include <string_view>

struct top_common;

void compile(top_common& top);

// The command code of a text: the number of the command word equal to its
// first word; 1 otherwise, with an error unless the word is "undefined"
// (message 940 naming the nearest command word when one is near enough,
// else 534), handed the error value err.
int indact(const top_common& top, std::string_view text, int err = 1);
