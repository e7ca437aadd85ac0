// The formatting module against golden data written by the Fortran run-time
// library (foundation/tests/format/gen_golden.sh regenerates it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/format.h"

namespace {

// The golden files are found through a macro that the build must define as the source directory.
// File names are appended directly, so the trailing slash has to stay.
const std::string kDir = std::string(TESSARIN_SOURCE_DIR) + "/foundation/tests/format/";

// A file that cannot be opened records a failure but does not stop the caller, which then gets an
// empty list. Callers therefore check the size of what they read before relying on it. Blank lines
// are kept, since an empty record is valid output.
std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Gw.d of zero is written with d decimals here; the golden run-time library
// writes d-1 (its newer rule), so these few cases are stated by hand.
const std::map<std::string, std::string> kZeroG = {
    {"g12.4\t0.0", "  0.0000    "},
    {"g12.4\t-0.0", " -0.0000    "},
};

// Each golden line holds a descriptor, a tab, the value as text, a tab, and the expected field
// between two delimiter characters.
TEST(Format, EditDescriptorsMatchGolden) {
  const auto lines = read_lines(kDir + "edit.golden");
  // Without this check a missing or truncated file would let the loop below pass with nothing
  // compared.
  ASSERT_GT(lines.size(), 100u);
  for (const std::string& line : lines) {
    const auto t1 = line.find('\t');
    const auto t2 = line.find('\t', t1 + 1);
    const std::string desc = line.substr(0, t1);
    const std::string val = line.substr(t1 + 1, t2 - t1 - 1);
    // Skips the tab and the opening delimiter, and drops the closing one, so that blanks at both
    // ends of the field survive. For i5 and 42 the second tab is at 5 and the line has 13
    // characters: the field starts at 7 and is 13 - 5 - 3 = 5 long.
    std::string want = line.substr(t2 + 2, line.size() - t2 - 3);
    // The key joins descriptor and value with a tab, just as they stand in the file, so an
    // override applies to that one pair only.
    if (auto o = kZeroG.find(desc + "\t" + val); o != kZeroG.end()) want = o->second;
    const char code = desc[0];
    char* end = nullptr;
    const int w = static_cast<int>(std::strtol(desc.c_str() + 1, &end, 10));
    // The first strtol leaves end behind the width. A point there introduces the decimals, as in
    // g12.4 (w = 12, d = 4); without one, as in i5, d is -1 for "not given".
    const int d = *end == '.' ? static_cast<int>(std::strtol(end + 1, nullptr, 10)) : -1;
    std::string got;
    switch (code) {
      case 'i': got = fmt_i(std::strtoll(val.c_str(), nullptr, 10), w, d); break;
      case 'f': got = fmt_f(std::strtod(val.c_str(), nullptr), w, d); break;
      case 'e': got = fmt_e(std::strtod(val.c_str(), nullptr), w, d); break;
      case 'g': got = fmt_g(std::strtod(val.c_str(), nullptr), w, d); break;
      // FAIL returns from the test, so an unknown descriptor letter ends the comparison at that
      // line instead of comparing an empty result.
      default: FAIL() << line;
    }
    EXPECT_EQ(got, want) << desc << " of " << val;
  }
}

TEST(Format, SinglePrecisionValuesUseTheirExactBinaryValue) {
  // A float handed on as a double keeps its exact value: 0.1f is
  // 0.100000001490116..., 0.45f lies below 0.45 and 0.45 above it.
  EXPECT_EQ(fmt_f(0.1f, 30, 25), "   0.1000000014901161193847656");
  EXPECT_EQ(fmt_f(0.45f, 5, 1), "  0.4");
  EXPECT_EQ(fmt_f(0.45, 5, 1), "  0.5");
}

// A field wider than the text pads on the left, a narrower one keeps the leading characters, and
// width 0 takes the text at its own length, trailing blanks included. A logical of width 0 still
// takes one column.
TEST(Format, TextLogicalAndBlanks) {
  struct Case { std::string got, want; };
  const Case cases[] = {
      {fmt_a("abc", 5), "  abc"},
      {fmt_a("abcdef", 3), "abc"},
      {fmt_a("abc", 3), "abc"},
      {fmt_a("ab c ", 0), "ab c "},
      {fmt_a("", 2), "  "},
      {fmt_l(true, 3), "  T"},
      {fmt_l(false, 1), "F"},
      {fmt_l(false, 0), "F"},
      {fmt_x(3), "   "},
      {fmt_x(0), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, FullFieldsAreNumbersAndFilledFieldsStandApart) {
  // Where the field holds the number it is written as Iw or Fw.d; beyond
  // that the number is written in full (E form for a real) instead of '*'.
  struct Case { std::string got, want; };
  // The limit is the column count: -1234.50 fills 8 columns and stays in F form, while -12345.50
  // would need 9 and changes to E form. The result may then be wider than the field asked for, as
  // 12345678 is in 7 columns.
  const Case cases[] = {
      {fmt_f_full(12.5, 8, 2), "   12.50"},
      {fmt_f_full(30071.67, 8, 2), "30071.67"},
      {fmt_f_full(123456.7, 8, 2), "0.123E+06"},
      {fmt_f_full(-1234.5, 8, 2), "-1234.50"},
      {fmt_f_full(-12345.5, 8, 2), "-0.123E+05"},
      {fmt_f_full(7037371904.0, 16, 5), "7037371904.00000"},
      {fmt_f_full(1.2345e10, 15, 4), "0.123450000E+11"},
      {fmt_f_full(-1.0e12, 16, 4), "-0.100000000E+13"},
      {fmt_i_full(1234567, 7), "1234567"},
      {fmt_i_full(12345678, 7), "12345678"},
      {fmt_i_full(-5, 7), "     -5"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  std::string row = "ab";
  for (const std::string& f : {fmt_i(1, 7), fmt_f(7037371904.0, 16, 5), fmt_f_full(1.0e6, 8, 4)})
    put_spaced(row, f);
  // The first field begins with blanks and is joined as it is. The other two begin with a digit,
  // so one blank is put before each to keep the numbers apart.
  EXPECT_EQ(row, "ab      1 7037371904.00000 0.100E+07");
}

// The id ties a case to the block of the same number in lines.golden, so a new case needs a
// matching block there.
struct LinesCase {
  int id;
  std::string format;
  std::vector<FmtValue> values;
};

// Appends from..to, both ends included, to a copy of head: ints({"n"}, 1, 7) gives the text and
// then seven integers.
std::vector<FmtValue> ints(std::vector<FmtValue> head, int from, int to) {
  for (int i = from; i <= to; ++i) head.emplace_back(i);
  return head;
}

// The same cases, in the same order, as the writes of gen_golden.f90.
const std::vector<LinesCase>& lines_cases() {
  // The list is static because callers receive a reference to it; it is built once, at the first
  // call.
  static const std::vector<LinesCase> cases = {
      {1, "(a)", {"hello"}},
      {2, "(a)", {}},
      {3, "(/)", {}},
      {4, "(//)", {}},
      {5, "(a/)", {"x"}},
      {6, "(/a)", {"x"}},
      {7, "(3x,a,99(i9,1x))", ints({"abc"}, 1, 5)},
      {8, "(2i5)", ints({}, 1, 5)},
      {9, "(a,2(i3,1x))", ints({"n"}, 1, 7)},
      {10, "(i4,' ')", {5}},
      {11, "('# The profiles: ', I4)", {7}},
      {12, "(a10,999(f10.4))", {"row", 1.5, -2.25, 0.125}},
      {13, "(a,l8)", {"flag", true}},
      {14, "(a,5l8)", {"two", false, true}},
      {15, "(1X,T6,I2,',',I2,T26,F10.5,T54,F10.5)", {1, 2, 3.5, 4.5}},
      {16, "(3x,999(g14.4,1x))", {0.5, 12345.6, 1.0e-5}},
      {17, "(a4,3(a18))", {"ab", "x", "y", "z"}},
      {18, "(a3,a8)", {"abcdef", "ab"}},
      {19, "(a,i6/a)", {"one", 5, "two"}},
      {20, "(2(a,2i10/))", {"a", 1, 2, "b", 3, 4}},
      {21, "(5(a/))", {"a", "b", "c"}},
      {22, "(///a/a/)", {"x", "y"}},
      {23, "(i3,2x,a15,2x,a)", {12, "name", "rest of it"}},
      {24, "( a,999i5)", {"x", 1, 2, 3}},
      {25, "(999(1x,l1))", {true, false, true}},
      {26, "(I2,1X,A5,': ',F8.4)", {3, "CA", 1.25}},
      {27, "(2(i2,2(a1)))", {1, "a", "b", 2, "c", "d"}},
      {28, "(a,3(i2))", ints({"x"}, 1, 8)},
      {29, "(i2,2(i3),a2)", {1, 2, 3, "ab", 4, 5, "cd"}},
      {30, "(a,i4)", {"x"}},
      {31, "(a,3g20.5)", {"v", 1.0, -0.001, 1.0e6}},
      {32, "(i5)", {123456}},
      {33, "('it''s',i2)", {7}},
      {34, "(a,2i10/2(a,l10/),a,i10/a,f10.2/a,f15.5/ 3(a,i10/))",
       {"p", 1, 2, "q", true, "r", false, "s", 3, "t", 4.5, "u", 6.25, "v", 7, "w", 8, "x", 9}},
      {35, "(/a,8(/a,2i10))", {"h", "a", 1, 2, "b", 3, 4}},
      {36, "(i4,1x,f5.3,1x,f5.3,1x,a1,1x,999(a1,a5,1x))", {9, 0.5, 1.0, "H", "x", "ALA", "y", "GLY"}},
      {37, "(a,1x,999(a,1x))", {"first", "b", "c"}},
      {38, "(a,5x,a)", {"ab", "cd"}},
      {39, "(4x,999i8)", {}},
      {40, "(a,F16.4,2x,e12.4)", {"E=", -1234.56789, 6.02e23}},
  };
  return cases;
}

TEST(Format, FormatStringsMatchGolden) {
  // Split the golden file into the lines of each case.
  std::map<int, std::vector<std::string>> golden;
  int id = 0;
  // A header line such as "=== 12" switches to case 12, and the lines after it, blank ones too,
  // belong to that case until the next header.
  for (const std::string& l : read_lines(kDir + "lines.golden")) {
    if (l.rfind("=== ", 0) == 0) id = std::stoi(l.substr(4));
    else golden[id].push_back(l);
  }
  // Indexing the map below silently creates an empty entry for an unknown id, so the counts are
  // compared first. Lines ahead of the first header would land under id 0 and also show up here.
  ASSERT_EQ(golden.size(), lines_cases().size());
  for (const LinesCase& c : lines_cases()) {
    EXPECT_EQ(fmt_lines(c.format, std::span<const FmtValue>(c.values)), golden[c.id])
        << "case " << c.id << " " << c.format;
  }
}

// Arrays and vectors are spread into single items: xyz feeds the three f8.3 fields and idx the two
// i3 fields. In the one-string form a slash becomes a line break.
TEST(Format, VariadicFormTakesScalarsAndArrays) {
  const float xyz[3] = {1.0f, -2.5f, 0.125f};
  const std::vector<int> idx = {4, 5};
  const std::string name = "CA";
  EXPECT_EQ(fmt_line("(a,3f8.3,2i3)", name, xyz, idx), "CA   1.000  -2.500   0.125  4  5");
  EXPECT_EQ(fmt_line("(a,f15.4)", "OBJ:", 12.5), "OBJ:        12.5000");
  EXPECT_EQ(fmt_line("(a/a)", "x", std::string("y")), "x\ny");
}

TEST(Format, ValueOfTheWrongKindFillsItsFieldWithStars) {
  // The stars cover all four fields, 4 + 3 + 2 + 5 = 14 columns; the real under g5, which gives no
  // decimals, is starred as well.
  EXPECT_EQ(fmt_line("(i4,a3,l2,g5)", 2.5, 7, "T", 1.5), "**************");
  // Integers are accepted where a real is expected; G writes any kind.
  EXPECT_EQ(fmt_line("(f6.2,e11.3)", 3, -4), "  3.00 -0.400E+01");
  EXPECT_EQ(fmt_line("(3g4)", 12, "ab", true), "  12  ab   T");
}

// No pass through this format uses up a value, so repeating it until the values run out would
// never end. The two values here give exactly two records.
TEST(Format, FormatWithoutDataItemsDoesNotLoopOnLeftoverValues) {
  EXPECT_EQ(fmt_lines("('x')", 1, 2), (std::vector<std::string>{"x", "x"}));
}

TEST(Format, MalformedFormatsAreRejected) {
  for (const char* f : {"a", "(a", "(q5)", "(f8)", "(i)", "('abc)", "(a))", "((a)"})
    EXPECT_THROW(fmt_lines(f, "v"), std::invalid_argument) << f;
}

}  // namespace
