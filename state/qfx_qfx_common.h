// The feature tables: the list of feature-table files and the main-chain
// conformation classes read at start-up, the definitions of the 76 features
// and the table loaded last with what its set-up derived.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sizing/fixed_table.h"
#include "sizing/on_demand.h"
#include "state/deferred.h"

struct qfx_qfx_common {
  static constexpr int MAX_QFXFILES = 10;
  static constexpr int NFEATID = 76;    // feature ids 1..76
  static constexpr int NDATAKIND = 14;  // derived-data kinds 1..14
  static constexpr int MAXRNG = 37;     // bins of one feature, the undefined bin included
  static constexpr int MFEATCORR = 16;  // features of one table
  static constexpr int MAXELEMS = 70000;  // values of one table
  static constexpr int MRNGCORR = 50;   // stored bins of the dependent feature

  template <class T>
  using PerId = std::array<T, NFEATID + 1>;  // by feature id, 1-based
  template <class T>
  using PerBin = std::array<std::array<T, MAXRNG + 1>, NFEATID + 1>;  // [id][bin]
  template <class T>
  using PerTableFeature = std::array<T, MFEATCORR + 1>;  // by table feature, 1-based

  std::string qfx_ini;  // QFX_INI
  std::string qfx_lib;  // QFX_LIB: the list of feature-table files
  int nqfxfiles = 0;
  // qfxfiles[k][1] the feature-table file, [k][2] its bin-definition file.
  std::array<std::array<std::string, 3>, MAX_QFXFILES + 1> qfxfiles{};

  std::string mnchdef_lib;  // MNCHDEF_LIB: the Ramachandran-region table
  std::string mnchsym;      // class symbols, 64 characters
  int nmnchcls = 0;         // number of main-chain classes
  // mnchreg(h, l, t): class of phi cell h and psi cell l for residue type t.
  FixedTable<std::int16_t, 36, 36, 21> mnchreg;
  DeferredTables regions;  // fills mnchreg: regions.ready() before reading it

  int offsetmode = 0;  // residue offsets count along the entry's residues
  int nprot = 0;       // header count of the table plus the templates accepted since
  // Derived data the loaded feature table needs (switches 1..14; getdata acts
  // on 1 atom files, 3 accessibility, 4 neighbours, 13 dihedrals).
  std::array<int, 15> needdata{};
  int resoffset = 0;   // offset of the neighbouring-residue features

  // Feature definitions of the initialisation file, by id.
  PerId<int> fndata{};    // derived-data kinds the feature needs
  Zeroed<std::array<std::array<int, NDATAKIND + 1>, NFEATID + 1>> fdatakind;  // [id][k] those kinds
  PerId<int> fprecalc{};  // precalculation kind 1..28
  PerId<int> fcateg{};    // category 1..5
  PerId<int> fini4{};     // fourth integer (read only)
  PerId<int> fini5{};     // fifth integer (gives the derived-data flag)

  // Bins of each feature id, from the bins file.
  PerId<std::string> featname{};  // name, 50 characters
  PerId<int> fnbins{};            // bins; the last one is the undefined bin
  PerId<int> fbinkind{};          // 0 integer classes, 1 symbol rows, 2 ranges, 3 equal widths
  Zeroed<PerBin<float>> fbinlo, fbinhi;  // bounds of each bin; memory only once read
  // Labels of each bin, 5 characters; only the features of the bins file
  // read take memory.
  PerId<StringRow<MAXRNG + 1>> fbinlab1{}, fbinlab2{};
  PerId<int> fdecimals{};         // decimals of the labels of equal widths

  // The table loaded last: stored bin range of each table feature.
  PerTableFeature<int> istart{}, iend{}, istep{};
  int nalns = 0;         // header: number of alignments
  int nhdr3 = 0;         // header: second integer
  float hdrtotal = 0.0f; // header: first real
  // Values, 1-based; memory only where a table is loaded.
  Zeroed<std::array<float, MAXELEMS + 1>> tabval;

  // What the set-up derived from it.
  int nfeatw = 0;                  // features of the working list
  PerId<int> featid{};             // ids of the working list
  PerTableFeature<int> featpos{};  // working-list position of each table feature
  PerTableFeature<int> nbinsel{};  // bins of each feature inside its selected range
  int nbindep = 0;                 // selected bins of the dependent (last) feature
  PerTableFeature<int> stride{};   // strides of the linear index
  int nelemcalc = 0;               // elements the strides imply
  bool qfxdflag = false;           // no feature has a fifth integer above 0 (or the mode says)
  int qfxclass = 0;                // class 1..3 from the categories of the features
  int distatmtyp = 1;              // distance atoms: 1 named, 2 side chain, 3 main chain, 4 all
  int nindep = 0;                  // independent features: nfeatw - 1
};
