// Where a one-command model does its work and how its files reach their
// places: a work folder that the next run removes when the run that made it
// is gone, the lock on the output, and outputs staged beside their names
// and renamed into place together.
#pragma once

#include <string>
#include <vector>

namespace modelling {

// Makes the run's work folder under TMPDIR (or /tmp), named with the
// process id; first removes the work folders and the staged files beside
// `output_dir` that earlier runs left when they were killed (their process
// is gone). "" with the reason in `error` when no folder can be made.
std::string make_work_folder(const std::string& output_dir, std::string& error);

// Removes a folder and everything in it (symbolic links are removed, not
// followed).
void remove_tree(const std::string& path);

// The whole content of a file, or nothing.
bool read_file(const std::string& path, std::string& text);
// Writes a file whole; false when it could not be written.
bool write_file(const std::string& path, const std::string& text);

// The log of the output, opened for appending and locked for the run: a
// second run into the same output finds it locked. -1 with `locked` set
// when another run holds it, -1 alone when it cannot be opened.
int open_locked_log(const std::string& path, bool& locked);

// Files written whole beside their final names first, then renamed onto
// them together, so that a failure leaves every old output as it was.
class Staged {
 public:
  ~Staged();
  // Stages `text` for `target`; false when the temporary cannot be written.
  bool add(const std::string& target, const std::string& text);
  // Renames every staged file onto its target, with stop signals held back;
  // the target that could not be replaced is named in `failed`.
  bool install(std::string& failed);
  // Removes the staged files that were not installed.
  void discard();

 private:
  std::vector<std::string> temps_, targets_;
};

// The name of the staged temporary of a target in this process: hidden,
// beside it, with the process id, so that the next run knows whether its
// writer is gone.
std::string staged_name(const std::string& target);

}  // namespace modelling
