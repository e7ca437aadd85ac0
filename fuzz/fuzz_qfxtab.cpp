// The feature-table reader (both forms) and the set-up that checks and indexes what it
// read.
#include "features/feature_setup.h"
#include "features/feature_tables.h"
#include "fuzz/support.h"
#include "state/qfx_qfx_common.h"
#include "state/qfx_rd_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<&Run::qfx_qfx, &Run::qfx_rd>(),
                     [](Run& run, const std::string& path) {
                       qfx_qfx_common& q = run.qfx_qfx;
                       qfx_rd_common& rd = run.qfx_rd;
                       // The record form of the same bytes first, then the text form.
                       rdqfx(11, path, q, rd, "UNFORMATTED");
                       if (!rdqfx(11, path, q, rd)) return;
                       q.nfeatw = std::min(rd.nfeat, qfx_qfx_common::MFEATCORR);
                       for (int i = 1; i <= q.nfeatw; ++i) {
                         q.featid[i] = rd.ifeat[i];
                         rd.selstart[i] = q.istart[i], rd.selend[i] = q.iend[i], rd.selstep[i] = q.istep[i];
                       }
                       ichkqfx(q, rd);
                     });
}
