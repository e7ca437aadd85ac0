// Topology generation: a sequence turned into the model's residues, atoms,
// feature lists and internal coordinates, segment by segment, with each
// chain's default first and last patches and the dihedral atom lists.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "residues/atom_specs.h"
#include "topology/model_topology.h"

struct Run;

// Where a block residue takes its atoms: the atom names of the residue
// aligned with its sequence position in each template (an empty list for a
// gap), and the PDB name of the first of those residues (blank when none),
// which the model keeps for the writers.
struct BlockResidue {
  std::vector<std::vector<AtomName>> atoms;
  PdbResName name;
};
using BlockTemplates = std::function<BlockResidue(int position)>;

// One residue of a segment: its force-field name and its sequence position.
struct SegmentResidue {
  std::string name;
  int position = 0;
};

// What GENERATE_TOPOLOGY reads of the TOP variables.
struct GenerateOptions {
  bool add_segment = false;    // ADD_SEGMENT: extend the model
  bool patch_default = true;   // PATCH_DEFAULT: each chain's default patches
  std::string sequence_code;   // SEQUENCE_CODE
};

// Builds one segment from its residues: atoms, features, internal
// coordinates, default patches, dihedral atom lists. `add` keeps what the
// model holds; otherwise the segment replaces the model.
void genseg(Run& run, TopologyRecords& rec, AtomTyping& typing, bool add, bool patch_default,
            std::span<const SegmentResidue> residues, const BlockTemplates& blocks);

// Appends the residues and atoms of one segment to the model; false when the
// segment received no atom (or exceeded MAXSEG or MAXRES) and was dropped.
bool mktop(TopologyRecords& rec, AtomTyping& typing, bool add,
           std::span<const SegmentResidue> residues, const BlockTemplates& blocks);

// Adds the atoms of block residue i: the union, by name, of the atoms of the
// residues aligned with it in the templates, with the type UNDF.
void addatms2(TopologyRecords& rec, AtomTyping& typing, int i,
              std::span<const std::vector<AtomName>> templates);

// The sequence of the alignment entry SEQUENCE_CODE, or the model's own, cut
// into segments at chain breaks and generated. False when no segment was
// built (a sequence without residues): the model is then as it was.
bool generate_topology(Run& run, const GenerateOptions& options);

// The atoms (or bonds, whichever is more) that GENERATE_TOPOLOGY can give
// the model, so that the arrays are grown once before the generation.
int atoms_needed(Run& run, const GenerateOptions& options);
