#include "aligners/malign.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "aligners/tests/aln_cases.h"
#include "foundation/run_end.h"

namespace {

class Malign : public AlignerTest {
 protected:
  MalignOptions options() {
    MalignOptions o;
    o.metric_file = identity_metric();
    o.dp = {-5.0f, -1.0f, 100, -1.0f, 0, false, 0.0f};
    o.align_block = 1;
    return o;
  }
  void run(MalignOptions& o, int n) {
    t.run().align.noaln = 1;
    malign(11, t.run().residues, v, rc, n, t.run().align.noaln, o);
  }
};

TEST_F(Malign, ScoresOfTheProfileEqualTheCellByCellMean) {
  ResidueMatrix rr;
  float sense = 0.0f;
  rdrrwght(t.run().residues, 11, TESSARIN_SOURCE_DIR "/lib/as1.sim.mat", rr, sense);
  const MetricTypes mt = metric_types(t.run().residues);
  std::mt19937 rng(5);
  const std::string letters = "ACDEFGHIKLMNPQRSTVWY-----J";
  std::vector<std::string> rows(5);
  for (auto& r : rows)
    for (int p = 0; p < 30; ++p) r += letters[rng() % letters.size()];
  set_rows(rows);
  std::vector<float> s;
  malign_scores(v, mt, 5, 30, v.nresn(5), rr, s);
  for (int p = 1; p <= 30; ++p)
    for (int r = 1; r <= v.nresn(5); ++r)
      ASSERT_FLOAT_EQ(s[size_t(p - 1) + size_t(r - 1) * 30], distseq(v, mt, 5, r, p, rr)) << p << " " << r;
}

TEST_F(Malign, EntriesAreAddedInOrderAgainstTheEntriesBefore) {
  // The input alignment of the added entries is not used; the block keeps
  // its own, and a gap column goes in wherever an added entry needs one.
  set_rows({"ACDEFGH", "ACD-FGH", "--CDEFGH", "ACDWFGHKL"});
  MalignOptions o = options();
  o.align_block = 2;
  run(o, 4);
  EXPECT_EQ(rows(4), (std::vector<std::string>{"ACDEFGH--", "ACD-FGH--", "-CDEFGH--", "ACDWFGHKL"}));
  EXPECT_EQ(t.run().align.noaln, 0);
  const std::string log = t.take_log();
  EXPECT_NE(log.find("Multiple dynamic programming alignment (MALIGN):"), std::string::npos);
  EXPECT_NE(log.find("  Length of alignment     :            9"), std::string::npos) << log;
}

TEST_F(Malign, AddedEntriesAndTheBlockKeepTheirChainBreaks) {
  // Each entry's breaks stand after the same residues as in the input, in
  // columns put in for them; without those columns the alignment is the one
  // of the entries without breaks, and so is the length reported.
  set_rows({"ACDEF/GHIKL", "ACDEF-GHIKL", "ACD/GHIKL", "ACDEF/GHIKL"});
  MalignOptions o = options();
  o.align_block = 2;
  run(o, 4);
  EXPECT_EQ(rows(4), (std::vector<std::string>{"ACDEF/GHIKL", "ACDEF-GHIKL", "ACD--/GHIKL", "ACDEF/GHIKL"}));
  EXPECT_NE(t.take_log().find("  Length of alignment     :           11"), std::string::npos);
  set_rows({"ACDEFGHIKL", "ACDEFGHIKL", "ACDGHIKL", "ACDEFGHIKL"});
  run(o, 4);
  EXPECT_EQ(rows(4), (std::vector<std::string>{"ACDEFGHIKL", "ACDEFGHIKL", "ACD--GHIKL", "ACDEFGHIKL"}));
}

TEST_F(Malign, BlockLimitsAndCleaning) {
  // ALIGN_BLOCK of 0 acts as 1; of n or more nothing is aligned, but the
  // all-gap columns go; the entries keep their B, Z and unusual residues.
  set_rows({"A-B-Z", "C-X-D"});
  MalignOptions o = options();
  o.align_block = 7;
  run(o, 2);
  EXPECT_EQ(o.align_block, 2);
  EXPECT_EQ(rows(2), (std::vector<std::string>{"ABZ", "CXD"}));
  // One entry: its residues without gaps; none: block 1, length 0.
  set_rows({"-AC-D-"});
  o.align_block = 0;
  run(o, 1);
  EXPECT_EQ(o.align_block, 1);
  EXPECT_EQ(row(1), "ACD");
  set_rows({"AC"});
  run(o, 0);
  EXPECT_EQ(o.align_block, 1);
  EXPECT_EQ(*v.naln, 0);
}

TEST_F(Malign, OverhangAndErrors) {
  // OVERHANG equal to DIAGONAL: message 316, the alignment still runs; a
  // negative OVERHANG reads 0 once an entry is added.
  set_rows({"ACDEF", "ACDEF"});
  MalignOptions o = options();
  o.dp.diagonal = 3;
  o.dp.overhang = 3;
  run(o, 2);
  EXPECT_NE(t.take_log().find("malign__316W>"), std::string::npos);
  EXPECT_EQ(rows(2), (std::vector<std::string>{"ACDEF", "ACDEF"}));
  o.dp.overhang = -4;
  o.dp.diagonal = 100;
  run(o, 2);
  EXPECT_EQ(o.dp.overhang, 0);
  // An error left from earlier in the run is not the command's: it aligns.
  set_rows({"ACDEF", "AWDEF", "ACEF"});
  t.top().i(topvar::ERROR_STATUS) = 1;
  t.take_log();
  run(o, 3);
  EXPECT_EQ(rows(3), (std::vector<std::string>{"ACDEF", "AWDEF", "AC-EF"}));
  EXPECT_EQ(t.run().align.noaln, 0);
  EXPECT_NE(t.take_log().find("MALIGN"), std::string::npos);
  // An error of its own (a metric file whose header is wrong, 267) ends the
  // command before the first added entry: no report, noaln unchanged, and the
  // alignment as it was, chain breaks and all.
  const std::vector<std::string> in = {"AC/D-EF", "AW/DBEF", "A-C--EF"};
  set_rows(in);
  t.top().i(topvar::ERROR_STATUS) = 0;
  std::string metric = slurp(o.metric_file);
  metric.replace(0, metric.find('\n'), "#NEITHER");
  o.metric_file = write_temp("neither.sim.mat", metric);
  run(o, 3);
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1);
  EXPECT_EQ(t.run().align.noaln, 1);
  EXPECT_EQ(rows(3), in);
  for (int s = 1; s <= 3; ++s)
    for (int i = 1; i <= v.nresn(s); ++i) EXPECT_EQ(v.caln(v.invaln(i, s), s), v.ccaln(i, s));
  EXPECT_EQ(t.take_log().find("MALIGN"), std::string::npos);
}

TEST_F(Malign, TheEntriesKeepTheirOwnResidues) {
  // The profile scores B and Z as N and Q and every unusual residue (X, the
  // block residue '.', water 'w') as glycine: the alignment is that of the
  // entries so cleaned, but each entry keeps its own letters and types.
  const std::vector<std::string> in = {"MKRXGLDBFTZ.", "MKRGLDNwFTQS", "KRBLDZFX"};
  const std::vector<std::string> cleaned = {"MKRGGLDNFTQG", "MKRGLDNGFTQS", "KRNLDQFG"};
  MalignOptions o = options();
  set_rows(cleaned);
  run(o, 3);
  const std::vector<std::string> layout = rows(3);
  set_rows(in);
  const std::vector<int> types3 = types(3);
  run(o, 3);
  std::vector<std::string> expected;
  for (int s = 0; s < 3; ++s) expected.push_back(with_residues(layout[size_t(s)], in[size_t(s)]));
  EXPECT_EQ(rows(3), expected);
  EXPECT_EQ(types(3), types3);
}

TEST_F(Malign, AnEntryPushedAgainstTheBandEdgeIsNamed) {
  // The block's first 30 positions are an insertion of entry 1 alone, so the
  // added entry belongs to the last 40: far off the straight line from corner
  // to corner. A narrow band cannot hold that path and says so; a wide one
  // places the entry and stays silent.
  const std::string seq = "ACDEFGHIKLMNPQRSTVWYACDEFGHIKLMNPQRSTVWY";
  const std::vector<std::string> in = {std::string(30, 'K') + seq, std::string(30, '-') + seq, seq};
  alloc(200, 6);
  MalignOptions o = options();
  o.align_block = 2;
  o.dp.diagonal = 3;
  set_rows(in);
  run(o, 3);
  std::string log = t.take_log();
  EXPECT_NE(log.find("malign__239W>"), std::string::npos) << log;
  EXPECT_NE(rows(3)[2], std::string(30, '-') + seq);
  o.dp.diagonal = 100;
  set_rows(in);
  run(o, 3);
  log = t.take_log();
  EXPECT_EQ(log.find("malign__239W>"), std::string::npos) << log;
  EXPECT_EQ(rows(3)[2], std::string(30, '-') + seq);
}

TEST_F(Malign, AProfileThatOutgrowsItsListsSaysWhatToChange) {
  // Unrelated entries and gaps that cost less than any pair: each entry is
  // placed beside the profile rather than aligned with it, until the fourth
  // no longer fits 30 positions. The kernel's 252 is followed by the entry,
  // the profile's width and the longest entry, and by what to change.
  alloc(30, 8);
  set_rows({"WWWWWWWW", "CCCCCCCC", "PPPPPPPP", "HHHHHHHH"});
  MalignOptions o = options();
  o.dp.u = -1.0f;
  o.dp.v = -0.1f;
  run(o, 4);
  const std::string log = t.take_log();
  EXPECT_NE(log.find("pntdp___252E>"), std::string::npos) << log;
  const std::size_t at = log.find("malign__976E> MALIGN stops: its profile far outgrew the sequences.");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("Use larger GAP_PENALTIES", at), std::string::npos) << log;
  EXPECT_NE(log.find("(entry, profile positions, longest entry):       4      24       8\n", at),
            std::string::npos)
      << log;
  EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1);  // the kernel's error alone
}

class Consensus : public AlignerTest {
 protected:
  ConsensusOptions options() {
    ConsensusOptions o;
    o.lib_dir = TESSARIN_SOURCE_DIR "/lib/";
    o.align_block = 1;
    o.u = -0.2f;
    o.v = -0.1f;
    return o;
  }
  void run(ConsensusOptions& o, int n) {
    t.run().align.noaln = 1;
    align_consensus(t.run().units, 11, 14, t.run().residues, v, rc, n, t.run().align.noaln,
                    t.run().align.alnacc.data(), o);
  }
  static std::vector<std::string> error_lines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line.find("E> ") != std::string::npos) out.push_back(line);
    return out;
  }
  std::vector<float> accuracy() {
    return std::vector<float>(t.run().align.alnacc.data(), t.run().align.alnacc.data() + *v.naln);
  }
};

TEST_F(Consensus, AgreedPairsGetAccuracyOneAndGapsZero) {
  set_rows({"ACDEFGHIKLMNPQ", "ACDEFGHKLMNPQ"});
  ConsensusOptions o = options();
  run(o, 2);
  EXPECT_EQ(rows(2), (std::vector<std::string>{"ACDEFGHIKLMNPQ", "ACDEFGH-KLMNPQ"}));
  const std::vector<float> acc = accuracy();
  ASSERT_EQ(acc.size(), 14u);
  EXPECT_FLOAT_EQ(acc[0], 1.0f);
  EXPECT_FLOAT_EQ(acc[13], 1.0f);
  EXPECT_FLOAT_EQ(acc[7], 0.0f);
  for (float x : acc) EXPECT_FLOAT_EQ(x * 32.0f, std::round(x * 32.0f));  // multiples of 1/32
  EXPECT_EQ(t.run().align.noaln, 1);  // the command itself leaves it
}

TEST_F(Consensus, BothBlocksKeepTheirChainBreaksAndTheAccuraciesFollow) {
  // Apart from the columns put in for the breaks (accuracy 0), the
  // alignment and its accuracies are those of the entries without breaks.
  const std::vector<std::vector<std::string>> cases = {
      {"ACDEFGHIK/LMNPQ", "ACDEFGHKLMNPQ"},
      {"ACDEFGHIK/LMNPQ", "ACDEFGH/KLMNPQ"},
      {"ACDEF/GHIKLMN/PQ", "CDEFGHK/LMNPQ"},
  };
  ConsensusOptions o = options();
  for (const std::vector<std::string>& in : cases) {
    std::vector<std::string> plain_in = in;
    for (std::string& r : plain_in) std::erase(r, '/');
    set_rows(plain_in);
    run(o, int(in.size()));
    const std::vector<std::string> plain = rows(int(in.size()));
    const std::vector<float> plain_acc = accuracy();
    set_rows(in);
    run(o, int(in.size()));
    const std::vector<std::string> out = rows(int(in.size()));
    const std::vector<float> acc = accuracy();
    EXPECT_EQ(without_break_columns(out), plain) << in[0];
    std::vector<float> kept;
    for (std::size_t p = 0; p < out[0].size(); ++p) {
      bool breaks_only = true;
      for (const std::string& r : out) breaks_only = breaks_only && (r[p] == '/' || r[p] == '-');
      if (breaks_only) EXPECT_EQ(acc[p], 0.0f) << in[0] << " " << p;
      else kept.push_back(acc[p]);
    }
    EXPECT_EQ(kept, plain_acc) << in[0];
    for (std::size_t s = 0; s < in.size(); ++s) EXPECT_EQ(breaks_after(out[s]), breaks_after(in[s])) << out[s];
  }
}

TEST_F(Consensus, BlocksOfUnequalSizeAreNamedThenEndTheRunOrStayUnmerged) {
  // One sequence against two and two against one: the runs pair the k-th
  // entries, so the sizes are named once before the error of the first run.
  for (const int block : {1, 2}) {
    const std::string sizes = block == 1 ? "       1       2" : "       2       1";
    const std::string named =
        "align_c_651E> ALIGN_CONSENSUS pairs the k-th entries of its two blocks, which differ in size "
        "(entries of block 1 and block 2):" + sizes;
    const std::string error = "alnseq__235E> Code or type out of range:" + sizes;
    ConsensusOptions o = options();
    o.align_block = block;
    t.top().i(topvar::STOP_ON_ERROR) = 1;
    t.top().i(topvar::ERROR_STATUS) = 0;
    set_rows({"ACDEFGHIK", "ACDEGHIK", "ACDFGHIK"});
    t.take_log();
    EXPECT_THROW(run(o, 3), RunEnded);
    EXPECT_EQ(error_lines(t.take_log()),
              (std::vector<std::string>{named, error,
                                        "recover____E> ERROR_STATUS >= STOP_ON_ERROR:        1       1"}));

    // Going on after errors: every run reports, no accuracy is set, and the
    // alignment is left as it was, residues and chain breaks all there.
    t.top().i(topvar::STOP_ON_ERROR) = 2;
    t.top().i(topvar::ERROR_STATUS) = 0;
    const std::vector<std::string> in = {"ACDEF/GHIK-", "ACDE-GHIK--", "ACD-FGHIK/-"};
    set_rows(in);
    t.run().align.alnacc.data()[0] = -1.0f;
    run(o, 3);
    EXPECT_EQ(rows(3), in);
    EXPECT_EQ(*v.naln, 11);
    std::vector<std::string> expected(33, error);
    expected[0] = named;
    EXPECT_EQ(error_lines(t.take_log()), expected);
    EXPECT_EQ(t.top().i(topvar::ERROR_STATUS), 1);
    EXPECT_EQ(t.run().align.alnacc.data()[0], -1.0f);
    EXPECT_EQ(t.run().align.noaln, 1);
  }
}

TEST_F(Consensus, AnEarlierErrorDoesNotStopIt) {
  // An error left from earlier in the run is not the command's.
  set_rows({"AC-DE", "ACWDE"});
  t.top().i(topvar::ERROR_STATUS) = 1;
  ConsensusOptions o = options();
  run(o, 2);
  EXPECT_EQ(rows(2), (std::vector<std::string>{"AC-DE", "ACWDE"}));
  EXPECT_FLOAT_EQ(accuracy()[0], 1.0f);
}

TEST_F(Consensus, TheEntriesKeepTheirOwnResidues) {
  // The 32 alignments score B and Z as N and Q and every unusual residue as
  // glycine; the entries keep their own letters and types.
  const std::vector<std::string> in = {"MKRXGLDBFTZ.", "MKRGLDNwFTQS"};
  const std::vector<std::string> cleaned = {"MKRGGLDNFTQG", "MKRGLDNGFTQS"};
  ConsensusOptions o = options();
  set_rows(cleaned);
  run(o, 2);
  const std::vector<std::string> layout = rows(2);
  const std::vector<float> plain_acc = accuracy();
  set_rows(in);
  const std::vector<int> types1 = types(1);
  run(o, 2);
  EXPECT_EQ(rows(2), (std::vector<std::string>{with_residues(layout[0], in[0]), with_residues(layout[1], in[1])}));
  EXPECT_EQ(accuracy(), plain_acc);
  EXPECT_EQ(types(1), types1);
}

}  // namespace
