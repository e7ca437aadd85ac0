/*
 * Loads a table of radii per atom type from a library file and, separately, scales a list of
 * radii. The reader takes a column count, passes over a heading line and then reads fixed-column
 * rows into 1-based arrays.
 */
#include "residues/radii.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/convert.h"
#include "foundation/messages.h"
#include "residues/library_file.h"

void rdvdw(int unit, std::string_view path, std::array<std::string, radii_common::MATTYP + 1>& names,
           std::array<std::array<float, radii_common::MAXMOD + 1>, radii_common::MATTYP + 1>& radii,
           int& ntyp, int& ncol) {
  constexpr std::string_view routine = "rdvdw";
  LibraryText text = read_library_file(unit, path);
  LineCursor cur(text);
  if (!skip_to_start(cur)) {
    // Each early return leaves the type count at 0, which marks the table as empty; the names and
    // radii keep what they held.
    ntyp = 0;
    return;
  }
  std::vector<float> count;
  if (!read_record(cur, 1, count)) {
    ntyp = 0;
    return;
  }
  ncol = nearest_int(std::trunc(count[0]));
  if (ncol > radii_common::MAXMOD)
    wrtmsg(223, routine, {.I = {ncol, radii_common::MAXMOD}, .S = {"MAXMOD"}});
  std::string line;
  if (!cur.next(line)) {  // the heading
    ntyp = 0;
    return;
  }
  // The clamp keeps k inside a row of radii; a negative count stores no radius at all.
  const int stored_cols = std::clamp(ncol, 0, radii_common::MAXMOD);
  int rows = 0;
  while (cur.next(line)) {
    // Rows are counted beyond the limit too, so each surplus line is reported with its own number;
    // the count is cut back after the loop.
    ++rows;
    if (rows > radii_common::MATTYP) {
      wrtmsg(223, routine, {.I = {rows, radii_common::MATTYP}, .S = {"MATTYP"}});
      continue;
    }
    // Columns: 5-8 type name; radius k in columns 10+6(k-1) to 14+6(k-1).
    names[rows] = field(line, 5, 8);
    for (int k = 1; k <= stored_cols; ++k) {
      // Radius 1 is in columns 10-14 and radius 3 in columns 22-26.
      const int first = 10 + 6 * (k - 1);
      float r = 0.0f;
      if (!read_fixed_real(field_view(line, first, first + 4), 2, r)) library_input_error(routine, text);
      radii[rows][k] = r;
    }
  }
  ntyp = std::min(rows, radii_common::MATTYP);
}

float scalvdw(std::span<const float> radii, int n, float factor, std::span<float> scaled) {
  float largest = -1.0f;
  for (int i = 0; i < n; ++i) {
    scaled[i] = factor * radii[i];
    largest = std::max(largest, scaled[i]);
  }
  // Two atoms of the largest size touch at twice its radius: radius 2.0 with factor 0.8 gives 3.2.
  return 2.0f * largest;
}
