// Several models of one target: the table of them and the choice of the
// best.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace modelling {

// One model of the table, as read back from its file.
struct ModelScore {
  int number = 0;                // 1 .. N
  std::string file;              // the file's name, without folders
  std::string objective;         // the objective function as the model file gives it; "" if none
  std::string mean_error;        // the estimated mean CA error as the file gives it; "" if none
};

// The objective function of a model file: the text after "OBJECTIVE
// FUNCTION:" in its REMARK record, blanks removed; "" if there is none.
std::string objective_of(std::string_view pdb_text);
// The estimated mean CA error of a model file (the last word of its
// "REMARK   6 ESTIMATED MEAN CA ERROR (A):" line); "" if there is none.
std::string mean_error_of(std::string_view pdb_text);

// The value of a number written as text, or nothing for text that is not
// one (missing, asterisks of a value too large for its field).
std::optional<double> number_value(std::string_view text);

// The best model: the lowest objective function, the first of equal ones;
// a missing or unprintable value ranks after every number. Its index in
// `models` (0 for an empty list).
std::size_t best_model(std::span<const ModelScore> models);

// The table: a comment line naming the target and its input file, the
// column heads, a line per model and "best: K FILE".
std::string model_table(std::string_view target, std::string_view input_file,
                        std::span<const ModelScore> models, std::size_t best);

}  // namespace modelling
