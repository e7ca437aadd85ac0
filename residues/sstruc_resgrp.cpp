/*
 * Reads two block-structured libraries by scanning for a keyword line and then consuming the block
 * below it. A secondary-structure entry is a fixed-column header followed by a square table of
 * distances with one record per window position; a residue group runs to its end keyword. Blocks
 * beyond the table sizes are reported and still read through, but not stored, and lines between
 * blocks are skipped.
 */
#include "residues/sstruc_resgrp.h"

#include <algorithm>
#include <vector>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "residues/library_file.h"

void rdsslib(sstruc_common& ss, int unit, std::string_view path) {
  constexpr std::string_view routine = "rdsslib";
  LibraryText text = read_library_file(unit, path);
  LineCursor cur(text);
  ss.nsstyp = 0;
  int entries = 0;
  std::string line;
  std::vector<float> row;
  while (cur.next(line)) {
    if (!starts_with(line, "ENTRY:")) continue;
    ++entries;
    const bool store = entries <= sstruc_common::MSSTYP;
    if (!store) wrtmsg(223, routine, {.I = {entries, sstruc_common::MSSTYP}, .S = {"MSSTYP"}});
    // Columns: 7-9 code, 10-12 window length, then six thresholds of 5
    // columns from column 13 on (two implied decimals); beyond 50 is ignored.
    const std::string head = field(line, 1, 50);
    int code = 0, window = 0;
    // Blank fields are accepted; any other text that is no integer stops the reading as an input
    // error.
    if (!read_int(trim_both(field(head, 7, 9)), code) && !trim_both(field(head, 7, 9)).empty())
      library_input_error(routine, text);
    if (!read_int(trim_both(field(head, 10, 12)), window) && !trim_both(field(head, 10, 12)).empty())
      library_input_error(routine, text);
    // Thresholds use indices 1 to 6, leaving 0 unused; the second one, k = 2, lies in columns
    // 18-22.
    std::array<float, 7> thr{};
    for (int k = 1; k <= 6; ++k) {
      const int first = 13 + 5 * (k - 1);
      if (!read_fixed_real(field_view(head, first, first + 4), 2, thr[k])) library_input_error(routine, text);
    }
    if (window > sstruc_common::MRESSS)
      wrtmsg(223, routine, {.I = {window, sstruc_common::MRESSS}, .S = {"MRESSS"}});
    if (store) {
      ss.nsstyp = entries;
      ss.ssi1[entries] = code;
      ss.ssi2[entries] = std::min(window, sstruc_common::MRESSS);
      ss.ssthr[entries] = thr;
    }
    // Runs over the full window, not the capped one, so that every record of the entry is consumed
    // and checked; rows and columns above MRESSS are dropped.
    for (int g = 1; g <= window; ++g) {
      if (!read_record(cur, window, row)) library_input_error(routine, text);
      if (!store || g > sstruc_common::MRESSS) continue;
      for (int h = 1; h <= std::min(window, sstruc_common::MRESSS); ++h) ss.ssdist[entries][g][h] = row[h - 1];
    }
  }
}

void rdresgrp(resgrp_common& grp, int unit, std::string_view path) {
  constexpr std::string_view routine = "rdresgrp";
  LibraryText text = read_library_file(unit, path, 256);
  LineCursor cur(text);
  grp.ngrp = 0;
  int blocks = 0;
  std::string line;
  while (cur.next(line)) {
    if (!starts_with(line, "BEGIN_GROUP")) continue;
    ++blocks;
    const bool store = blocks <= resgrp_common::MRESGRP;
    if (!store) wrtmsg(223, routine, {.I = {blocks, resgrp_common::MRESGRP}, .S = {"MRESGRP"}});
    else grp.ngrp = blocks;
    int lines = 0;
    // Set here because a block without lines would otherwise keep the count of an earlier read.
    if (store) grp.ngrpln[blocks] = 0;
    // The end of the file also closes a block, which keeps the lines read so far.
    while (cur.next(line)) {
      if (starts_with(line, "END_GROUP")) break;
      ++lines;
      if (lines > resgrp_common::MRESCLS) {
        wrtmsg(223, routine, {.I = {lines, resgrp_common::MRESCLS}, .S = {"MRESCLS"}});
        // Reading goes on to END_GROUP, so the surplus lines are not taken up by the outer scan;
        // the stored count stays at MRESCLS.
        continue;
      }
      if (!store) continue;
      grp.ngrpln[blocks] = lines;
      // The line number is the first index and the block the second.
      grp.grplin[lines][blocks] = padded(line, 64);
    }
  }
  // Reports the blocks found, which can exceed the number stored in ngrp.
  wrtmsg(266, routine, {.I = {blocks}});
}
