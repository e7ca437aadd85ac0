// The command handlers of the features subsystem, DESCRIBE, CHECK_ALIGNMENT
// and WRITE_DATA, with the report and data-file steps that only they use.
#include "features/feature_commands.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_records.h"
#include "features/accessibility.h"
#include "features/check_alignment.h"
#include "features/derived_data.h"
#include "features/describe.h"
#include "features/dihedrals.h"
#include "features/neighbours.h"
#include "features/secondary_structure.h"
#include "features/structure_view.h"
#include "features/template_reader.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "foundation/words.h"
#include "residues/atom_names.h"
#include "residues/residue_types.h"
#include "residues/restype_cache.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"

namespace {

constexpr int kStringKind = 3;
constexpr int kInputUnit = 11;
constexpr int kMss = 50;            // bridges listed per entry
constexpr float kBridge = 2.5f;     // SG-SG distance of a bridge
// In degrees on either side of 180. The test is strict, so an angle exactly 30 away is not listed.
constexpr float kOmegaLimit = 30.0f;
constexpr float kBreak = 5.0f;      // CA-CA distance of a chain break

// One format can give several lines, for instance through its slashes, and each of them is passed
// to log_line separately.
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

// From the alignment, type and code run over the entry's residues while row runs over the
// alignment positions, so row can be longer and hold gap characters. From the structure there are
// no gaps: types come from the residue names, codes from the types, and row is the codes joined
// together. The second branch needs the entry's structure record, so act77 takes it only for
// accepted entries.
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

// s is null for an entry without a structure. The headings are written even when no cysteine
// follows, which is also the outcome when icys is below 1, since nothing can then match.
void report_cysteines(const EntryResidues& r, const qfx_entry* s, int icys) {
  log_format("(//a/)", ">> Positions of CYS residues: ");
  log_format("(10x, 1x,a5,3x,a6,1x,a4/10x, 999a1)", "#", "RESPDB", "RES", dashes(20));
  for (int i = 1; i <= static_cast<int>(r.type.size()); ++i) {
    if (icys < 1 || r.type[static_cast<std::size_t>(i - 1)] != icys) continue;
    // The structure may hold fewer residues than the alignment gives the entry. Beyond its end the
    // number is left blank and the one-letter code takes the place of the residue name.
    if (s && i <= s->nres)
      log_format("(10x, 1x,i5,5x,a5,1x,a4)", i, s->resnumn(i).view(), s->resnamn(i).view());
    else
      log_format("(10x, 1x,i5,4x,a5,2x,a1)", i, "", std::string_view(&r.code[static_cast<std::size_t>(i - 1)], 1));
  }
}

// Works on the characters of row, so gaps add nothing, and histidine and the chain ends count as
// neutral. The row DK-RKE has 2 acidic and 3 basic residues and gives a total charge of 1.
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

// Relies on idsta2 holding the SG atom of each residue, which act77 fills before it writes the
// first report.
void report_bridges(const qfx_entry& s) {
  const StructureView v = structure_of(s);
  log_format("(//a,f4.2,a/)", ">> CYS--CYS disulfides [defined by SG-SG < ", kBridge, "A]: ");
  log_format("(5(10X,A3,A5,A5,1X,A4,3X,A5,A5,1X,A4,3X,A5,1X,A4,4X,A5,1X,               A4/10X,999A1))",
             "#", "IR1", "NUM1", "RES1", "IR2", "NUM2", "RES2", "IA1", "ATM1", "IA2", "ATM2", dashes(63));
  // sg[i - 1] is the SG atom of residue i. The list stays all 0 when idsta2 was not allocated.
  std::vector<int> sg(static_cast<std::size_t>(s.nres), 0);
  for (int i = 1; i <= s.nres && s.idsta2.allocated(); ++i) sg[static_cast<std::size_t>(i - 1)] = s.idsta2(i);
  const auto bridges = fndss(kMss, sg, s.natm, v.x, v.y, v.z, kBridge);
  int k = 0;
  for (const auto& [i, j] : bridges) {
    // The pairs from fndss are 1-based residue indices, so they go through sg once more to reach
    // the atom numbers and names.
    const int a = sg[static_cast<std::size_t>(i - 1)], b = sg[static_cast<std::size_t>(j - 1)];
    log_format("(10(10X,I3,I5,A5,1X,A4,' -- ',I5,A5,1X,A3,3X,I5,1X,A4,                 ' -- ',I5,1X,A4))",
               ++k, i, s.resnumn(i).view(), s.resnamn(i).view(), j, s.resnumn(j).view(),
               s.resnamn(j).view().substr(0, 3), a, s.atmnamn(a).view(), b, s.atmnamn(b).view());
  }
}

// Reads the OMEGA column of the dihedrals, which act77 has computed by mkadih. An entry without
// dihedrals gets the headings only.
void report_omega(const qfx_entry& s) {
  log_format("(///a,f8.3/)", ">> Omega deviations from 180 larger than [degrees]: ", kOmegaLimit);
  log_format("(10x,a9,1x,a4,4x,a11,2x,a8/10x,999a1)", "RES-RES", "#", "PDBNO-PDBNO", "OMEGA", dashes(39));
  if (!s.dih.allocated()) return;
  // Dropping the sign first treats both sides of 180 alike: -170 deviates by 10 and is passed
  // over, 140 deviates by 40 and is listed, and a cis bond at 0 deviates by 180. An undefined
  // angle must be caught before the arithmetic, or its marker value would be taken for an angle.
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

// Measures from each residue with a CA atom to the next residue that has one, using the atom
// indices act77 left in idsta1. Residues without a CA are stepped over, so a stretch of them is
// measured across and can itself appear as a break.
void report_breaks(const qfx_entry& s) {
  log_format("(///a,f8.2/)", ">> Chain breaks [A]: ", kBreak);
  if (!s.idsta1.allocated()) return;
  for (int r = 1; r < s.nres; ++r) {
    const int a = s.idsta1(r);
    if (a < 1) continue;
    int next = r + 1;
    while (next <= s.nres && s.idsta1(next) < 1) ++next;
    // No later residue has a CA, so no pair is left for this r or for those after it.
    if (next > s.nres) break;
    const int b = s.idsta1(next);
    const float d = dist1(s.xn(a), s.yn(a), s.zn(a), s.xn(b), s.yn(b), s.zn(b));
    // The negated form also skips a distance that is not a number, which a test for d <= kBreak
    // would let through.
    if (!(d > kBreak)) continue;
    log_format("(/10x, a,f8.2)", "Break [A]: ", d);
    // The listing covers three residues on either side of r, cut at the ends of the entry: for r =
    // 2 of 10 residues it shows 1 to 5.
    for (int w = std::max(r - 3, 1); w <= std::min(r + 3, s.nres); ++w)
      log_format("(10x, i5, 2x, a4, 2x, a5, 1x, a1)", w, s.resnamn(w).view(), s.resnumn(w).view(),
                 (w == r || w == next) ? "<" : " ");
  }
}

constexpr int kOutputUnit = 14;
// Slots per residue in the neighbour list. act85 sizes the list by it and passes it to both neighs
// and wrngh, so the three must keep using the same value.
constexpr int kNeighbourLimit = 50;

// Sets each atom's B value to the value of its residue.
template <class ValueOf>
void b_by_residue(model_common& m, ValueOf&& value_of) {
  // value_of is called only for residue indices within 1..nres, so the callers index their arrays
  // without a check of their own. Other atoms get 0.
  for (int a = 1; a <= m.natm; ++a) {
    const int r = m.iresatm(a);
    m.biso(a) = r >= 1 && r <= m.nres ? static_cast<float>(value_of(r)) : 0.0f;
  }
}

// Atom types and scaled radii are prepared first, psa turns them into areas per atom and values
// per residue, and the files and the model are filled from those. atmacc receives the atom areas
// in either case; atomic decides only whether B takes the area of the atom or the value of its
// residue.
void accessibility(Run& run, const StructureView& v, const std::string& root, bool atomic) {
  top_common& top = run.top;
  model_common& m = run.model;
  if (run.topol.ntres == 0) wrtmsg(637, "act85");
  int warned = 0;
  std::vector<int> atom_type(static_cast<std::size_t>(m.natm));
  for (int a = 1; a <= m.natm; ++a) {
    const int r = m.iresatm(a);
    // An atom whose residue index is out of range is looked up with residue type 0 instead of
    // reading irestyp outside its bounds.
    atom_type[static_cast<std::size_t>(a - 1)] =
        iup2crm(run.residues, run.topol, run.radii, m.atmnam(a).view(),
                r >= 1 && r <= m.nres ? m.irestyp(r) : 0, warned);
  }
  // The radii of the topology submodel's column, scaled.
  const int column = std::clamp(top.i(topvar::TOPOLOGY_MODEL), 1,
                                std::clamp(run.radii.nmod, 1, radii_common::MAXMOD));
  const float factor = top.r(topvar::RADII_FACTOR);
  std::vector<float> type_radius(static_cast<std::size_t>(std::max(run.radii.ntyp, 0)));
  for (int t = 1; t <= run.radii.ntyp; ++t)
    type_radius[static_cast<std::size_t>(t - 1)] = factor * run.radii.radtyp[t][column];

  std::vector<float> radius(atom_type.size()), area(atom_type.size());
  std::vector<ResidueAccessibility> values(static_cast<std::size_t>(m.nres));
  std::vector<int> restyp(static_cast<std::size_t>(m.nres));
  for (int i = 1; i <= m.nres; ++i) restyp[static_cast<std::size_t>(i - 1)] = m.irestyp(i);
  // The probe and the step are the TOP variables themselves: a 0 is
  // replaced in the store.
  float& probe = top.r(topvar::PROBE_RADIUS);
  float& step = top.r(topvar::INTEGRATION_STEP);
  // radius, area and values get their contents here, so the two files and the copies into the
  // model have to come after this call.
  psa(ACC_CONTACT, probe, step, v, atom_type, type_radius, restyp, radius, area, values);
  for (int a = 1; a <= m.natm; ++a) m.atmacc(a) = area[static_cast<std::size_t>(a - 1)];
  wrsol(kOutputUnit, root + ".sol", v, radius, area, probe, step, ACC_CONTACT);
  wrpsa(kOutputUnit, root + ".psa", v, values, probe, step, ACC_CONTACT);
  if (atomic) {
    for (int a = 1; a <= m.natm; ++a) m.biso(a) = area[static_cast<std::size_t>(a - 1)];
  } else {
    // The setting picks one of ten values per residue and is forced into 1..10: 0 selects the
    // first and 12 the tenth.
    const int k = std::max(std::min(top.i(topvar::ACCESSIBILITY_TYPE), 10), 1);
    b_by_residue(m, [&](int r) { return values[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(k - 1)]; });
  }
}

}  // namespace

// Reads the structures, derives their dihedrals, and then passes over the entries twice: first to
// find the CA and SG atoms of the accepted ones, then to write the reports. The bridge, omega and
// break reports depend on those earlier steps and compute none of that data themselves.
void act77(Run& run) {
  top_common& top = run.top;
  // Limited by the size of accepts, so that accepts(e) stays within bounds in both loops.
  const int n = std::min(top.len(kStringKind, topvar::ALIGN_CODES), run.qfx_dat.accepts.extent(1));
  // Without an alignment every entry is a structure covering its whole file;
  // there is then no aligned sequence to check the structure against.
  const bool from_alignment = run.align.noaln == 0;
  if (!from_alignment) defali(aln_view(run.align, top), aln_codes(run.residues), true, n);

  TemplateSource src = template_source(top, kInputUnit);
  src.check_sequence = from_alignment;
  rdabrk(src, run.align, run.qfx_dat, run.mem, run.residues, run.pdbnam);
  mkadih(derived_records(run), n, run.dihlib());

  // These are the TOP variables themselves, so CA and SG remain set after the command. The first
  // name leads to idsta1 and the break report, the second to idsta2 and the bridge report.
  top.s(topvar::DISTANCE_ATOMS, 1) = "CA";
  top.s(topvar::DISTANCE_ATOMS, 2) = "SG";
  for (int e = 1; e <= n; ++e) {
    if (!run.qfx_dat.accepts(e)) continue;
    qfx_entry& s = run.qfx_dat.entry(e);
    const StructureView v = structure_of(s);
    const std::vector<int> ca = fndatmi(v.lookup(), top.s(topvar::DISTANCE_ATOMS, 1));
    const std::vector<int> sg = fndatmi(v.lookup(), top.s(topvar::DISTANCE_ATOMS, 2));
    // An entry with no residues still gets one element, so the array is never requested with an
    // empty range.
    alloc(s.idsta1, {1}, {std::max(s.nres, 1)}, false);
    alloc(s.idsta2, {1}, {std::max(s.nres, 1)}, false);
    for (int i = 1; i <= s.nres; ++i) {
      s.idsta1(i) = ca[static_cast<std::size_t>(i - 1)];
      s.idsta2(i) = sg[static_cast<std::size_t>(i - 1)];
    }
  }

  for (int e = 1; e <= n; ++e) {
    // Entries beyond MSVAL show the last stored file name, which keeps the index within the
    // variable.
    const std::string file(trim_both(top.s(topvar::ATOM_FILES, std::min(e, top_common::MSVAL))));
    const bool structure = run.qfx_dat.accepts(e);
    const qfx_entry* s = structure ? &run.qfx_dat.entry(e) : nullptr;
    if (structure)
      log_format("(///2(a,i4,1x,a/)/)", "Characterization of structure: ", e, file,
                 "Atom file                    : ", e, trim_both(run.align.atmfull(e).view()));
    else
      log_format("(///(a,i4,1x,a/)/)", "Characterization of sequence : ", e, file);
    // An entry without a structure has no residue names to read, so the alignment is its source
    // even when no alignment was read in.
    const EntryResidues r = entry_residues(run, e, from_alignment || !structure);
    report_cysteines(r, s, run.residues.icys);
    report_charges(r);
    // The remaining reports need atoms or dihedrals, so an entry known only by its sequence ends
    // here.
    if (!structure) continue;
    report_bridges(*s);
    report_omega(*s);
    report_breaks(*s);
  }
  log_format("(/)");
}

void act95(Run& run) { check_alignment(run); }

// Each block overwrites the B column, so the last one that runs decides what the model keeps; the
// order is PSA, NGH, DIH, SSM, CRV. With ALL, B ends up holding the scaled curvature. Moving a
// block therefore changes the result, not just the order of the files.
void act85(Run& run) {
  top_common& top = run.top;
  model_common& m = run.model;
  const std::string& words = top.s(topvar::OUTPUT, 1);
  // ALL stands for the five feature keywords but not for ATOMIC_SOL, which is looked up by itself.
  auto asked = [&](std::string_view w) { return strgin(words, w) || strgin(words, "ALL"); };
  const std::string root(trim_both(top.s(topvar::FILE, 1)));
  const StructureView v = structure_of(m);

  if (asked("PSA")) accessibility(run, v, root, strgin(words, "ATOMIC_SOL"));

  if (asked("NGH")) {
    const float contact = run.qfx_dat.distngh;
    std::vector<int> count(static_cast<std::size_t>(m.nres));
    std::vector<int> list(count.size() * kNeighbourLimit);
    neighs(v, contact, kNeighbourLimit, count, list);
    wrngh(kOutputUnit, root + ".ngh", count, list, v, kNeighbourLimit, run.qfx_dat.sdchngh, contact);
    b_by_residue(m, [&](int r) { return count[static_cast<std::size_t>(r - 1)]; });
  }

  if (asked("DIH")) {
    // Serves as the column length of dih and is at least 1, so the table is not empty for a model
    // without residues.
    const int nres = std::max(m.nres, 1);
    std::vector<float> dih(static_cast<std::size_t>(nres) * MDIHTYP);
    diheds(v, DihedralFlags{}, run.dihlib(), run.residues, dih, nres);
    wrdih(kOutputUnit, root + ".dih", dih, nres, v.resnam, m.nres, run.dihlib().ndihtyp);
    // The angle copied to B is chosen by the same variable that selects the accessibility type,
    // here limited to 1..ndihtyp.
    const int k = std::max(std::min(top.i(topvar::ACCESSIBILITY_TYPE), run.dihlib().ndihtyp), 1);
    b_by_residue(m, [&](int r) {
      // The table holds all residues of one angle before the next angle. With 100 residues,
      // residue 5 and angle 3 are found at 4 + 2 * 100 = 204.
      return dih[static_cast<std::size_t>(r - 1) + static_cast<std::size_t>(k - 1) * nres];
    });
  }

  if (asked("SSM")) {
    const SecondaryStructure ss = defss(v, run.sstruc);
    wrss(kOutputUnit, root + ".ssm", ss, v, run.sstruc);
    b_by_residue(m, [&](int r) { return ss.code[static_cast<std::size_t>(r - 1)]; });
  }

  // This feature has no data file and goes only to B, at a tenth of its value: 125 is stored as
  // 12.5.
  if (asked("CRV")) {
    const std::vector<float> curv = defmcc(v);
    b_by_residue(m, [&](int r) { return 0.1f * curv[static_cast<std::size_t>(r - 1)]; });
  }
}
