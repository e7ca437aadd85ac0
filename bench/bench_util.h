// Helpers the benchmarks share: FASTA files and best-of-rounds timing.
#pragma once

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "residues/residue_types.h"
#include "residues/rr_matrix.h"
#include "state/rdmsg.h"
#include "state/run.h"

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

#ifdef TESSARIN_SOURCE_DIR
// A run with the message library and the residue types of the source tree,
// and BLOSUM62 (with its sense) read into blosum.
inline std::unique_ptr<Run> run_with_blosum62(ResidueMatrix& blosum, float& sense) {
  auto run = std::make_unique<Run>();
  attach_log(*run);
  run->top.i(topvar::STOP_ON_ERROR) = 1;
  rdmsg(TESSARIN_SOURCE_DIR "/lib/messages.lib", run->top);
  read_restyp_lib(run->residues, 11, TESSARIN_SOURCE_DIR "/lib/restyp.lib");
  sense = 0.0f;
  rdrrwght(run->residues, 11, TESSARIN_SOURCE_DIR "/lib/blosum62.sim", blosum, sense);
  return run;
}
#endif
