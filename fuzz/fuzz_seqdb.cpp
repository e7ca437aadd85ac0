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

const std::string& scratch(const char* what) {
  static std::string list = std::string("/dev/shm/tessarin-fuzz-") + what + "-" + std::to_string(getpid());
  return list;
}

void write_file(const std::string& path, std::string_view text) {
  if (std::FILE* f = std::fopen(path.c_str(), "w")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t mark = input.find("%%%%\n");
  const bool split = mark != std::string_view::npos && (mark == 0 || input[mark - 1] == '\n');
  write_file(scratch("list"), split ? input.substr(0, mark)
                                    : "1a6m\nA\nB\n\nall\nX B\nmyg_horse\n4pti\nhba_macfa\n");
  const std::string_view database = split ? input.substr(mark + 5) : input;
  Run& run = fuzz_run_changing<&Run::seqsearch, &Run::lib, &Run::dynamic_allocation>(FuzzStart::residues);
  return fuzz_reader(reinterpret_cast<const uint8_t*>(database.data()), database.size(), run,
                     [](Run& r, const std::string& path) {
                       r.lib.lastchnfil = "%#$%$";
                       load_sequence_db(r, scratch("list"), path);
                     });
}
