// Cells per second of the global dynamic-programming kernel: one query
// aligned with a set of targets (sequences of a FASTA file, or random ones),
// with BLOSUM62 scores and gap costs like needle's -gapopen 10 -gapextend 0.5
// (u = -9.5, v = -0.5, similarities), a band that covers the whole matrix
// and free end gaps. Each kernel is timed over all targets, best of several
// rounds: align5 (residue types through the substitution matrix, with the
// traceback), align9 (the same scores as a position-score matrix, with the
// traceback) and align7 (score only).
// Run: build/bench/dp_bench LENGTH [PAIRS] [targets.fasta]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "aligners/dp_kernel.h"
#include "bench/bench_util.h"
#include "foundation/log.h"
#include "residues/residue_types.h"
#include "residues/rr_matrix.h"
#include "state/rdmsg.h"
#include "state/run.h"

namespace {

std::vector<int> types_of(const residues_common& res, const std::string& s) {
  std::vector<int> t;
  for (char c : s) t.push_back(ichr2int(res, c));
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dp_bench LENGTH [PAIRS] [targets.fasta]\n");
    return 2;
  }
  const int length = std::atoi(argv[1]);
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 10;
  ResidueMatrix blosum;
  float sense = 0.0f;
  auto run = run_with_blosum62(blosum, sense);

  std::vector<std::string> seqs;
  if (argc > 3) seqs = read_fasta(argv[3]).seqs;
  if (seqs.empty()) {
    std::mt19937 rng(7);
    const std::string aa = "ACDEFGHIKLMNPQRSTVWY";
    for (int k = 0; k <= pairs; ++k) {
      std::string s;
      for (int i = 0; i < length; ++i) s += aa[rng() % aa.size()];
      seqs.push_back(s);
    }
  }
  for (std::string& s : seqs) s.resize(std::min<size_t>(s.size(), size_t(length)));
  const int n = std::min<int>(pairs, int(seqs.size()) - 1);
  const std::vector<int> query = types_of(run->residues, seqs[0]);
  std::vector<std::vector<int>> targets;
  double cells = 0;
  for (int k = 1; k <= n; ++k) {
    targets.push_back(types_of(run->residues, seqs[k]));
    cells += double(query.size()) * double(targets.back().size());
  }
  DpOptions base{-9.5f, -0.5f, 999999, sense, 999999, false, 0.0f};
  DpWork work;
  std::vector<int> la(2 * length + 2), lb(2 * length + 2);
  double checksum = 0;

  const double t5 = best_seconds(5, [&] {
    for (const auto& t : targets) {
      DpOptions o = base;
      DpPath path{la, lb};
      checksum += align5(query, t, blosum.v.data(), ResidueMatrix::N, int(query.size()), int(t.size()),
                         o, path, work);
    }
  });
  // The same scores as position-score matrices, made before the timing.
  std::vector<std::vector<float>> mats;
  for (const auto& t : targets) {
    std::vector<float> s(query.size() * t.size());
    for (size_t j = 0; j < t.size(); ++j)
      for (size_t i = 0; i < query.size(); ++i) s[i + j * query.size()] = blosum(query[i], t[j]);
    mats.push_back(std::move(s));
  }
  const double t9 = best_seconds(5, [&] {
    for (size_t k = 0; k < targets.size(); ++k) {
      DpOptions o = base;
      DpPath path{la, lb};
      checksum += align9({mats[k].data(), int(query.size())}, int(query.size()), int(targets[k].size()), o,
                         path, work);
    }
  });
  const double t7 = best_seconds(5, [&] {
    for (const auto& t : targets) {
      DpOptions o = base;
      checksum += align7(query, t, blosum.v.data(), ResidueMatrix::N, int(query.size()), int(t.size()), o,
                         work);
    }
  });
  std::printf("length %d, pairs %d, cells %.0f (checksum %.1f)\n", length, n, cells, checksum);
  std::printf("align5 (types, traceback)   %8.1f Mcells/s\n", cells / t5 / 1e6);
  std::printf("align9 (matrix, traceback)  %8.1f Mcells/s\n", cells / t9 / 1e6);
  std::printf("align7 (types, score only)  %8.1f Mcells/s\n", cells / t7 / 1e6);
  return 0;
}
