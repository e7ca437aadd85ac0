// The unit table: the system's fixed unit numbers (6 the log, 11 libraries and
// inputs, 13 atom files, 14 written files, 17 energy report files, 18 the
// optimisation trace, 19 shell output, 21-89 the script's own files, 90-99
// the script and its included files) mapped to open files.
#pragma once

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Longest line a unit reads: a longer line is reported (message 844) and
// ends the reading, so that a file without line ends (a device, a damaged
// file) cannot fill the memory.
inline constexpr std::size_t kMaxLine = std::size_t{1} << 20;

// The line of text that starts at `start`: up to its line feed (left out)
// or the end of the text, a carriage return before the line feed still in it.
inline std::string_view raw_line(std::string_view text, std::size_t start) {
  const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
  const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
  return std::string_view(text.data() + start, end - start);
}

// A raw line as the units give it: without a carriage return at its end (a
// Windows line end), cut to max_len characters.
inline std::string_view line_as_read(std::string_view raw, std::size_t max_len) {
  std::size_t len = raw.size();
  if (len > 0 && raw[len - 1] == '\r') --len;
  return std::string_view(raw.data(), len < max_len ? len : max_len);
}

// The characters of a file held in memory, in a buffer that is not cleared
// before the file is read into it. The files that the program reads one after
// the other share one buffer, so that each does not take fresh memory
// (the first pages written to cost more than the copy).
class FileChars {
 public:
  FileChars() = default;
  FileChars(FileChars&& o) noexcept { *this = std::move(o); }
  FileChars& operator=(FileChars&& o) noexcept;
  FileChars(const FileChars&) = delete;
  FileChars& operator=(const FileChars&) = delete;
  ~FileChars() { release(); }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The characters of fp from its current position to its end, which the
  // stream is left at.
  void read_from(std::FILE* fp);

 private:
  void release();
  char* data_ = nullptr;
  std::size_t size_ = 0;
  bool shared_ = false;  // the buffer is the shared one
};

// The first read of a regular file of `size` bytes (size > 0) from a stream
// that has read nothing yet, straight from the file into `into` (room for
// size + 1 bytes): the bytes read. When that is `size`, the read fell short
// of the room at the file's end and the text is whole: the stream would have
// read once more only to meet that end. Anything else is left to the stream,
// which goes on behind the bytes read (an error it meets again).
std::size_t read_first(std::FILE* fp, char* into, std::size_t size);

// One open file of a unit: a text file of lines. Sequential files opened on
// an existing file are read from the start; the first write cuts the file at
// the current position, so a file that is written is rewritten. Files opened
// for appending are written at their end.
//
// A file that a command writes goes first to a temporary in the same
// directory (`temp`), which replaces `target` when the unit is closed with
// everything written; when anything was lost, or the unit is discarded, the
// temporary is removed and `target` stays as it was. A file of that name is
// so always either the previous one or a complete new one.
struct UnitFile {
  std::FILE* fp = nullptr;
  std::string name;        // the name the file was opened under
  bool writing = false;    // the last operation was a write
  bool append = false;     // opened with access APPEND
  bool read_only = false;  // a read-only file or a decoded copy: every write fails
  bool wrote = false;      // something was written to the file
  bool failed = false;     // a write or a flush did not reach the file
  int lineno = 0;          // lines read since the start of the file
  std::string temp;        // the temporary written instead of target; empty: none
  std::string target;      // the file the temporary replaces when closed
  int temp_slot = -1;      // the temporary's entry in the list a signal removes
  int temp_lock = -1;      // a descriptor holding the temporary's lock until it is renamed or removed
  ~UnitFile();
  UnitFile() = default;
  UnitFile(std::FILE* f, std::string n, bool app = false) : fp(f), name(std::move(n)), append(app) {}
  UnitFile(const UnitFile&) = delete;
  UnitFile& operator=(const UnitFile&) = delete;

  // Reads the next line without its end of line (a trailing carriage return
  // included); false at the end of the file, and after a line longer than
  // kMaxLine, which is reported.
  bool read_line(std::string& line);
  // Reads the rest of the file at once into `chars` and cuts it into lines as
  // read_line does, each line further cut to max_len characters; `lines` view
  // into `chars`. A line longer than kMaxLine is reported and ends the lines.
  void read_rest(FileChars& chars, std::vector<std::string_view>& lines,
                 std::size_t max_len = kMaxLine);
  // Reads the rest of the file at once into `chars` and gives each of its
  // lines, cut as read_rest cuts them, to line(view) in turn: no list of the
  // lines is made.
  template <class F>
  void read_rest_each(FileChars& chars, std::size_t max_len, F&& line) {
    if (read_whole_rest(chars)) cut_lines(chars, max_len, line);
  }
  // Writes one line (a newline is added); false when it did not go out.
  bool write_line(std::string_view line);
  // Writes text as it is (no newline added); false when it did not go out.
  bool write_text(std::string_view text);
  // Sends what is buffered to the file; false when it did not go out.
  bool flush();
  // Flushes and closes the file; false when anything written was lost. A
  // temporary then replaces its target, or is removed when anything was lost.
  bool close();
  // Closes the file and removes its temporary: the target is not replaced.
  void discard();
  // A progress file (the optimisation trace) is read while it is written:
  // its temporary takes the target's name at once, and what follows is
  // written under that name. When the rename fails, the temporary stays and
  // replaces the target at the close as usual.
  void take_name();

 private:
  // Renames the temporary onto the target (replace) or removes it.
  void end_temporary(bool replace);
  // Closes the descriptor that holds the temporary's lock.
  void release_lock();
  // The rest of the file into chars; false when no file is open.
  bool read_whole_rest(FileChars& chars);
  // Reports (message 844) the line after the last one read as longer than
  // kMaxLine.
  void report_long_line();
  // Gives each line of chars (its end of line left out, a carriage return
  // before the line feed included) to line(view), cut to max_len characters,
  // and counts it; a line longer than kMaxLine is reported and ends the lines.
  template <class F>
  void cut_lines(const FileChars& chars, std::size_t max_len, F& line) {
    const std::string_view text(chars.data(), chars.size());
    std::size_t start = 0;
    while (start < text.size()) {
      const std::string_view raw = raw_line(text, start);
      if (raw.size() > kMaxLine) {
        report_long_line();
        break;
      }
      ++lineno;
      line(line_as_read(raw, max_len));
      start += raw.size() + 1;
    }
  }
};

// Opens a new temporary for writing in the directory of target, named
// ".BASE.XXXXXX" after target's base name BASE, with the permissions that
// target has (or that a new file would get), and lists it so that a run
// stopped by SIGTERM, SIGINT, SIGHUP or SIGPIPE removes it. The temporary
// is locked (flock, exclusive) from the moment it has its name; lock is a
// descriptor that holds the lock until it is closed, after the temporary
// is renamed or removed. Null when no temporary can be made there (a
// directory that cannot be written, a name too long); temp, slot and lock
// are then left empty (-1).
//
// A run killed where no handler runs (SIGKILL, a crash, a machine that went
// down) leaves its temporary behind. Before a new one is made, the stale
// temporaries of the same target are removed (remove_stale_temporaries).
std::FILE* open_temporary(const std::string& target, std::string& temp, int& slot, int& lock);

// Removes the temporaries of target that earlier runs left: the files of
// exactly its name pattern (".BASE." and six letters or digits) in its
// directory that are regular files of this user, unchanged for a minute at
// least and locked by no process. A live writer holds its lock for as long
// as it writes, and the lock goes with the process, so a file that can be
// locked belongs to no live writer of this program; the minute keeps the
// files of other programs that name their temporaries alike (rsync) while
// they write them. The number of files removed.
int remove_stale_temporaries(const std::string& target);

struct Units {
  static constexpr int MAXUNIT = 99;
  std::array<std::unique_ptr<UnitFile>, MAXUNIT + 1> files{};

  bool is_open(int unit) const;
  UnitFile* get(int unit);
  // Puts an open file on a unit (closing what was open there).
  void attach(int unit, std::unique_ptr<UnitFile> file);
  // Closing a unit that is not open is no error. False when what was written
  // to the unit did not all reach the file.
  bool close(int unit);
  // Closes every unit at the end of a run. A file that a command was still
  // writing is incomplete: its temporary is removed and the file it was to
  // replace stays as it was.
  void close_all();
};

// Closes a progress file whose writer checks each of its writes and reports
// the first that fails (write_failed_message): a failure seen only now, at
// the last flush or the close, is reported so under routine, counted as an
// error. False when anything written was lost.
bool close_progress(Units& units, int unit, std::string_view routine);

// The message for a write to f that failed: 839 when the file is left as it
// was (written through a temporary, which a failure drops, or opened to be
// read), 840 when the text written before the failure stays in it.
int write_failed_message(const UnitFile* f);
