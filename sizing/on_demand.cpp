#include "sizing/on_demand.h"

#include <sys/mman.h>

namespace {

// Blocks from this size on are mapped: below it, a block shares its pages with
// others and calloc clears it anyway.
constexpr std::size_t kMapFrom = 16384;

}  // namespace

void* zero_pages_allocate(std::size_t n) {
  if (n >= kMapFrom) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
  void* p = std::calloc(n == 0 ? 1 : n, 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void zero_pages_free(void* p, std::size_t n) {
  if (!p) return;
  if (n >= kMapFrom)
    munmap(p, n);
  else
    std::free(p);
}
