// Loops cut out of the loop library's own chains, rebuilt from the rest of
// the library as BUILD_LOOPS rebuilds a model's loops, with every
// candidate's score terms and its distance from the loop it replaces: the
// table that lib/tools/fit_loop_weights.py fits the weights of the terms on.
//
// For each loop (a stretch of a library chain whose middle residue is not in
// a helix or strand, every residue bonded to the next): the chain is the
// scene (its main chain, O and CB placed as the potentials place them), the
// loop's residues are taken out, the candidates are found by the stems as
// BUILD_LOOPS finds them, less the fragments of the loop's own PDB entry and
// those whose sequence over the loop and 15 residues either side is at
// least 25 % identical to the loop's (a homologue would place it too well:
// the benchmark's families have none in the library), closed onto the
// second stem and scored. A line per candidate:
//   loop length chain residue candidate source ca_rmsd term...
// (source: the library residue of the fragment's first stem; ca_rmsd: the RMSD of the candidate's CA atoms from the loop's, in place;
// the terms in the order of LoopTerm, the restraints' term 0).
//
// usage: loop_fit LIBRARY POTENTIALS LOOPS [SEED [MIN_LENGTH MAX_LENGTH [CANDIDATES]]]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "loops/loop_library.h"
#include "loops/loop_potentials.h"
#include "loops/loop_score.h"
#include "loops/loop_search.h"

namespace {

constexpr int kFlank = 5;     // residues either side of the loop kept in its chain
constexpr int kHomology = 15;  // residues either side of the loop whose sequence counts for homology

LoopScene chain_scene(const LoopLibrary& lib, std::uint32_t first, std::uint32_t length) {
  LoopScene scene(std::size_t(length) + 1);
  int segment = 0;
  for (std::uint32_t k = 0; k < length; ++k) {
    const std::uint32_t i = first + k;
    const LoopBackbone b = library_residue(lib, i);
    SceneResidue& r = scene[std::size_t(k) + 1];
    r.atom[kN] = b.n, r.atom[kCA] = b.ca, r.atom[kC] = b.c;
    r.has[kN] = r.has[kCA] = r.has[kC] = true;
    r.type = lib.aa[i] < 20 ? lib.aa[i] : -1;
    r.segment = segment;
    if (r.type != 5) {
      r.atom[kCB] = place_cb(b.n, b.ca, b.c);
      r.has[kCB] = true;
    }
    if (k + 1 < length && (lib.flags[i] & kBondedToNext)) {
      r.atom[kO] = place_o(b.ca, b.c, library_residue(lib, i + 1).n);
      r.has[kO] = true;
    } else {
      ++segment;
    }
  }
  return scene;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: loop_fit LIBRARY POTENTIALS LOOPS [SEED [MIN_LENGTH MAX_LENGTH [CANDIDATES]]]\n");
    return 2;
  }
  LoopLibrary lib;
  std::string why;
  if (open_loop_library(argv[1], lib, why) != LoopLibraryStatus::ok) {
    std::fprintf(stderr, "loop_fit: %s\n", why.c_str());
    return 1;
  }
  LoopPotentials pot;
  if (!read_loop_potentials(argv[2], pot, why)) {
    std::fprintf(stderr, "loop_fit: %s\n", why.c_str());
    return 1;
  }
  const int nloops = std::atoi(argv[3]);
  const unsigned seed = argc > 4 ? unsigned(std::atoi(argv[4])) : 1u;
  const int min_len = argc > 6 ? std::atoi(argv[5]) : 1, max_len = argc > 6 ? std::atoi(argv[6]) : 12;
  const int keep = argc > 7 ? std::atoi(argv[7]) : 200;
  std::mt19937 rng(seed);
  std::printf("loop\tlength\tchain\tresidue\tcandidate\tsource\tca_rmsd");
  for (const char* t : {"stem", "torsion", "backbone", "cbpair", "hbond", "packing", "restraints", "closure"})
    std::printf("\t%s", t);
  std::printf("\n");
  int done = 0;
  for (int attempt = 0; done < nloops && attempt < nloops * 50; ++attempt) {
    const std::uint32_t ci = std::uniform_int_distribution<std::uint32_t>(0, lib.nchain - 1)(rng);
    const LoopChain& ch = lib.chains[ci];
    const int length = std::uniform_int_distribution<int>(min_len, max_len)(rng);
    if (int(ch.length) < length + 2 * kFlank + 12) continue;
    // Stem 1 at chain residue s (0-based), the loop s + 1 .. s + length.
    const int s = std::uniform_int_distribution<int>(kFlank, int(ch.length) - length - 2 - kFlank)(rng);
    const std::uint32_t g0 = ch.first + std::uint32_t(s);
    bool ok = true;
    for (int k = 0; k <= length && ok; ++k) ok = (lib.flags[g0 + std::uint32_t(k)] & kBondedToNext) != 0;
    const int middle_ss = (lib.flags[g0 + 1 + std::uint32_t(length / 2)] >> 1) & 3;
    if (!ok || middle_ss != 0) continue;
    for (int k = 0; k <= length + 1 && ok; ++k) ok = lib.aa[g0 + std::uint32_t(k)] < 20;
    if (!ok) continue;

    const LoopScene scene = chain_scene(lib, ch.first, ch.length);
    const LoopRegion region{s + 2, s + 1 + length};  // scene residues are 1-based
    LoopQuery q;
    q.stem1 = library_residue(lib, g0);
    q.stem2 = library_residue(lib, g0 + std::uint32_t(length) + 1);
    q.length = length;
    q.keep = keep * 4;  // the excluded fragments come out of these
    q.max_rmsd = 1.0f;
    std::vector<LoopCandidate> found = find_loop_candidates(lib, q);
    std::vector<LoopCandidate> cands;
    for (const LoopCandidate& c : found) {
      const LoopChain& other = lib.chains[library_chain_of(lib, c.start)];
      if (std::memcmp(other.name, ch.name, 4) == 0) continue;
      int same = 0, count = 0;
      for (int k = -kHomology; k <= length + 1 + kHomology; ++k) {
        const std::int64_t a = std::int64_t(g0) + k, b = std::int64_t(c.start) + k;
        if (a < std::int64_t(ch.first) || a >= std::int64_t(ch.first + ch.length)) continue;
        if (b < std::int64_t(other.first) || b >= std::int64_t(other.first + other.length)) continue;
        ++count;
        same += lib.aa[std::size_t(a)] == lib.aa[std::size_t(b)];
      }
      if (count > 0 && same * 4 >= count) continue;
      cands.push_back(c);
      if (int(cands.size()) >= keep) break;
    }
    if (cands.size() < 5) continue;
    const std::vector<char> excluded(scene.size(), 0);
    LoopScorer scorer(scene, pot, excluded, region);
    std::vector<LoopBackbone> loop;
    int written = 0;
    for (std::size_t k = 0; k < cands.size(); ++k) {
      const float rest = place_loop_candidate(lib, cands[k], q, loop);
      if (rest > 0.3f) continue;
      LoopTerms terms{};
      terms[kStemRmsd] = cands[k].stem_rmsd;
      terms[kClosure] = rest;
      scorer.score(loop, terms);
      double sum = 0.0;
      for (int j = 0; j < length; ++j) {
        const LVec a = loop[std::size_t(j)].ca, b = library_residue(lib, g0 + 1 + std::uint32_t(j)).ca;
        sum += (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
      }
      std::printf("%d\t%d\t%u\t%d\t%zu\t%u\t%.3f", done, length, ci, s + 1, k, cands[k].start, std::sqrt(sum / length));
      for (const float t : terms) std::printf("\t%.4g", t);
      std::printf("\n");
      ++written;
    }
    if (written > 0) ++done;
  }
  return 0;
}
