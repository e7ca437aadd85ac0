/*
 * Picks two figures out of a model's PDB text, ranks models by the first and lays them out as a
 * table. The figures stay text all the way, so the table shows the characters found in the file;
 * they become numbers only for the ranking. A figure that was not found is an empty string, which
 * prints as "?" and never beats a readable one.
 */
#include "modelling/model_table.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <regex>

namespace modelling {

namespace {

// The lines of a text, one at a time.
template <class Visit>
void each_line(std::string_view text, Visit visit) {
  // The visitor returns true to stop early. A last line without a newline is still visited.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (visit(text.substr(0, end))) return;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

// '\r' counts as blank so that a file with CRLF line ends leaves none in the objective's value.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// printf's "%-W s" and "%W s" of a text: padded, never cut.
std::string left(std::string_view s, std::size_t w) {
  std::string out(s);
  if (out.size() < w) out.resize(w, ' ');
  return out;
}
std::string right(std::string_view s, std::size_t w) {
  return s.size() < w ? std::string(w - s.size(), ' ') + std::string(s) : std::string(s);
}

}  // namespace

std::string objective_of(std::string_view pdb_text) {
  static constexpr std::string_view label = "OBJECTIVE FUNCTION:";
  std::string value;
  each_line(pdb_text, [&](std::string_view line) {
    if (line.substr(0, 6) != "REMARK") return false;
    const std::size_t at = line.find(label, 6);
    if (at == std::string_view::npos) return false;
    // (A value too large for its field may follow the colon directly.)
    for (char c : line.substr(line.find("FUNCTION:") + 9))
      if (!blank(c)) value += c;
    return true;
  });
  return value;
}

std::string mean_error_of(std::string_view pdb_text) {
  static constexpr std::string_view label = "REMARK   6 ESTIMATED MEAN CA ERROR (A):";
  std::string value;
  each_line(pdb_text, [&](std::string_view line) {
    // The label must open the line with exactly this spacing, whereas objective_of finds its label
    // anywhere after "REMARK".
    if (line.substr(0, label.size()) != label) return false;
    // The last word of the line.
    std::size_t end = line.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
    std::size_t begin = end;
    while (begin > 0 && !std::isspace(static_cast<unsigned char>(line[begin - 1]))) --begin;
    value = std::string(line.substr(begin, end - begin));
    return true;
  });
  return value;
}

// The pattern must match the whole text, because strtod alone would also take "nan", "inf",
// hexadecimal or the start of "1.5abc". A field of asterisks gives nothing.
std::optional<double> number_value(std::string_view text) {
  static const std::regex number(R"(^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$)");
  const std::string s(text);
  if (!std::regex_match(s, number)) return std::nullopt;
  return std::strtod(s.c_str(), nullptr);
}

// Returns an index, not a model number. For "", "812.5", "790.1", "790.1" it moves from 0 to 1 to
// 2 and stays there, as a tie keeps the earlier model. With no readable objective, or no models,
// it is 0.
std::size_t best_model(std::span<const ModelScore> models) {
  std::size_t best = 0;
  for (std::size_t k = 1; k < models.size(); ++k) {
    const std::optional<double> value = number_value(models[k].objective);
    const std::optional<double> held = number_value(models[best].objective);
    if (value && (!held || *value < *held)) best = k;
  }
  return best;
}

std::string model_table(std::string_view target, std::string_view input_file,
                        std::span<const ModelScore> models, std::size_t best) {
  std::string out = "# Models of " + std::string(target) + " from " + std::string(input_file) +
                    ": the objective function of each (lower is better) and the mean estimated CA "
                    "error of its residues in A\n";
  auto row = [&](std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
    out += left(a, 6) + ' ' + left(b, 40) + ' ' + right(c, 16) + ' ' + right(d, 10) + '\n';
  };
  row("model", "file", "objective", "est. error");
  for (const ModelScore& m : models)
    row(std::to_string(m.number), m.file, m.objective.empty() ? "?" : m.objective,
        m.mean_error.empty() ? "?" : m.mean_error);
  // Leaves the line out for an empty list, where best_model's 0 is no valid index.
  if (best < models.size())
    out += "best: " + std::to_string(models[best].number) + ' ' + models[best].file + '\n';
  return out;
}

}  // namespace modelling
