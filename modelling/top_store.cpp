/*
 * Finds or declares a variable by name and kind, then stores its values from index 1 and records
 * their number, which later readers of the store depend on.
 */
#include "modelling/top_store.h"

#include "interpreter/compile.h"
#include "interpreter/execute.h"
#include "interpreter/variables.h"
#include "state/run.h"

namespace modelling {

int variable_slot(top_common& top, int kind, std::string_view name) {
  const VarRef ref = vartyp(top, name);
  // A variable of the same name but another kind does not match, and the declaration is tried.
  if (ref.kind == kind) return ref.slot;
  return defvar(top, kind, name);
}

bool set_strings(top_common& top, std::string_view name, const std::vector<std::string>& values) {
  const int slot = variable_slot(top, KIND_STRING, name);
  // Tested before the first write, so a list that is too long leaves the old values and length
  // standing.
  if (slot == 0 || values.size() > static_cast<std::size_t>(top_common::MSVAL)) return false;
  for (std::size_t k = 0; k < values.size(); ++k) set_string(top.s(slot, static_cast<int>(k) + 1), values[k]);
  top.len(KIND_STRING, slot) = static_cast<int>(values.size());
  return true;
}

bool set_integers(top_common& top, std::string_view name, const std::vector<int>& values) {
  const int slot = variable_slot(top, KIND_INTEGER, name);
  if (slot == 0 || values.size() > static_cast<std::size_t>(top_common::MIVAL)) return false;
  for (std::size_t k = 0; k < values.size(); ++k) top.i(slot, static_cast<int>(k) + 1) = values[k];
  top.len(KIND_INTEGER, slot) = static_cast<int>(values.size());
  return true;
}

bool set_logical(top_common& top, std::string_view name, bool value) {
  const int slot = variable_slot(top, KIND_LOGICAL, name);
  if (slot == 0) return false;
  top.l(slot, 1) = value ? 1 : 0;
  top.len(KIND_LOGICAL, slot) = 1;
  return true;
}

void run_command(Run& run, std::string_view word) {
  // The word serves twice: indact looks up its action, and cmdexec also receives the text itself.
  cmdexec(run, indact(run.top, word), word);
}

}  // namespace modelling
