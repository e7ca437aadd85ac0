// READ_ALIGNMENT on a PAP file, all entries: the reader with its counting
// pass and sizing. Atom files named by structure entries are searched for but
// normally absent.
#include "alignment/aln_commands.h"
#include "fuzz/support.h"
#include "state/top_slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<>(FuzzStart::commands), [](Run& run, const std::string& path) {
    run.top.s(topvar::FILE) = path;
    run.top.s(topvar::ALIGNMENT_FORMAT) = "PAP";
    run.top.s(topvar::ALIGN_CODES) = "all";
    act44(run);
  });
}
