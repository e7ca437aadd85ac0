/*
 * Checks how models are ranked and listed. The objective and mean error are taken from a model
 * file's remarks as text, best_model compares the objectives as numbers, and model_table prints
 * the texts with the best model marked by its index. Keeping the text lets a value such as a row
 * of asterisks appear in the table although it cannot be ranked.
 */
#include "modelling/model_table.h"

#include <gtest/gtest.h>

#include "modelling/tests/cases.h"

namespace modelling {
namespace {

// Only REMARK lines count, the first match wins, blanks around the value are dropped, and a value
// that is not found gives an empty text.
TEST(ModelTable, ValuesReadFromTheModelFile) {
  struct Case {
    const char* text;
    const char* objective;
    const char* mean;
  } table[] = {
      {"HEADER\nREMARK   6 OBJECTIVE FUNCTION:     812.4431\nATOM\n", "812.4431", ""},
      {"REMARK TESSARIN OBJECTIVE FUNCTION:1234567.1234\r\n", "1234567.1234", ""},
      {"REMARK   6 OBJECTIVE FUNCTION: ******\n", "******", ""},
      {"REMARK   6 ESTIMATED MEAN CA ERROR (A): 2.31    \nREMARK   6 OBJECTIVE FUNCTION: 1\n"
       "REMARK   6 OBJECTIVE FUNCTION: 2\n",
       "1", "2.31"},
      {"ATOM      1  N   OBJECTIVE FUNCTION: 3\n", "", ""},
      {"", "", ""},
  };
  for (const auto& c : table) {
    EXPECT_EQ(objective_of(c.text), c.objective) << c.text;
    EXPECT_EQ(mean_error_of(c.text), c.mean) << c.text;
  }
}

// A tie goes to the earlier model. If no objective is a number, or the list is empty, the result
// is 0, so a caller with no models must not use it as an index. "12abc" is no number, as the whole
// text has to be one; 14 wins there.
TEST(ModelTable, TheBestHasTheLowestObjectiveAndUnprintableValuesRankLast) {
  struct Case {
    std::vector<std::string> objectives;
    std::size_t best;
  } table[] = {
      {{"3.0", "2.0", "2.5"}, 1},
      {{"2.0", "2.0"}, 0},
      {{"****", "7"}, 1},
      {{"", "-1e3", "5"}, 1},
      {{"****", ""}, 0},
      {{"0", "-0.5", "+.2", "1.", "1e-2"}, 1},
      {{"12abc", "14"}, 1},
      {{}, 0},
  };
  for (const auto& c : table) {
    std::vector<ModelScore> models;
    for (const std::string& o : c.objectives) models.push_back({static_cast<int>(models.size()) + 1, "m.pdb", o, ""});
    EXPECT_EQ(best_model(models), c.best) << testing::PrintToString(c.objectives);
  }
  EXPECT_EQ(number_value("1.5E+07"), 1.5e7);
  EXPECT_EQ(number_value("."), std::nullopt);
  EXPECT_EQ(number_value(" 1"), std::nullopt);
}

TEST(ModelTable, TheTableAsWritten) {
  const std::vector<ModelScore> models{
      {1, "1A4V-a2d.1.pdb", "812.4431", "2.31"},
      {2, "1A4V-a2d.2.pdb", "****************", ""},
      {3, "1A4V-a2d.3.pdb", "", "2.45"},
      {4, "1A4V-a2d.4.pdb", "799.0000", "2.28"},
      {10, "a-model-file-name-longer-than-forty-characters.10.pdb", "1.5E+07", "12.50"},
  };
  const std::size_t best = best_model(models);
  // This is the index from 0: the lowest objective, 799.0000, belongs to model 4.
  EXPECT_EQ(best, 3u);
  EXPECT_EQ(model_table("1A4V", "1A4V-4LZT.ali", models, best),
            cases::source_file("modelling/tests/data/models.table"));
}

}  // namespace
}  // namespace modelling
