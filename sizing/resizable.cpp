#include "sizing/resizable.h"

#include <cstdlib>
#include <cstring>

namespace {
int requests_until_failure = 0;  // 0: no failure armed
StoragePool* pool = nullptr;     // null: the C allocator
}  // namespace

void set_storage_pool(StoragePool* p) { pool = p; }

void* obtain_storage(std::size_t bytes) {
  return pool ? pool->obtain(bytes) : std::malloc(bytes);
}

void* obtain_zeroed_storage(std::size_t bytes) {
  if (!pool) return std::calloc(bytes, 1);
  void* p = pool->obtain(bytes);
  if (p) std::memset(p, 0, bytes);
  return p;
}

void release_storage(void* p, std::size_t bytes) {
  if (!p) return;
  if (pool) {
    pool->give_back(p, bytes);
  } else {
    std::free(p);
  }
}

void fail_storage_request(int n) { requests_until_failure = n > 0 ? n : 0; }

bool storage_request_fails() {
  if (requests_until_failure == 0) return false;
  return --requests_until_failure == 0;
}
