// Values put into the TOP variable store of a run by the one-command model,
// in place of SET statements: lists of any length the store holds, and the
// variables the modelling scripts read that top.ini does not define.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/top_common.h"

struct Run;

namespace modelling {

// The slot of the variable of the kind, declared when the store has none
// of that name (as DEFINE_ declares it); 0 when the table is full.
int variable_slot(top_common& top, int kind, std::string_view name);

// Each sets every value of the variable (declaring it where needed); false
// when there are more values than the variable holds.
bool set_strings(top_common& top, std::string_view name, const std::vector<std::string>& values);
bool set_integers(top_common& top, std::string_view name, const std::vector<int>& values);
bool set_logical(top_common& top, std::string_view name, bool value);

// Runs one command of the program as a statement of its own word alone (its
// arguments are the variables as they stand).
void run_command(Run& run, std::string_view word);

}  // namespace modelling
