// The template-structure reader on one structure entry whose atom file is
// the input: the counting pass, the per-entry sizing, the storing pass, the
// name conversion and the sequence check; then the same entry again with the
// alignment's residue count set to what was read, through the cache.
#include "alignment/setmem.h"
#include "features/template_reader.h"
#include "fuzz/support.h"
#include "state/qfx_dat_common.h"

namespace {

constexpr int kMaxRes = 400;

// The arrays the reader touches, for one entry, as the sizing makes them.
void allocate(Run& run) {
  align_common& a = run.align;
  alloc(a.prottyp, {1}, {1}, false);
  alloc(a.range, {1, 1}, {2, 1}, false);
  alloc(a.alnchn, {1, 1}, {2, 1}, false);
  alloc(a.atmfull, {1}, {1}, false);
  alloc(a.nresn, {1}, {1}, false);
  alloc(a.irestypn, {1, 1}, {kMaxRes, 1}, false);
  alloc(a.ccaln, {1, 1}, {kMaxRes, 1}, false);
  alloc(run.qfx_dat.accepts, {1}, {1}, false);
  alloc(run.qfx_dat.natmn, {1}, {1}, false);
  mem_common& m = run.mem;
  alloc(m.memrange, {1, 1, 1}, {2, NMEMKIND, 1}, false);
  alloc(m.memalnchn, {1, 1, 1}, {2, NMEMKIND, 1}, false);
  alloc(m.mematmfull, {1, 1}, {NMEMKIND, 1}, false);
  alloc(m.memopt, {1, 1}, {NMEMKIND, 1}, false);
  for (int k = 1; k <= NMEMKIND; ++k) setmem(k, 1, false, a, m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run& run = fuzz_run_prepared<&Run::align, &Run::qfx_dat, &Run::mem>(FuzzStart::residues, allocate);
  run.top.i(topvar::STOP_ON_ERROR) = 99;
  return fuzz_reader(data, size, run, [](Run& r, const std::string& path) {
    align_common& a = r.align;
    a.prottyp(1) = "structureX";
    a.range(1, 1) = "@";
    a.range(2, 1) = "X";
    a.alnchn(1, 1) = '@';
    a.alnchn(2, 1) = ' ';
    a.nresn(1) = 0;
    TemplateSource src;
    src.n = 1;
    src.atom_files = {path};
    src.directory = "";
    src.sw = {true, true, true};
    rdabrk(src, a, r.qfx_dat, r.mem, r.residues, r.pdbnam);
    // The count read becomes the alignment's, so the second reading is
    // accepted when the first one read a structure, and the third comes from
    // the cache.
    const int nres = r.qfx_dat.entry(1).nres;
    a.nresn(1) = nres;
    for (int k = 1; k <= std::min(nres, kMaxRes); ++k) a.irestypn(k, 1) = 1;
    rdabrk(src, a, r.qfx_dat, r.mem, r.residues, r.pdbnam);
    rdabrk(src, a, r.qfx_dat, r.mem, r.residues, r.pdbnam);
  });
}
