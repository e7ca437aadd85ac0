// File access of the model readers and writers: a whole file read or
// written through the unit table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/units.h"

// Opens `name` on `unit` as an existing formatted file (the opening reported,
// a missing file counted with the error value `err`), reads it whole and
// closes it; a ".Z" file is read from a private decoded copy, and the user's
// file stays as it is. False when the file could not be opened.
// A large file stays mapped for the life of `text`; a smaller one is read into it.
struct FileText {
  const char* data = nullptr;  // the mapped file, or the bytes of `copy`
  std::size_t size = 0;
  FileChars copy;              // a small file, or one that cannot be mapped, is read into it
  bool mapped = false;
  // The regular file read whole (not a decoded copy): its device and inode; 0 0 otherwise.
  std::uint64_t device = 0, inode = 0;
  std::string_view view() const { return {data, size}; }
  FileText() = default;
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  ~FileText();
};
bool open_and_read(int unit, std::string_view name, int err, FileText& text);

// Opens `name` on `unit` for writing (created when missing, rewritten when
// present), writes `text`, closes it. False when it could not be opened
// (the opener has reported it) or when the text did not all reach the file
// (message 840 under `routine`): a caller then reports nothing as written.
bool write_whole_file(int unit, std::string_view name, std::string_view text,
                      std::string_view routine = "wrfile");
// The same with the text made once the file is open, so that messages of
// making it follow the report of the opening.
bool write_whole_file(int unit, std::string_view name, const std::function<std::string()>& make,
                      std::string_view routine = "wrfile");

// Text made and written chunk by chunk, so that a large file is never held
// whole in memory: a writer appends to `text` and calls spill() between
// records; once the text is large it goes to the file and is emptied.
class TextChunks {
 public:
  std::string text;
  explicit TextChunks(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {
    text.reserve(kChunk + 4096);
  }
  void spill() {
    if (text.size() >= kChunk) flush();
  }
  void flush() {
    if (!text.empty()) sink_(text);
    text.clear();
  }

 private:
  static constexpr std::size_t kChunk = 1 << 16;
  std::function<void(std::string_view)> sink_;
};

// As write_whole_file, the text made by `make` into the chunks it is given.
bool write_file_in_chunks(int unit, std::string_view name,
                          const std::function<void(TextChunks&)>& make,
                          std::string_view routine = "wrfile");
