// Reading and writing an alignment of real sequences with 40 to 198 entries
// (the first sequences of the 500 UniProt queries, each cut or gap-padded to
// 400 positions), through READ_ALIGNMENT and WRITE_ALIGNMENT in PIR and PAP
// layout. The time per entry stays flat when the work grows linearly. An
// alignment holds at most 198 entries: ALIGN_CODES takes 200 values and
// MAXSEQ is two more than the entry count.
// Run: build/bench/aln_bench [sequences.fasta]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "alignment/aln_commands.h"
#include "foundation/log.h"
#include "residues/residue_types.h"
#include "state/rdmsg.h"
#include "state/run.h"

namespace {

constexpr int kLength = 400;
constexpr int STRING = 3;

// Text before the first title is dropped, and a file that cannot be opened gives an empty vector,
// which main reports as too few sequences.
std::vector<std::string> read_fasta(const std::string& path, size_t n) {
  std::vector<std::string> seqs;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '>') {
      // Stopping at title n + 1 rather than at title n lets sequence n collect all its lines.
      if (seqs.size() == n) break;
      seqs.emplace_back();
    } else if (!seqs.empty()) {
      seqs.back() += line;
    }
  }
  return seqs;
}

// Needs at least n sequences, since seqs[k] is not checked. Longer ones are cut and shorter ones
// padded with gaps, so all rows have equal length.
void write_pir(const std::string& path, const std::vector<std::string>& seqs, size_t n) {
  std::ofstream out(path);
  for (size_t k = 0; k < n; ++k) {
    std::string row = seqs[k].substr(0, kLength);
    row.resize(kLength, '-');
    out << ">P1;seq" << k + 1 << "\nsequence:seq" << k + 1 << ":::::::-1.00:-1.00\n";
    // The "*" closes the entry on its last line: with 400 positions, p = 375 writes the remaining
    // 25 and, as 375 + 75 >= 400, the star.
    for (size_t p = 0; p < row.size(); p += 75) out << row.substr(p, 75) << (p + 75 >= row.size() ? "*\n" : "\n");
  }
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fasta = argc > 1 ? argv[1] : TESSARIN_DATA_DIR "/sequences/uniprot_500_mmseqs2_example_QUERY.fasta";
  const std::vector<std::string> seqs = read_fasta(fasta, 500);
  if (seqs.size() < 500) {
    std::fprintf(stderr, "need 500 sequences in %s\n", fasta.c_str());
    return 1;
  }
  const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  std::printf("entries  read_ms  pir_ms  pap_ms  read_us/entry  write_us/entry\n");
  for (size_t n : {40, 80, 120, 160, 198}) {
    const std::string in = dir + "/aln_bench_in.ali", out = dir + "/aln_bench_out.ali";
    // Written once per size, outside the timed spans; the five repetitions read the same file.
    write_pir(in, seqs, n);
    double best_read = 1e9, best_pir = 1e9, best_pap = 1e9;
    for (int rep = 0; rep < 5; ++rep) {
      // A fresh Run per repetition, so that no read starts with the alignment of the one before.
      Run run;
      attach_log(run);
      // Mode "w" empties the file at each opening, so a log named by ALN_BENCH_LOG keeps the last
      // repetition alone.
      log_state().out = std::fopen(std::getenv("ALN_BENCH_LOG") ? std::getenv("ALN_BENCH_LOG") : "/dev/null", "w");
      run.top.i(topvar::STOP_ON_ERROR) = 1;
      for (int k = 1; k <= 4; ++k) run.top.i(topvar::OUTPUT_CONTROL, k) = 1;
      run.top.i(topvar::TOPOLOGY_MODEL) = 3;  // the default of top.ini
      rdmsg(TESSARIN_SOURCE_DIR "/lib/messages.lib", run.top);
      read_restyp_lib(run.residues, 11, TESSARIN_SOURCE_DIR "/lib/restyp.lib");
      run.top.s(topvar::FILE) = in;
      run.top.s(topvar::ALIGNMENT_FORMAT) = "PIR";
      run.top.s(topvar::ALIGN_CODES) = "ALL";
      // ALIGN_CODES holds one value here, the word "ALL".
      run.top.len(STRING, topvar::ALIGN_CODES) = 1;
      auto t0 = std::chrono::steady_clock::now();
      act44(run);
      best_read = std::min(best_read, seconds_since(t0));
      // Without the new name the writer would overwrite the input of the next repetition. The PAP
      // text later replaces the PIR text in the same file.
      run.top.s(topvar::FILE) = out;
      t0 = std::chrono::steady_clock::now();
      act61(run);
      best_pir = std::min(best_pir, seconds_since(t0));
      run.top.s(topvar::ALIGNMENT_FORMAT) = "PAP";
      t0 = std::chrono::steady_clock::now();
      act61(run);
      best_pap = std::min(best_pap, seconds_since(t0));
      std::fclose(log_state().out);
      // Drops the pointer to the stream just closed.
      log_state() = LogState{};
    }
    // Seconds become ms, or us per entry: 0.002 s for 40 entries prints 2.00 and 50.00. The last
    // column adds both layouts.
    std::printf("%7zu %8.2f %7.2f %7.2f %14.2f %15.2f\n", n, best_read * 1e3, best_pir * 1e3,
                best_pap * 1e3, best_read * 1e6 / double(n), (best_pir + best_pap) * 1e6 / double(n));
  }
  return 0;
}
