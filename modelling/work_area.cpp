/*
 * Makes and removes work folders, reads and writes whole files, locks the log and puts finished
 * outputs in place. The process id written into folder and staged names is what ties runs
 * together: remove_leftovers reads it back and deletes what belongs to a process that no longer
 * exists. Outputs go through Staged, where add collects temporaries, install renames them and
 * discard, also called by the destructor, unlinks those still listed.
 */
#include "modelling/work_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace modelling {

namespace {

constexpr const char* kWorkPrefix = "tessarin-model.";
// Written by staged_name and searched for by remove_leftovers, so both depend on the same text.
constexpr const char* kStagedMark = ".tessarin-";

// The process of the id is gone (no process has it, or one of another
// user, which no run of ours can be).
bool process_gone(long pid) {
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only tests for the process; an error other than ESRCH counts as
  // still there.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The process id in a name after `prefix`, up to the next '.' ; 0 for none.
long pid_after(const std::string& name, std::size_t at) {
  long pid = 0;
  std::size_t k = at;
  for (; k < name.size() && name[k] >= '0' && name[k] <= '9'; ++k) pid = pid * 10 + (name[k] - '0');
  // Wants one to nine digits and then a '.': "4321.ab" gives 4321, "4321" alone gives 0.
  return k > at && k < name.size() && name[k] == '.' && k - at < 10 ? pid : 0;
}

// Removes what killed runs of this user left in a folder: work folders
// (tessarin-model.PID.XXXXXX) or staged files (.NAME.tessarin-PID.part).
void remove_leftovers(const std::string& dir, bool work_folders) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  // Collected first and removed after the scan, so the folder does not change while readdir walks
  // it.
  std::vector<std::string> gone;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    long pid = 0;
    if (work_folders && name.starts_with(kWorkPrefix)) {
      pid = pid_after(name, std::strlen(kWorkPrefix));
    } else if (!work_folders && name.starts_with('.') && name.ends_with(".part")) {
      // The last mark is taken, since the target's own name may contain the same text.
      const std::size_t at = name.rfind(kStagedMark);
      if (at != std::string::npos) pid = pid_after(name, at + std::strlen(kStagedMark));
    }
    if (pid == 0 || !process_gone(pid)) continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link is judged by its own owner.
    if (::lstat(path.c_str(), &st) == 0 && st.st_uid == ::getuid()) gone.push_back(path);
  }
  ::closedir(d);
  for (const std::string& path : gone) remove_tree(path);
}

// Returning 0 keeps the walk going when an entry cannot be removed. FTW_DEPTH hands over a folder
// after its contents, when it can be empty.
int remove_one(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

}  // namespace

void remove_tree(const std::string& path) {
  if (path.empty()) return;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  ::nftw(path.c_str(), remove_one, 4, FTW_DEPTH | FTW_PHYS);
}

std::string make_work_folder(const std::string& output_dir, std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  remove_leftovers(base, true);
  remove_leftovers(output_dir, false);
  std::string name = base + "/" + kWorkPrefix + std::to_string(::getpid()) + ".XXXXXX";
  // mkdtemp replaces the X's inside the string, so name holds the real path afterwards.
  if (!::mkdtemp(name.data())) {
    error = "no work folder could be made in " + base + " (" + std::strerror(errno) +
            "); set TMPDIR to a folder that can be written";
    return "";
  }
  return name;
}

bool read_file(const std::string& path, std::string& text) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file and gives true; a negative count is an error and gives false.
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
}

bool write_file(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts.
  return ::close(fd) == 0;
}

int open_locked_log(const std::string& path, bool& locked) {
  locked = false;
  // Opened without O_TRUNC, because a second run would otherwise empty the log of the run holding
  // the lock; it is emptied once the lock is won. The lock lasts while the descriptor stays open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    locked = errno == EWOULDBLOCK;
    ::close(fd);
    return -1;
  }
  if (::ftruncate(fd, 0) != 0) {
    // a log that is no regular file (a device): nothing to empty
  }
  return fd;
}

std::string staged_name(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // In the target's own folder, so the rename stays within one file system: out/m.pdb in process
  // 4321 becomes out/.m.pdb.tessarin-4321.part.
  return dir + "." + base + kStagedMark + std::to_string(::getpid()) + ".part";
}

Staged::~Staged() { discard(); }

bool Staged::add(const std::string& target, const std::string& text) {
  const std::string temp = staged_name(target);
  // Listed before the write, so that discard also removes a partly written temporary.
  temps_.push_back(temp);
  targets_.push_back(target);
  return write_file(temp, text);
}

bool Staged::install(std::string& failed) {
  sigset_t stops, before;
  sigemptyset(&stops);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
  sigprocmask(SIG_BLOCK, &stops, &before);
  bool ok = true;
  for (std::size_t k = 0; k < temps_.size(); ++k) {
    // Later files are still renamed after a failure, and the first target that failed is the one
    // reported.
    if (::rename(temps_[k].c_str(), targets_[k].c_str()) != 0 && ok) {
      ok = false;
      failed = targets_[k];
    }
  }
  // A stop signal that came meanwhile finds the outputs in place: the run
  // ends as it would have without it.
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::signal(s, SIG_IGN);
  // Unblocked only after the signals are ignored, which drops any pending one; in the other order
  // it would strike here. They stay ignored after the return.
  sigprocmask(SIG_SETMASK, &before, nullptr);
  temps_.clear();
  targets_.clear();
  return ok;
}

void Staged::discard() {
  for (const std::string& t : temps_) ::unlink(t.c_str());
  temps_.clear();
  targets_.clear();
}

}  // namespace modelling
