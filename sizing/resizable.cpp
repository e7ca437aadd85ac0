#include "sizing/resizable.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {
int requests_until_failure = 0;  // 0: no failure armed
int refusals = 0;                // StorageRefusal scopes open
int deferrals = 0;               // StorageDeferral scopes open
std::int64_t ceiling_override = 0;  // 0: the machine's figure
StoragePool* pool = nullptr;     // null: storage of the process's own

// Without a pool, every block comes zeroed: a block of four pages or more is
// mapped fresh from the system, so that only the pages an array writes are
// ever touched (calloc would clear the whole block on the heap, page by
// page, for arrays most of whose elements are never used). A smaller block
// comes from calloc: a mapping of its own would cost two system calls and
// a fault for each of its few pages, which a short run's many small arrays
// pay at every growth.
// Under the address sanitizer every block stays on the heap, where the
// sanitizer guards both its ends.
#if defined(__SANITIZE_ADDRESS__)
#define TESSARIN_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARIN_HEAP_ONLY 1
#endif
#endif
#ifdef TESSARIN_HEAP_ONLY
constexpr std::size_t kMapFrom = SIZE_MAX;
#else
constexpr std::size_t kMapFrom = 16384;
#endif

// Blocks of this size and more (the sequence database's residues, the
// search's arrays) are filled whole soon after they are made; the system
// may back them with large pages, a fault per 2 MB instead of per 4 KB. They
// are mapped on a large-page boundary and over whole large pages, so that
// no end of them is left to small pages.
constexpr std::size_t kLargePagesFrom = std::size_t{8} << 20;
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// The bytes mapped for a block of `bytes`.
std::size_t mapped_bytes(std::size_t bytes) {
  return bytes >= kLargePagesFrom ? (bytes + kLargePage - 1) / kLargePage * kLargePage : bytes;
}

// A fresh block, zeroed; `filled`: every byte of it is written at once (a
// text array filled with blanks), so its pages are made in one call instead
// of a fault each.
void* zeroed_block(std::size_t bytes, bool filled) {
  if (bytes < kMapFrom) return std::calloc(bytes == 0 ? 1 : bytes, 1);
  const std::size_t length = mapped_bytes(bytes);
  if (length == bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | (filled ? MAP_POPULATE : 0), -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  // A large block: a large page more than it needs, then the part on a
  // large-page boundary kept and the rest given back.
  if (length > SIZE_MAX - kLargePage) return nullptr;
  void* m = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(m);
  const std::uintptr_t start = (base + kLargePage - 1) / kLargePage * kLargePage;
  if (start > base) munmap(m, start - base);
  if (start + length < base + length + kLargePage)
    munmap(reinterpret_cast<void*>(start + length), base + length + kLargePage - (start + length));
  void* p = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
  madvise(p, length, MADV_HUGEPAGE);  // advice only: failure is harmless
#endif
  return p;
}
}  // namespace

void set_storage_pool(StoragePool* p) { pool = p; }

void* obtain_storage(std::size_t bytes) { return pool ? pool->obtain(bytes) : zeroed_block(bytes, true); }

void* obtain_zeroed_storage(std::size_t bytes) {
  if (!pool) return zeroed_block(bytes, false);
  void* p = pool->obtain(bytes);
  if (p) std::memset(p, 0, bytes);
  return p;
}

bool zeroed_storage_untouched(std::size_t bytes) { return !pool && bytes >= kMapFrom; }

void release_storage(void* p, std::size_t bytes) {
  if (!p) return;
  if (pool) {
    pool->give_back(p, bytes);
  } else {
    if (bytes < kMapFrom)
      std::free(p);
    else
      munmap(p, mapped_bytes(bytes));
  }
}

void fail_storage_request(int n) { requests_until_failure = n > 0 ? n : 0; }

bool storage_request_fails() {
  if (refusals > 0) return true;
  if (requests_until_failure == 0) return false;
  return --requests_until_failure == 0;
}

StorageRefusal::StorageRefusal() { ++refusals; }
StorageRefusal::~StorageRefusal() { --refusals; }

StorageDeferral::StorageDeferral() { ++deferrals; }
StorageDeferral::~StorageDeferral() { --deferrals; }
bool storage_deferral_on() { return deferrals > 0; }

namespace {

// Swap space of the machine in bytes, 0 when the system does not tell. (The
// system's figures themselves: /proc/meminfo gives the same, as text the
// kernel writes out in full for each reading.)
std::int64_t swap_bytes() {
  struct sysinfo si {};
  if (sysinfo(&si) != 0 || si.mem_unit == 0) return 0;
  const unsigned long long unit = si.mem_unit;
  const unsigned long long swap = si.totalswap;
  return swap > 0 && swap <= static_cast<unsigned long long>(INT64_MAX) / unit
             ? static_cast<std::int64_t>(swap * unit)
             : 0;
}

// The soft limit of a resource in bytes, INT64_MAX when none is set.
std::int64_t limit_bytes(int resource) {
  rlimit r{};
  if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return INT64_MAX;
  return r.rlim_cur < static_cast<rlim_t>(INT64_MAX) ? static_cast<std::int64_t>(r.rlim_cur)
                                                      : INT64_MAX;
}

// The machine's memory plus swap in bytes, INT64_MAX when the system does
// not tell; taken once per process.
std::int64_t machine_bytes() {
  static const std::int64_t machine = []() -> std::int64_t {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0 || pages > INT64_MAX / page) return INT64_MAX;
    const std::int64_t memory = std::int64_t{pages} * page;
    return memory + std::min(swap_bytes(), INT64_MAX - memory);
  }();
  return machine;
}

}  // namespace

std::int64_t storage_ceiling() {
  if (ceiling_override > 0) return ceiling_override;
  return std::min({machine_bytes(), limit_bytes(RLIMIT_AS), limit_bytes(RLIMIT_DATA)});
}

void set_storage_ceiling(std::int64_t bytes) { ceiling_override = bytes > 0 ? bytes : 0; }
