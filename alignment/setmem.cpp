/*
 * Keeps one key per kind and entry in mem_common. setmem copies the entry's present fields from
 * align_common into it or overwrites it with a sentinel, and notmem later compares those same
 * fields. A field added to the key has to be handled in both branches of setmem and in notmem.
 */
#include "alignment/setmem.h"

#include "foundation/text.h"

void setmem(int kind, int entry, bool store, const align_common& aln, mem_common& mem,
            std::string_view settings) {
  if (store) {
    for (int k = 1; k <= 2; ++k) {
      mem.memrange(k, kind, entry) = aln.range(k, entry).view();
      mem.memalnchn(k, kind, entry) = aln.alnchn(k, entry);
    }
    mem.mematmfull(kind, entry) = aln.atmfull(entry).view();
    mem.memopt(kind, entry) = settings;
    return;
  }
  mem.memrange(1, kind, entry) = "12@";
  mem.memrange(2, kind, entry) = "23@";
  mem.memalnchn(1, kind, entry) = '#';
  mem.memalnchn(2, kind, entry) = '=';
  mem.mematmfull(kind, entry) = "56@";
  mem.memopt(kind, entry) = "56@";
}

bool notmem(int kind, int entry, const align_common& aln, const mem_common& mem,
            std::string_view settings) {
  for (int k = 1; k <= 2; ++k) {
    if (!string_compare(mem.memrange(k, kind, entry).view(), aln.range(k, entry).view()))
      return true;
    // The chain is a single char with no terminator, so it is compared as a view of length 1.
    if (!string_compare(std::string_view(&mem.memalnchn(k, kind, entry), 1),
                        std::string_view(&aln.alnchn(k, entry), 1)))
      return true;
  }
  return !string_compare(mem.mematmfull(kind, entry).view(), aln.atmfull(entry).view()) ||
         !string_compare(mem.memopt(kind, entry).view(), settings);
}
