// The sequence database in memory: the chain list, the chains' sequences
// read from a PIR database into seqsearch_common, the rule that loads them
// again only when the file names change, and the group file whose related
// chains a search adds to the current alignment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct AlnCodes;
struct Run;
struct pdbnam_common;
struct seqsearch_common;

// Reads the chain list on unit: one chain code per line, the line's first 20
// characters as they stand (a blank line is a chain with a blank code).
// Counting only sets nchn to the number of lines; storing fills codep too,
// never beyond maxchn lines (message 223). False when the file cannot be
// opened or read.
bool read_sequence_list(int unit, const std::string& file, seqsearch_common& db, int maxchn,
                        bool countonly);

// How a large database is read: in parts of at least part_bytes bytes, on
// up to `threads` threads. The chains and messages are the same for any.
struct SeqDbReading {
  int threads = 1;
  long part_bytes = 1L << 20;
};

// How the PIR database is read.
struct SeqDbFile {
  int unit = 11;       // the database
  int atom_unit = 13;  // atom files of structure entries
  std::string file;
  const AlnCodes* codes = nullptr;  // residue codes of the alignment readers
  const pdbnam_common* pdb_list = nullptr;
  SeqDbReading reading;
};

// What one reading of the database found, until it is stored: the residues
// of every chain read (without gap characters), in `residues` for the
// entries the PIR reader read, or, for the entries taken directly from the
// file, the place of their sequence lines in the file, which then stays open
// on `unit` until they are stored.
struct SeqDbEntries {
  int chains = 0;               // chains listed when the reading began
  int read = 0;                 // chains 1..read were read
  std::vector<char> missing;    // by chain: no entry in the database
  std::vector<int> kept;        // by chain: residues kept
  std::vector<char> direct;     // by chain: taken directly from the file
  std::vector<size_t> first;    // by chain: its first residue in `residues`,
                                // or its first sequence line in the file
  std::vector<long> end;        // by chain taken directly: the end of its lines
  std::vector<char> residues;
  int unit = -1;                // the database, open, or -1
  char gap = '-';
};

// Reads the sequence of every listed chain from the PIR database, once: the
// first entry of its code after the previous chain's entry, or else from the
// start of the file. nseqdb(k) becomes the entry's length (its alignment
// positions, gaps included), which sizes the arrays; the residues are kept
// in `out`. Message 367 for a chain without an entry. False when the file
// cannot be opened or an error stopped the reading.
bool read_sequence_db(const SeqDbFile& db_file, seqsearch_common& db, SeqDbEntries& out);

// Stores what the reading kept: the residues of chain k from iseqdb(k) on,
// nseqdb(k) their number, within mresdb cells. Messages 367 (no entry), 368
// (no residue) and 223 (no room; false). Closes the database file.
bool store_sequence_db(SeqDbEntries& in, seqsearch_common& db, int mresdb, const SeqDbReading& reading = {});

// Before a search: reads the chain list (a counting pass, the sizing of the
// chain arrays, a storing pass) and the database (one reading, the sizing of
// the residue array, the storing) unless both names are those of the last
// complete load and neither file was written again since. Sets MRESDB_EXTRA to 1.5 times the longest chain. False
// when the load failed; a failed load is tried again by the next search.
bool load_sequence_db(Run& run, const std::string& chain_list, const std::string& database,
                      const SeqDbReading& reading = {});

// After a search, for one selected hit: the chains the group file lists for
// the hit's code (the first line "code: related codes") are appended to
// ALIGN_CODES, and the database sequences of all codes gathered so far are
// read into the current alignment. Message 370 names the line used.
void addgrp(Run& run, std::string_view hit, const std::string& group_file,
            const std::string& database);
