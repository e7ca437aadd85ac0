/*
 * Moves whole text files in and out through the shared unit table. Reading opens a unit, maps or
 * copies the bytes into the caller's FileText and closes the unit before returning. Writing opens
 * the unit first, then takes text given whole, built by a callback or passed on in chunks, and its
 * result comes from close_written.
 */
#include "residues/model_files.h"

#include <algorithm>
#include <cstdio>

#include <sys/mman.h>
#include <sys/stat.h>

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/units.h"

#include "foundation/text.h"
#include "residues/columns.h"

FileText::~FileText() {
  // The mapping is released with the size it was made with, so neither data nor size may change
  // while mapped is set.
  if (mapped) munmap(const_cast<char*>(data), size);
}

bool open_and_read(int unit, std::string_view name, int err, FileText& text) {
  Units& units = *log_state().units;
  int compressed = 0;
  if (openf4(units, unit, name, "OLD", "SEQUENTIAL", "FORMATTED", 3, err, compressed) != kOpened)
    return false;
  if (UnitFile* f = units.get(unit); f && f->fp) {
    // A large regular file is mapped; anything else is read in chunks. A
    // small file is cheaper to copy than to map and unmap again.
    constexpr off_t kMapFrom = off_t{1} << 20;
    struct stat st;
    const int fd = fileno(f->fp);
    void* map = MAP_FAILED;
    // st is filled only when fstat succeeds; the later tests read it behind this flag.
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && compressed == 0) {
      text.device = static_cast<std::uint64_t>(st.st_dev);
      text.inode = static_cast<std::uint64_t>(st.st_ino);
    }
    // From 1048576 bytes up the file is mapped; one byte less is copied. A failed mmap leaves
    // MAP_FAILED and falls through to the copy.
    if (regular && st.st_size >= kMapFrom)
      map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      text.data = static_cast<const char*>(map);
      text.size = static_cast<std::size_t>(st.st_size);
      text.mapped = true;
    } else {
      // Read into the buffer that file reading shares, whose pages earlier
      // reads have already touched.
      text.copy.read_from(f->fp);
      text.data = text.copy.data();
      text.size = text.copy.size();
    }
  }
  // A mapping outlives the closing of its descriptor, so text stays readable after this.
  units.close(unit);
  unprepfil(name, compressed);
  return true;
}

namespace {

bool open_for_writing(Units& units, int unit, std::string_view name) {
  int compressed = 0;
  return openf4(units, unit, name, "UNKNOWN", "SEQUENTIAL", "FORMATTED", 3, 1, compressed,
                true) == kOpened;
}

bool write_opened(int unit, std::string_view name, std::string_view text,
                  const std::function<std::string()>* make, std::string_view routine) {
  Units& units = *log_state().units;
  if (!open_for_writing(units, unit, name)) return false;
  // Declared outside the branch because text becomes a view of it and is used until the write.
  std::string made;
  if (make) {
    made = (*make)();
    text = made;
  }
  if (UnitFile* f = units.get(unit); f && !text.empty()) {
    // Only one newline is taken off: "A\n\n" goes out as "A\n" plus the unit's newline, keeping
    // its blank last line.
    if (text.back() == '\n') text.remove_suffix(1);
    f->write_line(text);  // the whole file as one write; the unit adds the last newline
  }
  return close_written(units, unit, routine);
}

}  // namespace

bool write_whole_file(int unit, std::string_view name, std::string_view text,
                      std::string_view routine) {
  return write_opened(unit, name, text, nullptr, routine);
}

bool write_whole_file(int unit, std::string_view name, const std::function<std::string()>& make,
                      std::string_view routine) {
  return write_opened(unit, name, {}, &make, routine);
}

bool write_file_in_chunks(int unit, std::string_view name,
                          const std::function<void(TextChunks&)>& make, std::string_view routine) {
  Units& units = *log_state().units;
  if (!open_for_writing(units, unit, name)) return false;
  UnitFile* f = units.get(unit);
  TextChunks chunks([&](std::string_view chunk) {
    if (f) f->write_text(chunk);
  });
  make(chunks);
  // Sends the remainder that spill() left below its threshold; it must come before the unit is
  // closed.
  chunks.flush();
  return close_written(units, unit, routine);
}
