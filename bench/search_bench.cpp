// Cells per second of the search kernel: one query against every sequence of
// a database (FASTA files), with BLOSUM62 and the gap costs of
// `ssearch36 -f -11 -g -1` (a gap of length L costs 11 + L), in the two
// modes the comparison needs:
//   local  - local alignment over the whole matrix (what ssearch36 computes);
//   global - the search's defaults: global alignment in a band of 100.
// Each mode is timed on the lane kernel (best of three rounds, in processor
// seconds of the calling thread, so that other work on the machine counts
// less); with --check
// the scalar kernel align5 also runs on every sequence and every score,
// identity count and pair count must agree.
// With --local only the local modes run; --rounds N times each mode N times
// (default 3) and keeps the fastest; with --scores FILE the local score
// of every database sequence against the last query is written to FILE (name
// and score a line), for the comparison with ssearch36's scores.
// Run: build/bench/search_bench QUERY.fasta DB.fasta [--check] [--local] [--rounds N] [--scores FILE]
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "aligners/dp_kernel.h"
#include "aligners/search_kernel.h"
#include "alignment/aln_bookkeeping.h"
#include "bench/bench_util.h"
#include "foundation/log.h"
#include "residues/residue_types.h"
#include "residues/rr_matrix.h"
#include "state/rdmsg.h"
#include "state/run.h"

namespace {

// The fewest processor seconds of the calling thread that f took in rounds runs.
template <class F>
double best_cpu_seconds(int rounds, F&& f) {
  auto now = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
  };
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const double t0 = now();
    f();
    best = std::min(best, now() - t0);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: search_bench QUERY.fasta DB.fasta [--check] [--local] [--rounds N] [--scores FILE]\n");
    return 2;
  }
  bool check = false, local_only = false;
  int rounds = 3;
  const char* scores_file = nullptr;
  for (int a = 3; a < argc; ++a) {
    if (std::strcmp(argv[a], "--check") == 0) check = true;
    else if (std::strcmp(argv[a], "--local") == 0) local_only = true;
    else if (std::strcmp(argv[a], "--scores") == 0 && a + 1 < argc) scores_file = argv[++a];
    else if (std::strcmp(argv[a], "--rounds") == 0 && a + 1 < argc) rounds = std::max(1, std::atoi(argv[++a]));
  }
  ResidueMatrix blosum;
  float sense = 0.0f;
  auto run = run_with_blosum62(blosum, sense);

  auto types_of = [&](const std::string& s) {
    std::vector<int> t;
    t.reserve(s.size());
    for (char c : s) t.push_back(ichr2int(run->residues, c));
    return t;
  };
  const Fasta queries = read_fasta(argv[1]);
  const Fasta db = read_fasta(argv[2]);
  std::vector<std::vector<int>> dbtypes;
  std::vector<ChainTypes> chains;
  double residues = 0;
  for (const std::string& s : db.seqs) dbtypes.push_back(types_of(s));
  for (const auto& t : dbtypes) {
    chains.push_back({t.data(), int(t.size())});
    residues += double(t.size());
  }
  std::printf("database %zu sequences, %.0f residues; lanes %d\n", chains.size(), residues,
              lane_width());

  int failures = 0;
  for (size_t qi = 0; qi < queries.seqs.size(); ++qi) {
    const std::vector<int> query = types_of(queries.seqs[qi]);
    const double cells = double(query.size()) * residues;
    for (int mode = 0; mode < (local_only ? 2 : 4); ++mode) {
      const bool local = mode < 2;
      const bool counts = mode % 2 == 1;
      const DpOptions opt{-11.0f, -1.0f, local ? 1000000 : 100, sense, 0, local, 0.0f};
      std::vector<ChainResult> res(chains.size());
      const double t = best_cpu_seconds(rounds, [&] {
        align_chains(query, chains, blosum.v.data(), ResidueMatrix::N, opt, res, counts);
      });
      size_t scalar = 0;
      for (const ChainResult& r : res) scalar += !r.done;
      std::printf("%-12s %5zu  %-6s %-12s %7.3f s  %8.1f Mcells/s  (%zu left to align5)\n",
                  queries.names[qi].c_str(), query.size(), local ? "local" : "global",
                  counts ? "with counts" : "scores", t, cells / t / 1e6, scalar);
      if (scores_file && local && !counts) {
        std::FILE* out = std::fopen(scores_file, "w");
        for (size_t k = 0; out && k < chains.size(); ++k)
          std::fprintf(out, "%s %.1f %d\n", db.names[k].c_str(), double(res[k].score), int(res[k].done));
        if (out) std::fclose(out);
      }
      if (local && !counts) {
        // The shuffle estimate's kernel: pairs of a target and a chain each
        // (here the query every time), scores only.
        const ChainTypes q{query.data(), int(query.size())};
        const std::vector<ChainTypes> targets(chains.size(), q);
        std::vector<ChainResult> pres(chains.size());
        const double tp = best_cpu_seconds(rounds, [&] {
          align_pairs(targets, chains, blosum.v.data(), ResidueMatrix::N, opt, pres);
        });
        size_t differ = 0;
        for (size_t k = 0; k < chains.size(); ++k)
          differ += pres[k].done && res[k].done && pres[k].score != res[k].score;
        std::printf("%-12s %5zu  %-6s %-12s %7.3f s  %8.1f Mcells/s  (%zu scores differ)\n",
                    queries.names[qi].c_str(), query.size(), "local", "pairs", tp, cells / tp / 1e6, differ);
        failures += int(differ);
      }
      if (!check) continue;
      std::vector<int> la, lb;
      for (size_t k = 0; k < chains.size(); ++k) {
        if (!res[k].done) continue;
        const std::vector<int>& tb = dbtypes[k];
        la.assign(query.size() + tb.size() + 2, 0);
        lb.assign(query.size() + tb.size() + 2, 0);
        DpPath path{la, lb};
        DpOptions o = opt;
        const float s = align5(query, tb, blosum.v.data(), ResidueMatrix::N, int(query.size()),
                               int(tb.size()), o, path);
        const int nid = nidc2(la.data(), lb.data(), query.data(), tb.data(), path.count);
        int pairs = 0;
        for (int p = 0; p < path.count; ++p) pairs += la[size_t(p)] != 0 && lb[size_t(p)] != 0;
        if (std::memcmp(&s, &res[k].score, sizeof s) != 0 ||
            (counts && (nid != res[k].nid || pairs != res[k].pairs))) {
          if (++failures <= 10)
            std::printf("MISMATCH %s: score %g/%g nid %d/%d pairs %d/%d\n", db.names[k].c_str(),
                        double(res[k].score), double(s), res[k].nid, nid, res[k].pairs, pairs);
        }
      }
    }
  }
  if (check) std::printf("check: %d mismatches\n", failures);
  return failures == 0 ? 0 : 1;
}
