// Data derived from the template structures of the alignment, computed for
// an accepted entry only when its cache key has changed: accessibility,
// neighbour lists, dihedral angles, secondary structure and main-chain
// curvature; and getdata, which fills what the feature tables ask for.
#pragma once

#include <array>
#include <string>

struct Run;
struct align_common;
struct dihlib_common;
struct mem_common;
struct qfx_dat_common;
struct radii_common;
struct residues_common;
struct sstruc_common;
struct topol_common;

// The records every cached routine reads and writes.
struct DerivedRecords {
  const align_common& aln;
  qfx_dat_common& dat;
  mem_common& mem;
  const residues_common& rt;
};
DerivedRecords derived_records(Run& run);

struct AccessibilitySettings {
  int type = 1;        // 1 contact, 2 surface
  float probe = 1.4f;  // probe radius
  float step = 0.1f;   // integration step
  int value = 1;       // which of the ten residue values is kept (1..10)
};

// Each routine works on the entries 1..n that are accepted; an entry whose
// key of that kind is current keeps its data. The settings of a routine are
// part of its key, so other settings make the data again.
void mkapsa(const DerivedRecords& r, int n, const topol_common& topol, const radii_common& radii,
            const AccessibilitySettings& acc);
void mkangh(const DerivedRecords& r, int n, float contact, int limit, int sidechain);
void mkadih(const DerivedRecords& r, int n, const dihlib_common& lib);
void mkass(const DerivedRecords& r, int n, const sstruc_common& lib);
void mkamcc(const DerivedRecords& r, int n);

// The switches of qfx_qfx_common.needdata that getdata acts on.
namespace needs {
inline constexpr int atom_files = 1;
inline constexpr int accessibility = 3;
inline constexpr int neighbours = 4;
inline constexpr int dihedrals = 13;
}  // namespace needs

// Reads the templates and computes the data the switches ask for, reports
// each entry (643 accepted, 288 not) and the totals (289), and adds the
// accepted entries to qfx_qfx_common.nprot. Returns the accepted count.
// Entries 1..n are read (all of ALIGN_CODES when n is below 0).
int getdata(Run& run, const std::array<int, 15>& needdata, const AccessibilitySettings& acc,
            int n = -1);
