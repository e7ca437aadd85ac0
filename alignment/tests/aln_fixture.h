// Test support: a run with both alignment records allocated, a residue-type
// table of the 20 amino acids with gap and chain break, and file helpers.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alignment/aln_records.h"
#include "alignment/aln_view.h"
#include "residues/residue_types.h"
#include "state/test_run.h"



// The residue codes of the shipped residue-type library.
inline AlnCodes library_codes(TestRun& t) {
  read_restyp_lib(t.run().residues, 11, TESSARIN_SOURCE_DIR "/lib/restyp.lib");
  t.take_log();
  return aln_codes(t.run().residues);
}

// The current alignment's arrays, every position a gap.
inline void alloc_align(align_common& a, int maxres, int maxseq) {
  alloc_align_record(a, maxres, maxseq);
  std::fill(a.caln.begin(), a.caln.end(), '-');
}

inline void alloc_align2(align2_common& a, int maxres, int maxseq) {
  int st = 0;
  alloc2int(a.ialn2, 1, maxres, 1, maxseq, false, st);
  alloc2int(a.invaln2, 1, maxres, 1, maxseq, false, st);
  alloc2int(a.irestypn2, 1, maxres, 1, maxseq, false, st);
  alloc2chr(a.caln2, 1, maxres, 1, maxseq, false, st);
  std::fill(a.caln2.begin(), a.caln2.end(), '-');
  alloc2chr(a.ccaln2, 1, maxres, 1, maxseq, false, st);
  alloc1int(a.nresn2, 1, maxseq, false, st);
  alloc1int(a.nsegmn2, 1, maxseq, false, st);
  alloc2int(a.iress1n2, 1, 30, 1, maxseq, false, st);
  alloc2int(a.iress2n2, 1, 30, 1, maxseq, false, st);
  alloc2chr(a.segidn2, 1, 30, 1, maxseq, false, st);
  alloc1chr(a.prottyp2, 1, maxseq, false, st);
  alloc2chr(a.range2, 1, 2, 1, maxseq, false, st);
  alloc2chr(a.alnchn2, 1, 2, 1, maxseq, false, st);
  alloc1chr(a.name2, 1, maxseq, false, st);
  alloc1chr(a.source2, 1, maxseq, false, st);
  alloc1real(a.resol2, 1, maxseq, false, st);
  alloc1real(a.rfactr2, 1, maxseq, false, st);
  alloc1log(a.codein2, 1, maxseq, false, st);
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string write_temp(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// A run with the current alignment allocated and its view.
class AlnTest : public testing::Test {
 protected:
  TestRun t;
  AlnCodes rc = library_codes(t);
  AlnView v;

  // Errors are counted but do not end the run, so that a test sees what follows.
  void SetUp() override { t.top().i(topvar::STOP_ON_ERROR) = 2; }

  void alloc(int maxres, int maxseq) {
    alloc_align(t.run().align, maxres, maxseq);
    v = aln_view(t.run().align, t.top());
  }
  // Sets the code list of the current alignment.
  void codes(std::vector<std::string> list) {
    for (size_t k = 0; k < list.size(); ++k) t.top().s(alnvar::ALIGN_CODES, int(k + 1)) = list[k];
    *v.ncodes = int(list.size());
  }
  // The aligned row of entry s as text.
  std::string row(int s) { return std::string(v.caln_col(s), size_t(*v.naln)); }
  std::string temp(const std::string& name) {
    return testing::TempDir() + "/" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
  }
};
