// Group allocations: for each dimension, one operation gives every array that
// the dimension sizes the bounds that the current dimensions ask for, keeping
// the contents that fit.  A failed resize of one array is reported by message
// 215 (the group's name, the status, the array's name) and the group goes on
// with its next array.  With a level above 0 the group ends with the memory
// report under its own name.
//
// Each returns true when every resize of the group succeeded.  Only the
// growth operations (state/growth.h) and inialloc call them.
#pragma once

#include <cstdint>
#include <span>

struct Run;
struct dynamic_allocation_common;

bool amatmcns(Run& run, int level);
bool amattacns(Run& run, int level);
bool amattmod(Run& run, int level);
bool amaxacns(Run& run, int level);
bool amaxang(Run& run, int level);
bool amaxatm(Run& run, int level);
bool amaxbnd(Run& run, int level);
bool amaxcns(Run& run, int level);
bool amaxdih(Run& run, int level);
bool amaximp(Run& run, int level);
bool amaxlic(Run& run, int level);
bool amaxres(Run& run, int level);   // new positions of caln get "-"
bool amaxseq(Run& run, int level);   // new entries get empty cache keys
bool amgrpatm(Run& run, int level);
bool ampairs(Run& run, int level);
bool amprmacns(Run& run, int level);
bool amprmcns(Run& run, int level);
bool anbuckets(Run& run, int level);  // also sets hash_common.maxent
bool amaxchn(Run& run, int level);
bool amresdb(Run& run, int level);
// The PDB entry list, sized by pdbnam_common.npdbfil; reports as "anpdbfil".
bool anpdbfil(Run& run, int level);

// Initial allocation: every dimension and NPDBFIL to 1, every array released,
// then every group allocation once; the last two (amresdb, amaxchn) get the
// level, the others 0.
void inialloc(Run& run, int level);

// Gives every deferred array (Resizable::deferred()) its storage. A failure
// is reported by message 215 under the name of the array's group and ends
// the run as any other want of memory (std::bad_alloc).
void provide_deferred_storage(Run& run);

// Releases the storage of every sized array; the dimensions keep their values.
void dealloc(Run& run);

// The group allocations, for reckoning what a growth would cost before it is
// made.
enum class ArrayGroup {
  amatmcns, amattacns, amattmod, amaxacns, amaxang, amaxatm, amaxbnd,
  amaxcns, amaxdih, amaximp, amaxlic, amaxres, amaxseq, amgrpatm,
  ampairs, amprmacns, amprmcns, anbuckets, amaxchn, amresdb, anpdbfil
};

// The most storage, in bytes, that the sized arrays and the alignment
// entries' structures hold while the group allocations `groups`, in that
// order, give their arrays the bounds of the dimensions d (NPDBFIL as it
// is): each resized array has its new storage before its old storage goes,
// and arrays whose bounds stay count as they are.  Reckoned from the same
// array lists the group allocations resize by; INT64_MAX when beyond 64 bits.
std::int64_t regrowth_peak_bytes(const Run& run, const dynamic_allocation_common& d,
                                 std::span<const ArrayGroup> groups);
