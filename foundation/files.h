// File opening on the units of the run: environment expansion of names,
// ".Z" files, status checks and the numbered reports of each failure.
#pragma once

#include <string>
#include <string_view>

struct Units;

// Longest file name, once leading blanks are removed.
inline constexpr size_t kMaxFileName = 256;

// The text without its leading blanks.
inline std::string_view without_leading_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// Replaces the environment references ${NAME} and $(NAME) by the variable's
// value (without trailing blanks); a reference to an unset or blank variable
// is removed. Plain getenv substitution in a bounded number of rounds.
std::string expand(std::string_view text);

// True when a file of the (expanded) name exists.
bool filexs(std::string_view name);

// The name with ".Z" appended (unless it already ends in ".Z"), and the name
// without a final ".Z".
std::string zfnam(std::string_view name);
std::string nozfnam(std::string_view name);

// Error codes of the opening.
enum OpenError { kOpened = 0, kMissing = 1, kExists = 2, kAppendForm = 3, kOpenFailed = 4 };

// Opens name on unit with the status, access and form words. Report mode 3
// or more reports the opening (message 224) and names a blank name
// "fort.UNIT"; modes 1 to 3 report failures (225-228) with the error value
// err; 0 reports nothing. Returns the error code.
int openf5(Units& units, int unit, std::string_view name, std::string_view status,
           std::string_view access, std::string_view form, int report, int err);

// As openf5, but a file that exists only in its ".Z" form is decompressed
// into a private temporary copy that is opened instead (compressed becomes
// 1; 0 when the plain file exists; unchanged when neither exists). A name
// given with ".Z" opens the plain file when it exists. The user's files are
// never changed.
int openf4(Units& units, int unit, std::string_view name, std::string_view status,
           std::string_view access, std::string_view form, int report, int err,
           int& compressed);

// Opens sequential and formatted, report mode 3, error value 1.
void openf(Units& units, int unit, std::string_view name, std::string_view status);

// The plain name of name (without a final ".Z"); compressed becomes 0 when
// the plain file exists, 1 when only the ".Z" form exists, else it stays.
std::string prepfil(std::string_view name, int& compressed);

// Done with a file that openf4 opened: the private decompressed copy is
// already gone once its unit is closed, and the user's files are never
// recompressed or rewritten, so nothing is left to do.
void unprepfil(std::string_view name, int compressed);
