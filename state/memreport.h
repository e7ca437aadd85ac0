// The memory report: how much memory the sized arrays of the global records
// hold, written on standard output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sizing/resizable.h"

struct Run;

// Level 0 or less prints nothing and returns 0; level 1 prints an empty line
// and the total line under the report name; level 2 or more first prints the
// table of every allocated array.  Returns the total in bytes.
std::int64_t mem_allocated(const Run& run, int level, std::string_view report_name);

// Bytes that the report counts for one array: its elements times 4, or times
// the text length for a text array; 0 without storage.
template <class T, int Rank>
std::int64_t counted_bytes(const Resizable<T, Rank>& a) {
  return a.allocated() ? a.size() * ElementTraits<T>::bytes : 0;
}

// The table line of one array (75 characters, no newline).
std::string mem_line(std::string_view name, char type_letter, int rank, const int* extents,
                     std::int64_t elements, std::int64_t bytes);

// The total line under the report name (no newline): bytes, kB and MB.
std::string mem_total_line(std::string_view report_name, std::int64_t total);

// Points the orderly end's memory total (log_state().memory_total) at this
// run: the total line under the report name "finish".
void attach_memory_report(Run& run);
