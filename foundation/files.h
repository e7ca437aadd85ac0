// File opening on the units of the run: environment expansion of names,
// ".Z" files, status checks and the numbered reports of each failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct Units;

// Longest file name, once leading and trailing blanks are removed; a longer
// name is refused when it is opened (message 223), never cut.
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

// What tells one text of a file from another: the file itself (device and
// inode), its size and modification time, and a hash of its bytes. A file
// written again under the same name, in place or replaced by another, has
// another stamp; one whose permissions, links or times alone changed (chmod,
// touch, a copy that keeps the times) is still the same text. All zero for a
// name that names no file.
struct FileStamp {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_s = 0, modified_ns = 0;
  std::uint64_t content = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file as it is now (its bytes read once).
FileStamp file_stamp(std::string_view name);
// The hash a stamp holds of a file of these bytes.
std::uint64_t text_hash(std::string_view bytes);
// A text read whole from a regular file: the file's identity, and the hash
// of the bytes read (text_hash).
struct TextRead {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = -1;  // bytes read; -1: no text of a regular file was read
  std::uint64_t content = 0;
};
// The stamp of the file as stat sees it now, its hash left to hash_stamp:
// taken before the file is read, so that a file written while it is read
// has another stamp by the next time it is looked at.
FileStamp file_stamp_unhashed(std::string_view name);
// Gives `stamp` (of file_stamp_unhashed) the hash of the file's bytes: that
// of `read` when it is the text of that very file at the stamped size, so
// that the file is not read again for it; otherwise the file's as it is now.
void hash_stamp(std::string_view name, FileStamp& stamp, const TextRead& read);
// Whether the file still holds the text `held` was taken of. The bytes are
// read again only when the file's identity, size or modification time
// differ from held's; when the text is the same, held takes them.
bool same_file_text(std::string_view name, FileStamp& held);
// The file a reader opens for name: for a name ending in ".Z", the file
// without it where that exists, as the readers take it first.
std::string file_read_for(std::string_view name);
// The file a unit opened under `path` (its name as opened: expanded, the
// ".Z" left off) opened again for reading, silently: the file itself, or a
// decoded private copy when only its ".Z" form is there. Null when neither
// can be opened.
std::FILE* reopen_for_reading(const std::string& path);

// The name with ".Z" appended (unless it already ends in ".Z"), and the name
// without a final ".Z".
std::string zfnam(std::string_view name);
std::string nozfnam(std::string_view name);

// Error codes of the opening.
enum OpenError { kOpened = 0, kMissing = 1, kExists = 2, kAppendForm = 3, kOpenFailed = 4 };

// Opens name on unit with the status, access and form words. Report mode 3
// or more reports the opening (message 224); modes 1 to 3 report failures
// (225-228, 223 for a name longer than kMaxFileName, 841 for a blank name,
// 842 for what is not a regular file) with the error value err; 0 reports
// nothing. Returns the error code.
//
// A file opened to be read (writing false: the readers and the script's
// OPEN) must be a regular file: devices, pipes and directories are refused,
// as they can block or never end. An existing file that cannot be written is
// opened read-only, and every write to it fails. A file opened for writing
// (writing true: the commands that write files) is created or rewritten
// (appended to with access APPEND); it may also be a device such as
// /dev/null; a file that cannot be written is refused with message 228.
// A name of an open stream (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N) is written through its descriptor, at the stream's end;
// a descriptor that is not open is refused with message 228. Opened to be
// read, such a name of a regular file that the stream writes (the log in a
// file) is opened through the descriptor as well.
// A regular file rewritten is written to a temporary beside it that takes
// its name when the unit is closed with everything written (see UnitFile),
// so a run stopped while writing leaves the previous file as it was.
int openf5(Units& units, int unit, std::string_view name, std::string_view status,
           std::string_view access, std::string_view form, int report, int err,
           bool writing = false);

// As openf5, but a file to be read that exists only in its ".Z" form is
// decoded into a private temporary copy that is opened instead (compressed
// becomes 1; 0 when the plain file exists; unchanged when neither exists);
// the copy is read-only. A decoded text above max_uncompressed_bytes is
// refused (message 843). A name given with ".Z" opens the plain file when it
// exists. Opening for writing never looks at the ".Z" form: it creates the
// plain file. The user's files are never changed.
int openf4(Units& units, int unit, std::string_view name, std::string_view status,
           std::string_view access, std::string_view form, int report, int err,
           int& compressed, bool writing = false);

// Largest text that a ".Z" file may decode to (1 GB; tests lower it).
extern std::uint64_t max_uncompressed_bytes;

// Closes a unit that was written, every write, the flush and the close
// checked. When anything did not reach the file, the message of
// write_failed_message names it under routine with the error value err, and
// the result is false.
bool close_written(Units& units, int unit, std::string_view routine, int err = 1);

// Opens sequential and formatted, report mode 3, error value 1.
void openf(Units& units, int unit, std::string_view name, std::string_view status);

// The plain name of name (without a final ".Z"); compressed becomes 0 when
// the plain file exists, 1 when only the ".Z" form exists, else it stays.
std::string prepfil(std::string_view name, int& compressed);

// Done with a file that openf4 opened: the private decompressed copy is
// already gone once its unit is closed, and the user's files are never
// recompressed or rewritten, so nothing is left to do.
void unprepfil(std::string_view name, int compressed);
