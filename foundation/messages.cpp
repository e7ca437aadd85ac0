#include "foundation/messages.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/sys_routines.h"
#include "foundation/text.h"
#include "foundation/units.h"

namespace {

constexpr int kLineLength = 4096;
constexpr char kLineBreak = '\r';


// The message line: columns 1..4096, blank until written. Only the columns
// up to the last one written are ever read, so the blanks are laid down as
// the line grows, not all at once.
class Line {
 public:
  // Writes text at column col (1-based); what falls beyond the line is lost.
  void put(int col, std::string_view text) {
    if (col < 1) {
      const std::size_t skip = static_cast<std::size_t>(1 - static_cast<long long>(col));
      if (skip >= text.size()) return;
      text.remove_prefix(skip);
      col = 1;
    }
    if (col > kLineLength || text.empty()) return;
    const std::size_t room = static_cast<std::size_t>(kLineLength - col + 1);
    if (text.size() > room) text = text.substr(0, room);
    blank_up_to(col - 1);
    std::memcpy(buf_.data() + (col - 1), text.data(), text.size());
    written_ = std::max(written_, col - 1 + static_cast<int>(text.size()));
  }
  void put(int col, char c) { put(col, std::string_view(&c, 1)); }
  // Writes the line up to its last non-blank character, cut at every line
  // break; continuation lines start with 14 blanks. A break at the very end
  // adds no line.
  // The lines written are handed to `to` (the same lines with newlines when
  // it is a text).
  void write(std::string* to = nullptr) const {
    size_t end = static_cast<size_t>(written_);
    while (end > 0 && buf_[end - 1] == ' ') --end;
    std::string_view all(buf_.data(), end);
    size_t start = 0;
    bool first = true;
    std::string piece;
    while (start < all.size()) {
      size_t brk = all.find(kLineBreak, start);
      size_t stop = brk == std::string_view::npos ? all.size() : brk;
      if (first) {
        piece.assign(all.substr(start, stop - start));
      } else {
        piece.assign("              ");
        piece.append(all.substr(start, stop - start));
      }
      log_line(piece);
      if (to) to->append(piece).push_back('\n');
      first = false;
      if (brk == std::string_view::npos) break;
      start = brk + 1;
    }
  }

 private:
  // Blanks the columns after the last one written, up to column col.
  void blank_up_to(int col) {
    if (col > written_) {
      std::memset(buf_.data() + written_, ' ', static_cast<size_t>(col - written_));
      written_ = col;
    }
  }

  std::array<char, kLineLength> buf_;  // columns 1..written_ hold the line
  int written_ = 0;  // the highest column written
};

// Writes every element of an array placeholder from column p on, as long as
// the line has room; returns the number of columns used.
template <class T, class PutOne>
int put_each(std::span<const T> values, int p, PutOne put_one) {
  int q = p;
  for (const T& v : values) {
    if (q > kLineLength) break;
    q += put_one(q, v);
  }
  return q - p;
}

// Fills the placeholder of type letter t and digit k at column p; returns
// the number of columns p advances.
int put_placeholder(Line& line, int p, char t, char k, const MsgArgs& a) {
  int d = k - '0';
  auto in = [d](int lo, int hi) { return d >= lo && d <= hi; };
  switch (t) {
    case 'I':
      if (in(1, 5) && a.I[d - 1]) line.put(p + 1, fmt_i(*a.I[d - 1], 7));
      return 8;
    case 'R':
      if (in(1, 4) && a.R[d - 1]) line.put(p + 1, fmt_f(*a.R[d - 1], 12, 4));
      return 13;
    case 'S': {
      if (!in(1, 4) || !a.S[d - 1]) return 0;
      std::string_view s = trim(*a.S[d - 1]);
      line.put(p + 1, s);
      return 1 + static_cast<int>(s.size());
    }
    case 'L':
      if (in(1, 4) && a.L[d - 1]) line.put(p + 1, *a.L[d - 1] ? 'T' : 'F');
      return 2;
    case 'i':
      if (!in(1, 3) || !a.i[d - 1]) return 0;
      return put_each(*a.i[d - 1], p, [&](int q, int v) {
        line.put(q + 1, fmt_i(v, 7));
        return 8;
      });
    case 'r':
      if (!in(1, 3) || !a.r[d - 1]) return 0;
      return put_each(*a.r[d - 1], p, [&](int q, float v) {
        line.put(q + 1, fmt_f(v, 12, 4));
        return 13;
      });
    case 's':
      if (!in(1, 3) || !a.s[d - 1]) return 0;
      return put_each(*a.s[d - 1], p, [&](int q, const std::string& v) {
        std::string_view text = trim(v);
        line.put(q + 1, text);
        return 1 + static_cast<int>(text.size());
      });
    case 'l':
      if (!in(1, 3) || !a.l[d - 1]) return 0;
      return put_each(*a.l[d - 1], p, [&](int q, int v) {
        line.put(q + 1, v ? 'T' : 'F');
        return 2;
      });
    default:
      return 0;
  }
}

int message_level(int n) {
  const MessageTable* msg = log_state().messages;
  return msg ? msg->level[static_cast<size_t>(n)] : 0;
}

}  // namespace

bool wrt_level(int n) {
  const int* control = log_state().output_control;
  if (n < 1 || n > 5 || !control) return false;
  return control[n - 1] != 0;
}

bool message_known(int n) {
  return n >= 1 && n <= MessageTable::MMSG && message_level(n) >= 1 && message_level(n) <= 4;
}

bool wrt_msg(int n) {
  if (n < 1 || n > MessageTable::MMSG) return false;
  return wrt_level(message_level(n));
}

namespace {
thread_local DeferredLog* deferring = nullptr;
}  // namespace

DeferredLog* deferred_log() { return deferring; }

DeferLog::DeferLog(DeferredLog& log) : before_(deferring) { deferring = &log; }
DeferLog::~DeferLog() { deferring = before_; }

void DeferredLog::keep_line(std::string_view line) {
  Entry& e = entries_.emplace_back();
  e.text = line;
}

void DeferredLog::keep_message(int n, std::string_view routine, const MsgArgs& args) {
  Entry& e = entries_.emplace_back();
  e.n = n;
  e.text = routine;
  e.args.err = args.err;
  e.args.I = args.I;
  e.args.R = args.R;
  e.args.L = args.L;
  for (std::size_t k = 0; k < e.S.size(); ++k)
    if (args.S[k]) e.S[k].emplace(*args.S[k]);
  auto copy = [](const auto& from, auto& to) {
    for (std::size_t k = 0; k < to.size(); ++k)
      if (from[k]) to[k].emplace(from[k]->begin(), from[k]->end());
  };
  copy(args.i, e.i);
  copy(args.l, e.l);
  copy(args.r, e.r);
  copy(args.s, e.s);
}

void DeferredLog::write() {
  // Taken out first: a message may end the run, and what it leaves behind
  // must not be written twice.
  std::vector<Entry> kept;
  kept.swap(entries_);
  for (const Entry& e : kept) {
    if (e.n == 0) {
      log_line(e.text);
      continue;
    }
    // The views of the arguments into the copies, made now that the copies
    // stay where they are.
    MsgArgs a = e.args;
    auto view = [](const auto& from, auto& to) {
      for (std::size_t k = 0; k < to.size(); ++k)
        if (from[k]) to[k].emplace(*from[k]);
    };
    view(e.S, a.S);
    view(e.i, a.i);
    view(e.l, a.l);
    view(e.r, a.r);
    view(e.s, a.s);
    wrtmsg(e.n, e.text, a);
  }
}

void wrtmsg(int n, std::string_view routine, const MsgArgs& args) {
  if (deferring) {
    deferring->keep_message(n, routine, args);
    return;
  }
  if (n < 1 || n > MessageTable::MMSG) {
    log_line("wrtmsg____E> msg_index out of range" + fmt_i(n, 7));
    finish(1);
  }
  int level = message_level(n);
  int err = 0;
  const char* mark = "_> ";
  switch (level) {
    case 1:
    case 2:
      break;
    case 3:
      mark = "W> ";
      break;
    case 4:
      err = args.err && *args.err < 1 ? *args.err : 1;
      mark = "E> ";
      break;
    default:
      log_line("wrtmsg____E> msg_level out of range: " + fmt_i(level, 6));
      log_line("             possibly because the message is undefined in messages.lib");
      finish(1);
  }

  if (wrt_msg(n)) {
    Line line;
    // Head: routine name in columns 1-7 padded with "_", the number in
    // columns 8-11 with "_" for leading blanks, the mark in columns 12-14.
    std::string_view name = routine.substr(0, 7);
    std::array<char, 7> head;
    head.fill('_');
    trim(name).copy(head.data(), head.size());
    line.put(1, std::string_view(head.data(), head.size()));
    // n is 1 to MMSG here, so its digits fit the four columns.
    std::array<char, 4> num{'_', '_', '_', '_'};
    for (int v = n, c = 3; v > 0 && c >= 0; v /= 10, --c) num[static_cast<size_t>(c)] = static_cast<char>('0' + v % 10);
    line.put(8, std::string_view(num.data(), num.size()));
    line.put(12, mark);

    const MessageTable& msg = *log_state().messages;
    int start = msg.start[static_cast<size_t>(n)];
    int length = msg.length[static_cast<size_t>(n)];
    std::string_view text;
    if (start >= 1 && length > 0 &&
        static_cast<size_t>(start - 1 + length) <= msg.pool.size())
      text = std::string_view(msg.pool).substr(static_cast<size_t>(start - 1),
                                                   static_cast<size_t>(length));
    int p = 15;
    for (size_t k = 0; k < text.size() && p <= kLineLength;) {
      if (text[k] != '@') {
        // The text up to the next placeholder, at once.
        const size_t at = std::min(text.find('@', k), text.size());
        line.put(p, text.substr(k, at - k));
        p += static_cast<int>(at - k);
        k = at;
        continue;
      }
      // A placeholder cut short by the end of the text is dropped.
      char t = k + 1 < text.size() ? text[k + 1] : ' ';
      char d = k + 2 < text.size() ? text[k + 2] : ' ';
      p += put_placeholder(line, p, t, d, args);
      k += 3;
    }
    // The first error of the run is kept for the word on standard error
    // when the run ends by an error.
    std::string* first_error = level == 4 && log_state().first_error.empty() ? &log_state().first_error : nullptr;
    line.write(first_error);
  }
  recover(err);
}

bool recover(int err) {
  if (err > 0) ++log_state().errors;
  LogState& st = log_state();
  if (!st.error_status || !st.stop_on_error) return err > 0;
  int& status = *st.error_status;
  if (err > status) status = err;
  int limit = *st.stop_on_error;
  if (status >= limit) {
    log_line("recover____E> ERROR_STATUS >= STOP_ON_ERROR: " + fmt_i(status, 8) +
             fmt_i(limit, 8));
    finish(1);
  }
  return status > 0;
}

long errors_counted() { return log_state().errors; }

void finish(int exit_status) { throw RunEnded{true, "", orderly_end(exit_status)}; }

int orderly_end(int exit_status) {
  LogState& st = log_state();
  if (st.units) close_progress(*st.units, 18, "finish");
  if (st.memory_total) st.memory_total();
  std::string start = st.start_time;
  if (start.size() < 24) start.resize(24, ' ');
  log_line("Starting time                                            : " + start);
  log_line("Closing time                                             : " + dattim());
  log_line("Total CPU time [seconds]                                 : " +
           fmt_f(cpu_seconds() - st.cpu_start, 10, 2));
  // A run whose log was lost ends as a failed one: its results may have
  // been in the log only.
  const bool error_end = exit_status != 0;
  if (!end_log()) exit_status = 1;
  // A normal end says nothing on standard error; an end by an error says
  // which error and where the log is, for a log that went to a file.
  if (error_end && !st.silent_end) report_error_end(st.first_error, log_file_name(st.out));
  if (st.units) st.units->close_all();
  return exit_status;
}
