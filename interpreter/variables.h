// The TOP variable store: reading top.ini, name lookup, declarations, the
// number-of-values check and the evaluation of one operand word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/top_common.h"

struct Units;

// Element capacity and slot limit of a kind.
int kind_capacity(int kind);
int kind_slots(int kind);
// Slots in use of a kind (NRPRM, NIPRM, NSPRM, NLPRM).
int& kind_count(top_common& top, int kind);

// Reads top.ini at path on the unit: command words, variables with their
// defaults, counts; clears the command-has-run flags. report_mode is handed
// to the file opener (0 at start-up, 3 for RESET).
void rditop(top_common& top, Units& units, int unit, const std::string& path, int report_mode);

// Looks a name up among the REAL, INTEGER, STRING and LOGICAL variables in
// this order; kind 0 when not found.
struct VarRef {
  int kind = KIND_NONE;
  int slot = 0;
};
VarRef vartyp(const top_common& top, std::string_view name);

// The name of a variable (of top.ini or declared) one edit (edit_distance)
// from a name that is no variable's; "" when there is none. The first such
// name in the lookup order of vartyp.
std::string_view nearest_variable(const top_common& top, std::string_view name);

// Defines a new variable of a kind (a declaration). Returns its slot, or 0
// when the table is full (message 875, which names the variable as `shown`
// where given: a hidden variable is named by what it stands for).
int defvar(top_common& top, int kind, std::string_view name, std::string_view shown = {});

// Checks n values given to a variable against the kind's capacity and a fixed
// length; sets the length when storing and the length is not fixed.
void chk_top_var(top_common& top, int kind, int slot, int n, std::string_view stmt, bool store);

// One operand word evaluated: a variable's values (negated by a leading "-"
// for REAL and INTEGER) or a literal. The buffers are reused. REAL and
// INTEGER operands carry their values also in double precision (d), so that
// whole numbers keep every digit; a numeric literal beyond the range of a
// REAL sets too_large.
struct Operand {
  int kind = KIND_NONE;
  VarRef var;            // kind 0 for a literal
  int n = 0;             // number of values
  bool too_large = false;
  std::vector<double> d = std::vector<double>(top_common::MSVAL);
  std::vector<float> r = std::vector<float>(top_common::MSVAL);
  std::vector<int> i = std::vector<int>(top_common::MSVAL);
  std::vector<std::string> s = std::vector<std::string>(top_common::MSVAL);
  std::vector<int> l = std::vector<int>(top_common::MSVAL);
};
void etype(top_common& top, std::string_view w, Operand& op);

// Expands ${LIB}, ${DIR}, ${JOB} and ${DEFAULT} (and the $(...) forms) in one
// STRING value.
void macros(top_common& top, std::string& s);

// Stores a text into a STRING element, cut to its 150 characters.
void set_string(std::string& elem, std::string_view v);
