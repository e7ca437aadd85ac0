/*
 * Prepares a target sequence supplied as a file of its own. pir_text tells the formats apart,
 * read_fasta turns FASTA text into a code and one row with '/' between chains, and pir_stop_inside
 * looks for a stop within a PIR entry's sequence. read_fasta checks only where records and stops
 * stand, so odd characters and empty chains in its row come to light in target_sequence_fault.
 * Nothing is kept between calls.
 */
#include "modelling/sequence_file.h"

#include <cctype>
#include <vector>

namespace modelling {

namespace {

// The lines of a text: a byte-order mark left out, each line ended by LF,
// CR or CR LF.
std::vector<std::string_view> text_lines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Each element is a view into the caller's text, which must outlive the list.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '\n' && text[k] != '\r') continue;
    lines.push_back(text.substr(start, k - start));
    // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
    start = k + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool blank_line(std::string_view l) {
  for (char c : l)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

bool pir_text(std::string_view text) {
  for (std::string_view l : text_lines(text)) {
    if (blank_line(l) || l.starts_with("C;") || l.starts_with("R;")) continue;
    // The first line that is neither blank nor a comment settles the answer: ">P1;1abc" passes,
    // ">seq1" does not.
    return l.size() >= 4 && l[0] == '>' && std::isupper(static_cast<unsigned char>(l[1])) &&
           std::isalnum(static_cast<unsigned char>(l[2])) && l[3] == ';';
  }
  return false;
}

std::optional<FastaSequence> read_fasta(std::string_view text, std::string& error) {
  FastaSequence f;
  int records = 0;
  bool ended = false;  // the record met its '*'
  for (std::string_view l : text_lines(text)) {
    if (l.starts_with('>')) {
      if (records++ == 0) {
        std::string_view name = l.substr(1);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
        std::size_t end = 0;
        while (end < name.size() && !std::isspace(static_cast<unsigned char>(name[end]))) ++end;
        f.code = std::string(name.substr(0, end));
      } else {
        // Later headers only add a break; their names are dropped. A record without residues
        // leaves "//" or a '/' at an end of the row.
        f.row.push_back('/');
      }
      ended = false;
      continue;
    }
    if (blank_line(l) || l.starts_with(';')) continue;
    if (records == 0) {
      error = "it has sequence lines before its first record ('>' line)";
      return std::nullopt;
    }
    for (char c : l) {
      if (std::isspace(static_cast<unsigned char>(c)) || c == '-') continue;
      // Raised by the next character that counts, not by the '*' itself: "AC*" followed by blanks,
      // gaps or a new '>' line is accepted, "AC*DE" and "AC**" are refused.
      if (ended) {
        error = "it has a '*' (a stop) before the end of a chain; remove it, or split the chains into records of their own";
        return std::nullopt;
      }
      if (c == '*') {
        ended = true;
        continue;
      }
      f.row.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  if (records == 0) {
    error = "it holds no record ('>' line)";
    return std::nullopt;
  }
  return f;
}

bool pir_stop_inside(std::string_view text) {
  bool header = false, in_sequence = false, stopped = false;
  for (std::string_view l : text_lines(text)) {
    if (l.size() >= 4 && l[0] == '>' && l[3] == ';') {
      header = true;
      in_sequence = stopped = false;
      continue;
    }
    if (header) {
      // The line after a '>' line is descriptive text, so a '*' in it is no stop.
      header = false;
      in_sequence = true;
      continue;
    }
    if (!in_sequence) continue;
    for (char c : l) {
      if (c == '*') {
        stopped = true;
      } else if (stopped && std::isalpha(static_cast<unsigned char>(c))) {
        return true;
      }
    }
  }
  return false;
}

std::string target_code(std::string_view name) {
  std::string code;
  for (char c : name) {
    if (code.size() == 32) break;
    const bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
    code.push_back(kept ? c : '_');
  }
  return code.empty() ? "target" : code;
}

std::string target_sequence_fault(std::string_view row) {
  if (row.find_first_not_of('/') == std::string_view::npos) return "no sequence";
  // With a '/' added at both ends, one search finds an empty chain anywhere: "AC/" becomes
  // "/AC//".
  const std::string chains = "/" + std::string(row) + "/";
  if (chains.find("//") != std::string::npos) return "a chain without residues";
  int letters = 0, nucleotide = 0;
  bool base[4] = {false, false, false, false};
  for (char c : row) {
    if (c == '/') continue;
    if (!std::isupper(static_cast<unsigned char>(c)))
      return "characters other than residue letters and chain breaks '/'";
    ++letters;
    const std::string_view bases = "ACGTUN";
    const std::size_t b = bases.find(c);
    if (b != std::string_view::npos) {
      ++nucleotide;
      if (b < 4) base[b] = true;
      if (b == 4) base[3] = true;  // U stands for T
    }
  }
  // These letters can be residue letters too, so short or less varied rows pass: "ACGACGACGA" (ten
  // letters, three bases) is reported, "GAGAGAGAGA" (two bases) is not.
  if (letters >= 10 && nucleotide == letters && base[0] + base[1] + base[2] + base[3] >= 3)
    return "a nucleotide sequence (only A, C, G, T, U and N), not a protein's; give the protein's sequence "
           "(translate it first)";
  return "";
}

}  // namespace modelling
