/*
 * Checks word search, table lookup and the splitting of text that may be padded with blanks.
 * Positions and table indices count from 1, and 0 means not found. The splitters differ in what
 * separates words and in how they treat quotes, so the same inputs go through two of them side by
 * side. Lists have a stated capacity: a call that needs more logs an error and cuts the list, or
 * ends the run, and the log text is compared exactly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/run_end.h"
#include "foundation/text.h"
#include "foundation/words.h"
#include "state/test_run.h"

namespace {

using Words = std::vector<std::string>;

TEST(Words, WholeWordSearch) {
  struct Case { std::string s, w; int pos; };
  const Case cases[] = {
      {"DO I = 1", "DO", 1},
      {"END DO", "DO", 5},
      {"DOLOOP", "DO", 0},
      {"(DO)", "DO", 0},
      {"A=B", "A", 0},            // only the blank bounds a word
      {"N CA C", "  CA", 3},      // leading blanks of the word are ignored
      {"N CA C", "CA  ", 3},
      {"CAB CA", "CA", 5},        // the first occurrence is inside a word
      {"x\tDO", "DO", 0},         // a tab does not bound a word
      {"DO", "DO\t", 0},          // nor does a trailing tab of the word match
      {"a b", "   ", 0},
      {"   ", "a", 0},
      {"ab", "abc", 0},
      {"HIS HSD HSE   ", "HSE", 9},  // trailing blanks of the text end the last word
      {"ALA      ", "ALA  ", 1},
      {"A  B  ", "B", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(indexw(c.s, c.w), c.pos) << "[" << c.s << "] [" << c.w << "]";
  // indexwr gives the position of the word's last character, 6 here, where indexw would give 5.
  EXPECT_EQ(indexwr("END DO x", "DO"), 6);
  EXPECT_EQ(indexwr("END", "DO"), 0);
  EXPECT_TRUE(strgin("read_model file", "READ_MODEL"));
  EXPECT_FALSE(strgin("read_models", "READ_MODEL"));
  // Both texts are compared over their first 512 characters only.
  EXPECT_TRUE(strgin(std::string(509, ' ') + "oldX", "OLD"));
  // With 509 blanks the word fills characters 510 to 512 and the X falls outside; with 508 the
  // underscore is character 512 and still joins the word.
  EXPECT_FALSE(strgin(std::string(508, ' ') + "old_X", "OLD"));
  EXPECT_FALSE(strgin(std::string(512, ' ') + "old", "OLD"));
}

TEST(Words, PositionsInAText) {
  EXPECT_EQ(indexr("abcabc", "ca"), 4);
  EXPECT_EQ(indexr("ab", "abc"), 0);
  EXPECT_EQ(index2("abc:d  ", ":d"), 4);
  EXPECT_EQ(index2("abc   ", " "), 0);  // only up to the trimmed length

  struct Case { std::string s; int end, words; };
  // The first number is the end of the first word, the second the count of words. Byte 1 separates
  // words as a tab does; its literal is split because a following c would be read as another hex
  // digit.
  const Case cases[] = {
      {"  ab cd", 4, 2}, {"\t\t", 0, 0}, {"", 0, 0}, {"x", 1, 1}, {"a\tb\x01" "c", 1, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indexb(c.s), c.end) << c.s;
    EXPECT_EQ(nstr(c.s), c.words) << c.s;
  }

  EXPECT_EQ(indexs("x = 'a=b'", "="), 3);
  EXPECT_EQ(indexs("x 'a=b' = c", "="), 9);
  EXPECT_EQ(indexs("'a=b' 'c=d'", "="), 0);
  EXPECT_EQ(indexs("x 'a=b", "="), 0);           // a quoted part that stays open
  EXPECT_EQ(indexs("'it\\'s=' =", "="), 10);    // an escaped quote does not close

  struct Pattern { std::string s, p; int match; };
  // In the pattern # stands for a digit or for itself, and apart from trailing blanks the lengths
  // must agree, so HB12 does not match HB#.
  const Pattern patterns[] = {
      {"HB1", "HB#", 1}, {"HBX", "HB#", 0}, {"HB12", "HB#", 0}, {"   ", "", 1}, {"HB#", "HB#", 1},
  };
  for (const Pattern& c : patterns) EXPECT_EQ(index3(c.s, c.p), c.match) << c.s << " " << c.p;

  EXPECT_EQ(getpos2("aaa b", "aa", 10), (std::vector<int>{1, 2}));
  EXPECT_EQ(getpos2("ab", "abc", 10), std::vector<int>{});
  try {
    getpos2("'''", "'", 2);
    ADD_FAILURE();
  } catch (const RunEnded& e) {
    EXPECT_EQ(e.text, "getpos2__E> increase maxpos");
  }
}

TEST(Words, LastWordBeforeAPosition) {
  TestRun t;
  struct Case { std::string s; int p; std::string want; };
  // The word is cut just before position p: p = 7 gives cd, p = 6 only c. A position past the end
  // gives blanks, like one with no word before it.
  const Case cases[] = {
      {"ab  cd ef", 7, "cd    "},
      {"ab  cd ef", 6, "c     "},
      {"ab  cd ef", 1, "      "},
      {"ab  cd ef", 99, "      "},
      {"   x", 3, "      "},
  };
  for (const Case& c : cases) {
    std::string w(6, '?');
    rdleft(c.s, c.p, w);
    EXPECT_EQ(w, c.want) << c.s << " " << c.p;
  }
  // The word abcdef does not fit two characters, so the output is left untouched, not filled with
  // a cut word.
  std::string w(2, '?');
  rdleft("abcdef x", 8, w);
  EXPECT_EQ(w, "??");
  EXPECT_EQ(t.log(), "Error[rdleft]: strout too short.\n");
}

TEST(Words, TableSearches) {
  const Words ops = {"SUM     ", "MULTIPLY", "DIVIDE  ", "POWER   ", "MOD     "};
  EXPECT_EQ(ifind5word("sum", ops), 1);
  EXPECT_EQ(ifind2word("sum", ops), 0);
  EXPECT_EQ(ifind2word("POWER", ops), 4);
  EXPECT_EQ(ifindword("MOD", ops), 5);
  EXPECT_EQ(ifindword(" MOD", ops), 0);  // leading blanks count
  EXPECT_EQ(ifind3word("VID", ops), 3);
  EXPECT_EQ(ifind3word("SUM ", ops), 1);
  EXPECT_EQ(ifind3word("POWER    ", ops), 0);  // trailing blanks must be there too
  EXPECT_EQ(ifind6word("A", Words{"A", "B A", "C"}), 2);
  EXPECT_EQ(ifind6word("Z", Words{"A"}), 0);
  EXPECT_EQ(ifind4word("HB#", Words{"HB1", "HA", "HB2", "HB12"}), (std::vector<int>{1, 3}));

  TestRun t;
  // A word that is not found leaves its entry as it was, so the caller's preset of -1 tells misses
  // from hits.
  std::vector<int> res = {-1, -1};
  ifindwordn(Words{"DIVIDE", "XYZ"}, ops, res);
  EXPECT_EQ(res, (std::vector<int>{3, -1}));
  EXPECT_EQ(t.log(), "Error[ifindwordn]: Word not found in array; XYZ\n");

  Words table = {"CA CB  ", "N      ", "CB     "};
  // An entry holding the word is replaced whole, not just at the match, and padded to its old
  // length of 7.
  subs2nn(table, "CB", "X");
  EXPECT_EQ(table, (Words{"X      ", "N      ", "X      "}));
}

TEST(Words, Tokenisers) {
  int end = -1;
  EXPECT_EQ(str_s2("  ab cd", end), "ab");
  EXPECT_EQ(end, 4);
  EXPECT_EQ(str_s("\t"), "");
  EXPECT_EQ(str_sn("a b", 3), (Words{"a", "b", ""}));

  struct Case { std::string s; Words sn3, sn2; };
  // sn3 cuts at blanks and tabs and leaves quotes in the words; sn2 drops the quotes and makes
  // each quoted part a word of its own, so d'e'f gives d, e and f, and '' gives an empty word.
  const Case cases[] = {
      {"A 'b c' d'e'f", {"A", "'b", "c'", "d'e'f"}, {"A", "b c", "d", "e", "f"}},
      {"x '' y", {"x", "''", "y"}, {"x", "", "y"}},
      {"'a'", {"'a'"}, {"a"}},
      {"\t\t", {}, {}},
      {"", {}, {}},
      {" one\ttwo  three ", {"one", "two", "three"}, {"one", "two", "three"}},
      {"a' b 'c ' d' e", {"a'", "b", "'c", "'", "d'", "e"}, {"a", " b ", "c", " d", "e"}},
  };
  std::vector<std::string_view> views{"left over"};
  for (const Case& c : cases) {
    EXPECT_EQ(str_sn3(c.s, 100), c.sn3) << c.s;
    str_sn3(c.s, 100, views);  // the same words as views, the list cleared first
    EXPECT_EQ(Words(views.begin(), views.end()), c.sn3) << c.s;
    EXPECT_EQ(str_sn2(c.s, 100), c.sn2) << c.s;
    str_sn2(c.s, 100, views);
    EXPECT_EQ(Words(views.begin(), views.end()), c.sn2) << c.s;
  }

  // Only the text inside the parentheses is split, and the comma stays with its word; a text
  // without parentheses is split whole.
  EXPECT_EQ(str_sn4("f(a, 'b c')", 10), (Words{"a,", "b c"}));
  EXPECT_EQ(str_sn4("a b", 10), (Words{"a", "b"}));
  EXPECT_EQ(str_sn4(")a b", 10), Words{});

  // Two separators in a row, or one at either end, give an empty word, but a blank text gives no
  // words.
  EXPECT_EQ(str_sn5("a:b::c", 10, ':'), (Words{"a", "b", "", "c"}));
  EXPECT_EQ(str_sn5(":a", 10, ':'), (Words{"", "a"}));
  EXPECT_EQ(str_sn5("a:", 10, ':'), (Words{"a", ""}));
  EXPECT_EQ(str_sn5("  ", 10, ':'), Words{});

  EXPECT_EQ(str_sn6("'it\\'s' x", 10), (Words{"it's", "x"}));
  EXPECT_EQ(str_sn6("'a\\\\b' 'c'", 10), (Words{"a'b", "c"}));
  EXPECT_EQ(str_sn6("1 2 'x y'", 10), (Words{"1", "2", "x y"}));
}

TEST(Words, OddQuotesEndTheRun) {
  TestRun t;
  EXPECT_THROW(str_sn2("a 'b' 'c  ", 10), RunEnded);
  EXPECT_EQ(t.take_log(), "str_sn2_E> # of ' <> even:,    3\nLen,String:  a 'b' 'c\n");
  std::vector<std::string_view> views;
  EXPECT_THROW(str_sn2("a 'b' 'c  ", 10, views), RunEnded);
  EXPECT_EQ(t.take_log(), "str_sn2_E> # of ' <> even:,    3\nLen,String:  a 'b' 'c\n");
  EXPECT_THROW(str_sn4("(a ')", 10), RunEnded);
  EXPECT_EQ(t.take_log(), "str_sn4_E> # of ' <> even:,    1\nString:  (a ')\n");
  EXPECT_THROW(str_sn5("a:b:c", 2, ':'), RunEnded);
  EXPECT_EQ(t.take_log(), "str_sn5___E> increase MAXN:    2\n");
}

TEST(Words, ListsNeverGrowBeyondTheirCapacity) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 2;  // so that the error does not end the run
  struct Case { Words got; Words want; std::string log; };
  // The calls run while this table is being built, in the order written, so the stop level has to
  // be set beforehand and the log holds their messages in the same order. Each list stops at its
  // capacity, yet the message gives the full number of words needed.
  const Case cases[] = {
      {str_sn3("a b c d e", 3), {"a", "b", "c"},
       "str_sn3_223E> Too small: MAXWORDS needed:       5 available:       3\n"},
      {str_sn2("'a' b 'c' d", 2, "MSVAL"), {"a", "b"},
       "str_sn2_223E> Too small: MSVAL needed:       4 available:       2\n"},
      {str_sn4("(a b c)", 1), {"a"},
       "str_sn4_223E> Too small: MAXWORDS needed:       3 available:       1\n"},
      {str_sn6("'x\\'' y z", 2), {"x'", "y"},
       "str_sn6_223E> Too small: MAXWORDS needed:       3 available:       2\n"},
      {str_sn3("a b", 0), {}, "str_sn3_223E> Too small: MAXWORDS needed:       2 available:       0\n"},
      {[] {
         std::vector<std::string_view> views;
         str_sn3("a b c d e", 3, views, "MSVAL");
         return Words(views.begin(), views.end());
       }(),
       {"a", "b", "c"}, "str_sn3_223E> Too small: MSVAL needed:       5 available:       3\n"},
      {[] {
         std::vector<std::string_view> views;
         str_sn2("'a' b 'c' d", 2, views, "MSVAL");
         return Words(views.begin(), views.end());
       }(),
       {"a", "b"}, "str_sn2_223E> Too small: MSVAL needed:       4 available:       2\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.want);
  }
  // Comparing the joined messages in one go also proves that nothing else was logged between the
  // calls.
  std::string all;
  for (const Case& c : cases) all += c.log;
  EXPECT_EQ(t.log(), all);
}

}  // namespace
