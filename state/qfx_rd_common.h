// Reading the feature tables: the features of the table file as it states
// them and the selected bin ranges of the set-up.
#pragma once

#include <array>
#include <string>

struct qfx_rd_common {
  static constexpr int MFEATCORR = 16;
  template <class T>
  using PerTableFeature = std::array<T, MFEATCORR + 1>;  // 1-based

  std::string qfxform;  // form of the feature-table files, 20 characters

  int nfeat = 0;                        // features of the table
  PerTableFeature<int> ifeat{};         // feature id of each
  PerTableFeature<int> nbins{};         // bins of each as the table states them
  PerTableFeature<std::string> featnam{};  // names as the table states them, 50 characters
  int nelems = 0;                       // values of the table
  bool pdfflag = false;                 // the values are a density, not counts

  // Selected bins by working-list position, and the stored bin count.
  PerTableFeature<int> selstart{}, selend{}, selstep{}, nbinstored{};
};
