// The atom-class file reader, counting pass and storing pass.
#include "fuzz/support.h"
#include "residues/atom_classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<&Run::atmcls>(), [](Run& run, const std::string& path) {
    read_atom_classes(run.atmcls, 11, path, true);
    read_atom_classes(run.atmcls, 11, path, false);
  });
}
