// The TOP variable store: the global record of the interpreter.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/log.h"
#include "sizing/on_demand.h"
#include "state/top_slots.h"

// Kinds of TOP variables, as the name lookup numbers them.
enum VarKind { KIND_NONE = 0, KIND_REAL = 1, KIND_INTEGER = 2, KIND_STRING = 3, KIND_LOGICAL = 4 };

struct top_common {
  // Table sizes of the four kinds of TOP variables (1 REAL, 2 INTEGER,
  // 3 STRING, 4 LOGICAL).
  static constexpr int MRPRM = 120, MRVAL = 40;
  static constexpr int MIPRM = 120, MIVAL = 40;
  static constexpr int MSPRM = 130, MSVAL = 200, SLEN = 150;
  static constexpr int MLPRM = 90, MLVAL = 20;
  static constexpr int NAMELEN = 30;
  static constexpr int MMSG = MessageTable::MMSG, MSGPOOL = 128000;
  // Command words, script and compiled tables.
  static constexpr int MTYPCOM = 110, COMLEN = 25;
  static constexpr int MAXACT = 4000, ACTLEN = 700;
  static constexpr int MAXROUT = 70, MAXLBL = 30, MAXLOOP = 30, MAXCALL = 20;
  // IF commands run by IF commands, nested at most this deep.
  static constexpr int MAXIF = 20;
  static constexpr int FIRST_SCRIPT_UNIT = 21, LAST_SCRIPT_UNIT = 89;

  // Values, slot-major, 1-based access through the helpers below. STRING
  // values hold at most SLEN characters; trailing blanks do not count. The
  // STRING values of a slot exist up to the last one used (most variables
  // hold one value of the 200 they may hold). The numeric values take
  // memory only in the pages written.
  ZeroArray<float, MRPRM * MRVAL> rvals;
  // The elements whose last set_r kept a whole number that single precision
  // does not hold, with that number (see rx); any other element reads as its
  // single-precision value.
  std::unordered_map<int, double> rwide;
  std::array<int, MIPRM * MIVAL> ivals{};  // in place: the log state points at some
  std::vector<StringRow<MSVAL>> svals = std::vector<StringRow<MSVAL>>(MSPRM);
  ZeroArray<int, MLPRM * MLVAL> lvals;

  float& r(int slot, int e = 1) { return rvals[(slot - 1) * MRVAL + (e - 1)]; }
  // REAL elements are single precision. A whole number given to a REAL
  // element through set_r keeps all its digits beside it, so that integers
  // beyond single precision pass through REAL variables (OPERATE's
  // ARGUMENTS, IF, DO loops) exactly; rx reads that value as long as the
  // element still holds its single-precision form.
  double rx(int slot, int e = 1) const {
    const int k = (slot - 1) * MRVAL + (e - 1);
    const float f = rvals[static_cast<std::size_t>(k)];
    if (!rwide.empty())
      if (const auto w = rwide.find(k); w != rwide.end() && static_cast<float>(w->second) == f)
        return w->second;
    return f;
  }
  void set_r(int slot, int e, double v) {
    const int k = (slot - 1) * MRVAL + (e - 1);
    const float f = static_cast<float>(v);
    rvals[static_cast<std::size_t>(k)] = f;
    const double kept = as_stored(v);
    if (kept != static_cast<double>(f) && !std::isnan(kept))
      rwide[k] = kept;
    else if (!rwide.empty())
      rwide.erase(k);
  }
  // The value that rx gives after set_r(v).
  static double as_stored(double v) {
    return v == std::nearbyint(v) && std::fabs(v) < 9.0e15 ? v : static_cast<float>(v);
  }
  int& i(int slot, int e = 1) { return ivals[(slot - 1) * MIVAL + (e - 1)]; }
  std::string& s(int slot, int e = 1) { return svals[slot - 1][e - 1]; }
  // All MSVAL values of a STRING slot, contiguous, for the callers that walk
  // them through a pointer or a span.
  std::span<std::string, MSVAL> s_all(int slot) { return svals[slot - 1].all(); }
  int& l(int slot, int e = 1) { return lvals[(slot - 1) * MLVAL + (e - 1)]; }

  // Per slot: name, current length, fixed-length flag; per kind: slots in use.
  std::array<std::array<std::string, 131>, 5> names{};   // [kind][slot]
  std::array<std::array<int, 131>, 5> lengths{};
  std::array<std::array<bool, 131>, 5> fixed{};
  int nrprm = 0, niprm = 0, nsprm = 0, nlprm = 0;
  // Name -> kind * 1000 + slot of the first variable of that name, in the
  // lookup order REAL, INTEGER, STRING, LOGICAL; kept by rditop and defvar.
  std::unordered_map<std::string, int> name_index;

  // Current length of a variable, by kind (1-4) and slot.
  int& len(int kind, int slot) { return lengths[kind][slot]; }

  // Message table, filled from the message library.
  MessageTable msg;

  // Command words (index = command code; "undefinedC" until top.ini defines
  // it), the highest code defined, and the flag per code that records that a
  // command of that code has run.
  std::array<std::string, MTYPCOM + 1> comwords{};
  int ntypcom = 0;
  std::array<int, MTYPCOM + 1> com_ran{};

  // The script: statements (1-based, index 0 unused) and their command codes.
  std::vector<std::string> actions = std::vector<std::string>(1);
  std::vector<int> codes = std::vector<int>(1);
  int nact() const { return static_cast<int>(actions.size()) - 1; }

  struct Routine {
    std::string name;
    int first = 0;   // the SUBROUTINE statement
    int last = 0;    // the END_SUBROUTINE statement
    bool operator==(const Routine&) const = default;
  };
  std::vector<Routine> routines = std::vector<Routine>(1);   // 1-based

  struct Label {
    std::string name;
    int stmt = 0;
    bool operator==(const Label&) const = default;
  };
  std::vector<Label> labels = std::vector<Label>(1);         // 1-based

  struct Loop {
    int do_stmt = 0;
    int enddo_stmt = 0;           // 0 while unpaired
    std::array<int, 4> slot{};    // variable, start, end, step; 0 = none
    std::array<char, 4> kind{};   // 'I' INTEGER or 'R' REAL slot
    bool open = false;
    bool operator==(const Loop&) const = default;
  };
  std::vector<Loop> loops = std::vector<Loop>(1);            // 1-based

  // Per statement: the loop that a DO opens or an ENDDO closes (0: none) and,
  // for an ENDDO, how many ENDDO statements up to it close no loop. Filled
  // once at compile time.
  std::vector<int> stmt_loop = std::vector<int>(1);
  std::vector<int> unmatched_enddo = std::vector<int>(1);

  // Run state of the interpreter.
  int pc = 0;                                  // program counter
  int call_depth = 1;
  std::array<int, MAXCALL + 1> call_stack{};  // 1-based
  int if_depth = 0;                            // IF commands running, one inside the other
  long executed = 0;                           // executed-statement counter
  std::string_view stmt;                       // text of the statement being executed
  // The STRING variables that the statement being executed assigned, as
  // they were before it: a command that refuses to act can put back what its
  // own statement changed (the alignment's codes are ALIGN_CODES itself).
  struct PriorString {
    int slot = 0;
    int length = 0;
    StringRow<MSVAL> values;
    bool operator==(const PriorString&) const = default;
  };
  std::vector<PriorString> prior_strings;
  // Records the STRING variable of the slot as it stands, once per statement.
  void keep_prior_string(int slot) {
    for (const PriorString& p : prior_strings)
      if (p.slot == slot) return;
    prior_strings.push_back({slot, lengths[KIND_STRING][slot], svals[slot - 1]});
  }
  // Puts the STRING variable of the slot back as it was before the statement
  // being executed; nothing when the statement did not assign it.
  void restore_prior_string(int slot) {
    for (const PriorString& p : prior_strings)
      if (p.slot == slot) {
        lengths[KIND_STRING][slot] = p.length;
        svals[slot - 1] = p.values;
      }
  }

  // Paths of the run.
  std::string libs_lib;        // the library-key file
  std::string messages_lib;    // MESSAGES_LIB
  std::string bin_dir;         // BIN_TESSARIN
  std::string lib_dir;         // LIB_TESSARIN (library directory)
  std::string install_dir;     // LIB_TESSARIN (installation directory)
  std::string script_name;     // the command-line argument, then the path found
  std::string job_name;        // script name without ".top": the ${JOB} macro
  std::string topini_path;
  std::string run_date;        // 24 characters

  // Unit-open flags of the script's own units 21 to 89.
  std::array<int, 90> unit_open{};

  // Every member equal (the fuzz target of the script reader checks with it
  // that it put the whole store back).
  bool operator==(const top_common&) const = default;
};
