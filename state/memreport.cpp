#include "state/memreport.h"

#include <array>
#include <string>
#include <type_traits>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "state/catalogue.h"
#include "state/run.h"

namespace {

// Table line of one array, by rank: the name, the type letter, per dimension
// 1 and its extent, the elements and the bytes.
//          1111111111222222222233333333334444444444555555555566666666667777777
// 1234567890123456789012345678901234567890123456789012345678901234567890123456
//        Variable T   L1      U1   L2      U2   L3      U3     Size     Bytes
constexpr std::string_view line_format[] = {
    "(a15,1x,a1,1x,(i4,1x,i7,1x),26x,i8,1x,i9)",
    "(a15,1x,a1,1x,2(i4,1x,i7,1x),13x,i8,1x,i9)",
    "(a15,1x,a1,1x,3(i4,1x,i7,1x),i8,1x,i9)",
};

}  // namespace

std::string mem_line(std::string_view name, char type_letter, int rank, const int* extents,
                     std::int64_t elements, std::int64_t bytes) {
  std::vector<FmtValue> v{trim_both(name), std::string_view(&type_letter, 1)};
  for (int d = 0; d < rank; ++d) {
    v.emplace_back(1);
    v.emplace_back(extents[d] > 0 ? extents[d] : 0);
  }
  v.emplace_back(elements);
  v.emplace_back(bytes);
  return fmt_join(fmt_lines(line_format[rank - 1], std::span<const FmtValue>(v)));
}

std::int64_t mem_allocated(const Run& run, int level, std::string_view report_name) {
  if (level < 1) return 0;
  const std::string_view name = trim_both(report_name);
  if (level > 1) {
    std::array<std::string_view, 75> rule;
    rule.fill("-");
    for (const std::string& line :
         fmt_lines("(/2a/2a/999a1)", "Status of dynamic memory allocation in routine: ", name,
                   "       Variable T   L1      U1   L2      U2   L3      U3     ",
                   "Size     Bytes", rule))
      log_line(line);
  }
  std::int64_t total = 0;
  for_each_sized_array(run, [&](std::string_view, std::string_view array, const auto& a) {
    if (!a.allocated()) return;
    using A = std::remove_cvref_t<decltype(a)>;
    const std::int64_t bytes = counted_bytes(a);
    total += bytes;
    if (level > 1) {
      int extents[3] = {};
      for (int d = 1; d <= A::rank; ++d) extents[d - 1] = a.extent(d);
      log_line(mem_line(array, ElementTraits<typename A::value_type>::letter, A::rank, extents,
                        a.size(), bytes));
    }
  });
  // The structures of the alignment entries are held per entry.
  total += run.qfx_dat.entry_bytes();
  log_line("");
  log_line(mem_total_line(name, total));
  return total;
}

std::string mem_total_line(std::string_view report_name, std::int64_t total) {
  // The kB and MB figures are single-precision products, as the log has
  // always shown them. A figure that fills its field is set off by a blank,
  // so that the figures of a large total never run together.
  const float kb = static_cast<float>(total) * (1.0f / 1024.0f);
  const float mb = static_cast<float>(total) * (1.0f / 1048576.0f);
  std::string figures;
  for (const std::string& f : {fmt_f(kb, 12, 3), fmt_f(mb, 10, 3)}) {
    if (f[0] != ' ') figures += ' ';
    figures += f;
  }
  return fmt_line("(a,a15,a,i12,a)", "Dynamically allocated memory at ", trim_both(report_name),
                  " [B,kB,MB]: ", total, figures);
}

void attach_memory_report(Run& run) {
  log_state().memory_total = [&run] { mem_allocated(run, 1, "finish"); };
}
