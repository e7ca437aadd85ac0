#include "sizing/resizable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace {
int requests_until_failure = 0;  // 0: no failure armed
StoragePool* pool = nullptr;     // null: storage of the process's own

// Without a pool, every block comes zeroed: a block of a page or more is
// mapped fresh from the system, so that only the pages an array writes are
// ever touched (calloc would clear the whole block on the heap, page by
// page, for arrays most of whose elements are never used).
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
constexpr std::size_t kMapFrom = 4096;
#endif

// Blocks of this size and more (the sequence database's residues, the
// search's arrays) are filled whole soon after they are made; the system
// may back them with large pages, a fault per 2 MB instead of per 4 KB.
constexpr std::size_t kLargePagesFrom = std::size_t{8} << 20;

void* zeroed_block(std::size_t bytes) {
  if (bytes < kMapFrom) return std::calloc(bytes == 0 ? 1 : bytes, 1);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  if (bytes >= kLargePagesFrom) madvise(p, bytes, MADV_HUGEPAGE);  // advice only: failure is harmless
#endif
  return p;
}
}  // namespace

void set_storage_pool(StoragePool* p) { pool = p; }

void* obtain_storage(std::size_t bytes) { return pool ? pool->obtain(bytes) : zeroed_block(bytes); }

void* obtain_zeroed_storage(std::size_t bytes) {
  if (!pool) return zeroed_block(bytes);
  void* p = pool->obtain(bytes);
  if (p) std::memset(p, 0, bytes);
  return p;
}

void release_storage(void* p, std::size_t bytes) {
  if (!p) return;
  if (pool) {
    pool->give_back(p, bytes);
  } else {
    if (bytes < kMapFrom)
      std::free(p);
    else
      munmap(p, bytes);
  }
}

void fail_storage_request(int n) { requests_until_failure = n > 0 ? n : 0; }

bool storage_request_fails() {
  if (requests_until_failure == 0) return false;
  return --requests_until_failure == 0;
}
