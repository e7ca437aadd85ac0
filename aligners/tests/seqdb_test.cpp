#include "aligners/seqdb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "aligners/tests/search_fixture.h"
#include "aligners/work_alignment.h"
#include "alignment/aln_io.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/pir_read.h"
#include "state/growth.h"
#include "state/run.h"
#include "state/seqsearch_common.h"

namespace {

class SeqDb : public SearchRun {
 protected:
  seqsearch_common& db() { return run().seqsearch; }
  // The stored residues of chain k as one text.
  std::string chain(int k) {
    std::string s;
    for (int p = 0; p < db().nseqdb(k); ++p) s += db().seqdb(db().iseqdb(k) + p, 1);
    return s;
  }
  bool load(const std::string& list = "chains.list", const std::string& base = "db.seq") {
    return load_sequence_db(run(), list, base);
  }
};

TEST_F(SeqDb, ChainListHasOneCodePerLineAsItStands) {
  write("chains.list", "1abcA\n\n  2xyz  \nthis_code_is_longer_than_twenty\n");
  ASSERT_TRUE(read_sequence_list(11, "chains.list", db(), 0, true));
  EXPECT_EQ(db().nchn, 4);
  update_maxchn(run(), 0, 0);
  ASSERT_TRUE(read_sequence_list(11, "chains.list", db(), run().dynamic_allocation.maxchn, false));
  EXPECT_EQ(db().codep(1).view(), "1abcA               ");
  EXPECT_EQ(db().codep(2).view(), std::string(20, ' '));  // a blank line is a blank code
  EXPECT_EQ(db().codep(3).view(), "  2xyz              ");
  EXPECT_EQ(db().codep(4).view(), "this_code_is_longer_");

  // More lines than the arrays hold: message 223, nothing stored beyond them.
  write("chains.list", "a\nb\nc\nd\ne\n");
  EXPECT_FALSE(read_sequence_list(11, "chains.list", db(), 4, false));
  EXPECT_EQ(db().nchn, 4);
  EXPECT_NE(log().find("read_se_223E> Too small: MAXCHN needed:       5 available:       4"),
            std::string::npos);

  // A missing file is reported by the opener and gives an empty list.
  EXPECT_FALSE(read_sequence_list(11, "missing.list", db(), 4, false));
  EXPECT_EQ(db().nchn, 0);
  EXPECT_NE(log().find("_225E> File does not exist: missing.list"), std::string::npos);
}

TEST_F(SeqDb, EntriesAreFoundForwardThenFromTheStart) {
  // Entry B twice: a chain takes the first entry of its code after the
  // previous chain's entry, else the first in the file. Gaps are dropped,
  // chain breaks kept; the margin and room come from the raw lengths.
  write("db.seq", pir("A", "ACDEF") + "C;a comment\n" + pir("B", "GG--H/K") + pir("C", "LMN") +
                      pir("B", "PQRS") + pir("D", "--") + pir("W", "VW") +
                      pir("X B", "YY"));
  write("chains.list", "C\nB\nB\nA\n\nZZZ\nD\nzz B\n");
  ASSERT_TRUE(load());
  seqsearch_common& d = db();
  ASSERT_EQ(d.nchn, 8);
  EXPECT_EQ(chain(1), "LMN");
  EXPECT_EQ(chain(2), "PQRS");    // the B after C
  EXPECT_EQ(chain(3), "GGH/K");   // nothing after the second B: the first B
  EXPECT_EQ(chain(4), "ACDEF");
  EXPECT_EQ(d.nseqdb(5), 0);      // blank code
  EXPECT_EQ(d.nseqdb(6), 0);      // no such entry
  EXPECT_EQ(d.nseqdb(7), 0);      // only gaps
  EXPECT_EQ(chain(8), "GGH/K");   // "B" is a whole word of "zz B"; no B after D: the first B
  // The chains follow each other without holes.
  for (int k = 1; k < 8; ++k) EXPECT_EQ(d.iseqdb(k + 1), d.iseqdb(k) + d.nseqdb(k)) << k;
  EXPECT_EQ(run().dynamic_allocation.mresdb_extra, 10);  // 1.5 x 7, the raw length of B
  EXPECT_EQ(run().dynamic_allocation.mresdb, 3 + 4 + 7 + 5 + 2 + 7 + 10);
  const std::string messages = log();
  // 367 in both passes for the blank code, ZZZ and nothing; 368 in the
  // storing pass for each chain without residues.
  EXPECT_EQ(count(messages, "read_se_367W> Chain not found in the sequence database: ZZZ"), 2);
  EXPECT_EQ(count(messages, "read_se_368W>"), 3);
  EXPECT_EQ(count(messages, "read_se_368W> Chain has no residues in the sequence database: D"), 1);
}

TEST_F(SeqDb, EntriesOfEveryShapeAreStoredAsTheReaderTakesThem) {
  // The database is read once; an entry whose sequence may run past its own
  // bytes (a start line alone, whose code the reader then takes from the
  // next entry; a first sequence line without residues) is measured first.
  write("db.seq", pir("E", "--\nACD\nEF") + ">P1;F\nsequence:F:::::::-1.00:-1.00\nGHI\nKL\n" +
                      pir("G", "MN") + ">P1;H\n" + pir("H", "PQRSTVWYAC") + pir("I", "RS\n\nTV"));
  write("chains.list", "I\nH\nG\nF\nE\n");
  ASSERT_TRUE(load());
  EXPECT_EQ(chain(1), "RSTV");
  EXPECT_EQ(chain(2), "PQRSTVWYAC");  // longer than the lone start line
  EXPECT_EQ(chain(3), "MN");
  EXPECT_EQ(chain(4), "GHIKL");  // no "*": the entry ends where the next begins
  EXPECT_EQ(chain(5), "ACDEF");
  EXPECT_EQ(run().dynamic_allocation.mresdb_extra, 15);  // 1.5 x 10, the length of H
  EXPECT_EQ(run().dynamic_allocation.mresdb, 4 + 10 + 2 + 5 + 7 + 15);
  EXPECT_EQ(errors(), 0);
}

// What the PIR reader gives the first entry of the code in the file: its
// characters that are not gaps.
std::string reader_residues(Run& run, WorkAlignment& w, const std::string& file,
                            const std::string& code) {
  w.codes[0] = code;
  w.ncodes = 1;
  PirReadOptions opt;
  opt.file = file;
  opt.comment_limit = 1;
  const AlnCodes rc = aln_codes(run.residues);
  rdpir(w.view(), rc, opt);
  std::string s;
  for (int p = 0; p < w.naln; ++p)
    if (w.caln[size_t(p)] != rc.gap) s += w.caln[size_t(p)];
  return s;
}

TEST_F(SeqDb, EntriesTakenFromTheFileDirectlyMatchTheReader) {
  // Most entries are taken from the file without the PIR reader; every
  // chain must hold what the reader gives its entry, whatever the line
  // ends, blanks, gaps, stars and headers (those the reader reports go to
  // the reader itself).
  const std::vector<std::string> entries = {
      ">P1;C01\r\nsequence:C01:::::::-1.00:-1.00\r\nACD\r\nEF*\r\n",  // CR LF
      pir("C02", "ACD  \nEF *  "),                                  // blanks before and after "*"
      pir("C03", "AC D-e/f\nGH"),                                    // blank, gap, lower case, break
      pir("C04", "AC*DE\nFG"),                                       // a star within a line
      ">P1;C05\nsequence:C05::::::-1.00:-1.00\nKLM*\n",              // nine header fields
      ">P1;C06\nsequence:C06::::::::-1.00:-1.00\nNPQ*\n",            // eleven
      ">P1;C07\nSequence X:C07:::::::-1.00:-1.00\nRST*\n",           // another type
      pir("C08", "ACD\n"),                                           // "*" alone on the last line
      pir("C09", "AC\n\n  \nDE"),                                    // blank lines
      pir("C10", "A\tC"),                                            // a tab is layout
      pir("C11", "--\n-"),                                           // gaps only
      "C;a comment\nR;a remark\n",
      ">P1;C12\nsequence:C12:::::::-1.00:-1.00\nVWY\n",               // no "*": ends at the next entry
      pir("C13", "HIK"),
      pir("C14", std::string(280000, 'G') + "\n" + std::string(9, 'H')),  // a line beyond a window
      ">P1;C15\nsequence:C15:::::::-1.00:-1.00\nLM\nNP*",             // no line feed at the end
  };
  std::string text;
  for (const std::string& e : entries) text += e;
  write("db.seq", text);
  std::string list;
  for (int k = 1; k <= 15; ++k) list += (k < 10 ? "C0" : "C1") + std::to_string(k % 10) + "\n";
  write("chains.list", list);
  ASSERT_TRUE(load());
  const std::string messages = log();
  ASSERT_EQ(db().nchn, 15);
  WorkAlignment w;
  w.size(300000, 1);
  for (int k = 1; k <= 15; ++k) {
    const std::string code(alntext::rtrim(db().codep(k).view()));
    EXPECT_EQ(chain(k), reader_residues(run(), w, "db.seq", code)) << code;
  }
  EXPECT_EQ(chain(3), "ACDe/fGH");
  EXPECT_EQ(chain(4), "AC*DEFG");
  EXPECT_EQ(chain(12), "VWY");
  EXPECT_EQ(chain(14).size(), 280009u);
  EXPECT_EQ(chain(15), "LMNP");
  EXPECT_EQ(count(messages, "_376W>"), 1);
  EXPECT_EQ(count(messages, "_377W>"), 1);
  EXPECT_EQ(count(messages, "_854W>"), 1);
  EXPECT_EQ(count(messages, "_368W> Chain has no residues in the sequence database: C11"), 1);
}

TEST_F(SeqDb, ADatabaseReadInPartsOnThreadsGivesWhatOneReadingGives) {
  // A large database is read in parts, each from an entry's start line, on
  // several threads: every chain, the sizes and the messages are those of
  // one reading, whatever the parts' bounds fall on (entries with and
  // without "*", start lines alone, comments, blank and long lines, line
  // ends of both kinds, gaps, entries listed twice, out of order or not at
  // all).
  const std::vector<std::string> shapes = {
      ">P1;X\r\nsequence:X:::::::-1.00:-1.00\r\nACD\r\nEF*\r\n",
      pir("X", "ACD  \nEF *  "),
      pir("X", "AC D-e/f\nGH"),
      ">P1;X\nsequence:X::::::-1.00:-1.00\nKLM*\n",
      ">P1;X\nSequence X:X:::::::-1.00:-1.00\nRST*\n",
      pir("X", "AC\n\n  \nDE"),
      pir("X", "--\n-"),
      "C;a comment\nR;a remark\n",
      ">P1;X\nsequence:X:::::::-1.00:-1.00\nVWY\n",
      ">P1;X\n",
      pir("X", std::string(300, 'G') + "\n" + std::string(9, 'H')),
      pir("X", "--ACDEFGHIK--LMN"),
  };
  std::string text, list;
  for (int k = 0; k < 120; ++k) {
    const std::string code = "E" + std::to_string(k);
    std::string e = shapes[size_t(k) % shapes.size()];
    for (size_t at = e.find(":X:"); at != std::string::npos; at = e.find(":X:", at + 1)) e.replace(at + 1, 1, code);
    e.replace(4, 1, code);
    text += e;
    if (k % 7 != 3) list += code + "\n";
    if (k % 11 == 5) list += "E" + std::to_string(k / 2) + "\n";  // again, or earlier in the file
  }
  list += "NONE\n\nE0\n";
  write("db.seq", text + ">P1;LAST\nsequence:LAST:::::::-1.00:-1.00\nWY*");  // no line end
  write("chains.list", list + "LAST\n");

  auto load_with = [&](SeqDbReading reading) {
    run().lib.lastchnfil = "%#$%$";
    run().lib.lastdbfil = "*$&%%$";
    log();
    EXPECT_TRUE(load_sequence_db(run(), "chains.list", "db.seq", reading)) << log();
    std::string state = log() + "|" + std::to_string(run().dynamic_allocation.mresdb) + "|" +
                        std::to_string(run().dynamic_allocation.mresdb_extra);
    for (int k = 1; k <= db().nchn; ++k) state += "|" + std::to_string(db().iseqdb(k)) + ":" + chain(k);
    return state;
  };
  const std::string whole = load_with({});
  EXPECT_NE(whole.find(":" + std::string(300, 'G')), std::string::npos);
  EXPECT_NE(whole.find(":WY"), std::string::npos);
  for (int threads : {2, 3, 7, 64})
    for (long part_bytes : {1L, 97L, 1000L})
      EXPECT_EQ(load_with({.threads = threads, .part_bytes = part_bytes}), whole)
          << threads << " threads, parts of " << part_bytes << " bytes";
}

TEST_F(SeqDb, LoadsAgainOnlyWhenANameChanges) {
  write("db.seq", pir("A", "ACDEF") + pir("B", "GHIK"));
  write("db2.seq", pir("A", "WWW") + pir("B", "YY"));
  write("chains.list", "A\nB\n");
  ASSERT_TRUE(load());
  EXPECT_EQ(count(log(), "_224_> Open:"), 3);  // two passes over the list, one over the database
  ASSERT_TRUE(load());
  EXPECT_EQ(count(log(), "_224_> Open:"), 0);  // the same names: nothing is read
  ASSERT_TRUE(load("chains.list", "db2.seq"));
  EXPECT_EQ(chain(1), "WWW");
  log();

  // A load that fails is tried again by the next search (the script having
  // cleared the error).
  ASSERT_TRUE(load("chains.list", "db.seq"));
  log();
  EXPECT_FALSE(load("chains.list", "gone.seq"));
  EXPECT_NE(log().find("File does not exist: gone.seq"), std::string::npos);
  top().i(topvar::ERROR_STATUS) = 0;
  EXPECT_FALSE(load("chains.list", "gone.seq"));
  EXPECT_NE(log().find("File does not exist: gone.seq"), std::string::npos);
  top().i(topvar::ERROR_STATUS) = 0;
  write("gone.seq", pir("A", "CC") + pir("B", "DD"));
  ASSERT_TRUE(load("chains.list", "gone.seq"));
  EXPECT_EQ(chain(2), "DD");
}

// A search in a loop whose chain list or database is written again under
// the same name (a list made for each query) takes the files as they are.
TEST_F(SeqDb, LoadsAgainWhenAFileIsWrittenAgain) {
  write("db.seq", pir("A", "ACDEF") + pir("B", "GHIK"));
  write("chains.list", "A\nB\n");
  ASSERT_TRUE(load());
  EXPECT_EQ(db().nchn, 2);
  log();
  // Written as the program writes a file: a new file that takes the name.
  auto rewrite = [&](const std::string& name, const std::string& text) {
    write(name + ".new", text);
    std::filesystem::rename(name + ".new", name);
  };
  rewrite("db.seq", pir("A", "WWW") + pir("B", "YY"));
  ASSERT_TRUE(load());
  EXPECT_EQ(count(log(), "_224_> Open:"), 3);
  EXPECT_EQ(chain(1), "WWW");
  rewrite("chains.list", "B\n");
  ASSERT_TRUE(load());
  EXPECT_EQ(db().nchn, 1);
  EXPECT_EQ(chain(1), "YY");
  log();
  ASSERT_TRUE(load());
  EXPECT_EQ(count(log(), "_224_> Open:"), 0);
}

TEST_F(SeqDb, EmptyListsAndTrailingBlankLinesNeedNoRoom) {
  // The last chain has no entry: it takes no room and asks for none.
  write("db.seq", pir("A", "ACDEF") + pir("B", "GHIK"));
  write("chains.list", "A\nB\n\n");
  ASSERT_TRUE(load());
  EXPECT_EQ(db().nchn, 3);
  EXPECT_EQ(chain(2), "GHIK");
  EXPECT_EQ(log().find("_223E>"), std::string::npos);
  EXPECT_EQ(errors(), 0);
  // An empty list: no chains, no margin.
  write("empty.list", "");
  ASSERT_TRUE(load("empty.list"));
  EXPECT_EQ(db().nchn, 0);
  EXPECT_EQ(run().dynamic_allocation.mresdb_extra, 0);
}

TEST_F(SeqDb, ADatabaseWithoutAnyListedChainIsOneError) {
  // A FASTA file, or a PIR file of other codes: none of the listed chains
  // is there. One error names the file, instead of two warnings per chain;
  // the load fails and is tried again by the next search.
  write("chains.list", "A\nB\nC\n");
  for (const std::string& text : {std::string(">A\nACDEF\n>B\nGHIK\n>C\nLMN\n"),
                                  pir("X", "ACDEF") + pir("Y", "GHIK")}) {
    write("db.seq", text);
    run().lib.lastdbfil = "*$&%%$";
    EXPECT_FALSE(load());
    const std::string messages = log();
    EXPECT_EQ(count(messages, "read_se_371E> No listed chain has an entry in the sequence database"), 1)
        << messages;
    EXPECT_NE(messages.find("Chains listed, file:       3 db.seq"), std::string::npos) << messages;
    EXPECT_EQ(count(messages, "read_se_367W>"), 0);
    EXPECT_EQ(count(messages, "read_se_368W>"), 0);
    EXPECT_EQ(errors(), 1);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(db().nseqdb(k), 0);
    top().i(topvar::ERROR_STATUS) = 0;
  }
  // One listed chain found is enough: the others are said one by one.
  write("db.seq", pir("X", "ACDEF") + pir("B", "GHIK"));
  EXPECT_TRUE(load());
  const std::string messages = log();
  EXPECT_EQ(count(messages, "_371E>"), 0);
  EXPECT_EQ(count(messages, "read_se_367W>"), 4);
  EXPECT_EQ(chain(2), "GHIK");
}

TEST_F(SeqDb, AnEntryOfItsAtomFileIsReadFromItOrNamedWithTheDatabase) {
  // An entry whose sequence is "*" alone takes its residues from its atom
  // file, in the working directory.
  const std::string atoms =
      "ATOM      1  CA  GLY A   1       0.000   0.000   0.000  1.00  0.00           C\n"
      "ATOM      2  CA  TRP A   2       3.800   0.000   0.000  1.00  0.00           C\n"
      "ATOM      3  CA  LYS A   3       7.600   0.000   0.000  1.00  0.00           C\n";
  write("db.seq", pir("DB1", "ACDEF") + pir("FROMPDB", "") + pir("DB3", "GHIK"));
  write("FROMPDB.pdb", atoms);
  write("chains.list", "DB1\nFROMPDB\nDB3\n");
  ASSERT_TRUE(load());
  EXPECT_EQ(chain(2), "GWK");
  EXPECT_EQ(chain(3), "GHIK");
  EXPECT_EQ(errors(), 0);
  // Without the atom file the reading stops at that entry, with an error
  // that names the entry, its atom file and the database.
  std::filesystem::remove("FROMPDB.pdb");
  run().lib.lastdbfil = "*$&%%$";
  EXPECT_FALSE(load());
  const std::string messages = log();
  EXPECT_NE(messages.find("rdpir___973E> A sequence database entry of \"*\" alone takes its sequence "
                          "from its atom file,\n"),
            std::string::npos)
      << messages;
  EXPECT_NE(messages.find("Entry, atom file, database: FROMPDB FROMPDB db.seq"), std::string::npos)
      << messages;
  EXPECT_EQ(count(messages, "_378E>"), 0);
  EXPECT_EQ(errors(), 1);
}

TEST_F(SeqDb, RelatedChainsComeFromTheFirstMatchingGroupLine) {
  write("db.seq", pir("h1", "ACDEF") + pir("r1", "GHIK") + pir("r2", "LMNPQ") + pir("r3", "RST"));
  write("groups.grp",
        "no colon line h1\n"
        "h1x: r3\n"
        "h1: r1 'r2'\n"
        "h1: r3\n"
        "h2: r3 missing\n");
  update_maxseq(run(), 0, 40);
  update_maxres_maxatm(run(), 0, 20, 0, 1.0f);
  top().len(3, topvar::ALIGN_CODES) = 0;
  addgrp(run(), "h1", "groups.grp", "db.seq");
  EXPECT_NE(log().find("addgrp__370_> Related chains from the group file: h1: r1 'r2'"),
            std::string::npos);
  EXPECT_EQ(top().len(3, topvar::ALIGN_CODES), 2);
  EXPECT_EQ(top().s(topvar::ALIGN_CODES, 1), "r1");
  EXPECT_EQ(top().s(topvar::ALIGN_CODES, 2), "r2");
  EXPECT_EQ(run().align.naln, 5);
  EXPECT_EQ(run().align.caln(4, 1), 'K');
  EXPECT_EQ(run().align.caln(5, 2), 'Q');

  // A related code the database lacks is dropped: the codes found keep
  // their order and each its own column, and the next hit's codes follow.
  addgrp(run(), "h2", "groups.grp", "db.seq");
  EXPECT_EQ(top().len(3, topvar::ALIGN_CODES), 3);
  const char* want[] = {"r1", "r2", "r3"};
  for (int s = 1; s <= 3; ++s) EXPECT_EQ(top().s(topvar::ALIGN_CODES, s), want[s - 1]) << s;
  EXPECT_EQ(run().align.caln(1, 3), 'R');
  EXPECT_EQ(top().i(topvar::N_SEQUENCES), 3);
  // A hit without a line adds nothing.
  addgrp(run(), "h3", "groups.grp", "db.seq");
  EXPECT_EQ(top().len(3, topvar::ALIGN_CODES), 3);
}

}  // namespace
