/*
 * Reports how much memory the sized arrays of a run hold. One walk over the arrays adds up their
 * bytes and, at a level above 1, turns each allocated one into a table row; the text is gathered
 * in one string and written to stdout at the end. A callback placed in the log state lets the
 * closing total be produced later, from the run as it then stands.
 */
#include "sizing/memreport.h"

#include <cstdio>
#include <string>
#include <type_traits>

#include "foundation/log.h"
#include "interpreter/run.h"
#include "sizing/catalogue.h"

namespace {

// Right-aligned integer field of width w; asterisks when it does not fit.
std::string int_field(std::int64_t v, int w) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) > w) return std::string(w, '*');
  return std::string(w - s.size(), ' ') + s;
}

// Right-aligned fixed-point field of width w with d decimals.
std::string real_field(double v, int w, int d) {
  char buf[64];
  // snprintf returns the length the whole number needs, even when buf cuts it short, so the width
  // test below also catches a number too long for buf.
  const int n = std::snprintf(buf, sizeof buf, "%.*f", d, v);
  if (n > w) return std::string(w, '*');
  return std::string(w - n, ' ') + buf;
}

// Text right-aligned in w columns; a longer text shows its first w.
std::string text_field(std::string_view s, int w) {
  if (static_cast<int>(s.size()) >= w) return std::string(s.substr(0, w));
  return std::string(w - s.size(), ' ') + std::string(s);
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void out(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

}  // namespace

// A row is 75 columns, as wide as the dashes under the heading: 18 for name and letter, 13 for
// each of three dimensions, 18 for size and bytes.
std::string mem_line(std::string_view name, char type_letter, int rank, const int* extents,
                     std::int64_t elements, std::int64_t bytes) {
  //          1111111111222222222233333333334444444444555555555566666666667777777
  // 1234567890123456789012345678901234567890123456789012345678901234567890123456
  //        Variable T   L1      U1   L2      U2   L3      U3     Size     Bytes
  std::string line = text_field(trimmed(name), 15);
  line += ' ';
  line += type_letter;
  line += ' ';
  for (int d = 0; d < rank; ++d)
    line += int_field(1, 4) + ' ' + int_field(extents[d] > 0 ? extents[d] : 0, 7) + ' ';
  // Blanks stand in for the absent dimensions, 26 of them for rank 1, so that Size and Bytes stay
  // in their columns. The rank must not exceed 3, or the count turns negative.
  line += std::string(13 * (3 - rank), ' ');
  line += int_field(elements, 8) + ' ' + int_field(bytes, 9);
  return line;
}

std::int64_t mem_allocated(const Run& run, int level, std::string_view report_name) {
  // Level 1 gives the total line alone; below it nothing is counted or printed.
  if (level < 1) return 0;
  const std::string_view name = trimmed(report_name);
  std::int64_t total = 0;
  std::string text;
  if (level > 1) {
    text += "\nStatus of dynamic memory allocation in routine: ";
    text += name;
    text += "\n       Variable T   L1      U1   L2      U2   L3      U3     Size     Bytes\n";
    text += std::string(75, '-') + "\n";
  }
  for_each_sized_array(run, [&](std::string_view, std::string_view array, const auto& a) {
    if (!a.allocated()) return;
    using A = std::remove_cvref_t<decltype(a)>;
    const std::int64_t bytes = counted_bytes(a);
    total += bytes;
    if (level > 1) {
      int extents[3] = {};
      // extent() counts dimensions from 1, the extents array from 0.
      for (int d = 1; d <= A::rank; ++d) extents[d - 1] = a.extent(d);
      text += mem_line(array, ElementTraits<typename A::value_type>::letter, A::rank, extents,
                       a.size(), bytes);
      text += '\n';
    }
  });
  // The kB and MB figures are single-precision, as the log has always shown them.
  const float kb = static_cast<float>(total) * (1.0f / 1024.0f);
  const float mb = static_cast<float>(total) * (1.0f / 1048576.0f);
  text += "\nDynamically allocated memory at " + text_field(name, 15) + " [B,kB,MB]: " +
          int_field(total, 12) + real_field(kb, 12, 3) + real_field(mb, 10, 3) + "\n";
  out(text);
  return total;
}

void attach_memory_report(Run& run) {
  // The lambda keeps a reference, so the run must outlive every call of it.
  log_state().memory_total = [&run] { mem_allocated(run, 1, "finish"); };
}
