// SEQUENCE_SEARCH: a target sequence aligned with every chain of the chain
// list, whose sequences the database in memory holds; the chains ranked by
// significance, the report and its table, "seqsearch.dat", and the current
// alignment replaced by the chains related to the significant hits.
#pragma once

#include <string>

struct Run;

// The TOP variables of the search, copied once by the handler.
struct SearchOptions {
  std::string file;               // PIR file of the target entry
  std::string metric_file;        // residue-residue substitution matrix
  std::string chain_list;         // chain list (shown in the report)
  std::string group_file;         // related chains of each hit
  std::string database;           // PIR sequence database
  float u = 0.0f, v = 0.0f;       // gap introduction and extension
  int diagonal = 0;               // band width
  int overhang = 0;               // free end-gap length (the kernels set a negative one to 0)
  bool local = false;             // local alignment
  float cutoff = 0.0f;            // MATRIX_OFFSET: local mode's restart value
  int randomizations = 0;         // shuffles per chain
  bool length_significance = false;
  float randomize_cutoff = 0.0f;  // SIGNI3 a chain needs to be shuffled
  int chains_listed = 0;
  float signif_cutoff[2] = {0.0f, 0.0f};
  bool shorter = false;           // SEARCH_OPTION SHORTER: %ID over the longer length
  bool long_output = false;       // OUTPUT LONG: every chain's alignment in the log
  bool very_long = false;         // OUTPUT VERY_LONG: every shuffled score in the log
  std::string alignment_features; // annotation lines of the listed alignments
  bool search_data_file = false;  // also write the table to "seqsearch.dat"
  std::string atom_files_directory;
  bool water = false, hetatm = false, hydrogen = false;
};

// The threads a search spreads its work over: TESSARIN_THREADS, or every
// core the process may use when it is not set. A value that is not a whole
// number above 0 gives every usable core, and message 650 when `report` is
// on. At most 1024 threads are started, also for a whole number beyond the
// range of a long.
int search_threads_of(bool report);

// Copies the search's TOP variables; the four file names as they stand.
SearchOptions search_options(Run& run);

// The search on the loaded database; RAND_SEED is advanced by the shuffles
// and OVERHANG set to 0 when it was negative.
// True when the search ran to its end and the alignment holds its result;
// false when it stopped before (the alignment is then left to the caller).
bool sequence_search(Run& run, SearchOptions& opt);
