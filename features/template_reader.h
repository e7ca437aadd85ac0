// The template-structure reader: the atom file of every structure entry of
// the alignment read into the entry's structure (qfx_dat_common), checked
// against the entry's aligned sequence, and cached by entry so that a file is
// read again only when the entry's range, chains, resolved file or reading
// switches change.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "residues/pdb_read.h"
#include "state/file_names.h"

struct Run;
struct align_common;
struct mem_common;
struct pdbnam_common;
struct qfx_dat_common;
struct residues_common;
struct top_common;

// Where and how the structures are read.
struct TemplateSource {
  int unit = 13;                            // input unit
  int trace = 0;                            // 1: report every file name tried
  int n = 0;                                // alignment entries
  std::vector<std::string> atom_files;      // atom file of each entry (ATOM_FILES)
  std::string directory;                    // ATOM_FILES_DIRECTORY
  AtomSwitches sw;                          // WATER_IO, HETATM_IO, HYDROGEN_IO
  // Each structure checked against its aligned sequence; off only where no
  // alignment was read, so that there is no sequence to check against.
  bool check_sequence = true;
};

// The source of the entries of ALIGN_CODES, from the TOP store: ATOM_FILES,
// ATOM_FILES_DIRECTORY and the three reading switches.
TemplateSource template_source(top_common& top, int unit = 13, int trace = 0);

// The reading switches as the settings text of the cache keys.
std::string io_settings(const AtomSwitches& sw);

// True when an entry's type word is a structure word: "structure",
// "structureX", "structureN" or "structureM" in any case.
bool is_structure_entry(std::string_view type_word);

// The full name of an atom file: the name (left-adjusted) searched in the
// directories with the coordinate-file extensions and the PDB entry list;
// "file-not-found" and the mark of a file not found when there is none. No
// message of its own.
AtomFile atmdef(std::string_view name, std::string_view directory, int trace,
               const pdbnam_common& list);

// Reads the structure entries 1..src.n: accepts(e) is true for an entry
// whose structure is held and agrees with the alignment. An entry read
// before with the same key is taken from the cache without opening its file
// (its residue count is checked against the alignment again). A missing
// file, a read error or a structure that does not match its entry writes
// message 288 with the entry index and leaves the entry rejected, with no
// key stored: a failed read is tried again next time.
void rdabrk(const TemplateSource& src, align_common& aln, qfx_dat_common& dat, mem_common& mem,
            const residues_common& rt, const pdbnam_common& list);

// The spacing of the CA atoms along the chains of a structure: the median
// distance between the CA atoms of consecutive amino-acid residues (types
// 1 to 20) of one chain, over `pairs` such pairs. A protein's lie 3.8 A
// apart (2.9 A across a cis peptide); chain breaks are too few to move the
// median.
struct CaSpacing {
  int pairs = 0;
  float median = 0.0f;
};
CaSpacing ca_spacing(const residues_common& rt, const qfx_dat_common& dat, int e);

// A structure is refused as implausible (message 864) when at least
// kMinSpacingPairs pairs give a median outside [kMinCaSpacing, kMaxCaSpacing]:
// coordinates scaled or collapsed to one point.
inline constexpr int kMinSpacingPairs = 4;
inline constexpr float kMinCaSpacing = 2.5f, kMaxCaSpacing = 4.5f;

// The amino-acid residue (types 1 to 20) of a structure with the atom
// furthest from its CA atom, and that distance (residue 0 when no residue
// has a CA atom and another). No heavy atom of an amino acid lies more than
// about 8 A from its CA, and no hydrogen more than about 9 A; an atom
// further than kMaxFromCa is misplaced, and the structure is refused as
// implausible (message 652): copied into a model, the atom would drag the
// restraints with it.
struct FarAtom {
  int residue = 0;
  float distance = 0.0f;
};
FarAtom furthest_from_ca(const residues_common& rt, const qfx_dat_common& dat, int e);
inline constexpr float kMaxFromCa = 20.0f;

// rdabrk with its arguments from the TOP store: the entries of ALIGN_CODES,
// ATOM_FILES, ATOM_FILES_DIRECTORY and the three reading switches. The usual
// call of a command handler. Returns the number of accepted entries.
int read_templates(Run& run, int unit = 13, int trace = 0);
