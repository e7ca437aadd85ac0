// READ_MODEL on a UHBD file: the model reader with its counting pass and sizing.
#include "fuzz/support.h"
#include "residues/model_commands.h"
#include "state/top_slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<>(FuzzStart::commands), [](Run& run, const std::string& path) {
    run.top.s(topvar::FILE) = path;
    run.top.s(topvar::MODEL_FORMAT) = "UHBD";
    for (int slot : {topvar::WATER_IO, topvar::HETATM_IO, topvar::HYDROGEN_IO}) run.top.l(slot) = 1;
    act34(run);
  });
}
