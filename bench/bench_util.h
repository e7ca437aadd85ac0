// Helpers the benchmarks share: FASTA files and best-of-rounds timing.
#pragma once

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

// The sequences of a FASTA file, with the first word of each title.
struct Fasta {
  std::vector<std::string> names, seqs;
};

inline Fasta read_fasta(const std::string& path) {
  Fasta f;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '>') {
      f.names.push_back(line.substr(1, line.find(' ') - 1));
      f.seqs.emplace_back();
    } else if (!f.seqs.empty()) {
      f.seqs.back() += line;
    }
  }
  return f;
}

// The shortest of several timed runs of f, in seconds.
template <class F>
double best_seconds(int rounds, F&& f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}
