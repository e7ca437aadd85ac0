// Preparing the restraint derivation from a feature table: the target entry
// takes the model's residues and atoms, the table of the restraint type is
// loaded and checked, the templates are read with the derived data the table
// needs, and the bins of every template residue and entry are precomputed.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

struct Run;
struct qfx_qfx_common;

// The TOP settings the preparation reads.
struct QfxOptions {
  std::array<std::string, 2> distance_atoms{"CA", "CA"};  // DISTANCE_ATOMS
  int qfx_index = 1;            // QFX_INDEX
  int accessibility_type = 8;   // ACCESSIBILITY_TYPE: the residue value kept
  bool neighbours = false;      // neighbour lists wanted whatever the table needs
};

// The model's residues against target entry n: the same count and the same
// residue types in order. Otherwise message 721 under the routine name,
// naming the first difference, and false.
bool model_is_target(const Run& run, int n, std::string_view routine);

// The whole preparation for restraint type k with n alignment entries (the
// target is entry n). False, after its messages, when no restraint can be
// derived from the table: no target entry, a model whose residues are not
// the target's, or a table that cannot be used.
bool qfxrsr(Run& run, int k, int n, const QfxOptions& o);

// Bins precomputed per residue and per entry for templates 1..ntemplates
// and the identities of all entries 1..nall, for every feature of the table.
void precalc(Run& run, int ntemplates, int nall, const QfxOptions& o);

// Fractional identities of every pair of entries 1..n (1 on the diagonal)
// and, when id is 1..76, their bins by the bins of that feature.
void idbin(Run& run, int n, int id);

// The loaded feature table as the density look-up (getpdf) reads it.
struct FeatureTableView {
  int nfeatw = 0;  // table features; the dependent feature is the last
  std::span<const int> istart, iend, istep;  // first bin, last bin, step per feature
  std::span<const int> stride;               // for the linear index
  std::span<const float> tabval;             // the table values
  int nelemcalc = 0;
  int nbindep = 0;  // selected bins of the dependent feature
};
FeatureTableView table_view(const qfx_qfx_common& q);

// An odometer over m positions, the last one fastest: 0 after a step, 1 when
// position 1 overflows (it keeps its value). 1 for m < 1.
int roll_ind(std::span<int> index, std::span<const int> reset, std::span<const int> limit,
             std::span<const int> step);
// The next combination of k increasing indices out of 1..n (start: the first
// combination, result 1); 1 when there is none left.
int roll2_ind(std::span<int> ind, int n, bool start);
// w1 = 1 / (1 + y / (x count)) for x above 1e-10, else 0; w2 = 1 - w1.
void weights(float x, int count, float y, float& w1, float& w2);
