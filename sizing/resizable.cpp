#include "sizing/resizable.h"

namespace {
int requests_until_failure = 0;  // 0: no failure armed
}

void fail_storage_request(int n) { requests_until_failure = n > 0 ? n : 0; }

bool storage_request_fails() {
  if (requests_until_failure == 0) return false;
  return --requests_until_failure == 0;
}
