// Text utilities on fixed-length texts: character classes and lengths, case
// conversion, removal and substitution of characters and substrings,
// joining, and the parts of file paths.
//
// Conventions of every text routine of the program:
// - A fixed-length text is a std::string whose size is its declared length;
//   routines that change a text in place keep its size. Copying into such a
//   text cuts or pads with blanks (set_text); only trailing blanks are
//   insignificant, and text_eq compares two texts that way.
// - Positions are 1-based, as in the texts' own numbering; 0 means none.
// - A delimiter is a character of code 0 to 32 (control characters and the
//   blank) or 255; a word is a maximal run of non-delimiters.
// - The quote is the apostrophe; a quote right after a backslash is escaped.
// - Asked for something impossible, a few routines end the run at once
//   (immediate_stop) with a text of their own, after an explanatory line on
//   the log where they have one.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// --- Fixed-length helpers -------------------------------------------------

// Trimmed length: position of the last character that is not a blank (only
// the blank counts; a tab is a character). 0 for an empty or blank text.
// (Inline: the readers call these for every word and statement.)
inline int len_trim(std::string_view s) {
  const auto e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? 0 : static_cast<int>(e + 1);
}
// The text up to its trimmed length.
inline std::string_view trim(std::string_view s) { return s.substr(0, static_cast<std::size_t>(len_trim(s))); }
// The text from its first non-blank (the left-adjusted text, trimmed at the end).
std::string_view trim_both(std::string_view s);
// Equal as fixed-length texts: the shorter is padded with blanks.
bool text_eq(std::string_view a, std::string_view b);
// Copies src into the fixed-length text dst, cut or padded to dst's length.
void set_text(std::string& dst, std::string_view src);
// src cut or padded with blanks to n characters.
std::string padded(std::string_view src, std::size_t n);

// --- Character classes and lengths --------------------------------------

// A delimiter: code 0 to 32 or 255. Inline, since word splitters ask it of
// every character.
constexpr bool ilndsp(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 32 || u == 255;
}
bool irndsp(char c);  // code 0 to 31 or 255 (the blank is not included)
int lenl(std::string_view s);   // first non-delimiter; size + 1 when none; 0 for an empty text
int lenl2(std::string_view s);  // lenl, but 1 when s holds only delimiters
int lenr2(std::string_view s);  // trimmed length, but 1 for a blank text
void padbln(std::string& s);    // blanks after the trimmed length; empty text ends the run
// s(p) is an unescaped quote.
inline bool isprime(std::string_view s, int p) {
  if (p < 1 || p > static_cast<int>(s.size())) return false;
  return s[static_cast<std::size_t>(p - 1)] == '\'' && (p == 1 || s[static_cast<std::size_t>(p - 2)] != '\\');
}
bool string_compare(std::string_view a, std::string_view b);  // equal once left-adjusted

// --- Case conversion --------------------------------------------------------

void upper(std::string& s);   // a-z to A-Z up to the trimmed length
void lower(std::string& s);   // A-Z to a-z everywhere
void upperp(std::string& s);  // upper outside quoted parts (escaped quotes do not toggle)
void lowerp(std::string& s);  // lower outside quoted parts (every quote toggles)
// b := a up to its trimmed length in upper case, the rest of b blank; ends
// the run when b is shorter than that.
void upper2(std::string_view a, std::string& b);
// Upper-case copy (the usual way to compare keywords case-insensitively).
std::string upper_copy(std::string_view s);

// --- Removal and substitution ----------------------------------------------

void substab(std::string& s);                       // tabs to blanks
void rmblanks(std::string& s);                      // removes every blank before the trimmed end
void rmchrs(std::string& s, std::string_view t);    // removes the character at each occurrence of t
void rmprimes(std::string& s);                      // removes every quote
void rmstrs(std::string& s, std::string_view t);    // removes every occurrence of t
// Replaces the q characters after position p by r (all of r's characters).
void subs(std::string& s, int p, int q, std::string_view r);
// Replaces every occurrence of t by r; never rescans an inserted r.
void subs2(std::string& s, std::string_view t, std::string_view r);
void subs2n(std::span<std::string> table, std::string_view t, std::string_view r);
// Macro substitution: removes m when v is blank, else replaces m by trim(v).
void submac(std::string& s, std::string_view m, std::string_view v);

// --- Joining (through a work area of 2048 characters) ----------------------

inline constexpr std::size_t kJoinWork = 2048;
std::string concat(std::string_view a, std::string_view b);   // trim(a) // trim(adjustl(b))
std::string concat2(std::string_view a, std::string_view b);  // trim(a) // trim(b)
void addstr(std::string& a, std::string_view b);   // a := concat(a, b), at a's length
void add2str(std::string& a, std::string_view b);  // a := concat2(a, b), at a's length
void add3str(std::string_view a, std::string& b);  // b := concat(a, b), at b's length
void add4str(std::string_view a, std::string& b);  // b := concat2(a, b), at b's length
// c := entry 1, then each of entries 2 to n added with add2str, at c's
// length; n = 0 warns on the log and still gives entry 1.
void concat3(std::span<const std::string> table, int n, std::string& c);

// --- Near words ----------------------------------------------------------------

// The number of single-character insertions, deletions, substitutions and
// swaps of two neighbouring characters that turn a into b (a swapped pair is
// one edit, so WRTIE is one edit from WRITE).
int edit_distance(std::string_view a, std::string_view b);

// --- File paths ---------------------------------------------------------------

std::string direct(std::string_view s);   // up to and including the last "/"; "" when none
std::string rootfn3(std::string_view s);  // after the last "/"
std::string diroot(std::string_view s);   // up to the last "."; blank s ends the run
std::string rootfn2(std::string_view s);  // name without directory and extensions
std::string rootfn(std::string_view s);   // name without directory and the last extension
