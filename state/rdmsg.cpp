#include "state/rdmsg.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/files.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_routines.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "state/top_common.h"

namespace {

constexpr size_t kLibLine = 128;

// Reads the three integers of a header after its "M", as strtol reads them:
// separators, white space, a sign and decimal digits, a value beyond the
// range of long held at its limit. False when one cannot be read.
bool read_header(std::string_view text, long v[3]) {
  const char* p = text.data() + 1;
  const char* const end = text.data() + text.size();
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  for (int k = 0; k < 3; ++k) {
    while (p < end && (*p == ' ' || *p == ',' || *p == '\t')) ++p;
    while (p < end && space(*p)) ++p;
    if (p < end && *p == '+' && p + 1 < end && p[1] != '-') ++p;  // from_chars takes no '+'
    const auto [next, ec] = std::from_chars(p, end, v[k]);
    if (next == p) return false;
    if (ec == std::errc::result_out_of_range) v[k] = *p == '-' ? LONG_MIN : LONG_MAX;
    p = next;
  }
  return true;
}

[[noreturn]] void fatal(const std::string& line) {
  log_line(line);
  finish(1);
}

}  // namespace

void rdmsg(std::string_view path, top_common& top) {
  std::string name = expand(path);
  while (!name.empty() && name.back() == ' ') name.pop_back();

  top.msg.start.fill(0);
  top.msg.length.fill(0);
  top.msg.level.fill(0);
  top.msg.stop.fill(0);
  top.msg.pool.clear();  // grows with the texts, up to MSGPOOL characters

  // Opened directly: no search and no decompression for the library.
  UnitFile lib(std::fopen(name.c_str(), "r"), name);
  if (!lib.fp) fatal("rdmsg_______E> Cannot open the message library: " + name);

  // Closes the text of message i; p stands on the separator after its last
  // line. A header with no text gives an empty text and moves nothing.
  int p = 0;
  auto close_text = [&](int i) {
    int start = top.msg.start[static_cast<size_t>(i)];
    if (p < start) {
      top.msg.length[static_cast<size_t>(i)] = 0;
      return;
    }
    top.msg.length[static_cast<size_t>(i)] = p - start;
    p -= 1;  // the next text starts on the separator
  };

  // The texts take at most the size of the library: room for them first, so
  // that the pool lies in memory before the library's text, which goes again.
  // They fill nearly all of that room: its pages are asked for at once.
  struct stat st {};
  if (fstat(fileno(lib.fp), &st) == 0 && st.st_size > 0) {
    top.msg.pool.reserve(static_cast<size_t>(std::min<off_t>(st.st_size, top_common::MSGPOOL)));
    prefault_pages(top.msg.pool.data(), top.msg.pool.capacity());
  }

  // The library is read whole at once; each line is cut to kLibLine.
  FileChars chars;
  int open_msg = 0;  // the message whose text is being read, 0 outside
  lib.read_rest_each(chars, kLibLine, [&](const std::string_view line) {
    if (open_msg == 0) {
      if (line.size() < 2 || line[0] != 'M' || line[1] != ' ') return;
      long v[3];
      if (!read_header(line, v)) {
        fatal("rdmsg_______E> Message header not readable: " + std::string(line));
      }
      long i = v[0], l = v[1], s = v[2];
      if (i < 1 || i > top_common::MMSG) {
        fatal("rdmsg_______E> Message index out of range: " + fmt_i(i, 6));
      }
      if (l < 1 || l > 4) {
        fatal("rdmsg_______E> Message level out of range: " + fmt_i(i, 6) + fmt_i(l, 6));
      }
      if (s < 0 || s > 1) {
        fatal("rdmsg_______E> Message ISTOP out of range: " + fmt_i(i, 6) + fmt_i(s, 6));
      }
      open_msg = static_cast<int>(i);
      top.msg.level[static_cast<size_t>(i)] = static_cast<int>(l);
      top.msg.stop[static_cast<size_t>(i)] = static_cast<int>(s);
      top.msg.start[static_cast<size_t>(i)] = p + 1;
      return;
    }
    int len = len_trim(line);
    if (len == 0) {
      close_text(open_msg);
      open_msg = 0;
      return;
    }
    if (p + len + 1 > top_common::MSGPOOL) {
      fatal("rdmsg_______E> Too many characters in the message lib: " + fmt_i(p + len, 6) +
            fmt_i(top_common::MSGPOOL, 6));
    }
    if (top.msg.pool.size() < static_cast<size_t>(p + len + 1))
      top.msg.pool.resize(static_cast<size_t>(p + len + 1), ' ');
    top.msg.pool.replace(static_cast<size_t>(p), static_cast<size_t>(len), line, 0,
                         static_cast<size_t>(len));
    p += len + 1;
    top.msg.pool[static_cast<size_t>(p - 1)] = '\r';
  });
  if (open_msg != 0) {
    // The file ended inside a text: p stands behind its last separator.
    int start = top.msg.start[static_cast<size_t>(open_msg)];
    top.msg.length[static_cast<size_t>(open_msg)] = p >= start ? p - start : 0;
  }
}
