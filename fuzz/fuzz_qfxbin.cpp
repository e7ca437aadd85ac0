// The bins file reader of the feature tables.
#include "features/feature_tables.h"
#include "fuzz/support.h"
#include "state/qfx_qfx_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<&Run::qfx_qfx>(FuzzStart::residues), [](Run& run, const std::string& path) {
    rdbin(11, path, run.qfx_qfx, run.residues, 3);
  });
}
