// The word helpers the force-field readers share.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "topology/library_lines.h"

namespace {

// A keyword is found as one of the blank-separated keywords of an entry,
// never as part of one; the first entry that holds it wins.
TEST(LibraryLines, KeywordTableFindsWholeKeywordsOfTheFirstEntry) {
  const std::array<std::string_view, 4> entries = {"BOND", "ANGL THET", "THET X", "END"};
  const KeywordTable table(entries);
  const struct { std::string_view key; int entry; } cases[] = {
      {"BOND", 1}, {"ANGL", 2}, {"THET", 2}, {"X", 3}, {"END", 4},
      {"BON", 0},  {"ANGL THET", 0}, {"HET", 0}, {"", 0}, {"bond", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(table.find(c.key), c.entry) << c.key;
}

// The first word alone is what library_words gives first, cut alike.
TEST(LibraryLines, FirstWordAsTheWholeSplitGivesIt) {
  LineWords all, first;
  for (std::string_view line : {"  MODE 1 2 3", "\tX", "", "   ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ rest",
                                "a\x01" "b"}) {
    library_words(line, 10, all);
    first_library_word(line, first);
    ASSERT_EQ(first.size(), all.empty() ? 0u : 1u) << line;
    if (!all.empty()) {
      EXPECT_EQ(first[0], all[0]) << line;
    }
  }
}

}  // namespace
