/*
 * Loads the feature definitions and one feature table, reconciles the two and leaves in the shared
 * records q and rd the counts and strides by which tabval is indexed. inituseqfx drives the rest:
 * definitions first, then the table, then its ids and ranges are copied to the working list,
 * ichkqfx completes and corrects them, and irddata derives the data flags and the class. Record
 * arrays count from 1, so spans over them begin at element 1. Many disagreements are only
 * reported; false means the table cannot be used.
 */
#include "features/feature_setup.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "features/feature_tables.h"
#include "foundation/messages.h"
#include "state/qfx_qfx_common.h"
#include "state/qfx_rd_common.h"

namespace {
using Q = qfx_qfx_common;

bool both_contain(const std::array<std::string, 2>& w, std::string_view key) {
  return w[0].find(key) != std::string::npos && w[1].find(key) != std::string::npos;
}
}  // namespace

bool initqfxdat(const TableFiles& f, qfx_qfx_common& q, const residues_common& rt) {
  // rdbin takes decimals other than 0 as already settled, so those of an earlier set-up must go
  // before it runs.
  q.fdecimals.fill(0);
  bool ok = rdini(11, q.qfx_ini, q);
  ok = rdbin(11, f.bins, q, rt, f.ngroups) && ok;
  q.distatmtyp = 1;
  // The last test that holds wins, so two names that both contain MNCH and ALL end as 4. A mixed
  // pair such as SDCH with MNCH satisfies none and stays 1.
  if (both_contain(f.distance_atoms, "SDCH")) q.distatmtyp = 2;
  if (both_contain(f.distance_atoms, "MNCH")) q.distatmtyp = 3;
  if (both_contain(f.distance_atoms, "ALL")) q.distatmtyp = 4;
  wrtmsg(400, "initqfxdat", {.I = {q.distatmtyp}});
  return ok;
}

bool getind(std::span<const int> table_ids, std::span<const int> working_ids,
            std::span<int> positions) {
  // Positions count from 1: ids 5 and 9 sought in the list 9, 5 give 2 and 1. On a failure the
  // positions already found stay written.
  for (std::size_t i = 0; i < table_ids.size() && i < positions.size(); ++i) {
    const auto at = std::find(working_ids.begin(), working_ids.end(), table_ids[i]);
    if (at == working_ids.end()) {
      wrtmsg(411, "getind", {.I = {table_ids[i]}});
      return false;
    }
    positions[i] = static_cast<int>(at - working_ids.begin()) + 1;
  }
  return true;
}

int pindqfx(std::span<const int> nbinstored, std::span<const int> positions,
            std::span<int> stride) {
  const std::size_t w = std::min(positions.size(), stride.size());
  if (w == 0) return 0;
  // A position outside the counts has 0 bins, which turns the later strides and the element count
  // to 0 instead of reading past the span.
  auto stored = [&](std::size_t i) {
    const int p = positions[i];
    return p >= 1 && p <= static_cast<int>(nbinstored.size()) ? nbinstored[static_cast<std::size_t>(p - 1)] : 0;
  };
  // Held in 64 bits and clamped, so that a damaged table cannot overflow.
  std::int64_t s = 1;
  stride[0] = 1;
  // The first feature varies fastest: stored counts 3, 4 and 5 give strides 1, 3 and 12, and 12 *
  // 5 = 60 is returned.
  for (std::size_t i = 1; i < w; ++i) {
    s = std::clamp<std::int64_t>(s * stored(i - 1), 0, INT32_MAX);
    stride[i] = static_cast<int>(s);
  }
  return static_cast<int>(std::clamp<std::int64_t>(s * stored(w - 1), 0, INT32_MAX));
}

bool ichkqfx(qfx_qfx_common& q, qfx_rd_common& rd) {
  const int n = rd.nfeat, w = q.nfeatw;
  if (n != w) wrtmsg(403, "ichkqfx", {.I = {n, w}});
  if (w > Q::MFEATCORR) {
    wrtmsg(223, "ichkqfx", {.I = {w, Q::MFEATCORR}, .S = {"MFEATCORR"}});
    return false;
  }
  // Ids the definitions have no slot for were reported by the reader; an id
  // given twice would make two features share one working position.
  for (int i = 1; i <= n; ++i) {
    if (rd.ifeat[i] < 1 || rd.ifeat[i] > Q::NFEATID) return false;
    for (int j = 1; j < i; ++j)
      if (rd.ifeat[j] == rd.ifeat[i]) {
        wrtmsg(720, "ichkqfx", {.I = {rd.ifeat[i]}});
        return false;
      }
  }
  if (!getind(std::span<const int>(&rd.ifeat[1], static_cast<std::size_t>(n)),
              std::span<const int>(&q.featid[1], static_cast<std::size_t>(w)),
              std::span<int>(&q.featpos[1], static_cast<std::size_t>(n))))
    return false;
  for (int i = 1; i <= w; ++i) {
    const int id = q.featid[q.featpos[i]];
    // A different bin count is reported without rejecting the table; the default end below uses
    // the table's own count.
    if (q.fnbins[id] != rd.nbins[i])
      wrtmsg(223, "ichkqfx", {.I = {q.fnbins[id], rd.nbins[i], i, q.featpos[i], id}});
  }
  // With 22 bins, ends and step of 0 0 0 become 1 22 1. This must precede the selection, which is
  // counted from these values.
  for (int i = 1; i <= n; ++i) {
    if (q.istart[i] <= 0) q.istart[i] = 1;
    if (q.iend[i] <= 0) q.iend[i] = rd.nbins[i];
    if (q.istep[i] <= 0) q.istep[i] = 1;
  }
  // With stored bins 1 to 22, a start of -2 becomes 3 and an end of -1 becomes 21; 0 gives the
  // stored end itself.
  for (int i = 1; i <= w; ++i) {
    const int k = q.featpos[i];
    // A value of 0 or less counts bins from the stored ends.
    if (rd.selstart[k] <= 0) rd.selstart[k] = std::abs(rd.selstart[k]) + q.istart[i];
    if (rd.selend[k] <= 0) rd.selend[k] = q.iend[i] - std::abs(rd.selend[k]);
    if (rd.selstep[k] <= 0) rd.selstep[k] = q.istep[i];
  }
  constexpr std::string_view init = "initialize";
  for (int i = 1; i <= w; ++i) {
    const int k = q.featpos[i];
    // Only stored bins can be selected: with a stored step of 2, a step of 4 passes and 3 is set
    // back to 2.
    if (rd.selstep[k] % q.istep[i] != 0) {
      wrtmsg(405, init, {.I = {rd.selstep[k], q.istep[i], i}});
      rd.selstep[k] = q.istep[i];
    }
    // The start must fall on a stored bin: from 1 in steps of 2 these are 1, 3, 5, so 4 goes back
    // to 1. d keeps its value from before the correction, so a start that is both too low and off
    // the steps is reported twice.
    const int d = rd.selstart[k] - q.istart[i];
    if (d % q.istep[i] != 0) {
      wrtmsg(406, init, {.I = {rd.selstart[k], q.istart[i], q.istep[i], i}});
      rd.selstart[k] = q.istart[i];
    }
    if (d < 0) {
      wrtmsg(406, init, {.I = {rd.selstart[k], q.istart[i], i}});
      rd.selstart[k] = q.istart[i];
    }
    if (rd.selend[k] > q.iend[i]) {
      wrtmsg(408, init, {.I = {rd.selend[k], q.iend[i], i}});
      rd.selend[k] = q.iend[i];
    }
  }
  for (int k = 1; k <= w; ++k)
    if (rd.selend[k] < rd.selstart[k]) wrtmsg(409, init, {.I = {rd.selend[k], rd.selstart[k], k}});
  for (int i = 1; i <= w; ++i) {
    // Both ends count: bins 1 to 21 in steps of 2 give 20 / 2 + 1 = 11.
    rd.nbinstored[q.featpos[i]] = (q.iend[i] - q.istart[i]) / q.istep[i] + 1;
    q.nbinsel[i] = (rd.selend[i] - rd.selstart[i]) / rd.selstep[i] + 1;
  }
  q.nelemcalc = pindqfx(std::span<const int>(&rd.nbinstored[1], static_cast<std::size_t>(w)),
                        std::span<const int>(&q.featpos[1], static_cast<std::size_t>(w)),
                        std::span<int>(&q.stride[1], static_cast<std::size_t>(w)));
  // Surplus values do not matter: 60 computed against 64 read passes, 60 against 50 fails.
  if (rd.nelems != q.nelemcalc) {
    wrtmsg(410, init, {.I = {q.nelemcalc, rd.nelems}});
    // Indices past the values read would find no value.
    return q.nelemcalc <= rd.nelems;
  }
  return true;
}

// Only reports, so the caller goes on whatever is found. With ndihcl 3, types 1 to 8 accept up to
// 4 dependent bins; type 9 needs exactly nmnchcls; types 10 to 24 have no bin limit tested here.
void chk_rsr_qfx(int type, int qfxclass, int nseq, int nbindep, int ndihcl, int nmnchcls,
                 int mrngcorr, std::string_view routine) {
  if (qfxclass <= 1 && nseq >= 2) wrtmsg(446, routine);
  if (qfxclass >= 2 && nseq == 1) wrtmsg(386, routine);
  if (type >= 1 && type <= 8) {
    if (nbindep > ndihcl + 1) wrtmsg(223, routine, {.I = {nbindep, ndihcl + 1}, .S = {"NDIHC"}});
  } else if (type == 9) {
    if (nbindep != nmnchcls) wrtmsg(447, routine, {.I = {nbindep, nmnchcls}});
    if (nbindep > mrngcorr) wrtmsg(223, routine, {.I = {nbindep, mrngcorr}, .S = {"MRNGCORR"}});
  } else if (type < 10 || type > 24) {
    wrtmsg(235, routine, {.I = {type}});
  }
}

void irddata(qfx_qfx_common& q, int qfxmode) {
  q.needdata.fill(0);
  bool any_fifth = false;
  std::array<bool, 6> c{};
  for (int i = 1; i <= q.nfeatw; ++i) {
    const int id = q.featid[i];
    if (id < 1 || id > Q::NFEATID) continue;
    for (int k = 1; k <= std::min(q.fndata[id], Q::NDATAKIND); ++k) {
      const int kind = q.fdatakind[id][k];
      if (kind >= 1 && kind <= Q::NDATAKIND) q.needdata[static_cast<std::size_t>(kind)] = 1;
    }
    any_fifth = any_fifth || q.fini5[id] > 0;
    if (q.fcateg[id] >= 1 && q.fcateg[id] <= 5) c[static_cast<std::size_t>(q.fcateg[id])] = true;
  }
  // The flag stands when no feature has a positive fini5; modes 2 and 3 then override it either
  // way.
  q.qfxdflag = !any_fifth;
  if (qfxmode == 2) q.qfxdflag = false;
  if (qfxmode == 3) q.qfxdflag = true;
  wrtmsg(401, "irddata", {.I = {qfxmode}, .L = {q.qfxdflag}});
  q.qfxclass = 1;
  // The second test overrides the first: categories 1 and 4 give class 2, and adding 2 makes it 3.
  // Category 3 or 5 alone already gives 2.
  if ((c[1] && c[2]) || (c[1] && c[4]) || (c[2] && c[4]) || c[3] || c[5]) q.qfxclass = 2;
  if ((c[1] && c[2] && c[4]) || (c[3] && c[4]) || (c[3] && c[5]) || (c[2] && c[5])) q.qfxclass = 3;
}

bool inituseqfx(const TableFiles& f, qfx_qfx_common& q, qfx_rd_common& rd,
                const residues_common& rt) {
  bool ok = initqfxdat(f, q, rt);
  // The table is read even when the definitions failed, so that its messages appear as well.
  ok = rdqfx(11, f.table, q, rd) && ok;
  const int n = std::clamp(rd.nfeat, 0, Q::MFEATCORR);
  for (int i = 1; i <= n; ++i) {
    q.featid[i] = rd.ifeat[i];
    // Copied as read, before ichkqfx fills in defaults; a stored range of zeros then resolves to
    // the same bins in both sets.
    rd.selstart[i] = q.istart[i];
    rd.selend[i] = q.iend[i];
    rd.selstep[i] = q.istep[i];
  }
  q.nfeatw = n;
  ok = ok && n >= 1 && ichkqfx(q, rd);
  if (ok) {
    q.nbindep = q.nbinsel[q.nfeatw];
    if (rd.nbinstored[q.nfeatw] > Q::MRNGCORR) {
      wrtmsg(223, "inituseqfx", {.I = {rd.nbinstored[q.nfeatw], Q::MRNGCORR}, .S = {"MRNGCORR"}});
      ok = false;
    }
  }
  if (!ok) {
    q.nfeatw = 0;
    q.nbindep = 0;
    q.nelemcalc = 0;
  }
  // Runs for a rejected table too: with nfeatw 0 its loop finds no feature, so no data are asked
  // for and the class is 1.
  irddata(q, f.qfxmode);
  return ok;
}
