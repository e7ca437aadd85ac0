// Compilation of the statement table: command codes, declarations, labels,
// loops and a check of every statement's assignments.
#pragma once

#include <string_view>

struct top_common;

void compile(top_common& top);

// The command code of a text: the number of the command word equal to its
// first word; 1 (with message 534 unless the word is "undefined") otherwise.
int indact(const top_common& top, std::string_view text);
