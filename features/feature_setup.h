// Setting up a feature table before restraints are derived from it: the
// feature definitions and the table are read, the table is checked against
// them, the selected bin ranges and the strides of the linear index are set,
// and what the templates must provide is derived.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

struct qfx_qfx_common;
struct qfx_rd_common;
struct residues_common;

// What the set-up needs besides the two records.
struct TableFiles {
  std::string_view table;  // the table file
  std::string_view bins;   // its bins file
  std::array<std::string, 2> distance_atoms{"CA", "CA"};  // DISTANCE_ATOMS
  int ngroups = 0;         // groups of the residue-group block QFX_INDEX
  int qfxmode = 1;         // qfx_dat_common.qfxmode
};

// Feature definitions: decimals reset, the initialisation and bins files
// read, the distance-atom class set (message 400). False when a file could
// not be read whole.
bool initqfxdat(const TableFiles& f, qfx_qfx_common& q, const residues_common& rt);

// For each table feature the first working-list position holding its id;
// message 411 and false for an id that is not there.
bool getind(std::span<const int> table_ids, std::span<const int> working_ids,
            std::span<int> positions);

// Strides of the linear index from the stored bin counts by working
// position; returns the element count they imply.
int pindqfx(std::span<const int> nbinstored, std::span<const int> positions,
            std::span<int> stride);

// Checks of the loaded table against the definitions; sets the selected
// ranges, stored-bin counts, strides and element count. False when the table
// cannot be indexed (ids unknown or given twice, too many features).
bool ichkqfx(qfx_qfx_common& q, qfx_rd_common& rd);

// The feature table loaded for MAKE_RESTRAINTS type `type` (1..30) against
// the number of alignment entries and the library sizes.
void chk_rsr_qfx(int type, int qfxclass, int nseq, int nbindep, int ndihcl, int nmnchcls,
                 int mrngcorr, std::string_view routine);

// needdata, the derived-data flag (message 401) and the table class.
void irddata(qfx_qfx_common& q, int qfxmode);

// The whole set-up of one restraint type's table. False when the table
// cannot be used; the reasons have been reported. An unusable table is left
// with no features (nfeatw 0), so nothing indexes it.
bool inituseqfx(const TableFiles& f, qfx_qfx_common& q, qfx_rd_common& rd,
                const residues_common& rt);
