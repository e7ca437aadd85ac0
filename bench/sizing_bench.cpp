// Peak memory of the sized arrays: after the initial allocation of start-up
// and after growth to a model of 10,000 residues and 100,000 atoms, with the
// bytes each record takes.  Run: build/bench/sizing_bench [residues atoms].
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "state/catalogue.h"
#include "state/groups.h"
#include "state/growth.h"
#include "state/memreport.h"
#include "state/run.h"

namespace {

// Peak resident set size of the process so far, in kB (Linux).
long peak_rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

void report(const char* stage, const Run& run, double seconds) {
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> records;  // counted, held
  std::int64_t counted = 0, held = 0;
  for_each_sized_array(run, [&](std::string_view record, std::string_view, const auto& a) {
    using T = typename std::remove_cvref_t<decltype(a)>::value_type;
    const std::int64_t c = counted_bytes(a);
    const std::int64_t h = a.allocated() ? a.size() * std::int64_t(sizeof(T)) : 0;
    auto& r = records[std::string(record)];
    r.first += c;
    r.second += h;
    counted += c;
    held += h;
  });
  const dynamic_allocation_common& d = run.dynamic_allocation;
  std::printf("\n== %s (%.3f s)\n", stage, seconds);
  std::printf("MAXRES %d  MAXATM %d  MAXSEQ %d  MAXCNS %d  MPRMCNS %d  MPAIRS %d  NBUCKETS %d\n",
              d.maxres, d.maxatm, d.maxseq, d.maxcns, d.mprmcns, d.mpairs, d.nbuckets);
  std::printf("%-20s %16s %16s\n", "record", "report bytes", "bytes held");
  for (const auto& [name, bytes] : records)
    std::printf("%-20s %16lld %16lld\n", name.c_str(), static_cast<long long>(bytes.first),
                static_cast<long long>(bytes.second));
  std::printf("%-20s %16lld %16lld\n", "all records", static_cast<long long>(counted),
              static_cast<long long>(held));
  std::printf("peak resident set size: %ld kB\n", peak_rss_kb());
}

}  // namespace

int main(int argc, char** argv) {
  const int residues = argc > 2 ? std::atoi(argv[1]) : 10000;
  const int atoms = argc > 2 ? std::atoi(argv[2]) : 100000;
  using clock = std::chrono::steady_clock;
  auto run = std::make_unique<Run>();
  top_common& top = run->top;
  top.i(40) = 3;        // TOPOLOGY_MODEL
  top.r(62) = 4.0f;     // CONTACT_SHELL
  top.lengths[3][36] = 2;  // two ALIGN_CODES: a template and the target

  auto t0 = clock::now();
  inialloc(*run, 0);
  auto t1 = clock::now();
  report("start-up (inialloc)", *run, std::chrono::duration<double>(t1 - t0).count());

  // What a model of that size asks for: the entries of the alignment, the
  // residues and atoms of the model, its restraints and its pair list.
  t0 = clock::now();
  update_maxseq(*run, 0, 0);
  run->model.nres = residues;
  run->model.natm = atoms;
  run->align.naln = residues;
  update_maxres_maxatm(*run, 0, residues, atoms, 1.0f);
  update_maxcns(*run, 0, 0);
  update_mpairs(*run, 0, 0);
  t1 = clock::now();
  char stage[96];
  std::snprintf(stage, sizeof stage, "grown to %d residues, %d atoms", residues, atoms);
  report(stage, *run, std::chrono::duration<double>(t1 - t0).count());
  return 0;
}
