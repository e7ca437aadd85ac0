#include "foundation/units.h"

#include <dirent.h>
#include <stdio_ext.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <csignal>
#include <cstring>
#include <ctime>
#include <unordered_set>
#include <utility>

#include "foundation/messages.h"

namespace {

// The temporaries being written, for the signal handler: fixed storage, as
// a handler may not allocate. A temporary without an entry (all taken, or a
// longer path) is still replaced or removed at its close.
constexpr int kMaxTemps = 128;
constexpr std::size_t kTempPath = 4096;
char temp_paths[kMaxTemps][kTempPath];
volatile std::sig_atomic_t temp_listed[kMaxTemps];

// The signals that stop a run: SIGTERM, SIGINT and SIGHUP, and SIGPIPE when
// the reader of the log has gone (tessarin SCRIPT | head).
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

// A stop signal removes the temporaries, then ends the process as the signal
// would have (the handler is reset on entry, and the signal raised again is
// delivered when the handler returns).
extern "C" void remove_temporaries(int sig) {
  for (int k = 0; k < kMaxTemps; ++k)
    if (temp_listed[k]) ::unlink(temp_paths[k]);
  std::raise(sig);
}

void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kStopSignals) {
    struct sigaction old{};
    // A signal the caller ignores (nohup) stays ignored.
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction act{};
    act.sa_handler = remove_temporaries;
    act.sa_flags = SA_RESETHAND;
    sigemptyset(&act.sa_mask);
    ::sigaction(sig, &act, nullptr);
  }
}

int list_temporary(const std::string& path) {
  install_handlers();
  if (path.size() >= kTempPath) return -1;
  for (int k = 0; k < kMaxTemps; ++k) {
    if (temp_listed[k]) continue;
    std::memcpy(temp_paths[k], path.c_str(), path.size() + 1);
    temp_listed[k] = 1;
    return k;
  }
  return -1;
}

void unlist_temporary(int slot) {
  if (slot >= 0 && slot < kMaxTemps) temp_listed[slot] = 0;
}

}  // namespace

namespace {

// The directory of target (with its final "/", or "" for the working
// directory) and the start of its temporaries' names, ".BASE.".
struct TemporaryNames {
  std::string dir;
  std::string prefix;
};

TemporaryNames temporary_names(const std::string& target) {
  const std::size_t cut = target.rfind('/');
  TemporaryNames n;
  n.dir = cut == std::string::npos ? "" : target.substr(0, cut + 1);
  std::string base = cut == std::string::npos ? target : target.substr(cut + 1);
  if (base.size() > 200) base.resize(200);  // room for the suffix within a name's 255 bytes
  n.prefix = "." + base + ".";
  return n;
}

// The six characters that mkstemp puts in place of "XXXXXX".
constexpr std::size_t kTempSuffix = 6;

bool temporary_of(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + kTempSuffix || !entry.starts_with(prefix)) return false;
  for (char c : entry.substr(prefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Seconds that a temporary must have been left unchanged before it counts
// as left behind.
constexpr time_t kStaleSeconds = 60;

}  // namespace

int remove_stale_temporaries(const std::string& target) {
  const TemporaryNames n = temporary_names(target);
  DIR* d = ::opendir(n.dir.empty() ? "." : n.dir.c_str());
  if (!d) return 0;
  const time_t now = std::time(nullptr);
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    if (!temporary_of(e->d_name, n.prefix)) continue;
    const std::string path = n.dir + e->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Locked here, the file is held by no writer; the name is looked at
    // again under the lock, so that what is removed is the file examined.
    struct stat held {}, named {};
    const bool stale = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
                       held.st_uid == ::geteuid() && now - held.st_mtime >= kStaleSeconds &&
                       ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                       same_file(held, named);
    if (stale && ::unlink(path.c_str()) == 0) ++removed;
    ::close(fd);
  }
  ::closedir(d);
  return removed;
}

std::FILE* open_temporary(const std::string& target, std::string& temp, int& slot, int& lock) {
  temp.clear();
  slot = -1;
  lock = -1;
  const TemporaryNames n = temporary_names(target);
  // Once a run: the temporaries left behind are those of earlier runs.
  static std::unordered_set<std::string> swept;
  if (swept.insert(target).second) remove_stale_temporaries(target);
  std::string path;
  mode_t mode;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 0777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // The signals that remove the temporaries wait while one is made and
  // listed, so that a stop in between leaves none behind.
  install_handlers();
  sigset_t stops, old;
  sigemptyset(&stops);
  for (int sig : kStopSignals) sigaddset(&stops, sig);
  int fd = -1;
  for (int attempt = 0; attempt < 8; ++attempt) {
    path = n.dir + n.prefix + "XXXXXX";
    ::sigprocmask(SIG_BLOCK, &stops, &old);
    fd = mkstemp(path.data());
    bool again = false;
    if (fd >= 0) {
      // The lock is taken as soon as the file has its name. A run that took
      // the file for one left behind in the moment between removed it: then
      // the name is no longer this file's, and another temporary is made. A
      // file system without locks leaves the temporary unlocked, and no run
      // can remove it.
      struct stat made {}, named {};
      if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &made) == 0 &&
          (::lstat(path.c_str(), &named) != 0 || !same_file(made, named))) {
        ::close(fd);
        fd = -1;
        again = true;
      }
    }
    if (fd >= 0) {
      // The lock belongs to the open file, which this second descriptor
      // keeps open after the stream is closed, up to the rename.
      lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      slot = list_temporary(path);
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!again) break;
  }
  if (fd < 0) return nullptr;
  if (::fchmod(fd, mode) != 0) {
    // the temporary keeps the owner's permissions only
  }
  std::FILE* f = fdopen(fd, "w+");
  if (!f) {
    ::close(fd);
    ::unlink(path.c_str());
    unlist_temporary(slot);
    slot = -1;
    if (lock >= 0) ::close(lock);
    lock = -1;
    return nullptr;
  }
  temp = path;
  return f;
}

UnitFile::~UnitFile() { close(); }

void UnitFile::end_temporary(bool replace) {
  if (temp.empty()) return;
  if (replace && std::rename(temp.c_str(), target.c_str()) != 0) {
    failed = true;
    replace = false;
  }
  if (!replace) ::unlink(temp.c_str());
  unlist_temporary(temp_slot);
  release_lock();
  temp.clear();
  temp_slot = -1;
}

void UnitFile::release_lock() {
  if (temp_lock >= 0) ::close(temp_lock);
  temp_lock = -1;
}

void UnitFile::take_name() {
  if (temp.empty() || std::rename(temp.c_str(), target.c_str()) != 0) return;
  unlist_temporary(temp_slot);
  release_lock();
  temp.clear();
  temp_slot = -1;
}

bool UnitFile::read_line(std::string& line) {
  line.clear();
  if (!fp) return false;
  if (writing) {
    std::fseek(fp, 0, SEEK_CUR);  // a read after a write needs a positioning
    writing = false;
  }
  int c;
  bool any = false;
  // The characters gather in a small buffer that goes to the line a block at
  // a time. One unit is read by one caller at a time: no stream locking per
  // character.
  char block[256];
  std::size_t n = 0;
  while ((c = getc_unlocked(fp)) != EOF) {
    any = true;
    if (c == '\n') break;
    // A carriage return ends a line too, alone (files of old Mac programs)
    // or before a line feed (Windows), which then goes with it.
    if (c == '\r') {
      const int next = getc_unlocked(fp);
      if (next != '\n' && next != EOF) ungetc(next, fp);
      break;
    }
    if (line.size() + n == kMaxLine) {
      wrtmsg(844, "rdline", {.I = {lineno + 1, static_cast<int>(kMaxLine)}, .S = {name}});
      line.clear();
      return false;
    }
    block[n++] = static_cast<char>(c);
    if (n == sizeof block) {
      line.append(block, n);
      n = 0;
    }
  }
  line.append(block, n);
  if (!any) return false;
  ++lineno;
  // A file saved with a UTF-8 byte-order mark: the mark is no text.
  if (lineno == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
  return true;
}

namespace {

// The buffer that the files read in turn share; one user at a time, and one
// that finds it taken reads into a buffer of its own. A buffer grown past
// kKeepShared is given back when its file is done with.
struct SharedChars {
  std::atomic<bool> taken{false};
  char* data = nullptr;
  std::size_t room = 0;
};
SharedChars shared_chars;
constexpr std::size_t kKeepShared = std::size_t{1} << 20;

}  // namespace

FileChars& FileChars::operator=(FileChars&& o) noexcept {
  if (this != &o) {
    release();
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    shared_ = std::exchange(o.shared_, false);
  }
  return *this;
}

void FileChars::release() {
  if (shared_) {
    if (shared_chars.room > kKeepShared) {
      delete[] shared_chars.data;
      shared_chars.data = nullptr;
      shared_chars.room = 0;
    }
    shared_chars.taken.store(false, std::memory_order_release);
  } else {
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
  shared_ = false;
}

std::size_t read_first(std::FILE* fp, char* into, std::size_t size) {
  ssize_t n;
  do n = ::read(fileno(fp), into, size + 1);
  while (n < 0 && errno == EINTR);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void FileChars::read_from(std::FILE* fp) {
  release();
  // A stream that has not read or written yet has no buffer: it is given
  // none, so that the large reads below go straight into the storage and
  // the stream neither allocates its buffer nor asks the system its size.
  const bool fresh = __fbufsize(fp) == 0;
  if (fresh) std::setvbuf(fp, nullptr, _IONBF, 0);
  struct stat st {};
  std::size_t size = 0;
  if (fstat(fileno(fp), &st) == 0 && st.st_size > 0) size = static_cast<std::size_t>(st.st_size);
  // Room for one more than the file holds, so that its end is seen without
  // growing; a file that grew meanwhile, or a device, doubles the room.
  shared_ = !shared_chars.taken.exchange(true, std::memory_order_acquire);
  if (shared_) data_ = shared_chars.data;
  std::size_t room = shared_ ? shared_chars.room : 0, have = 0;
  auto grow = [&](std::size_t want) {
    char* more = new char[want];
    if (have > 0) std::memcpy(more, data_, have);
    delete[] data_;
    data_ = more;
    room = want;
    if (shared_) shared_chars.data = data_, shared_chars.room = room;
  };
  if (room < size + 1) grow(size + 1);
  if (fresh && size > 0 && S_ISREG(st.st_mode)) {
    have = read_first(fp, data_, size);
    if (have == size) {
      size_ = have;
      return;
    }
  }
  for (;;) {
    if (have == room) grow(2 * room);
    const std::size_t want = room - have;
    const std::size_t got = std::fread(data_ + have, 1, want, fp);
    have += got;
    if (got < want) break;  // the end of the file, or an error
  }
  size_ = have;
}

bool UnitFile::read_whole_rest(FileChars& chars) {
  chars = FileChars();
  if (!fp) return false;
  if (writing) {
    std::fseek(fp, 0, SEEK_CUR);  // a read after a write needs a positioning
    writing = false;
  }
  chars.read_from(fp);
  return true;
}

void UnitFile::report_long_line() {
  wrtmsg(844, "rdline", {.I = {lineno + 1, static_cast<int>(kMaxLine)}, .S = {name}});
}

void UnitFile::read_rest(FileChars& chars, std::vector<std::string_view>& lines, std::size_t max_len) {
  lines.clear();
  // The rest of the file goes into one block at once; the lines are cut from
  // it where it holds line feeds.
  if (!read_whole_rest(chars)) return;
  const std::size_t have = chars.size();
  // Room for lines of 24 characters on average, which the library files
  // and scripts hardly go below; more lines grow the list.
  lines.reserve(have / 24 + 16);
  auto keep = [&lines](std::string_view line) { lines.push_back(line); };
  cut_lines(chars, max_len, keep);
}

bool UnitFile::write_line(std::string_view line) {
  if (!write_text(line)) return false;
  if (std::fputc('\n', fp) == EOF) failed = true;
  return !failed;
}

bool UnitFile::write_text(std::string_view text) {
  if (!fp || read_only) {
    failed = true;
    return false;
  }
  if (!writing) {
    std::fseek(fp, 0, SEEK_CUR);
    // A sequential write ends the file: what followed the current position
    // is gone, as when a file is rewritten. A file that ends there already
    // (a new one) is left alone: ext4 writes out at once the data of a file
    // cut to nothing when it is closed.
    if (!append) {
      if (std::fflush(fp) != 0) failed = true;
      const long at = std::ftell(fp);
      struct stat st {};
      if (at >= 0 && ::fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > at &&
          ftruncate(fileno(fp), at) != 0) {
        // nothing to be done: the write that follows reports any fault
      }
    }
    writing = true;
  }
  wrote = true;
  if (std::fwrite(text.data(), 1, text.size(), fp) != text.size()) failed = true;
  return !failed;
}

bool UnitFile::flush() {
  if (fp && std::fflush(fp) != 0 && wrote) failed = true;
  return !failed;
}

bool UnitFile::close() {
  if (!fp) return !failed;
  if (fp != stdout && fp != stderr && fp != stdin) {
    // Buffered text goes out now: a full disk shows here at the latest.
    if (std::fflush(fp) != 0 && wrote) failed = true;
    if (std::ferror(fp) && wrote) failed = true;
    if (std::fclose(fp) != 0 && wrote) failed = true;
  }
  fp = nullptr;
  end_temporary(!failed);
  return !failed;
}

void UnitFile::discard() {
  if (fp && fp != stdout && fp != stderr && fp != stdin) std::fclose(fp);
  fp = nullptr;
  end_temporary(false);
}

bool Units::is_open(int unit) const {
  return unit >= 0 && unit <= MAXUNIT && files[unit] != nullptr;
}

UnitFile* Units::get(int unit) {
  return is_open(unit) ? files[unit].get() : nullptr;
}

void Units::attach(int unit, std::unique_ptr<UnitFile> file) {
  if (unit >= 0 && unit <= MAXUNIT) files[unit] = std::move(file);
}

bool Units::close(int unit) {
  if (unit < 0 || unit > MAXUNIT || !files[unit]) return true;
  const bool ok = files[unit]->close();
  files[unit].reset();
  return ok;
}

bool close_progress(Units& units, int unit, std::string_view routine) {
  const UnitFile* f = units.get(unit);
  if (!f) return true;
  const bool reported = f->failed;
  const std::string name = f->name;
  const int message = write_failed_message(f);
  if (units.close(unit)) return true;
  if (!reported) wrtmsg(message, routine, {.err = 1, .S = {name}});
  return false;
}

int write_failed_message(const UnitFile* f) {
  return f && (!f->temp.empty() || f->read_only) ? 839 : 840;
}

void Units::close_all() {
  for (auto& f : files) {
    if (f && !f->temp.empty()) f->discard();
    f.reset();
  }
}
