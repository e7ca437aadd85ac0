#include "features/describe.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_records.h"
#include "features/derived_data.h"
#include "features/dihedrals.h"
#include "features/structure_view.h"
#include "features/template_reader.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "residues/residue_types.h"
#include "residues/restype_cache.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"

namespace {

constexpr int kStringKind = 3;
constexpr int kInputUnit = 11;
constexpr int kMss = 50;            // bridges listed per entry
constexpr float kBridge = 2.5f;     // SG-SG distance of a bridge
constexpr float kOmegaLimit = 30.0f;
constexpr float kBreak = 5.0f;      // CA-CA distance of a chain break

template <class... Args>
void log_format(std::string_view format, const Args&... args) {
  for (const std::string& line : fmt_lines(format, args...)) log_line(line);
}

// A ruler of n dashes, as single-character values of a "999a1" item.
std::vector<std::string_view> dashes(int n) { return std::vector<std::string_view>(static_cast<std::size_t>(n), "-"); }

// The residues of one entry as the report reads them: from the alignment,
// or, when no alignment was read, from the structure itself.
struct EntryResidues {
  std::vector<int> type;   // residue type of each residue
  std::vector<char> code;  // one-letter code of each residue
  std::string row;         // the entry's characters over the alignment positions
};

EntryResidues entry_residues(const Run& run, int e, bool from_alignment) {
  EntryResidues r;
  const align_common& a = run.align;
  if (from_alignment) {
    const int nres = std::min(a.nresn(e), a.irestypn.extent(1));
    for (int i = 1; i <= nres; ++i) {
      r.type.push_back(a.irestypn(i, e));
      r.code.push_back(a.ccaln(i, e));
    }
    for (int p = 1; p <= std::min(a.naln, a.caln.extent(1)); ++p) r.row += a.caln(p, e);
    return r;
  }
  const qfx_entry& s = run.qfx_dat.entry(e);
  ResTypeCache types(run.residues);
  for (int i = 1; i <= s.nres; ++i) {
    const int t = types.icrm(s.resnamn(i).view());
    r.type.push_back(t);
    r.code.push_back(int2chr(run.residues, t));
  }
  r.row.assign(r.code.begin(), r.code.end());
  return r;
}

void report_cysteines(const EntryResidues& r, const qfx_entry* s, int icys) {
  log_format("(//a/)", ">> Positions of CYS residues: ");
  log_format("(10x, 1x,a5,3x,a6,1x,a4/10x, 999a1)", "#", "RESPDB", "RES", dashes(20));
  for (int i = 1; i <= static_cast<int>(r.type.size()); ++i) {
    if (icys < 1 || r.type[static_cast<std::size_t>(i - 1)] != icys) continue;
    if (s && i <= s->nres)
      log_format("(10x, 1x,i5,5x,a5,1x,a4)", i, s->resnumn(i).view(), s->resnamn(i).view());
    else
      log_format("(10x, 1x,i5,4x,a5,2x,a1)", i, "", std::string_view(&r.code[static_cast<std::size_t>(i - 1)], 1));
  }
}

void report_charges(const EntryResidues& r) {
  int acidic = 0, basic = 0;
  for (char c : r.row) {
    acidic += (c == 'D' || c == 'E') ? 1 : 0;
    basic += (c == 'K' || c == 'R') ? 1 : 0;
  }
  log_format("(//a/)", ">> Charges: ");
  log_format("(3(10x, a,i5/))", "Number of ASP & GLU residues : ", acidic,
             "Number of LYS & ARG residues : ", basic, "Total charge                 : ",
             basic - acidic);
}

void report_bridges(const qfx_entry& s) {
  const StructureView v = structure_of(s);
  log_format("(//a,f4.2,a/)", ">> CYS--CYS disulfides [defined by SG-SG < ", kBridge, "A]: ");
  log_format("(5(10X,A3,A5,A5,1X,A4,3X,A5,A5,1X,A4,3X,A5,1X,A4,4X,A5,1X,               A4/10X,999A1))",
             "#", "IR1", "NUM1", "RES1", "IR2", "NUM2", "RES2", "IA1", "ATM1", "IA2", "ATM2", dashes(63));
  std::vector<int> sg(static_cast<std::size_t>(s.nres), 0);
  for (int i = 1; i <= s.nres && s.idsta2.allocated(); ++i) sg[static_cast<std::size_t>(i - 1)] = s.idsta2(i);
  const auto bridges = fndss(kMss, sg, s.natm, v.x, v.y, v.z, kBridge);
  int k = 0;
  for (const auto& [i, j] : bridges) {
    const int a = sg[static_cast<std::size_t>(i - 1)], b = sg[static_cast<std::size_t>(j - 1)];
    log_format("(10(10X,I3,I5,A5,1X,A4,' -- ',I5,A5,1X,A3,3X,I5,1X,A4,                 ' -- ',I5,1X,A4))",
               ++k, i, s.resnumn(i).view(), s.resnamn(i).view(), j, s.resnumn(j).view(),
               s.resnamn(j).view().substr(0, 3), a, s.atmnamn(a).view(), b, s.atmnamn(b).view());
  }
}

void report_omega(const qfx_entry& s) {
  log_format("(///a,f8.3/)", ">> Omega deviations from 180 larger than [degrees]: ", kOmegaLimit);
  log_format("(10x,a9,1x,a4,4x,a11,2x,a8/10x,999a1)", "RES-RES", "#", "PDBNO-PDBNO", "OMEGA", dashes(39));
  if (!s.dih.allocated()) return;
  auto deviates = [&](int r) {
    const float w = s.dih(r, DIH_OMEGA);
    return defined_r(w) && std::fabs(180.0f - std::fabs(w)) > kOmegaLimit;
  };
  // OMEGA of residue r is the peptide bond (r - 1, r): the row names the pair
  // and the first residue's index, as the listing has always shown it.
  for (int r = 2; r <= s.nres; ++r)
    if (deviates(r))
      log_format("(10x,a4,a1,a4,1x,i5,4x,a5,a1,a5,1x,f8.1)", s.resnamn(r - 1).view(), "-",
                 s.resnamn(r).view(), r - 1, s.resnumn(r - 1).view(), "-", s.resnumn(r).view(),
                 s.dih(r, DIH_OMEGA));
}

void report_breaks(const qfx_entry& s) {
  log_format("(///a,f8.2/)", ">> Chain breaks [A]: ", kBreak);
  if (!s.idsta1.allocated()) return;
  for (int r = 1; r < s.nres; ++r) {
    const int a = s.idsta1(r);
    if (a < 1) continue;
    int next = r + 1;
    while (next <= s.nres && s.idsta1(next) < 1) ++next;
    if (next > s.nres) break;
    const int b = s.idsta1(next);
    const float d = dist1(s.xn(a), s.yn(a), s.zn(a), s.xn(b), s.yn(b), s.zn(b));
    if (!(d > kBreak)) continue;
    log_format("(/10x, a,f8.2)", "Break [A]: ", d);
    for (int w = std::max(r - 3, 1); w <= std::min(r + 3, s.nres); ++w)
      log_format("(10x, i5, 2x, a4, 2x, a5, 1x, a1)", w, s.resnamn(w).view(), s.resnumn(w).view(),
                 (w == r || w == next) ? "<" : " ");
  }
}

}  // namespace

std::vector<std::pair<int, int>> fndss(int capacity, std::span<const int> sg, int natm,
                                       FloatSpan x, FloatSpan y, FloatSpan z, float cutoff) {
  std::vector<std::pair<int, int>> bridges;
  const int n = static_cast<int>(sg.size());
  int count = 0;
  for (int i = 1; i < n; ++i)
    for (int j = i + 1; j <= n; ++j) {
      const int a = sg[static_cast<std::size_t>(i - 1)], b = sg[static_cast<std::size_t>(j - 1)];
      if (a <= 0 || b <= 0) continue;
      if (a > natm || b > natm) {
        // No coordinate outside the structure is read: the pair is skipped.
        wrtmsg(299, "fndss", {.I = {std::max(a, b), natm}});
        continue;
      }
      const auto p = static_cast<std::size_t>(a - 1), q = static_cast<std::size_t>(b - 1);
      if (!(dist1(x[p], y[p], z[p], x[q], y[q], z[q]) < cutoff)) continue;
      if (++count > capacity) {
        wrtmsg(223, "fndss", {.I = {count, capacity}, .S = {"MSS"}});
        return bridges;
      }
      bridges.emplace_back(i, j);
    }
  return bridges;
}

void act77(Run& run) {
  top_common& top = run.top;
  const int n = std::min(top.len(kStringKind, topvar::ALIGN_CODES), run.qfx_dat.accepts.extent(1));
  // Without an alignment every entry is a structure covering its whole file;
  // there is then no aligned sequence to check the structure against.
  const bool from_alignment = run.align.noaln == 0;
  if (!from_alignment) defali(aln_view(run.align, top), aln_codes(run.residues), true, n);

  TemplateSource src = template_source(top, kInputUnit);
  src.check_sequence = from_alignment;
  rdabrk(src, run.align, run.qfx_dat, run.mem, run.residues, run.pdbnam);
  mkadih(derived_records(run), n, run.dihlib);

  top.s(topvar::DISTANCE_ATOMS, 1) = "CA";
  top.s(topvar::DISTANCE_ATOMS, 2) = "SG";
  for (int e = 1; e <= n; ++e) {
    if (!run.qfx_dat.accepts(e)) continue;
    qfx_entry& s = run.qfx_dat.entry(e);
    const StructureView v = structure_of(s);
    const std::vector<int> ca = fndatmi(v.lookup(), top.s(topvar::DISTANCE_ATOMS, 1));
    const std::vector<int> sg = fndatmi(v.lookup(), top.s(topvar::DISTANCE_ATOMS, 2));
    alloc(s.idsta1, {1}, {std::max(s.nres, 1)}, false);
    alloc(s.idsta2, {1}, {std::max(s.nres, 1)}, false);
    for (int i = 1; i <= s.nres; ++i) {
      s.idsta1(i) = ca[static_cast<std::size_t>(i - 1)];
      s.idsta2(i) = sg[static_cast<std::size_t>(i - 1)];
    }
  }

  for (int e = 1; e <= n; ++e) {
    const std::string file(trim_both(top.s(topvar::ATOM_FILES, std::min(e, top_common::MSVAL))));
    const bool structure = run.qfx_dat.accepts(e);
    const qfx_entry* s = structure ? &run.qfx_dat.entry(e) : nullptr;
    if (structure)
      log_format("(///2(a,i4,1x,a/)/)", "Characterization of structure: ", e, file,
                 "Atom file                    : ", e, trim_both(run.align.atmfull(e).view()));
    else
      log_format("(///(a,i4,1x,a/)/)", "Characterization of sequence : ", e, file);
    const EntryResidues r = entry_residues(run, e, from_alignment || !structure);
    report_cysteines(r, s, run.residues.icys);
    report_charges(r);
    if (!structure) continue;
    report_bridges(*s);
    report_omega(*s);
    report_breaks(*s);
  }
  log_format("(/)");
}
