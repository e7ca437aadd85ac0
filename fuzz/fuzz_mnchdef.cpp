// The main-chain conformation region reader.
#include "fuzz/support.h"
#include "residues/mainchain_classes.h"

// Feeds the input to rdtarnel with the start-up residue types; the regions persist between inputs,
// while the count and symbols start empty each time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<>(FuzzStart::residues), [](Run& run, const std::string& path) {
    static RegionTable regions;
    int ncls = 0;
    std::string symbols;
    rdtarnel(run.residues, 11, path, regions, ncls, symbols);
  });
}
