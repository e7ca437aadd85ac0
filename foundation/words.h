// Word search, keyword tables and tokenisers.
//
// Two notions of word live side by side:
// - For splitting a line (indexb and the tokenisers), a word is a maximal run
//   of non-delimiters: blanks, tabs and other control characters separate.
// - For finding a word in a text (indexw and what is built on it), only the
//   blank bounds a word: "A=B" does not contain the word A.
// Matching is case-sensitive except in strgin and ifind5word.
// Positions are 1-based; 0 means not found. A table is a span of texts,
// entries numbered 1 to n; a search returns the entry number or 0.
//
// Word lists are returned as vectors of the words as they stand in the text
// (a missing or empty word is ""). Each tokeniser takes the capacity of the
// caller's list: a line with more words than that stores the words that fit
// and reports message 223 (limit name, words needed, capacity).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// --- Positions in a text ------------------------------------------------

int indexw(std::string_view s, std::string_view w);   // first whole-word occurrence
int indexwr(std::string_view s, std::string_view w);  // its last character
bool strgin(std::string_view s, std::string_view w);  // indexw after upper-casing both (512 chars)
int indexr(std::string_view s, std::string_view t);   // last character of the first occurrence
int index2(std::string_view s, std::string_view t);   // first character of s that occurs in t
int indexb(std::string_view s);                       // end of the first word
int indexs(std::string_view s, std::string_view t);   // first occurrence outside quoted parts
int index3(std::string_view s, std::string_view p);   // 1 when s matches p ('#' for a digit)
// Positions of every (overlapping) occurrence of trim(t); more than capacity
// of them ends the run.
std::vector<int> getpos2(std::string_view s, std::string_view t, std::size_t capacity);
int nstr(std::string_view s);  // number of words
// The last word ending before position p; "Error[rdleft]: strout too short."
// on the log and word unchanged when word (a fixed-length text) is too short.
void rdleft(std::string_view s, int p, std::string& word);

// --- Table searches ---------------------------------------------------------

using TextTable = std::span<const std::string>;
int ifindword(std::string_view w, TextTable table);    // first entry equal to w (blank-padded)
int ifind2word(std::string_view w, TextTable table);   // first entry where indexw finds w
int ifind3word(std::string_view w, TextTable table);   // first entry holding w as a substring
int ifind5word(std::string_view w, TextTable table);   // first entry where strgin holds
int ifind6word(std::string_view w, TextTable table);   // last entry where indexw finds w
std::vector<int> ifind4word(std::string_view w, TextTable table);  // every entry index3 matches
// ifindword for each word; a word not found leaves its result unchanged and
// writes "Error[ifindwordn]: Word not found in array; " and the word.
void ifindwordn(std::span<const std::string> words, TextTable table, std::span<int> results);
// Every entry in which indexw finds w becomes r (at the entry's length).
void subs2nn(std::span<std::string> table, std::string_view w, std::string_view r);

// --- Tokenisers -----------------------------------------------------------------

// Limit name of the word lists in message 223.
inline constexpr std::string_view kWordsLimit = "MAXWORDS";

std::string str_s2(std::string_view s, int& end);  // first word; end := indexb(s)
std::string str_s(std::string_view s);             // first word
std::vector<std::string> str_sn(std::string_view s, int n);  // exactly n words, "" when missing
// All words of s.
std::vector<std::string> str_sn3(std::string_view s, std::size_t capacity,
                                 std::string_view limit = kWordsLimit);
// The same words as views into s, written into `words` (cleared first); the
// list keeps its storage from call to call.
void str_sn3(std::string_view s, std::size_t capacity, std::vector<std::string_view>& words,
             std::string_view limit = kWordsLimit);
// Quote-aware split: a quoted part is a word of its own, without its quotes
// ('' gives an empty word); an odd number of quotes ends the run.
std::vector<std::string> str_sn2(std::string_view s, std::size_t capacity,
                                 std::string_view limit = kWordsLimit);
// The same words as views into s, written into `words` (cleared first); the
// list keeps its storage from call to call.
void str_sn2(std::string_view s, std::size_t capacity, std::vector<std::string_view>& words,
             std::string_view limit = kWordsLimit);
// str_sn2 of the part between the first "(" and the first ")".
std::vector<std::string> str_sn4(std::string_view s, std::size_t capacity,
                                 std::string_view limit = kWordsLimit);
// Pieces between the one-character separator c ("" for an empty piece); more
// pieces than capacity end the run.
std::vector<std::string> str_sn5(std::string_view s, std::size_t capacity, char c);
// Split of assignment values: as str_sn2, with \' an escaped quote and a
// pair of backslashes giving a quote.
std::vector<std::string> str_sn6(std::string_view s, std::size_t capacity,
                                 std::string_view limit = kWordsLimit);
