// The group file of SEQUENCE_SEARCH: the related chains of a hit, whose
// sequences are then read from a small PIR database into the alignment.
#include <cstdio>
#include <string>

#include "aligners/seqdb.h"
#include "fuzz/support.h"
#include "state/growth.h"
#include "state/top_slots.h"

namespace {

const std::string& database() {
  static const std::string path = [] {
    std::string p = fuzz_scratch_file("grpdb");
    if (std::FILE* f = std::fopen(p.c_str(), "w")) {
      std::fputs(">P1;a\nsequence:a:::::::-1.00:-1.00\nACDEFGHIK*\n"
                 ">P1;b\nsequence:b:::::::-1.00:-1.00\nLMN--PQ/RST*\n"
                 ">P1;c\nsequence:c:::::::-1.00:-1.00\nVWY*\n", f);
      std::fclose(f);
    }
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(data, size, fuzz_run_changing<&Run::lib>(FuzzStart::commands), [](Run& run, const std::string& path) {
    update_maxseq(run, 0, 40);
    update_maxres_maxatm(run, 0, 20, 0, 1.0f);
    run.top.len(3, topvar::ALIGN_CODES) = 0;
    for (const char* hit : {"a", "hit", ""}) addgrp(run, hit, path, database());
  });
}
