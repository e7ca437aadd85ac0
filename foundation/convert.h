// Text-to-value conversions: the one rule by which numbers and switches are
// read from words of a text (scripts, top.ini, every library reader), and
// numbers written into texts of a fixed layout.
//
// Reading a number (str_r) takes the first word of the text as a free-format
// read would: an optional sign, digits with an optional decimal point, an
// optional exponent written with E or D in either case, ended by a blank, a
// tab, a comma, a slash or the end of the text. A word starting with one of
// n N d D e E i I , / is never a number (no NaN, no infinity, no empty
// value). The status ierr is 0 on success and positive for a word that is
// not a value of the kind asked for; a value is left unchanged when its word
// cannot be read.
#pragma once

#include <span>
#include <string>
#include <string_view>

// Reals are single precision, rounded correctly from the decimal text; a
// number too large for a real is no value (ierr 1), one too small is 0.
void str_r(std::string_view s, float& x, int& ierr);
// The same word read in double precision; ierr 2 for a number beyond the
// double range (a value too small is 0).
void str_d(std::string_view s, double& x, int& ierr);
// Read as str_r reads, in double precision so that every 32-bit integer is
// exact, then rounded to the nearest integer, halves away from zero; a word
// that is not a number (or beyond the 32-bit range) gives 0 and a positive
// status. The integer is also returned.
int str_i(std::string_view s, int& i, int& ierr);
// A real that holds a count or an index, rounded to the nearest integer
// (halves away from zero) and clamped to the 32-bit range; not a number
// gives 0. Library files give their counts as reals, and a damaged one must
// not turn into an integer out of range.
int nearest_int(double v);
// The first word, upper-cased: with mode "O" (or "o") ON and OFF, with any
// other mode words beginning .T and .F; any other word gives ierr = 1.
void str_l(std::string_view s, bool& l, std::string_view mode, int& ierr);
// The first word (at most 40 characters) read as an F40.0 field with blanks
// ignored: a number without a decimal point is a whole number.
void str_r3(std::string_view s, float& x, int& ierr);

// x.size() values from successive words (each read starts after the end of
// the word before); a missing word gives status 1 and leaves its value.
// ierr is the status of the last read. Logicals are stored as 1 and 0.
void str_rn(std::string_view s, std::span<float> x, int& ierr);
void str_in(std::string_view s, std::span<int> v, int& ierr);
void str_ln(std::string_view s, std::span<int> l, std::string_view mode, int& ierr);

// All leading values of a line: the line is split into at most 1024 words of
// at most 40 characters; count is the number of leading words that are
// values (str_rn2, str_in2 stop at the first bad word; str_ln2 reads every
// word, count is the number of words and ierr the status of the last).
// Values are stored only while the list has room: a line with more values
// than the list holds reports message 223 (limit name, values needed, room)
// and keeps the values that fit.
void str_rn2(std::string_view s, std::span<float> x, int& count, int& ierr);
void str_in2(std::string_view s, std::span<int> v, int& count, int& ierr);
void str_ln2(std::string_view s, std::span<int> l, int& count, std::string_view mode, int& ierr);

// Writes x into the fixed-length text s with the decimal point at position
// npre and ndec decimals (ndec < 0: the rounded integer in npre positions);
// values between -1 and 1 get a zero before the point. The field starts at
// position 1 and the rest of s is blank; a field too wide for s sets only
// s(1) to '*'. npre < 1 ends the run.
void r_str(float x, std::string& s, int npre, int ndec);
// Writes i right-adjusted in positions 1 to npre of s, the rest blank;
// npre beyond s's length or outside 1 to 99 ends the run.
void i_str(int i, std::string& s, int npre);
