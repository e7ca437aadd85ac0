// Model writing: the dispatch over the format words (PDB, GRASP, CHARMM,
// UHBD) and the GRASP, CHARMM and UHBD writers.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "residues/atom_specs.h"

struct residues_common;

// A model as write_model takes it: force-field names, 0-based storage of the
// 1-based indices.
struct ModelOut {
  std::span<const float> x, y, z, biso, charge, radii;
  std::span<const ResName> resnam;
  std::span<const ResNum> resnum;
  std::span<const char> chain;
  std::span<const AtomName> atmnam;
  std::span<const int> iresatm;
  int natm = 0, nres = 0;
  std::span<const int> segends;  // last atom of each segment
  std::string_view remark;
  // PDB names of residues whose force-field name does not give one (blank
  // for the others; may be shorter than nres).
  std::span<const PdbResName> hetnam;
};

float totchrg(std::span<const float> charge, int n);

// Writes the model in every format named in `format` (whole words, any
// case); each writer rewrites the same file, so the last format named wins.
// The PDB writer writes the atoms of `list`, the others every atom.
void write_model(int unit, std::string_view name, const residues_common& rt, const ModelOut& m,
                 std::string_view format, std::span<const int> list, bool no_ter);

// The texts of the three other formats; the GRASP and UHBD writers take PDB
// names (`pdbres`, `pdbatm`), the CHARMM writer the stored names.
// Values too wide for their columns are counted into `unfit` when given.
std::string wrgrasp_text(const residues_common& rt, const ModelOut& m,
                         std::span<const PdbResName> pdbres, std::span<const AtomName> pdbatm,
                         int* unfit = nullptr);
std::string wrchrm_text(const ModelOut& m, int* unfit = nullptr);
std::string wruhbd_text(const ModelOut& m, std::span<const PdbResName> pdbres,
                        std::span<const AtomName> pdbatm, int* unfit = nullptr);

// Largest atom count of a CHARMM file (its count and serial fields hold
// five digits) and largest residue index of a UHBD file (four digits).
inline constexpr int kMaxCharmmAtoms = 99999;
inline constexpr int kMaxUhbdResidues = 9999;
