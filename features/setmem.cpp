/*
 * Records, per kind, which ranges, chains and atom file an entry's data came from, or forgets
 * them.
 */
#include "features/setmem.h"

void setmem(int kind, int entry, bool store, const align_common& aln, mem_common& mem) {
  if (store) {
    for (int k = 1; k <= 2; ++k) {
      mem.memrange(k, kind, entry) = aln.range(k, entry).view();
      mem.memalnchn(k, kind, entry) = aln.alnchn(k, entry);
    }
    mem.mematmfull(kind, entry) = aln.atmfull(entry).view();
    return;
  }
  // Fixed marks replace the whole key, so aln is not read here.
  mem.memrange(1, kind, entry) = "12@";
  mem.memrange(2, kind, entry) = "23@";
  mem.memalnchn(1, kind, entry) = '#';
  mem.memalnchn(2, kind, entry) = '=';
  mem.mematmfull(kind, entry) = "56@";
}
