/*
 * Checks the conversions from text to reals, doubles, integers and switches, and from numbers back
 * to fixed-width text. Most tests walk a table of inputs with the expected value and status;
 * outputs start from a marker, so a value that was left alone can be told from one that was
 * written. Tests that expect log lines hold a TestRun and compare the text from take_log.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <array>
#include <bit>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/convert.h"
#include "foundation/run_end.h"
#include "state/test_run.h"

namespace {

// Marks an output as not written. No good value in the tables of reals is 42.
constexpr float kUnset = 42.0f;

TEST(Convert, ReadsRealsByTheFreeFormatRule) {
  struct Case { std::string s; float x; };
  // A blank, comma or slash ends the number and the rest is ignored, whereas a letter directly
  // after the digits, as in "1.5x" below, refuses the whole text. The exponent letter may be e or
  // d in either case. 16777217 is 2^24 + 1, halfway between two floats, and rounds to the even
  // one.
  const Case good[] = {
      {".5", 0.5f},        {"-3e2", -300.0f},    {"1.5,2", 1.5f},   {"7/", 7.0f},
      {"  +4.E1 x", 40.0f}, {"1d2", 100.0f},     {"2.5D-1", 0.25f}, {"\t12\t", 12.0f},
      {"0.1", 0.1f},       {"1e-50", 0.0f},      {"-0", -0.0f},     {"3.", 3.0f},
      {"16777217", 16777216.0f}, {"1e-400", 0.0f}, {"0.0001e-60", 0.0f},
  };
  for (const Case& c : good) {
    float x = kUnset;
    // Starts away from 0, so a pass proves that str_r set the status.
    int ierr = -7;
    str_r(c.s, x, ierr);
    EXPECT_EQ(ierr, 0) << c.s;
    EXPECT_EQ(x, c.x) << c.s;
  }
  // Refused first characters, empty texts and malformed or infinite numbers.
  const char* bad[] = {"NaN", "e5", ",5", "INF", "infinity", "d1", "/", "", "   ", "1.5x",
                       "-", ".", "+.", "1e", "1e+", "--1", "1..2", "0x10", "1e39", "'1'",
                       "1e400", "-1e400", "0.001e400", "12345e36"};
  for (const char* s : bad) {
    float x = kUnset;
    int ierr = 0;
    str_r(s, x, ierr);
    EXPECT_GT(ierr, 0) << s;
    EXPECT_EQ(x, kUnset) << s;
  }
}

// Short decimals take a quicker road than long ones or exponents: every
// form gives the correctly rounded value that a full conversion gives.
TEST(Convert, ShortDecimalsRoundAsTheFullConversion) {
  // A fixed start value makes every run test the same 20000 texts.
  std::uint64_t state = 12345;
  auto next = [&](std::uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The high bits are used because the low bits of a generator modulo 2^64 repeat after short
    // periods.
    return (state >> 33) % n;
  };
  for (int k = 0; k < 20000; ++k) {
    std::string s = next(4) == 0 ? "-" : "";
    const std::uint64_t before = next(12), after = next(12);
    for (std::uint64_t d = 0; d < before; ++d) s += static_cast<char>('0' + next(10));
    if (after > 0 || before == 0) s += '.';
    // With no digits drawn on either side the loop still runs once, so the text becomes something
    // like ".7" and not a lone point.
    for (std::uint64_t d = 0; d < after || (before == 0 && d == 0); ++d) s += static_cast<char>('0' + next(10));
    // One text in five gets an exponent from -20 to 20.
    if (next(5) == 0) s += "e" + std::to_string(static_cast<int>(next(41)) - 20);
    // The sign is taken off here and applied to the results, so a negative zero is expected with
    // its sign bit set.
    const std::string plain = s.substr(s[0] == '-' ? 1 : 0);
    // The C library's conversions round correctly (in the C locale).
    float want_f = std::strtof(plain.c_str(), nullptr);
    double want_d = std::strtod(plain.c_str(), nullptr);
    if (s[0] == '-') {
      want_f = -want_f;
      want_d = -want_d;
    }
    float x = kUnset;
    double y = 0.0;
    int ierr = -1;
    // The comma makes str_r stop at a delimiter, while str_d below reads the same number up to the
    // end of the text.
    str_r(s + ",", x, ierr);
    ASSERT_EQ(ierr, 0) << s;
    // Bits are compared because == would accept 0 for -0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(want_f)) << s;
    str_d(s, y, ierr);
    ASSERT_EQ(ierr, 0) << s;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(y), std::bit_cast<std::uint64_t>(want_d)) << s;
  }
}

// Too large for a real is no value; too small is zero. In double precision
// the range is wider and a number beyond it is told apart (status 2).
TEST(Convert, DoublePrecisionReadsAndTheirRange) {
  struct Case { std::string s; double x; int ierr; };
  const Case cases[] = {
      {"1e39", 1e39, 0},        {"123456789", 123456789.0, 0}, {"0.1", 0.1, 0},
      {"1e-400", 0.0, 0},       {"1e400", 0.0, 2},             {"-1.5e309", 0.0, 2},
      {"abc", 0.0, 1},          {"1e", 0.0, 1},
  };
  for (const Case& c : cases) {
    double x = 0.0;
    int ierr = -1;
    str_d(c.s, x, ierr);
    EXPECT_EQ(ierr, c.ierr) << c.s;
    // For refused texts only the status is checked.
    if (c.ierr == 0) {
      EXPECT_EQ(x, c.x) << c.s;
    }
  }
}

TEST(Convert, IntegersAreRoundedReals) {
  struct Case { std::string s; int i; int ierr; };
  // Halves round away from zero: 2.5 gives 3 and -0.5 gives -1. The lowest integer is written as a
  // difference because 2147483648 does not fit an int. A number outside the 32-bit range is
  // refused with value 0, not clamped as nearest_int does.
  const Case cases[] = {
      {"2.5", 3, 0},   {"-2.5", -3, 0},  {"-0.5", -1, 0},  {"0.49", 0, 0},
      {"1e3", 1000, 0}, {"-2147483648", -2147483647 - 1, 0},
      // Exact over the whole 32-bit range, beyond single precision.
      {"16777217", 16777217, 0}, {"123456789", 123456789, 0}, {"2147483647", 2147483647, 0},
      {"x", 0, 1},     {"", 0, 1},      {"3e9", 0, 1},    {"-3e9", 0, 1}, {"1e400", 0, 1},
  };
  for (const Case& c : cases) {
    int i = 99, ierr = -1;
    EXPECT_EQ(str_i(c.s, i, ierr), c.i) << c.s;
    EXPECT_EQ(i, c.i) << c.s;
    EXPECT_EQ(ierr > 0, c.ierr > 0) << c.s;
  }
}

// Counts held as reals: rounded, and clamped where an integer cannot hold them.
TEST(Convert, NearestIntegerOfACount) {
  struct Case { double v; int i; };
  // The upper limit itself passes through unchanged, larger values and infinity stop at it, and
  // NaN gives 0.
  const Case cases[] = {
      {2.5, 3}, {-2.5, -3}, {0.49, 0}, {2147483647.0, 2147483647}, {3.44444e17, 2147483647},
      {-1e20, -2147483647 - 1}, {std::nan(""), 0}, {HUGE_VAL, 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(nearest_int(c.v), c.i) << c.v;
}

TEST(Convert, LogicalSwitches) {
  struct Case { std::string s, mode; bool l; int ierr; };
  // Mode O accepts on and off, mode L the logical forms such as .true. and .F; each refuses the
  // other's words. Letter case does not matter, in the mode either. A blank ends the word, so "
  // OFF x" is good but "ONX" is not. A refused text gives false.
  const Case cases[] = {
      {"on", "O", true, 0},      {" OFF x", "O", false, 0}, {"oN", "o", true, 0},
      {"ONX", "O", false, 1},    {".TRUE.", "O", false, 1}, {"", "O", false, 1},
      {".true.", "L", true, 0},  {".F", "L", false, 0},     {"ON", "L", false, 1},
      {"T", " ", false, 1},
  };
  for (const Case& c : cases) {
    // Starting from the opposite value shows that the switch is written even when the text is
    // refused.
    bool l = !c.l;
    int ierr = -1;
    str_l(c.s, l, c.mode, ierr);
    EXPECT_EQ(l, c.l) << c.s << " mode " << c.mode;
    EXPECT_EQ(ierr, c.ierr) << c.s << " mode " << c.mode;
  }
}

TEST(Convert, FixedFieldRead) {
  struct Case { std::string s; float x; int ierr; };
  // An exponent may follow without its letter: "1.5+2" is 1.5 times 10^2, or 150. An empty field
  // reads as 0 with status 0, where str_r refuses it. A refused field leaves x alone.
  const Case cases[] = {
      {"12", 12.0f, 0}, {" -1.5e2 ", -150.0f, 0}, {"1.5+2", 150.0f, 0}, {"2d-1", 0.2f, 0},
      {"", 0.0f, 0},    {"abc", kUnset, 1},       {"1.5x", kUnset, 1},
  };
  for (const Case& c : cases) {
    float x = kUnset;
    int ierr = -1;
    str_r3(c.s, x, ierr);
    EXPECT_EQ(ierr, c.ierr) << c.s;
    EXPECT_EQ(x, c.x) << c.s;
  }
}

TEST(Convert, SuccessiveWords) {
  std::array<float, 4> x{kUnset, kUnset, kUnset, kUnset};
  int ierr = -1;
  // The second word "2,5" reads as 2; a missing word leaves its value.
  str_rn(" 1 2,5\t3", x, ierr);
  EXPECT_EQ(x, (std::array<float, 4>{1.0f, 2.0f, 3.0f, kUnset}));
  // The status is 1 because the fourth word is missing.
  EXPECT_EQ(ierr, 1);
  std::array<int, 3> v{7, 7, 7};
  str_in("x 2.5 4", v, ierr);
  // The unreadable "x" stores 0 and reading goes on; 2.5 rounds to 3.
  EXPECT_EQ(v, (std::array<int, 3>{0, 3, 4}));
  EXPECT_EQ(ierr, 0);  // the status of the last read
  std::array<int, 2> l{5, 5};
  str_ln("off ON", l, "O", ierr);
  EXPECT_EQ(l, (std::array<int, 2>{0, 1}));
  EXPECT_EQ(ierr, 0);
}

TEST(Convert, LeadingValuesOfALine) {
  std::vector<float> x(8, kUnset);
  int count = -1, ierr = -1;
  str_rn2("1 2 x 4", x, count, ierr);
  EXPECT_EQ(count, 2);
  EXPECT_GT(ierr, 0);
  EXPECT_EQ(x[1], 2.0f);
  // Reading stops at the first bad word, so the good 4 after it is not stored.
  EXPECT_EQ(x[2], kUnset);
  str_rn2("", x, count, ierr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ierr, 0);
  // Words are cut at 40 characters before they are read.
  str_rn2(std::string(39, '0') + "12", x, count, ierr);
  // The word has 41 characters; the cut drops the final 2 and leaves 39 zeros and a 1.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(x[0], 1.0f);

  std::vector<int> v(4, 0);
  str_in2("5 -2.5 7e1 y", v, count, ierr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(v, (std::vector<int>{5, -3, 70, 0}));

  std::vector<int> l(4, 9);
  str_ln2("ON x OFF", l, count, "O", ierr);
  // Unlike the numeric readers, str_ln2 does not stop at a bad word: "x" is stored as 0 and
  // counted.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ierr, 0);  // the last word was good
  EXPECT_EQ(l, (std::vector<int>{1, 0, 0, 9}));
}

TEST(Convert, MoreValuesThanTheListHoldsAreReportedNotStored) {
  TestRun t;
  t.top().i(topvar::STOP_ON_ERROR) = 2;  // so that the error does not end the run
  // The span covers only three of the five elements; the last two show whether anything is written
  // past its end.
  std::vector<float> storage(5, kUnset);
  std::span<float> x(storage.data(), 3);
  int count = -1, ierr = -1;
  str_rn2("1 2 3 4 5 x", x, count, ierr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(storage, (std::vector<float>{1, 2, 3, kUnset, kUnset}));
  // The needed size counts all five readable values, not only the three stored; the trailing "x"
  // is not counted.
  EXPECT_EQ(t.take_log(), "str_rn2_223E> Too small: MAXVALUES needed:       5 available:       3\n");

  std::vector<int> l(2, 9);
  str_ln2("ON OFF ON", l, count, "O", ierr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(t.take_log(), "str_ln2_223E> Too small: MAXVALUES needed:       3 available:       2\n");

  // At the default error limit the report ends the run in order.
  t.top().i(topvar::STOP_ON_ERROR) = 1;
  EXPECT_THROW(str_rn2("1 2 3 4", x, count, ierr), RunEnded);
}

TEST(Convert, WritesNumbersIntoFixedTexts) {
  struct Case { float x; int npre, ndec; std::string want; };
  // npre counts the characters up to and including the point, ndec those after it, so 3 and 2 make
  // a field of 5. An ndec of -1 drops the point. The field is right-aligned and the rest of the
  // text is blanked. A number too wide for its field fills the field with stars; a field wider
  // than the text sets only the first character to a star and leaves the others.
  const Case cases[] = {
      {0.125f, 3, 2, " 0.13     "},
      {-0.25f, 3, 2, "-0.25     "},
      {3.14159f, 4, -1, "   3      "},
      {-2.5f, 4, -1, "  -3      "},
      {0.5f, 1, 2, ".50       "},      // no room for the zero
      {-0.5f, 2, 2, "-.50      "},
      {-0.5f, 3, 2, "-0.50     "},
      {12345.0f, 3, 1, "****      "},
      {2.0f, 5, 3, "   2.000  "},
      {1.0f, 8, 3, "*#########"},      // the field is wider than the text
  };
  for (const Case& c : cases) {
    std::string s(10, '#');
    r_str(c.x, s, c.npre, c.ndec);
    EXPECT_EQ(s, c.want) << c.x << " " << c.npre << " " << c.ndec;
  }
  std::string s(8, '#');
  i_str(42, s, 5);
  EXPECT_EQ(s, "   42   ");
  // The sign needs a fifth character, so a field of 4 shows stars.
  i_str(-1234, s, 4);
  EXPECT_EQ(s, "****    ");
}

TEST(Convert, ImpossibleLayoutsEndTheRun) {
  TestRun t;
  std::string s(8, ' ');
  // Caught by hand because the text inside the exception is checked too.
  try {
    r_str(1.0f, s, 0, 2);
    ADD_FAILURE();
  } catch (const RunEnded& e) {
    EXPECT_EQ(e.text, "r_str___E> npre < 1");
  }
  // i_str reports through the log before it ends the run, so its message is looked for there. The
  // width must be at least 1 and at most the length of the text, here 8.
  EXPECT_THROW(i_str(1, s, 0), RunEnded);
  EXPECT_EQ(t.take_log(), "i_str___E> npre out of range:     0\n");
  EXPECT_THROW(i_str(1, s, 9), RunEnded);
  EXPECT_EQ(t.take_log(), "i_str___E> string too short:     8    9\n");
}

}  // namespace
