/*
 * Compares the residues of one alignment entry with those of a structure or a model and reports
 * differences as numbered messages. Both sides are brought to the library's integer types or
 * one-letter codes before they are compared. Residues and positions count from 1 while the spans
 * count from 0, hence the subscripts k - 1 and i - 1.
 */
#include "alignment/aln_checks.h"

#include <algorithm>
#include <string>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "residues/residue_types.h"
#include "residues/restype_cache.h"
#include "state/align_common.h"

int chk_sequence(int p, std::span<const Chars<4>> resnam, const align_common& aln, int nseq,
                 const residues_common& lib, std::string_view routine,
                 std::span<const Chars<5>> resnum, std::span<const char> chains) {
  const int nread = static_cast<int>(resnam.size());
  const int nres = aln.nresn(p);
  if (nres != nread) {
    // Residue by residue comparison means nothing once the counts differ;
    // the first residue that differs shows where the two part (written
    // first: the count message may end the run).
    int k = 1;
    // Both counts and the array extent bound k, so it ends one past the smallest of them when no
    // type differs. With 5 residues in the entry and 4 read, all agreeing, k ends at 5: the entry
    // shows its letter and the structure shows '-'. The type iblk in the entry matches whatever
    // was read.
    while (k <= std::min(nres, nread) && k <= aln.irestypn.extent(1) &&
           (aln.irestypn(k, p) == icrm2int(lib, resnam[k - 1].view()) ||
            aln.irestypn(k, p) == lib.iblk))
      ++k;
    const bool in_entry = k <= nres && k <= aln.irestypn.extent(1);
    const int position = in_entry && k <= aln.invaln.extent(1) ? aln.invaln(k, p) : 0;
    const std::string aln_letter(1, in_entry ? int2chr(lib, aln.irestypn(k, p)) : '-');
    const std::string pdb_letter(1, k <= nread ? int2chr(lib, icrm2int(lib, resnam[k - 1].view())) : '-');
    std::string number = "-";
    if (k <= nread && k <= static_cast<int>(resnum.size())) {
      number = std::string(trim_both(resnum[k - 1].view()));
      if (k <= static_cast<int>(chains.size())) (number += ':') += chains[k - 1];
    }
    wrtmsg(903, routine, {.err = 0, .I = {k, position}, .S = {number, aln_letter, pdb_letter}});
    wrtmsg(290, routine, {.I = {nres, nread, p}, .S = {"pdb"}});
    return 2;
  }
  ResTypeCache types(lib);
  for (int k = 1; k <= nread; ++k) {
    const int xtyp = types.icrm(resnam[k - 1].view());
    // A residue beyond the array gets type 0 instead of an out-of-range read.
    const int atyp = k <= aln.irestypn.extent(1) ? aln.irestypn(k, p) : 0;
    if (xtyp == atyp || atyp == lib.iblk) continue;
    // A mismatch fails whatever the output level; the listing is level 4.
    if (wrt_level(4)) {
      wrtmsg(291, routine, {.err = 0, .S = {"pdb"}});
      int longest = 0;
      for (int e = 1; e <= std::min(nseq, aln.nresn.extent(1)); ++e)
        longest = std::max(longest, aln.nresn(e));
      std::string window;
      // Eleven letters with residue k under the star of the heading. For k = 3, q runs from -2 to
      // 8: the first three places become '-' and residue 3 is the sixth letter.
      for (int q = k - 5; q <= k + 5; ++q)
        window += (q < 1 || q > longest || q > aln.ccaln.extent(1)) ? '-' : aln.ccaln(q, p);
      for (const std::string& line :
           fmt_lines("(/3x,a,2x,a)", "STRUCTURE RES_IND  ALN_ITYP  ALN_RES  X_ITYP  X_RES",
                     "-----*-----"))
        log_line(line);
      log_line(fmt_line("(6x,i6,2x,i6,2x,i8,5x,a4, i8,3x,a4,2x,a)", p, k, atyp,
                        int2crm(lib, atyp), xtyp, resnam[k - 1].view(), window));
    }
    // The first difference decides the result; later residues are not compared.
    return 1;
  }
  return 0;
}

void chk_aln_model(std::span<const int> ialn, std::span<const char> letters,
                   std::span<const int> irestyp, int nres, const residues_common& lib,
                   std::string_view routine) {
  const int n = static_cast<int>(std::min(ialn.size(), letters.size()));
  for (int i = 1; i <= n; ++i) {
    const int r = ialn[i - 1];
    // An index above nres is reported and still goes on to the letter comparison, where one past
    // the end of irestyp counts as type 0. One position can therefore raise both 340 and 339.
    if (r > nres) wrtmsg(340, routine, {.I = {r, nres}});
    // An index of 0 or less names no residue, so the letter at that position is not compared.
    if (r <= 0) continue;
    const int type = r <= static_cast<int>(irestyp.size()) ? irestyp[r - 1] : 0;
    const char code = int2chr(lib, type);
    if (code != letters[i - 1]) {
      const std::string c(1, code), l(1, letters[i - 1]);
      wrtmsg(339, routine, {.I = {r, i}, .S = {c, l}});
    }
  }
}
