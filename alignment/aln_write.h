// Alignment writers: PIR and FASTA, QUANTA, PAP and INSIGHT, and the
// operation behind WRITE_ALIGNMENT that trims and re-reads before writing.
#pragma once

#include <string>
#include <string_view>

#include "alignment/aln_view.h"

struct pdbnam_common;

// Writes the entries 1..nseq of the alignment in PIR layout, or in FASTA when
// fasta is on. When out_unit equals log_unit the text goes into the log.
void wrpir(int out_unit, int log_unit, const std::string& file, const AlnView& a, int nseq,
           bool fasta);
// The segment letter of a QUANTA cell.
char newsegnam(char chain, std::string_view segid);

struct PapOptions {
  std::string features;      // annotation words (INDICES, ACCURACY, ..., GAPS, ALL)
  bool mark_identity = false;
  int align_block = 0;
  bool insight = false;
};
// PAP layout (interleaved blocks with annotation lines), or its INSIGHT variant.
void wrpap(int out_unit, int log_unit, const std::string& file, const AlnView& a,
           const AlnCodes& rc, int nseq, const PapOptions& opt);

// What WRITE_ALIGNMENT hands to write_alignment besides the alignment.
struct WriteAlnOptions {
  std::string formats;       // first value of ALIGNMENT_FORMAT
  PapOptions pap;
  bool reread_ranges = false;
  int overhang = 0;
  std::string atom_files_directory;
  const pdbnam_common* pdb_list = nullptr;  // the PDB entry list
  bool water = false, hetatm = false, hydrogen = false;
};

// QUANTA layout: one line of residue cells per position and group of four
// entries. A structure entry's residues carry the ids of its atom file (found
// and read as when re-reading, on in_unit); other entries count from their
// begin residue id.
void wrqnt(int in_unit, int out_unit, int log_unit, const std::string& file, const AlnView& a,
           const AlnCodes& rc, int nseq, const WriteAlnOptions& opt);

void write_alignment(int in_unit, int out_unit, int log_unit, const std::string& file,
                     const AlnView& a, const AlnCodes& rc, int nseq, const WriteAlnOptions& opt);
