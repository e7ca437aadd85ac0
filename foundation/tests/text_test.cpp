/*
 * Checks routines that treat a std::string as a fixed-length, blank-padded field: lengths ignore
 * trailing blanks, and in-place edits keep the size, filling up with blanks or cutting at the end.
 * Cases cover trimming, case changes inside and outside quotes, substitution, joining, file names
 * and edit distance. Inputs that a routine refuses end the run by throwing RunEnded, which
 * stop_text catches to give back the stop text. Where the message goes to the log, a TestRun in
 * the test collects it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/run_end.h"
#include "foundation/text.h"
#include "state/test_run.h"

namespace {

// Runs f, which must end the run at once, and gives the stop text.
template <class F>
std::string stop_text(F f) {
  try {
    f();
  } catch (const RunEnded& e) {
    // A stop from a refused argument must not be marked as an orderly end.
    EXPECT_FALSE(e.orderly);
    return e.text;
  }
  ADD_FAILURE() << "the run did not end";
  return "";
}

TEST(Text, Lengths) {
  // Positions count from 1: in "  ab  " the text starts at 3 and ends at 4. In this table lenl and
  // lenl2 differ just for the all-blank text, where lenl gives one past the end (4) and lenl2
  // gives 1.
  struct Case { std::string s; int trim, l, l2, r2; };
  const Case cases[] = {
      {"", 0, 0, 0, 1},
      {"   ", 0, 4, 1, 1},
      {"  ab  ", 4, 3, 3, 4},
      {"\tab", 3, 2, 2, 3},         // a tab is a delimiter but not a blank
      {"ab\t ", 3, 1, 1, 3},
      {std::string("\xff") + "x", 2, 2, 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(len_trim(c.s), c.trim) << "[" << c.s << "]";
    EXPECT_EQ(lenl(c.s), c.l) << "[" << c.s << "]";
    EXPECT_EQ(lenl2(c.s), c.l2) << "[" << c.s << "]";
    EXPECT_EQ(lenr2(c.s), c.r2) << "[" << c.s << "]";
  }
  // text_eq forgives trailing blanks but not leading ones; string_compare forgives both, though
  // not blanks inside.
  EXPECT_TRUE(text_eq("ab", "ab   "));
  EXPECT_FALSE(text_eq(" ab", "ab"));
  EXPECT_TRUE(string_compare("  ab ", "ab"));
  EXPECT_FALSE(string_compare("a b", "ab"));
}

TEST(Text, QuotesAndCase) {
  // The position counts from 1. A quote after a backslash does not count, and a position past the
  // end gives false.
  EXPECT_TRUE(isprime("'a'", 1));
  EXPECT_TRUE(isprime("'a'", 3));
  EXPECT_FALSE(isprime("\\'", 2));
  EXPECT_FALSE(isprime("a'", 1));
  EXPECT_FALSE(isprime("a'", 3));  // beyond the text

  struct Case { std::string in, up, upp, lowp; };
  const Case cases[] = {
      {"set 'x' y", "SET 'X' Y", "SET 'x' Y", "set 'x' y"},
      // An escaped quote does not end a quoted part for upperp; every quote
      // toggles for lowerp.
      {"a 'b\\'c' d", "A 'B\\'C' D", "A 'b\\'c' D", "a 'b\\'c' d"},
      {"A 'B\\'C' D", "A 'B\\'C' D", "A 'B\\'C' D", "a 'B\\'c' D"},
      {"Ab 'Cd' Ef ", "AB 'CD' EF ", "AB 'Cd' EF ", "ab 'Cd' ef "},
  };
  for (const Case& c : cases) {
    // The three routines change their argument in place, so each gets its own copy.
    std::string u = c.in, p = c.in, l = c.in;
    upper(u);
    upperp(p);
    lowerp(l);
    EXPECT_EQ(u, c.up);
    EXPECT_EQ(p, c.upp);
    EXPECT_EQ(l, c.lowp);
  }
  std::string b(5, 'x');
  upper2("ab c", b);
  EXPECT_EQ(b, "AB C ");
}

TEST(Text, Upper2IntoTooShortTextEndsTheRun) {
  TestRun t;
  std::string b(2, ' ');
  // Trailing blanks of the source do not count: "abc  " needs 3 places and the target has 2, the
  // two numbers in the message.
  stop_text([&] { upper2("abc  ", b); });
  EXPECT_EQ(t.log(), "upper2__E> len(s2)<len_trim(s1):     3    2\n");
}

TEST(Text, RemovalAndSubstitution) {
  std::string s = "a b  c  ";
  rmblanks(s);
  EXPECT_EQ(s, "abc     ");
  s = "it's 'x'  ";
  rmprimes(s);
  EXPECT_EQ(s, "its x     ");
  s = "a\tb\t ";
  substab(s);
  EXPECT_EQ(s, "a b  ");
  s = "xabyabab ";
  rmstrs(s, "ab");
  EXPECT_EQ(s, "xy       ");

  struct Case { std::string s, t, r, want; };
  const Case cases[] = {
      {"x@@y", "@", " ", "x  y"},
      {"ab      ", "ab", "abab", "abab    "},  // the inserted pattern is not rescanned
      {"ab ab   ", "ab", "abab", "abab abab"},
      {"a.b.c   ", ".", "::", "a::b::c "},
      {"${DIR}x ${DIR}y      ", "${DIR}", "dir/", "dir/x dir/y"},
      {"        ", "a", "b", "        "},
  };
  for (Case c : cases) {
    // Both sides get the longer length, so a growing result has room: "ab ab   " has 8 characters,
    // but "abab abab" needs 9.
    const std::size_t n = std::max(c.s.size(), c.want.size());
    c.s.resize(n, ' ');
    subs2(c.s, c.t, c.r);
    EXPECT_EQ(c.s, padded(c.want, n)) << c.t << " -> " << c.r;
  }

  s = "a${DIR}b${DIR}c ";
  // A blank replacement removes the macro without leaving blanks behind, and trailing blanks of a
  // replacement are dropped.
  submac(s, "${DIR}", "    ");
  EXPECT_EQ(s, padded("abc", 16));
  s = "${DIR}x         ";
  submac(s, "${DIR}", "dir/   ");
  EXPECT_EQ(s, padded("dir/x", 16));

  s = "abcdef  ";
  // Keeps 2 characters, replaces the next 2 with "XYZ" and moves "ef" right by one, using up one
  // trailing blank.
  subs(s, 2, 2, "XYZ");
  EXPECT_EQ(s, "abXYZef ");
}

TEST(Text, SubsRefusesWhatDoesNotFit) {
  TestRun t;
  std::string s = "abcdef";
  // Replacing 1 character by 3 would need 8 places, and the field has 6 with no blanks to spare.
  stop_text([&] { subs(s, 2, 1, "XYZ"); });
  EXPECT_EQ(t.take_log(), "subs____E> Too short for the substitution.\n");
  s = "ab  ";
  // The used text "ab" is 2 long, so offset 3 lies beyond it even though the field has 4 places.
  stop_text([&] { subs(s, 3, 0, "x"); });
  EXPECT_EQ(t.take_log(), "subs____E> Substitution out of range.\n");
  s = "    ";
  EXPECT_EQ(stop_text([&] { subs(s, 0, 0, "x"); }), "subs____E> string is empty.");
  s = "ab";
  EXPECT_EQ(stop_text([&] { subs2(s, "  ", "x"); }), "subs2____E> string is empty.");
  EXPECT_EQ(stop_text([&] { rmstrs(s, " "); }), "rmstrs___E> string is empty.");
  std::string empty;
  EXPECT_EQ(stop_text([&] { padbln(empty); }), "Error[padbln]: len(string) = 0");
}

TEST(Text, Joining) {
  // concat drops the blanks around both parts, while concat2 keeps the leading blanks of the
  // second. addstr and add2str differ in the same way.
  EXPECT_EQ(concat("ab  ", "  cd "), "abcd");
  EXPECT_EQ(concat2("ab  ", "  cd "), "ab  cd");
  std::string a = "ab      ";
  addstr(a, " cd");
  EXPECT_EQ(a, "abcd    ");
  add2str(a, " ef");
  EXPECT_EQ(a, "abcd ef ");
  add2str(a, "ghij");  // cut at a's length
  EXPECT_EQ(a, "abcd efg");
  std::string b = " x    ";
  // Here the second argument receives the result: add3str drops its leading blank, add4str keeps
  // it.
  add3str("ab ", b);
  EXPECT_EQ(b, "abx   ");
  b = " x    ";
  add4str("ab ", b);
  EXPECT_EQ(b, "ab x  ");

  TestRun t;
  const std::vector<std::string> table = {"ab  ", "    ", "cd  "};
  std::string c(6, '?');
  // The blank entry adds nothing. With a count of 0 the first entry is still copied, and a warning
  // is logged.
  concat3(table, 3, c);
  EXPECT_EQ(c, "abcd  ");
  concat3(table, 0, c);
  EXPECT_EQ(c, "ab    ");
  EXPECT_EQ(t.log(), "concat3_w> no operands\n");
}

TEST(Text, FilePaths) {
  // For "/data/1abc.pdb.Z", diroot and rootfn cut at the last dot and rootfn2 at the first, giving
  // "1abc". A leading dot as in ".hidden" starts no extension.
  struct Case { std::string s, direct, rootfn3, diroot, rootfn2, rootfn; };
  const Case cases[] = {
      {"a/b/c.pdb", "a/b/", "c.pdb", "a/b/c", "c", "c"},
      {"c.pdb  ", "", "c.pdb", "c", "c", "c"},
      {"/data/1abc.pdb.Z", "/data/", "1abc.pdb.Z", "/data/1abc.pdb", "1abc", "1abc.pdb"},
      {".hidden", "", ".hidden", ".hidden", ".hidden", ".hidden"},
      {"name", "", "name", "name", "name", "name"},
      {"x/..y.z", "x/", "..y.z", "x/..y", "", "..y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(direct(c.s), c.direct) << c.s;
    EXPECT_EQ(rootfn3(c.s), c.rootfn3) << c.s;
    EXPECT_EQ(diroot(c.s), c.diroot) << c.s;
    // An empty entry marks a name for which rootfn2 ends the run; that call is checked separately
    // below.
    if (!c.rootfn2.empty()) {
      EXPECT_EQ(rootfn2(c.s), c.rootfn2) << c.s;
    }
    EXPECT_EQ(rootfn(c.s), c.rootfn) << c.s;
  }
  EXPECT_EQ(rootfn("/x/.pdb"), "");
  EXPECT_EQ(stop_text([] { diroot("   "); }), "Error[root]: length of root <= 0");

  TestRun t;
  EXPECT_EQ(stop_text([] { rootfn2("/x/.pdb"); }), "Error[rootfn]: length of root <= 0");
  // The root would begin at 4, just after the slash, and end at 3, just before the dot, so nothing
  // is left.
  EXPECT_EQ(t.take_log(), "file: /x/.pdb\niend,ibeg:      4     3\n");
  stop_text([] { rootfn2("x/..y.z"); });  // the dot right after the slash
  stop_text([] { rootfn2("dir/"); });
}

}  // namespace

TEST(Text, EditDistance) {
  struct Case {
    const char* a;
    const char* b;
    int distance;
  };
  // Swapping two neighbouring letters costs 1, not 2: "WRTIE" to "WRITE". An empty text costs one
  // insertion per letter, 3 for "SET".
  const Case cases[] = {
      {"WRITE_MODEL", "WRITE_MODEL", 0}, {"WRTIE_MODEL", "WRITE_MODEL", 1},
      {"OPTIMIZATION_METHOD", "OPTIMIZATON_METHOD", 1}, {"SETT", "SET", 1},
      {"ST", "SET", 1}, {"SXT", "SET", 1}, {"", "SET", 3}, {"ABC", "CBA", 2},
      {"READ_MODLE2", "READ_MODEL2", 1}, {"X", "IF", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " " << c.b;
    // The distance must not depend on which text comes first.
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
}
