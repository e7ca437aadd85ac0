/*
 * Searches all allowed ungapped placements of the template segments of block 1 along the columns
 * of block 2. The last entry of the alignment is a mask: its runs of residues mark the segments,
 * and it takes part in no score. An outer odometer steps through the growth settings; for each
 * usable one the score of a segment at a column is tabulated once, so the inner odometer over
 * placements only adds table entries. Placements that reach the cutoff are written as alignments
 * at once, and the distribution file is written when the search is over. Bad input is reported by
 * message and ends the command early.
 */
#include "aligners/segment_matching.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "aligners/aligner_commands.h"
#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_io.h"
#include "alignment/aln_records.h"
#include "alignment/aln_text.h"
#include "alignment/aln_write.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "residues/rr_matrix.h"
#include "state/file_names.h"
#include "state/growth.h"
#include "state/run.h"

namespace {

constexpr int INTEGER = 2;
constexpr int MBLK = 15;        // segments of the mask entry
constexpr int NBINS = 1000;     // bins of the score distribution
constexpr int METRIC_UNIT = 11, OUTPUT_UNIT = 14, LOG_UNIT = 6;
constexpr std::string_view kRoutine = "segaln";

// An INTEGER vector of the TOP store with its length.
std::vector<int> int_vector(top_common& top, int slot) {
  std::vector<int> v;
  // TOP elements count from 1, the vector from 0: element e lands at v[e - 1].
  for (int e = 1; e <= top.len(INTEGER, slot); ++e) v.push_back(top.i(slot, e));
  return v;
}

// Looks up residue types and pair scores by alignment column, for the placement tables.
struct Search {
  const AlnView& a;
  const AlnCodes& rc;
  const ResidueMatrix& s;
  int nblock1, last;  // block 1: 1..nblock1, block 2: nblock1+1..last
  int igap;
  // The integer type at a column of entry e, or igap where the entry has no residue there.
  int type(int column, int e) const {
    const int r = a.ialn(column, e);
    return r >= 1 ? a.irestypn(r, e) : igap;
  }
  // Types outside 1..N score 0.0, which also keeps the lookup inside the matrix.
  float pair(int tb, int ta) const {
    return tb >= 1 && tb <= ResidueMatrix::N && ta >= 1 && ta <= ResidueMatrix::N ? s(tb, ta) : 0.0f;
  }
};

}  // namespace

void segment_matching(Run& run) {
  top_common& top = run.top;
  update_maxres_maxatm(run, report_level(top), top.i(topvar::MIN_RESIDUES), 0, 2.0f);
  const AlnView a = aln_view(run.align, top);
  const int n = std::min(*a.ncodes, a.maxseq);
  const int nb1 = top.i(topvar::ALIGN_BLOCK);

  float sense = 0.0f;
  rdrrwght(run.residues, METRIC_UNIT, find_metric_file(top), run.qfx_dat.rrwght, sense);
  // The search treats higher scores as better (a placement is written when its score is at or
  // above the cutoff). Another sense is only reported; the command goes on.
  if (sense != -1.0f) wrtmsg(362, kRoutine);
  const std::vector<int> loops = int_vector(top, topvar::SEGMENT_LOOPS);
  const std::vector<int> shifts = int_vector(top, topvar::SEGMENT_SHIFTS);
  const std::vector<int> grow_n = int_vector(top, topvar::SEGMENT_GROWTH_N);
  const std::vector<int> grow_c = int_vector(top, topvar::SEGMENT_GROWTH_C);
  // These three comparisons only report. What stops the command are the checks against the number
  // of segments further down, once the mask has been read. With m segments, 2m shifts and m + 1
  // loops agree here.
  if (int(shifts.size()) / 2 != int(loops.size()) - 1)
    wrtmsg(363, kRoutine, {.I = {int(shifts.size()), int(loops.size())}});
  if (shifts.size() != grow_n.size()) wrtmsg(364, kRoutine, {.I = {int(shifts.size()), int(grow_n.size())}});
  if (shifts.size() != grow_c.size()) wrtmsg(365, kRoutine, {.I = {int(shifts.size()), int(grow_c.size())}});
  // Progress is logged when count % interval is 0, so an interval below 1 must be refused before
  // the search.
  const int interval = top.i(topvar::SEGMENT_REPORT_INTERVAL);
  // Two blocks and a mask are needed, and a report interval to count by.
  if (nb1 < 1 || nb1 > n - 2 || interval < 1) {
    wrtmsg(731, kRoutine, {.I = {nb1, n, interval}});
    return;
  }
  const int last = n - 1;
  // The last column that holds a residue of block 2. Placements are confined to 1..l2, and with no
  // residue at all l2 stays 0, which makes all growth settings unusable.
  int l2 = 0;
  for (int j = nb1 + 1; j <= last; ++j)
    if (a.nresn(j) >= 1) l2 = std::max(l2, a.invaln(a.nresn(j), j));

  // Segments: the maximal runs of columns where the mask entry has a residue.
  std::vector<int> start, len;
  const int c_end = a.nresn(n) >= 1 ? a.invaln(a.nresn(n), n) : 0;
  for (int c = 1; c <= c_end; ++c) {
    if (a.ialn(c, n) == 0) continue;
    // A residue right after another lengthens the current segment; otherwise a new one starts.
    // Mask residues in columns 10 to 14 and 16 give starts 10, 16 and lengths 5, 1.
    if (c > 1 && a.ialn(c - 1, n) != 0 && !start.empty()) {
      ++len.back();
      continue;
    }
    start.push_back(c);
    len.push_back(1);
  }
  const int m = int(start.size());
  if (m > MBLK) {
    wrtmsg(223, kRoutine, {.I = {m, MBLK}, .S = {"MBLK"}});
    return;
  }
  // Every vector must hold what the segments read from it; the message names
  // the one that does not, with the values it needs and those it holds.
  if (int(shifts.size()) != 2 * m) {
    wrtmsg(223, kRoutine, {.I = {int(shifts.size()), 2 * m}, .S = {"SEGMENT_SHIFTS"}});
    return;
  }
  const struct {
    const std::vector<int>& values;
    int needed;
    const char* name;
  } lengths[] = {{grow_n, 2 * m, "SEGMENT_GROWTH_N"},
                 {grow_c, 2 * m, "SEGMENT_GROWTH_C"},
                 {loops, m + 1, "SEGMENT_LOOPS"}};
  for (const auto& v : lengths)
    if (int(v.values.size()) < v.needed) {
      wrtmsg(223, kRoutine, {.I = {v.needed, int(v.values.size())}, .S = {v.name}});
      return;
    }

  log_line("");
  log_line(fmt_line("(99a7)", "Segm", "Start", "Lngth", "-Loop", "+Loop", "-Shift", "+Shift", "N-Grw1",
                    "N-Grw2", "C-Grw1", "C-Grw2"));
  for (int k = 1; k <= m; ++k) {
    // loops[i] belongs to the stretch before segment k and loops[i + 1] to the one after it, so
    // neighbouring segments share a value.
    const std::size_t i = std::size_t(k - 1);
    log_line(fmt_line("(99i7)", k, start[i], len[i], loops[i], loops[i + 1], shifts[2 * i], shifts[2 * i + 1],
                      grow_n[2 * i], grow_n[2 * i + 1], grow_c[2 * i], grow_c[2 * i + 1]));
  }
  log_line("");

  const AlnCodes& rc = aln_codes(run.residues);
  const Search srch{a, rc, run.qfx_dat.rrwght, nb1, last, run.residues.igap};
  // The number of sequence pairs across the two blocks. Dividing by it makes a segment's score the
  // sum over its columns of the mean pair score: blocks of 2 and 3 sequences give 6.
  const float norm = float(nb1) * float(last - nb1);
  const float cutoff = top.r(topvar::SEGMENT_CUTOFF);
  // The growth odometer over gN(1), gC(1), ..., gN(m), gC(m), the last fastest.
  const std::size_t nm = static_cast<std::size_t>(m);
  std::vector<int> lo(2 * nm), hi(2 * nm), g(2 * nm);
  for (int k = 0; k < m; ++k) {
    // Even positions hold the growth at the N end, odd ones that at the C end. A window whose
    // upper bound lies below its lower one shrinks to the lower value, so at least one setting is
    // tried.
    lo[std::size_t(2 * k)] = grow_n[std::size_t(2 * k)];
    hi[std::size_t(2 * k)] = std::max(grow_n[std::size_t(2 * k)], grow_n[std::size_t(2 * k + 1)]);
    lo[std::size_t(2 * k + 1)] = grow_c[std::size_t(2 * k)];
    hi[std::size_t(2 * k + 1)] = std::max(grow_c[std::size_t(2 * k)], grow_c[std::size_t(2 * k + 1)]);
  }
  g = lo;
  // Runs over all growth settings, unlike the histogram, which starts again with each usable one.
  long long count = 0;
  int written = 0;
  std::vector<long long> hist(NBINS + 1, 0);
  float smin = 0.0f, f = 1.0f;
  float last_s = 0.0f;
  int last_bin = 0;
  std::vector<int> p(nm), last_p;
  std::vector<int> st(nm), ln(nm), gap(nm), lower(nm), upper(nm), rows(nm);
  std::vector<float> score;
  const std::string root = top.s(topvar::ROOT_NAME), file_id = top.s(topvar::FILE_ID),
                    file_ext = top.s(topvar::FILE_EXT), outdir = top.s(topvar::OUTPUT_DIRECTORY);
  auto progress = [&](long long c, float sc, int bin, const std::vector<int>& pl) {
    log_line(fmt_line("(a,2f12.0,999i5)", "#,s,is,i: ", double(c), sc, bin, pl));
  };

  // Without segments the loop is skipped, since the code below reads the first and last segment
  // unchecked. Otherwise the loop ends through the break after the last growth setting.
  for (bool more = m > 0; more;) {
    bool usable = true;
    for (int k = 0; k < m; ++k) {
      // Negative growth at the N end and positive growth at the C end lengthen a segment. Start
      // 10, length 5 with growths -1 and 2 becomes start 9, length 8, covering columns 9 to 16.
      st[std::size_t(k)] = start[std::size_t(k)] + g[std::size_t(2 * k)];
      ln[std::size_t(k)] = len[std::size_t(k)] - g[std::size_t(2 * k)] + g[std::size_t(2 * k + 1)];
      // The number of start columns at which the segment still ends within l2: 50 columns and
      // length 8 leave 43.
      rows[std::size_t(k)] = l2 - ln[std::size_t(k)] + 1;
      // Growth that leaves the alignment, or a segment longer than block 2.
      if (st[std::size_t(k)] < 1 || ln[std::size_t(k)] < 1 || st[std::size_t(k)] + ln[std::size_t(k)] - 1 > *a.naln ||
          rows[std::size_t(k)] < 1)
        usable = false;
    }
    if (usable) {
      for (int k = 0; k < m; ++k) {
        const std::size_t i = std::size_t(k);
        // For later segments this is the least distance between the starts of two neighbours.
        // Length 8 and a loop of 3 give 11: a segment at 9 to 16 lets the next start at 20.
        gap[i] = k == 0 ? std::max(0, loops[0]) : ln[i - 1] + loops[i];
        lower[i] = std::max({1, loops[i] + 1, st[i] + shifts[2 * i]});
      }
      // Leaves the last loop's columns free at the end: l2 = 50, length 8 and loop 2 allow a start
      // up to 41, so that columns 49 and 50 stay clear.
      upper[std::size_t(m - 1)] = std::min({l2 - ln[std::size_t(m - 1)] + 1 - loops[std::size_t(m)], l2,
                                            st[std::size_t(m - 1)] + shifts[std::size_t(2 * m - 1)]});
      // Runs backwards because a segment's limit depends on that of its successor, for which it
      // must leave room.
      for (int k = m - 2; k >= 0; --k) {
        const std::size_t i = std::size_t(k);
        upper[i] = std::min({upper[i + 1] - gap[i + 1], l2, st[i] + shifts[2 * i + 1]});
      }
      // Placement scores of every segment, once per growth setting.
      const int ld = std::max(l2, 1);
      // Segment k has its own stretch of ld cells, and the score for start column q sits at k * ld
      // + q - 1.
      score.assign(std::size_t(ld) * std::size_t(m), 0.0f);
      float smax = 0.0f;
      smin = 0.0f;
      for (int k = 0; k < m; ++k) {
        float best = -1e32f, worst = 1e32f;
        for (int q = 1; q <= rows[std::size_t(k)]; ++q) {
          float sum = 0.0f;
          for (int b = 0; b < ln[std::size_t(k)]; ++b)
            for (int j = nb1 + 1; j <= last; ++j) {
              const int tb = srch.type(q + b, j);
              float part = 0.0f;
              for (int i = 1; i <= nb1; ++i) part += srch.pair(tb, srch.type(st[std::size_t(k)] + b, i));
              sum += part / norm;
            }
          score[std::size_t(k) * std::size_t(ld) + std::size_t(q - 1)] = sum;
          best = std::max(best, sum);
          worst = std::min(worst, sum);
        }
        // Adding the best and worst of each segment bounds the total score of any placement,
        // though order and loops may keep the bounds from being reached.
        smax += best;
        smin += worst;
      }
      // Stretches the score range over the bins; the floor of 1 avoids a division by zero when all
      // placements score alike. Bounds of -2 and 3 give f = 200.
      f = 1000.0f / std::max(smax - smin, 1.0f);
      std::fill(hist.begin(), hist.end(), 0);
      // Placements, the later segments after the earlier ones.
      p[0] = std::max(gap[0] + 1, lower[0]);
      for (int k = 1; k < m; ++k) p[std::size_t(k)] = std::max(p[std::size_t(k - 1)] + gap[std::size_t(k)], lower[std::size_t(k)]);
      for (;;) {
        // The starting placement may already lie outside its windows, for instance when a shift
        // window is empty. The test against rows keeps the table index valid too, as a negative
        // loop length can push upper beyond the table.
        bool inside = true;
        for (int k = 0; k < m && inside; ++k)
          inside = p[std::size_t(k)] >= 1 && p[std::size_t(k)] <= std::min(upper[std::size_t(k)], rows[std::size_t(k)]);
        if (inside) {
          ++count;
          float sc = 0.0f;
          for (int k = 0; k < m; ++k) sc += score[std::size_t(k) * std::size_t(ld) + std::size_t(p[std::size_t(k)] - 1)];
          const float x = (sc - smin) * f;
          // The cap comes before the conversion because a float too large for int has no defined
          // result. With smin = -2 and f = 200 a score of 0 gives x = 400 and bin 401; the top
          // score would give 1001 and is put in bin 1000.
          int bin = x > 0.0f ? int(std::min(x, 1.0e9f)) : 0;
          bin = std::min(bin + 1, NBINS);
          ++hist[std::size_t(bin)];
          last_s = sc;
          last_bin = bin;
          last_p = p;
          if (count % interval == 0) progress(count, sc, bin, p);
          if (sc >= cutoff) {
            ++written;
            // The new alignment: between segments block 1's columns, then
            // block 2's; each segment's columns side by side.
            const int cap = 2 * (*a.naln) + 2;
            align_common w;
            alloc_align_record(w, cap, a.maxseq);
            const AlnView v = aln_view(w, top);
            // Starts from gaps everywhere, because append fills only the entries of one block and
            // leaves the other block's cells as they are.
            for (int e = 1; e <= last; ++e) std::fill_n(v.caln_col(e), cap, rc.gap);
            int col = 0;
            auto append = [&](int from, int to, int first, int stop) {
              for (int c = from; c <= to; ++c, ++col)
                for (int e = first; e <= stop; ++e) v.caln(col + 1, e) = a.caln(c, e);
            };
            // The first column of each block not yet copied. A segment of length 8 with start 9,
            // placed at 12, copies 8 columns of block 1, then 11 of block 2, then 8 shared ones;
            // c1 becomes 17 and c2 becomes 20.
            int c1 = 1, c2 = 1;
            for (int k = 0; k < m; ++k) {
              append(c1, st[std::size_t(k)] - 1, 1, nb1);
              append(c2, p[std::size_t(k)] - 1, nb1 + 1, last);
              const int at = col;
              for (int b = 0; b < ln[std::size_t(k)]; ++b) {
                for (int e = 1; e <= nb1; ++e) v.caln(at + b + 1, e) = a.caln(st[std::size_t(k)] + b, e);
                for (int e = nb1 + 1; e <= last; ++e) v.caln(at + b + 1, e) = a.caln(p[std::size_t(k)] + b, e);
              }
              col += ln[std::size_t(k)];
              c1 = st[std::size_t(k)] + ln[std::size_t(k)];
              c2 = p[std::size_t(k)] + ln[std::size_t(k)];
            }
            append(c1, *a.naln, 1, nb1);
            append(c2, *a.naln, nb1 + 1, last);
            *v.naln = col;
            // Only the characters have been copied so far. The residue numbers are counted anew
            // along the new columns, before the calls below that work on the finished record.
            for (int e = 1; e <= last; ++e) {
              int r = 0;
              for (int c = 1; c <= col; ++c) v.ialn(c, e) = rc.is_residue(v.caln(c, e)) ? ++r : 0;
              copy_header(a, e, v, e);
            }
            w.ncomment = run.align.ncomment;
            w.comment = run.align.comment;
            ninvtyp(v, rc, last);
            defseg(v, rc, last);
            std::string pap = "default", pir = "default";
            gennam2(root, file_id, ".P", written, 0, pap, ".pap");
            gennam2(root, file_id, ".A", written, 0, pir, file_ext);
            prefix(outdir, pap);
            prefix(outdir, pir);
            wrpap(OUTPUT_UNIT, LOG_UNIT, pap, v, rc, last, {"INDICES", false, nb1, false});
            wrpir(OUTPUT_UNIT, LOG_UNIT, pir, v, last, false);
            // Measures how far the placement departs from the input alignment: segments moved,
            // residues in them, and residues weighted by the distance. One segment of length 8
            // moved by 3 columns adds 1, 8 and 24.
            int seg_e = 0, res_e = 0, wres_e = 0;
            for (int k = 0; k < m; ++k) {
              const std::size_t i = std::size_t(k);
              if (p[i] == st[i]) continue;
              ++seg_e;
              res_e += ln[i];
              wres_e += std::abs(p[i] - st[i]) * ln[i];
            }
            log_line(fmt_line("(2a,f9.1,3i5)", "  Aln,Scr,SegE,ResE,WResE: ", pir, sc, seg_e, res_e, wres_e));
          }
        }
        // The next placement: the last segment that can still move moves on
        // and the later ones start again right after it.
        int k = m - 1;
        while (k >= 0 && p[std::size_t(k)] + 1 > upper[std::size_t(k)]) --k;
        // No segment can move any further, so this growth setting is finished.
        if (k < 0) break;
        ++p[std::size_t(k)];
        // The restarted segments fit behind the moved one, because upper already kept the distance
        // to the next segment free.
        for (int j = k + 1; j < m; ++j)
          p[std::size_t(j)] = std::max(p[std::size_t(j - 1)] + gap[std::size_t(j)], lower[std::size_t(j)]);
      }
    }
    // The next growth setting.
    int i = 2 * m - 1;
    while (i >= 0 && g[std::size_t(i)] >= hi[std::size_t(i)]) --i;
    if (i < 0) break;
    ++g[std::size_t(i)];
    // Positions after the one that advanced go back to their lowest growth, so all combinations
    // are met once.
    for (int j = i + 1; j < 2 * m; ++j) g[std::size_t(j)] = lo[std::size_t(j)];
  }
  // Reports the final placement unless the interval has just done so; with nothing evaluated there
  // is none to show.
  if (count > 0 && count % interval != 0) progress(count, last_s, last_bin, last_p);

  const std::string file = top.s(topvar::FILE);
  for (const std::string& line :
       fmt_lines("(//a,i12/2a/a,f12.0/a,f12.2/a,i12/2a//)", "Number of sequences in block 1        : ", nb1,
                 "File with alignment score distribution: ", std::string(alntext::trim(file)),
                 "Total number of alignments evaluated  : ", double(count),
                 "Score cutoff for writing alignments   : ", cutoff,
                 "Number of alignments written out      : ", written,
                 "Alignments in files                   : ", std::string(alntext::trim(root))))
    log_line(line);
  // Alignments written during the search remain even when the distribution file cannot be opened.
  if (!open_writer(OUTPUT_UNIT, LOG_UNIT, file)) return;
  std::string text;
  long long total = 0;
  // Goes from the highest bin down, so total is the number of placements in this bin or a better
  // one. The first column is the middle of the bin: with smin = -2 and f = 200, bin 401 prints
  // 0.0025 rounded to three decimals.
  for (int i = NBINS; i >= 1; --i) {
    total += hist[std::size_t(i)];
    put_f(text, smin + (float(i) - 0.5f) / f, 10, 3);
    put_i(text, hist[std::size_t(i)], 11);
    put_i(text, total, 11);
    text += '\n';
  }
  emit(OUTPUT_UNIT, LOG_UNIT, text);
  close_writer(OUTPUT_UNIT, LOG_UNIT, "segaln");
}
