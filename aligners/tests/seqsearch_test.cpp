#include "aligners/seqsearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "aligners/aligner_commands.h"
#include "aligners/tests/search_fixture.h"
#include "state/run.h"

namespace {

const char* kResidues = "ACDEFGHIKLMNPQRSTVWY";

std::string random_seq(std::mt19937& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kResidues[rng() % 20];
  return s;
}

class Search : public SearchRun {
 protected:
  void SetUp() override {
    SearchRun::SetUp();
    top().s(topvar::METRIC_FILE) = TESSARIN_SOURCE_DIR "/lib/blosum62.sim";
    top().s(topvar::FILE) = "target.ali";
    top().s(topvar::ALIGN_CODES, 1) = "target";
    top().len(3, topvar::ALIGN_CODES) = 1;
    top().s(topvar::CHAIN_LIST_FILE) = "chains.list";
    top().s(topvar::SEQUENCE_DATABASE) = "db.seq";
    top().r(topvar::GAP_PENALTIES_UV, 1) = -11.0f;
    top().r(topvar::GAP_PENALTIES_UV, 2) = -1.0f;
    top().s(topvar::OUTPUT) = "";
  }
  // A database of the named chains, a chain list in that order and the target.
  void files(const std::string& target, const std::vector<std::pair<std::string, std::string>>& chains) {
    std::string db, list;
    for (const auto& [code, seq] : chains) {
      db += pir(code, seq);
      list += code + "\n";
    }
    write("db.seq", db);
    write("chains.list", list);
    write("target.ali", pir("target", target));
  }
  // The table rows of the last report.
  std::vector<std::string> rows(const std::string& log) {
    std::vector<std::string> out;
    size_t at = log.find(std::string(80, '-'));
    if (at == std::string::npos) return out;
    at = log.find('\n', at) + 1;
    while (at < log.size()) {
      const size_t end = log.find('\n', at);
      const std::string line = log.substr(at, end - at);
      if (line.empty()) break;
      out.push_back(line);
      at = end + 1;
    }
    return out;
  }
};

TEST_F(Search, PercentIdentityOverTheShorterOrTheLongerLength) {
  // A chain of 50: the target's first 50 residues with 10 changed, so 40
  // identical pairs along the diagonal, and an unrelated chain of 70.
  std::mt19937 rng(5);
  const std::string target = random_seq(rng, 100);
  std::string chain = target.substr(0, 50);
  for (int i = 4; i < 50; i += 5) chain[size_t(i)] = chain[size_t(i)] == 'W' ? 'C' : 'W';
  files(target, {{"c50", chain}, {"c70", random_seq(rng, 70)}});
  top().i(topvar::CHAINS_LISTED) = 5;
  act74(run());
  std::vector<std::string> r = rows(log());
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].substr(0, 49), "   1 target     c50      100   50  40  40.0  80.0");
  top().s(topvar::SEARCH_OPTION) = "shorter";
  act74(run());
  r = rows(log());
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].substr(0, 49), "   1 target     c50      100   50  40  80.0  40.0");
}

TEST_F(Search, WithoutSignificanceTheBestScoresAreListedFirst) {
  // No estimate ranks (fewer than 6 shuffles, no window z-scores): the
  // chains are ranked by score, so the best chains are listed even when
  // they stand late in the list. The same table whether each chain's
  // alignment is listed (LONG) or not.
  std::mt19937 rng(11);
  const std::string target = random_seq(rng, 60);
  std::vector<std::pair<std::string, std::string>> chains;
  for (int k = 1; k <= 8; ++k) chains.push_back({"ch" + std::to_string(k), random_seq(rng, 40 + 5 * k)});
  chains[5].second = target;  // the best chain, sixth in the list
  chains[7].second = target.substr(0, 30) + random_seq(rng, 30);  // the second best, last
  files(target, chains);
  top().i(topvar::CHAINS_LISTED) = 4;
  top().i(topvar::RANDOMIZATIONS) = 1;
  top().l(topvar::SEARCH_DATA_FILE) = 1;
  act74(run());
  const std::string text = log();
  const std::vector<std::string> r = rows(text);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].substr(16, 33), "ch6    " "   60" "   60" "  60" " 100.0" " 100.0");
  EXPECT_EQ(r[1].substr(16, 3), "ch8");
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(r[size_t(j)].substr(58), "    0.0 -999.0 -999.0") << j;
    EXPECT_NE(r[size_t(j)].substr(33, 4), "  -1") << r[size_t(j)];
    if (j > 0) {
      EXPECT_GE(std::stof(r[size_t(j - 1)].substr(49, 9)), std::stof(r[size_t(j)].substr(49, 9)));
    }
  }
  top().s(topvar::OUTPUT) = "LONG";
  top().s(topvar::ALIGN_CODES, 1) = "target";
  top().len(3, topvar::ALIGN_CODES) = 1;
  top().l(topvar::SEARCH_DATA_FILE) = 0;
  act74(run());
  EXPECT_EQ(rows(log()), r);
  top().s(topvar::OUTPUT) = "";
  // The table also goes to seqsearch.dat, written whole through a rename.
  std::string dat;
  for (const std::string& line : r) dat += line + "\n";
  EXPECT_EQ(read("seqsearch.dat"), dat);
  for (const auto& entry : std::filesystem::directory_iterator("."))
    EXPECT_EQ(entry.path().filename().string().find("seqsearch.dat."), std::string::npos);
  // Without related chains the alignment is the target alone.
  EXPECT_EQ(top().len(3, topvar::ALIGN_CODES), 1);
  EXPECT_EQ(top().s(topvar::ALIGN_CODES, 1), "target");
  EXPECT_EQ(run().align.naln, 60);
  EXPECT_EQ(run().align.nresn(1), 60);
  EXPECT_EQ(run().align.noaln, 0);
  EXPECT_EQ(errors(), 0);

  // No chains listed: an empty table.
  top().i(topvar::CHAINS_LISTED) = 0;
  act74(run());
  EXPECT_TRUE(rows(log()).empty());
}

TEST_F(Search, TheDataFileIsWrittenLikeEveryOtherOutputFile) {
  // seqsearch.dat as a symbolic link: the file it names gets the table and
  // the link stays; a link to a full device is a failed write, reported by
  // name and counted as an error, and the link is left as it was.
  std::mt19937 rng(3);
  const std::string target = random_seq(rng, 40);
  files(target, {{"same", target}, {"other", random_seq(rng, 40)}});
  top().i(topvar::CHAINS_LISTED) = 2;
  top().l(topvar::SEARCH_DATA_FILE) = 1;
  std::filesystem::create_directory("kept");
  std::filesystem::create_symlink("kept/table.dat", "seqsearch.dat");
  act74(run());
  EXPECT_EQ(errors(), 0);
  EXPECT_TRUE(std::filesystem::is_symlink("seqsearch.dat"));
  const std::string table = read("kept/table.dat");
  EXPECT_EQ(count(table, "\n"), 2) << table;
  EXPECT_NE(table.find("   1 target     same"), std::string::npos) << table;

  std::filesystem::remove("seqsearch.dat");
  std::filesystem::create_symlink("/dev/full", "seqsearch.dat");
  top().s(topvar::ALIGN_CODES, 1) = "target";
  top().len(3, topvar::ALIGN_CODES) = 1;
  log();
  act74(run());
  EXPECT_NE(log().find("840E> Write failed (disk full or file not writable); the file is incomplete: seqsearch.dat"),
            std::string::npos);
  EXPECT_EQ(errors(), 1);
  EXPECT_TRUE(std::filesystem::is_symlink("seqsearch.dat"));
  EXPECT_EQ(std::filesystem::read_symlink("seqsearch.dat"), "/dev/full");
}

TEST_F(Search, ShufflesRankTheChainsAndAddTheirRelatives) {
  // Two chains related to the target stand out of their shuffles; the
  // group lines of the selected hits bring their relatives into the
  // alignment.
  std::mt19937 rng(3);
  const std::string target = random_seq(rng, 70);
  std::vector<std::pair<std::string, std::string>> chains;
  for (int k = 1; k <= 5; ++k) chains.push_back({"ch" + std::to_string(k), random_seq(rng, 60 + 3 * k)});
  chains[2].second = target;
  chains[4].second = target;
  for (int i = 0; i < 70; i += 8) chains[4].second[size_t(i)] = 'W';
  files(target, chains);
  write("db.seq", read("db.seq") + pir("rel3", "ACDEFGHIKL") + pir("rel5", "MNPQRSTVWY"));
  write("groups.grp", "ch3: rel3\nch5: rel5\nch1: rel3\n");
  top().s(topvar::GROUP_FILE) = "groups.grp";
  top().i(topvar::RANDOMIZATIONS) = 20;
  top().i(topvar::CHAINS_LISTED) = 5;
  top().r(topvar::SIGNIF_CUTOFF, 1) = 3.0f;
  top().r(topvar::SIGNIF_CUTOFF, 2) = 1.0e6f;
  const int seed = top().i(topvar::RAND_SEED);
  act74(run());
  const std::string text = log();
  std::vector<std::string> r = rows(text);
  ASSERT_EQ(r.size(), 5u);
  const std::string best = r[0].substr(16, 3), second = r[1].substr(16, 3);
  EXPECT_TRUE((best == "ch3" && second == "ch5") || (best == "ch5" && second == "ch3")) << text;
  // The identities of the chains the shuffles ranked first are counted
  // after the ranking.
  const std::string ch3 = r[best == "ch3" ? 0 : 1];
  EXPECT_EQ(ch3.substr(23, 26), "   70   70  70 100.0 100.0");
  for (const std::string& row : r) EXPECT_NE(row.substr(33, 4), "  -1") << row;
  EXPECT_NE(top().i(topvar::RAND_SEED), seed);
  EXPECT_EQ(top().len(3, topvar::ALIGN_CODES), 2);
  EXPECT_EQ(top().s(topvar::ALIGN_CODES, 1), "rel" + best.substr(2));
  EXPECT_EQ(top().s(topvar::ALIGN_CODES, 2), "rel" + second.substr(2));
  EXPECT_EQ(count(text, "addgrp__370_>"), 2);

  // The second cutoff counts from the best-ranked chain (not from the first
  // chain of the list): a tiny one keeps the best hit alone.
  top().r(topvar::SIGNIF_CUTOFF, 2) = 0.001f;
  top().len(3, topvar::ALIGN_CODES) = 1;
  top().s(topvar::ALIGN_CODES, 1) = "target";
  top().i(topvar::RAND_SEED) = seed;
  act74(run());
  r = rows(log());
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].substr(16, 3), best);
  EXPECT_EQ(top().len(3, topvar::ALIGN_CODES), 1);
  EXPECT_EQ(top().s(topvar::ALIGN_CODES, 1), "rel" + best.substr(2));
}

TEST_F(Search, ShuffleRankingCountsTheWindowsOfTheListedChainsOnly) {
  // Ranked by shuffles with the window z-scores on, only the listed chains
  // and their windows have their identities counted; the table must be the
  // one of a search that counts every chain (LONG aligns each one). The
  // related chains sit at both ends of the list and in its middle, so the
  // windows are shifted and whole.
  std::mt19937 rng(5);
  const std::string target = random_seq(rng, 50);
  std::vector<std::pair<std::string, std::string>> chains;
  for (int k = 1; k <= 45; ++k) chains.push_back({"c" + std::to_string(k), random_seq(rng, 30 + k % 25)});
  for (int k : {0, 22, 44}) {
    chains[size_t(k)].second = target;
    for (int i = k % 7; i < 50; i += 4) chains[size_t(k)].second[size_t(i)] = 'W';
  }
  files(target, chains);
  top().l(topvar::LENGTH_SIGNIFICANCE) = 1;
  top().i(topvar::RANDOMIZATIONS) = 6;
  top().r(topvar::RANDOMIZE_CUTOFF) = 1.0f;
  top().i(topvar::CHAINS_LISTED) = 6;
  top().r(topvar::SIGNIF_CUTOFF, 1) = 1.0e9f;
  const int seed = top().i(topvar::RAND_SEED);
  act74(run());
  const std::vector<std::string> quick = rows(log());
  top().s(topvar::OUTPUT) = "LONG";
  top().s(topvar::ALIGN_CODES, 1) = "target";
  top().len(3, topvar::ALIGN_CODES) = 1;
  top().i(topvar::RAND_SEED) = seed;
  act74(run());
  const std::vector<std::string> full = rows(log());
  ASSERT_EQ(quick.size(), 6u);
  EXPECT_EQ(quick, full);
  // The three related chains rank first, each with its SIGNI2.
  for (size_t j = 0; j < 3; ++j) EXPECT_NE(quick[j].substr(65, 7), " -999.0") << quick[j];
}

TEST_F(Search, VeryLongShowsTheShufflesWithoutTheAlignments) {
  std::mt19937 rng(8);
  const std::string target = random_seq(rng, 30);
  files(target, {{"a", random_seq(rng, 30)}, {"b", target}});
  top().i(topvar::RANDOMIZATIONS) = 2;
  top().s(topvar::OUTPUT) = "VERY_LONG";
  act74(run());
  std::string text = log();
  EXPECT_EQ(count(text, "seqsearc_> randomization score: target"), 4);
  EXPECT_EQ(text.find("_aln.pos"), std::string::npos);
  // LONG lists every chain with its alignment.
  top().s(topvar::OUTPUT) = "LONG";
  top().s(topvar::ALIGN_CODES, 1) = "target";
  act74(run());
  text = log();
  EXPECT_EQ(count(text, "seqsearc_> randomization score:"), 0);
  EXPECT_EQ(count(text, "seqsearc_>    2  target b        30   30   30  100.00  100.00     158.00"), 1);
  EXPECT_EQ(count(text, " _aln.pos"), 2);
}

TEST_F(Search, ATargetLongerThanTheChainsIsSearched) {
  // The chains' margin is 1.5 times the longest chain (45 here): the target
  // of 100 raises it instead of being refused as too long.
  std::mt19937 rng(7);
  const std::string target = random_seq(rng, 100);
  files(target, {{"c20", target.substr(10, 20)}, {"c30", random_seq(rng, 30)}});
  top().i(topvar::CHAINS_LISTED) = 5;
  act74(run());
  const std::string text = log();
  EXPECT_EQ(count(text, "Too small"), 0) << text;
  const std::vector<std::string> r = rows(text);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].substr(0, 49), "   1 target     c20      100   20  20  20.0 100.0");
  EXPECT_EQ(run().align.naln, 100);
  EXPECT_EQ(run().align.nresn(1), 100);
  EXPECT_EQ(errors(), 0);
}

TEST_F(Search, FiveDigitLengthsStandApartFromTheCodeAndEachOther) {
  // A target of 10,000 residues against a chain with a seven-letter code and
  // 1,200 identities: each number that fills its field has a blank before
  // it, in the table and in the LONG listing's head line.
  std::mt19937 rng(3);
  const std::string target = random_seq(rng, 10000);
  files(target, {{"ABCDEFG", target.substr(5000, 1200)}});
  top().i(topvar::CHAINS_LISTED) = 1;
  top().i(topvar::DIAGONAL) = 99999;
  top().l(topvar::LOCAL_ALIGNMENT) = 1;
  top().s(topvar::OUTPUT) = "LONG";
  act74(run());
  const std::string text = log();
  const std::vector<std::string> r = rows(text);
  ASSERT_EQ(r.size(), 1u) << text;
  EXPECT_EQ(r[0].substr(0, 51), "   1 target     ABCDEFG 10000 1200 1200  12.0 100.0") << r[0];
  EXPECT_EQ(count(text, "seqsearc_>    1  target ABCDEF 10000 1200 1200   12.00  100.00"), 1) << text;
}

TEST_F(Search, EmptyTargetsAndEmptyLists) {
  files("----", {{"a", "ACDEF"}});
  top().i(topvar::CHAINS_LISTED) = 3;
  act74(run());
  std::string text = log();
  EXPECT_NE(text.find("sequenc_366W> The target sequence has no residue"), std::string::npos);
  ASSERT_EQ(rows(text).size(), 1u);
  // An empty chain list (a new name: the same one would not be read again):
  // the target still fits and stands alone.
  write("empty.list", "");
  top().s(topvar::CHAIN_LIST_FILE) = "empty.list";
  write("target.ali", pir("target", "ACDEFGHIKLMNPQRSTVWY"));
  top().s(topvar::ALIGN_CODES, 1) = "target";
  act74(run());
  text = log();
  EXPECT_NE(text.find("   Number of test chains :        0"), std::string::npos);
  EXPECT_TRUE(rows(text).empty());
  EXPECT_EQ(run().align.naln, 20);
  EXPECT_EQ(errors(), 0);
}

TEST_F(Search, ATargetCodeMissingFromTheFileIsAnError) {
  // The file holds the target under another code: an error names the code
  // and the file, and no table is printed.
  files("ACDEFGHIKL", {{"a", "ACDEF"}});
  top().s(topvar::ALIGN_CODES, 1) = "NOPE";
  act74(run());
  const std::string text = log();
  EXPECT_NE(text.find("sequenc_971E> The target code is not in the file; nothing is searched "
                      "(code, file): NOPE target.ali"),
            std::string::npos)
      << text;
  EXPECT_EQ(count(text, "_366W>"), 0);
  EXPECT_EQ(text.find("RELATED_SEQUENCES"), std::string::npos);
  EXPECT_EQ(errors(), 1);
}

TEST_F(Search, RanksOfFiveDigitsAreWrittenInFull) {
  // 10,001 chains listed: the rank 10000 and after take the columns they
  // need, and the row goes on one further to the right, in the table and
  // in seqsearch.dat; the rows before keep their layout.
  std::vector<std::pair<std::string, std::string>> chains;
  for (int k = 1; k <= 10001; ++k) chains.push_back({"c" + std::to_string(k), "ACDE"});
  files("ACDE", chains);
  top().i(topvar::CHAINS_LISTED) = 10001;
  top().l(topvar::SEARCH_DATA_FILE) = 1;
  act74(run());
  const std::vector<std::string> r = rows(log());
  ASSERT_EQ(r.size(), 10001u);
  EXPECT_EQ(r[0].substr(0, 49), "   1 target     c1         4    4   4 100.0 100.0");
  EXPECT_EQ(r[9998].substr(0, 28), "9999 target     c9999      4");
  EXPECT_EQ(r[9999].substr(0, 29), "10000 target     c10000     4");
  EXPECT_EQ(r[9999].substr(23), r[9998].substr(22));
  EXPECT_EQ(r[10000].substr(0, 24), "10001 target     c10001 ");
  const std::string dat = read("seqsearch.dat");
  EXPECT_NE(dat.find("\n" + r[9999] + "\n" + r[10000] + "\n"), std::string::npos);
}

TEST_F(Search, LettersOfNoResidueTypeAreSaidOnceAndMatchNothing) {
  // A chain in lower case, and one with a single unknown letter: each is
  // named once. Their letters score 0 and are identical to none, also when
  // the target is in lower case too; the table is the same whether the
  // chains are aligned by the kernel or one by one (LONG).
  // (No W or H: their lower-case letters are the water and heme types.)
  const std::string seq = "MKTAYIAKQRQISFVKSQLE";
  std::string lower = seq;
  for (char& c : lower) c = char(c - 'A' + 'a');
  std::string odd = seq;
  odd[5] = '1';
  files(seq, {{"upper", seq}, {"lower", lower}, {"odd", odd}});
  top().i(topvar::CHAINS_LISTED) = 3;
  act74(run());
  std::string text = log();
  EXPECT_EQ(count(text, "sequenc_972W>"), 2) << text;
  EXPECT_EQ(count(text, "(entry, letters, the first, file): lower      20 m db.seq"), 1) << text;
  EXPECT_EQ(count(text, "(entry, letters, the first, file): odd       1 1 db.seq"), 1) << text;
  std::vector<std::string> r = rows(text);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].substr(16, 21), "upper     20   20  20");
  EXPECT_EQ(r[1].substr(16, 21), "odd       20   20  19");
  EXPECT_EQ(r[2].substr(16, 21), "lower     20   20   0");
  top().s(topvar::OUTPUT) = "LONG";
  top().s(topvar::ALIGN_CODES, 1) = "target";
  act74(run());
  EXPECT_EQ(rows(log()), r);
  top().s(topvar::OUTPUT) = "";

  // A target in lower case: named once; no chain has an identical residue.
  write("target.ali", pir("target", lower));
  top().s(topvar::ALIGN_CODES, 1) = "target";
  act74(run());
  text = log();
  EXPECT_EQ(count(text, "(entry, letters, the first, file): target      20 m target.ali"), 1) << text;
  r = rows(text);
  ASSERT_EQ(r.size(), 3u);
  for (const std::string& row : r) EXPECT_EQ(row.substr(33, 4), "   0") << row;
  EXPECT_EQ(errors(), 0);
}

TEST_F(Search, ShuffledRankingIsTheSameOnAnyThreads) {
  // A ranked search with shuffles, every shuffled score in the log: the log
  // and the seed left behind do not depend on the number of threads. A
  // number of threads beyond the range of a long is as many as may be
  // asked for, without message 650. Related chains stand out of the list.
  std::mt19937 rng(12);
  const std::string target = random_seq(rng, 80);
  std::vector<std::pair<std::string, std::string>> chains;
  for (int k = 1; k <= 300; ++k) chains.push_back({"c" + std::to_string(k), random_seq(rng, 20 + k % 150)});
  for (int k : {40, 41, 170}) chains[size_t(k)].second = target.substr(size_t(k % 9));
  files(target, chains);
  top().l(topvar::LENGTH_SIGNIFICANCE) = 1;
  top().i(topvar::RANDOMIZATIONS) = 10;
  top().r(topvar::RANDOMIZE_CUTOFF) = -1.0f;
  top().l(topvar::LOCAL_ALIGNMENT) = 1;
  top().i(topvar::CHAINS_LISTED) = 20;
  top().r(topvar::SIGNIF_CUTOFF, 1) = 1.0e9f;
  top().s(topvar::OUTPUT) = "VERY_LONG";
  const int seed = top().i(topvar::RAND_SEED);
  const char* before = std::getenv("TESSARIN_THREADS");
  const std::string saved = before ? before : "";
  std::vector<std::string> logs;
  std::vector<int> seeds;
  for (const char* threads : {"1", "5", "99999999999999999999"}) {
    setenv("TESSARIN_THREADS", threads, 1);
    top().s(topvar::ALIGN_CODES, 1) = "target";
    top().len(3, topvar::ALIGN_CODES) = 1;
    top().i(topvar::RAND_SEED) = seed;
    act74(run());
    // The log from the matrix on (the first search also reads the database).
    const std::string text = log();
    logs.push_back(text.substr(text.find("blosum62.sim")));
    seeds.push_back(top().i(topvar::RAND_SEED));
  }
  if (before) setenv("TESSARIN_THREADS", saved.c_str(), 1);
  else unsetenv("TESSARIN_THREADS");
  EXPECT_GT(count(logs[0], "seqsearc_> randomization score: target"), 2000);
  for (size_t k = 1; k < logs.size(); ++k) {
    EXPECT_EQ(logs[0], logs[k]) << k;
    EXPECT_EQ(seeds[0], seeds[k]) << k;
  }
  EXPECT_NE(seeds[0], seed);
  ASSERT_EQ(rows(logs[0]).size(), 20u);
}

}  // namespace
