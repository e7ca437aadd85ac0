// The restraint-file reader, native and USER forms, with its counting pass,
// on a small real model (for the atom identifiers of the USER form). The run
// is prepared once; each input starts from an empty restraint set, no
// excluded pairs and no pseudo atoms.
#include "fuzz/support.h"
#include "interpreter/top_slots.h"
#include "residues/model_commands.h"
#include "restraints/restraint_file.h"
#include "sizing/growth.h"

namespace {

Run& prepared() {
  static Run& run = [&]() -> Run& {
    Run& r = fuzz_fresh_run_for_commands();
    r.top.i(topvar::STOP_ON_ERROR) = 99;
    fuzz_guarded([&] {
      r.top.s(topvar::FILE) = TESSARIN_SOURCE_DIR "/restraints/tests/data/ubq12.pdb";
      act34(r);
      // Room for a few thousand restraints of a handful of atoms.
      update_maxcns(r, 0, 4000);
    });
    r.units.close_all();
    return r;
  }();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run& run = prepared();
  run.restr.ncsr = run.restr.natcsr = run.restr.nprmcns = run.restr.nindcsr = run.restr.nexcl = 0;
  run.pseudo = pseudo_common{};
  fuzz_detail::start_like_startup(run);
  return fuzz_reader(data, size, run, [](Run& r, const std::string& path) {
    const RsrFileRecords rec{r.restr, r.pseudo, r.model};
    read_restraints(11, path, false, true, rec);
    r.restr.ncsr = 0;
    read_restraints(11, path, false, false, rec);
  });
}
