// The TOP script reader together with compilation. The script is not
// executed: its SYSTEM statements would run shell commands.
//
// Reading and compiling a script changes only the variable store (values,
// lengths, declared variables, the statement, routine, label and loop
// tables), never the message table. Copying the whole store back per input
// (26,000 STRING elements, the 128 kB message pool) cost more than the
// reader, so each input puts back what differs from the start-up store
// itself, right after it ran: what it allocated is freed in the same
// execution, and libFuzzer does not re-run it to look for a leak. With
// TESSARIN_FUZZ_LOG set (fuzz/check-fresh.sh) every input's store is then
// compared whole with the start-up one.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "fuzz/support.h"
#include "interpreter/compile.h"
#include "interpreter/script.h"
#include "interpreter/variables.h"

namespace {

// The putting back is the harness's own work: left out of the coverage
// instrumentation, whose comparison hooks would cost more than the loop.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

// Puts back the elements of dst that differ from src. A changed element gets
// a fresh copy, so the storage the input grew for it is freed.
template <class Strings>
NO_COVERAGE void copy_changed(Strings& dst, const Strings& src) {
  auto from = std::begin(src);
  for (std::string& s : dst) {
    if (s.size() != from->size() || s != *from) s = std::string(*from);
    ++from;
  }
}

// The store after one input made equal to start again.
NO_COVERAGE void restore_store(top_common& top, const top_common& start) {
  // Declarations only add names (a name already known keeps its entry).
  const int known[5] = {0, start.nrprm, start.niprm, start.nsprm, start.nlprm};
  for (int kind = KIND_REAL; kind <= KIND_LOGICAL; ++kind) {
    for (int slot = known[kind] + 1; slot <= kind_count(top, kind); ++slot) {
      auto it = top.name_index.find(top.names[kind][slot]);
      if (it != top.name_index.end() && it->second == kind * 1000 + slot) top.name_index.erase(it);
    }
  }
  copy_changed(top.svals, start.svals);
  for (int kind = 0; kind < static_cast<int>(top.names.size()); ++kind)
    copy_changed(top.names[kind], start.names[kind]);
  copy_changed(top.comwords, start.comwords);
  top.rvals = start.rvals;
  top.rwide = start.rwide;
  top.ivals = start.ivals;
  top.lvals = start.lvals;
  top.lengths = start.lengths;
  top.fixed = start.fixed;
  top.nrprm = start.nrprm;
  top.niprm = start.niprm;
  top.nsprm = start.nsprm;
  top.nlprm = start.nlprm;
  top.ntypcom = start.ntypcom;
  top.com_ran = start.com_ran;
  top.actions = start.actions;
  top.codes = start.codes;
  top.routines = start.routines;
  top.labels = start.labels;
  top.loops = start.loops;
  top.stmt_loop = start.stmt_loop;
  top.unmatched_enddo = start.unmatched_enddo;
  top.pc = start.pc;
  top.call_depth = start.call_depth;
  top.call_stack = start.call_stack;
  top.if_depth = start.if_depth;
  top.executed = start.executed;
  top.stmt = start.stmt;
  top.libs_lib = start.libs_lib;
  top.messages_lib = start.messages_lib;
  top.bin_dir = start.bin_dir;
  top.lib_dir = start.lib_dir;
  top.install_dir = start.install_dir;
  top.script_name = start.script_name;
  top.job_name = start.job_name;
  top.topini_path = start.topini_path;
  top.run_date = start.run_date;
  top.unit_open = start.unit_open;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const top_common& start = fuzz_detail::pristine(FuzzStart::topini).top;
  static Run& run = fuzz_fresh_run(FuzzStart::topini);
  static const bool checking = std::getenv("TESSARIN_FUZZ_LOG") != nullptr;
  fuzz_detail::start_like_startup(run);
  run.top.script_name = fuzz_input_file(data, size);
  fuzz_guarded([&] {
    getprogram(run);
    compile(run.top);
  });
  run.units.close_all();
  restore_store(run.top, start);
  if (checking && !(run.top == start)) {
    std::fputs("fuzz_script: the variable store differs from start-up after an input\n", stderr);
    std::abort();
  }
  return 0;
}
