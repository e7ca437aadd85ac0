// The sequence database of SEQUENCE_SEARCH: the chain list and the PIR
// database read by the load before a search (the list counted, sized and
// stored; the database read once, sized and stored). An input holding a line "%%%%" is the chain list before
// it and the database after it; any other input is the database, read for a
// fixed list of codes (blank, "all", words of several kinds).
#include <cstdio>
#include <string>
#include <string_view>

#include "aligners/seqdb.h"
#include "fuzz/support.h"

namespace {

void write_file(const std::string& path, std::string_view text) {
  if (std::FILE* f = std::fopen(path.c_str(), "w")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run& run = fuzz_run_changing<&Run::seqsearch, &Run::lib, &Run::dynamic_allocation>(FuzzStart::residues);
  // The whole input goes to the scratch file first, which names it in the
  // log of a check run; the reader gets its two parts.
  fuzz_input_file(data, size);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t mark = input.find("%%%%\n");
  const bool split = mark != std::string_view::npos && (mark == 0 || input[mark - 1] == '\n');
  static const std::string list = fuzz_scratch_file("list");
  static const std::string db = fuzz_scratch_file("db");
  write_file(list, split ? input.substr(0, mark)
                         : "1a6m\nA\nB\n\nall\nX B\nmyg_horse\n4pti\nhba_macfa\n");
  write_file(db, split ? input.substr(mark + 5) : input);
  fuzz_guarded([&] {
    run.lib.lastchnfil = "%#$%$";
    load_sequence_db(run, list, db);
  });
  run.units.close_all();
  return 0;
}
