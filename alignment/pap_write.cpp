#include <algorithm>
#include <cstdio>

#include "alignment/aln_io.h"
#include "alignment/aln_text.h"
#include "alignment/aln_write.h"
#include "foundation/format.h"
#include "foundation/messages.h"

namespace {

// The widest code field a block line can have and still hold one position.
constexpr int MAXW = 77;

// Annotation rows: word, label, and which values give a digit.
struct DigitRow {
  const char* word;
  const char* label;
  int min_digit;  // 0, or 1 where a 0 is left blank
};

void rtrim_inplace(std::string& s) {
  s.erase(alntext::rtrim(s).size());
}

// One digit line: value times 9.499, truncated toward zero, written when it
// is between min_digit and 9.
std::string digit_line(const char* label, int min_digit, int w, int j, int d,
                       const float* values) {
  std::string line(size_t(w + d - j + 2), ' ');
  line.replace(0, std::string_view(label).size(), label);
  for (int p = j; p <= d; ++p) {
    const int digit = static_cast<int>(values[p - 1] * 9.499f);
    if (digit >= min_digit && digit <= 9) line[size_t(w + p - j)] = char('0' + digit);
  }
  rtrim_inplace(line);
  return line;
}

}  // namespace

void wrpap(int out_unit, int log_unit, const std::string& file, const AlnView& a,
           const AlnCodes& rc, int nseq, const PapOptions& opt) {
  // A reader finds the code field from the first line of entry 1: it ends at
  // the first ':' (INSIGHT) or where the second word starts (PAP). A first
  // code that holds that character would not read back, so no file is made.
  if (out_unit != log_unit && nseq >= 1) {
    const std::string_view first = alntext::trim(a.code(1));
    if (first.find(opt.insight ? ':' : ' ') != std::string_view::npos) {
      wrtmsg(789, "wrpap", {.S = {opt.insight ? "INSIGHT" : "PAP", first}});
      return;
    }
  }
  if (!open_writer(out_unit, log_unit, file)) return;
  using alntext::has_word;
  const std::string& words = opt.features;
  const bool all = has_word(words, "ALL", true);
  auto want = [&](const char* w) { return !opt.insight && (all || has_word(words, w, true)); };

  int w = 10;
  for (int s = 1; s <= nseq; ++s) w = std::max(w, int(alntext::rtrim(a.code(s)).size()) + 2);
  if (w > MAXW) {
    // A wider code field would leave no room for a position in a block.
    wrtmsg(223, "wrpap", {.err = 0, .I = {w, MAXW}, .S = {"LEN(CODE)"}});
    w = MAXW;
  }
  const int width = 78 - w;
  const int naln = *a.naln;

  static const DigitRow rows[] = {
      {"HELIX", " _helix", 1},
      {"BETA", " _beta", 1},
      {"ACCESSIBILITY", " _buried", 0},
      {"STRAIGHTNESS", " _straigt", 0},
  };

  std::string out;
  int j = 1;
  bool first_block = true;
  do {
    const int d = std::min(j - 1 + width, naln);
    if (!first_block) out += opt.insight ? "\n\n\n" : "\n\n";
    first_block = false;

    if (want("INDICES")) {
      std::string line(size_t(std::max(9, w + d - j + 1)), ' ');
      line.replace(0, 9, " _aln.pos");
      for (int p = (j + 9) / 10 * 10; p <= d; p += 10) {
        const int end = w + p - j + 1;  // column where the number ends
        line.replace(size_t(end - 5), 5, fmt_i(p, 5));
      }
      rtrim_inplace(line);
      (out += line) += '\n';
    }

    for (int s = 1; s <= nseq; ++s) {
      std::string line(size_t(w + d - j + 2), ' ');
      std::string_view code = alntext::ltrim(a.code(s));
      code = code.substr(0, size_t(w));
      line.replace(0, code.size(), code);
      if (opt.insight) line[size_t(w - 2)] = ':';
      const char* ca = a.caln_col(s);
      if (d >= j) line.replace(size_t(w), size_t(d - j + 1), ca + (j - 1), size_t(d - j + 1));
      (out += line) += '\n';
    }

    if (want("ACCURACY") && a.alnacc_)
      (out += digit_line(" _accurac", 0, w, j, d, a.alnacc_)) += '\n';
    if (want("CONSERVATION")) {
      std::string line(size_t(w + d - j + 2), ' ');
      line.replace(0, 9, " _consrvd");
      for (int p = j; p <= d; ++p) {
        bool mark;
        if (opt.mark_identity) {
          mark = true;
          // Pairs whose second entry lies beyond the alignment are not compared.
          for (int s = 1; s <= opt.align_block && s + opt.align_block <= nseq && mark; ++s)
            mark = a.caln(p, s) == a.caln(p, s + opt.align_block);
        } else {
          mark = nseq >= 2 && rc.is_residue(a.caln(p, 1));
          for (int s = 2; s <= nseq && mark; ++s) mark = a.caln(p, s) == a.caln(p, 1);
        }
        if (mark) line[size_t(w + p - j)] = '*';
      }
      rtrim_inplace(line);
      (out += line) += '\n';
    }
    if (a.prof_)
      for (int k = 0; k < 4; ++k)
        if (want(rows[k].word))
          (out += digit_line(rows[k].label, rows[k].min_digit, w, j, d,
                             a.prof_ + size_t(k) * size_t(a.maxres))) += '\n';
    j = d + 1;
  } while (j <= naln);

  if (want("GAPS")) {
    if (nseq != 2) wrtmsg(315, "wrpap", {.I = {nseq}});
    out += '\n';
    // An entry that the alignment does not have lists nothing.
    auto length = [&](int s) {
      int n = 0;
      if (s <= nseq)
        for (int p = 1; p <= naln; ++p) n += rc.is_residue(a.caln(p, s));
      return n;
    };
    out += " #LENGTH SEQ.1 : " + fmt_i(length(1), 5) + "\n";
    out += " #LENGTH SEQ.2 : " + fmt_i(length(2), 5) + "\n";
    for (int s = 1; s <= std::min(2, nseq); ++s) {
      int nres = 0, run = 0;
      for (int p = 1; p <= naln + 1; ++p) {
        if (p <= naln && !rc.is_residue(a.caln(p, s))) {
          ++run;
          continue;
        }
        if (run > 0)
          out += " #GAP" + std::to_string(s) + " (i1,len): " + fmt_i(nres, 5) + fmt_i(run, 5) + "\n";
        run = 0;
        ++nres;
      }
    }
  }
  emit(out_unit, log_unit, out);
  close_writer(out_unit, log_unit, "wrpap");
}
