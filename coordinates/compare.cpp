/*
 * Carries out one comparison from option reading to printed tables. compare copies the command's
 * variables into Options, reads the structures into run.qfx_dat, has classify mark the
 * representative atoms and classes, and then fills a Comparison that the tables, the plots and the
 * listing read. The fit onto structure 1 changes coordinates in place, so the averages, the spread
 * about them and the pair statistics are taken after it and in that order. Entries the reader did
 * not accept keep their number: structure gives null for them and each step skips or marks them.
 */
#include "coordinates/compare.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

#include "alignment/aln_bookkeeping.h"
#include "alignment/aln_records.h"
#include "alignment/identity.h"
#include "alignment/least_squares.h"
#include "alignment/matrix_files.h"
#include "coordinates/compare_listing.h"
#include "features/derived_data.h"
#include "features/dihedral_classes.h"
#include "features/dihedrals.h"
#include "features/structure_view.h"
#include "features/template_reader.h"
#include "foundation/angles.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "foundation/words.h"
#include "residues/atom_specs.h"
#include "residues/residue_types.h"
#include "state/growth.h"
#include "state/run.h"

namespace {

constexpr int kInputUnit = 11, kOutputUnit = 14;
constexpr int kStringKind = 3, kRealKind = 1;

// Holds the command's settings as read once by options. The cutoffs go by place: the first limits
// positions, the second distances, and number k + 2 the dihedral angles of type k.
struct Options {
  bool fit = true;
  std::string fit_atoms;      // FIT_ATOMS(1)
  std::string distance_atom;  // DISTANCE_ATOMS(1)
  std::vector<float> cutoffs; // RMS_CUTOFFS up to its length
  float contact_shell = 4.0f;
  // With 1 the plots take the RMS deviation about the average position, with other values the mean
  // distance over pairs.
  int variability = 1;
  std::string output;         // OUTPUT(1)
  bool contact_analysis = false;
  std::string matrix_file;
};

// A cutoff the variable does not hold counts every pair: no distance, and no
// angle difference (at most 180 degrees), lies beyond it.
float cutoff(const Options& o, int k, float none) {
  // k counts from 1. With three cutoffs given, k = 3 reads cutoffs[2] and k = 4 returns none.
  return k <= static_cast<int>(o.cutoffs.size()) ? o.cutoffs[k - 1] : none;
}

// Entry e's structure, or none when the reader did not accept the entry.
const qfx_entry* structure(const Run& run, int e) {
  // The extent is tested first, because accepts(e) may be read only for an entry number it has
  // room for.
  return e <= run.qfx_dat.accepts.extent(1) && run.qfx_dat.accepts(e) ? &run.qfx_dat.entry(e)
                                                                      : nullptr;
}

// The spans point into the entry's own arrays and stop at natm, so a view must not be kept past a
// reallocation of the entry.
FitStructure fit_view(const qfx_entry& s) {
  return {FloatSpan(s.xn.data(), s.natm), FloatSpan(s.yn.data(), s.natm),
          FloatSpan(s.zn.data(), s.natm), span1(s.atmnamn), span1(s.iatmr1n), s.natm, s.nres};
}

// Same layout as fit_view but with writable coordinates: through these spans fitxyz moves the
// structure inside run.qfx_dat, and later steps see the moved atoms.
MovedStructure moved_view(qfx_entry& s) {
  return {std::span<float>(s.xn.data(), s.natm), std::span<float>(s.yn.data(), s.natm),
          std::span<float>(s.zn.data(), s.natm), span1(s.atmnamn), span1(s.iatmr1n), s.natm,
          s.nres};
}

// Residue types of a structure's residues from their names.
std::vector<int> residue_types(const qfx_entry& s, const residues_common& res) {
  std::vector<int> t(static_cast<std::size_t>(s.nres));
  // Residue numbers start at 1 and the vector at 0, so the type of residue r is at t[r - 1].
  for (int r = 1; r <= s.nres; ++r) t[r - 1] = icrm2int(res, s.resnamn(r).trimmed());
  return t;
}

// Without an alignment every structure stands residue k at position k, as
// many positions as the longest has residues.
void default_alignment(Run& run, int nseq) {
  align_common& aln = run.align;
  // The first pass only finds the length, since the arrays have to be large enough before the
  // second pass writes them. With structures of 100 and 120 residues, longest is 120 and the first
  // structure gets gaps at positions 101 to 120.
  int longest = 0;
  for (int e = 1; e <= nseq; ++e)
    if (const qfx_entry* s = structure(run, e)) longest = std::max(longest, s->nres);
  update_maxres_maxatm(run, report_level(run.top),
                       std::max(longest, run.top.i(topvar::MIN_RESIDUES)), 0, 1.0f);
  aln.naln = longest;
  const char gap = run.residues.gapcod;
  for (int e = 1; e <= nseq; ++e) {
    const qfx_entry* s = structure(run, e);
    // An entry without a structure gets no residues and a column made of gaps, so its place in the
    // numbering is kept.
    const int nres = s ? s->nres : 0;
    const std::vector<int> types = s ? residue_types(*s, run.residues) : std::vector<int>{};
    aln.nresn(e) = nres;
    for (int k = 1; k <= longest; ++k) {
      const bool here = k <= nres;
      // Position and residue number coincide here, so k serves as both: ialn leads from position
      // to residue, invaln from residue to position. caln is read by position, ccaln by residue
      // number, as the listing does.
      aln.ialn(k, e) = here ? k : 0;
      aln.invaln(k, e) = here ? k : 0;
      aln.caln(k, e) = here ? int2chr(run.residues, types[k - 1]) : gap;
      aln.ccaln(k, e) = here ? int2chr(run.residues, types[k - 1]) : gap;
      aln.irestypn(k, e) = here ? types[k - 1] : 0;
    }
  }
}

// The atom of each residue that stands for it, the folded side-chain
// dihedrals, the dihedral classes and the main-chain class.
void classify(Run& run, qfx_entry& s, const std::string& distance_atom, int ntyp) {
  // At least one row is allocated, so the arrays exist even for a structure without residues,
  // which then returns before anything is looked up.
  const int n = std::max(s.nres, 1);
  alloc(s.idsta1, {1}, {n}, false);
  alloc(s.idihc, {1, 1}, {n, qfx_entry::MDIHTYP}, false);
  alloc(s.imnchw, {1}, {n}, false);
  if (s.nres < 1) return;
  const StructureView v = structure_of(s);
  const std::vector<int> ids = fndatmi(v.lookup(), distance_atom);
  for (int r = 1; r <= s.nres; ++r) s.idsta1(r) = ids[r - 1];
  const std::vector<int> types = residue_types(s, run.residues);
  const std::size_t nr = static_cast<std::size_t>(s.nres);
  // The representative atoms are already set at this point, so a structure without dihedrals still
  // takes part in the averages; only its folding and classes are left out.
  if (!s.dih.allocated()) return;
  // Folding writes into dih and has to come before the class loop, which reads the same columns.
  // The dihedral RMS in compare uses the folded angles too. Each column holds the angles of one
  // type for residues 1 to nres in a row, which is why a span from dih(1, k) covers it.
  for (int k : {DIH_CHI2, DIH_CHI3})
    if (k <= ntyp) dihunqn(std::span<float>(&s.dih(1, k), nr), span1(s.resnamn), k);
  for (int k = 1; k <= ntyp; ++k)
    dihclsn(std::span<const float>(&s.dih(1, k), nr), types, k,
            std::span<int>(&s.idihc(1, k), nr), ClassUnits{}, run.dihlib());
  // The main-chain class is found from phi and psi together, unlike the dihedral classes, which
  // look at one angle at a time.
  mccnfwbin(std::span<const float>(&s.dih(1, DIH_PHI), nr),
            std::span<const float>(&s.dih(1, DIH_PSI), nr), types,
            std::span<int>(&s.imnchw(1), nr), run.qfx_qfx);
}

// Whether each atom of a structure takes part: its name is a word of
// FIT_ATOMS, or FIT_ATOMS holds ALL (in any case when any_case).
std::unique_ptr<bool[]> fit_flags(const qfx_entry& s, const std::string& fit_atoms, bool any_case) {
  // A plain bool array is used because fitxyz takes a span of bool, which the packed
  // std::vector<bool> cannot supply. The elements start unset; the loop below gives a value to
  // those of atoms 1 to natm.
  std::unique_ptr<bool[]> f(new bool[static_cast<std::size_t>(std::max(s.natm, 1))]);
  const bool all = any_case ? strgin(fit_atoms, "ALL")
                            : indexw(fit_atoms, "ALL") > 0 || indexw(fit_atoms, "all") > 0;
  for (int a = 1; a <= s.natm; ++a)
    f[a - 1] = all || indexw(fit_atoms, trim_both(s.atmnamn(a).view())) > 0;
  return f;
}

// The distance atom of structure j's residue at position p, 0 when the
// position is a gap, the residue has none or the atom has no coordinates:
// such a structure takes no part in the averages at p.
int distance_atom(const align_common& aln, const qfx_entry& s, int p, int j) {
  const int r = aln.ialn(p, j);
  // The residue number is checked against nres before it indexes idsta1, so a position naming a
  // residue beyond the structure counts as a gap.
  const int a = r >= 1 && r <= s.nres ? s.idsta1(r) : 0;
  return a >= 1 && defined_xyz(s.xn(a), s.yn(a), s.zn(a)) ? a : 0;
}

// Copies the residue numbers of entry e at positions 1 to naln into a vector that starts at 0.
// When the entry is not present, the column stays all zeros, which reads as gaps throughout.
std::vector<int> column(const align_common& aln, int e, int naln, bool present) {
  std::vector<int> c(static_cast<std::size_t>(naln), 0);
  if (present)
    for (int p = 1; p <= naln; ++p) c[p - 1] = aln.ialn(p, e);
  return c;
}

// The class labels: the c-th letter of the symbols, or the class number
// when there are more classes than symbols.
std::vector<std::string> class_labels(std::string_view symbols, int n) {
  // With the symbols "AB" and n = 3 the labels are "A", "B" and "3".
  std::vector<std::string> l;
  for (int c = 1; c <= n; ++c)
    l.push_back(c <= static_cast<int>(symbols.size()) ? std::string(1, symbols[c - 1])
                                                      : std::to_string(c));
  return l;
}

// Blank codes become their entry number; the codes as the tables label them.
std::vector<std::string> entry_codes(top_common& top, int nseq) {
  std::vector<std::string> codes;
  for (int e = 1; e <= nseq; ++e) {
    // c is a reference, so the number put in for a blank code also stays in ALIGN_CODES after the
    // command.
    std::string& c = top.s(topvar::ALIGN_CODES, e);
    if (trim(c).empty()) c = fmt_i(e, 7);
    codes.push_back(c);
  }
  return codes;
}

Options options(top_common& top) {
  Options o;
  o.fit = top.l(topvar::FIT) != 0;
  o.fit_atoms = top.s(topvar::FIT_ATOMS, 1);
  o.distance_atom = std::string(trim_both(top.s(topvar::DISTANCE_ATOMS, 1)));
  // The length is limited to MRVAL, the number of values a variable can hold, so the loop cannot
  // read beyond them.
  const int nc = std::clamp(top.len(kRealKind, topvar::RMS_CUTOFFS), 0, top_common::MRVAL);
  for (int k = 1; k <= nc; ++k) o.cutoffs.push_back(top.r(topvar::RMS_CUTOFFS, k));
  o.contact_shell = top.r(topvar::CONTACT_SHELL, 1);
  o.variability = top.i(topvar::VARIABILITY_FUNCTION, 1);
  o.output = top.s(topvar::OUTPUT, 1);
  o.contact_analysis = top.l(topvar::CONTACT_ANALYSIS, 1) != 0;
  o.matrix_file = top.s(topvar::MATRIX_FILE, 1);
  return o;
}

// The matrix of one kind as the matrix file takes it, unless a pair has no
// value (-1: an RMS of no positions within the cutoff, a distance RMS of
// fewer than two atoms): then no file is written, so that no clustering
// reads that marker as a distance.
void write_matrix_file(const Options& o, const std::vector<std::string>& codes, int nseq,
                       std::vector<float> m, bool distance) {
  // Only elements above the diagonal are tested, since those below it hold counts. With nseq = 3
  // the pair (1, 3) is element 0 + 2 * 3 = 6. The first pair without a value is reported and ends
  // the search.
  for (int i = 1; i <= nseq; ++i)
    for (int j = i + 1; j <= nseq; ++j)
      if (m[(i - 1) + static_cast<std::size_t>(j - 1) * nseq] < 0.0f) {
        wrtmsg(distance ? 937 : 938, "compare", {.I = {i, j}, .S = {o.matrix_file}});
        return;
      }
  // m was passed by value, so whatever writ5mat does to it leaves the tables in the Comparison
  // unchanged.
  writ5mat(kOutputUnit, o.matrix_file, codes, nseq, nseq, m.data());
}

}  // namespace

// Returns the filled Comparison, but also changes the run: structures are read in, coordinates may
// be moved, side-chain angles are folded, and a default alignment is set up when there is none.
Comparison compare(Run& run) {
  top_common& top = run.top;
  align_common& aln = run.align;
  const Options o = options(top);
  Comparison c;
  // The smallest of the three sizes is taken, so that an entry number up to nseq is valid for the
  // codes, the accept flags and the alignment columns alike.
  const int nseq = std::min({top.len(kStringKind, topvar::ALIGN_CODES), run.qfx_dat.accepts.extent(1),
                             aln.ialn.extent(2)});
  // The limit is the number of columns classify gives idihc, so a type number up to ntyp always
  // has a column.
  const int ntyp = std::clamp(run.dihlib().ndihtyp, 0, static_cast<int>(qfx_entry::MDIHTYP));
  c.nseq = nseq, c.ntyp = ntyp;

  wrtmsg(343, "compare");
  // Two cutoffs come before those of the dihedrals, so 9 types call for 11 values. A different
  // number is only reported; cutoff fills in for values that are missing.
  if (ntyp != static_cast<int>(o.cutoffs.size()) - 2)
    wrtmsg(348, "compare", {.I = {static_cast<int>(o.cutoffs.size()), ntyp + 2}});
  const bool from_alignment = aln.noaln == 0;
  // Without an alignment the setup is split around the reading: defali prepares the entries first,
  // and default_alignment follows rdabrk because it needs the residue counts of the structures.
  // The sequence check is on only when an alignment was there to compare with.
  if (!from_alignment) defali(aln_view(aln, top), aln_codes(run.residues), true, nseq);
  TemplateSource src = template_source(top, kInputUnit);
  src.check_sequence = from_alignment;
  rdabrk(src, aln, run.qfx_dat, run.mem, run.residues, run.pdbnam);
  if (!from_alignment) default_alignment(run, nseq);
  const int naln = std::clamp(aln.naln, 0, aln.ialn.extent(1));
  c.naln = naln;
  // The dihedrals are needed before classify, which folds them and derives the classes from them.
  mkadih(derived_records(run), nseq, run.dihlib());
  const ResidueTest test = residue_test(run.residues);
  if (naln > 0 && nseq > 0) {
    std::vector<int> nres(static_cast<std::size_t>(nseq));
    for (int e = 1; e <= nseq; ++e) nres[e - 1] = aln.nresn(e);
    fidbin(std::span<const char>(aln.caln.data(), static_cast<std::size_t>(aln.caln.size())),
           naln, aln.caln.extent(1), nseq, nres,
           std::span<float>(run.qfx_dat.fractglsim.data(),
                            static_cast<std::size_t>(run.qfx_dat.fractglsim.size())),
           run.qfx_dat.fractglsim.extent(1), test);
  }
  for (int e = 1; e <= nseq; ++e)
    if (structure(run, e)) classify(run, run.qfx_dat.entry(e), o.distance_atom, ntyp);

  const std::vector<std::string> codes = entry_codes(top, nseq);
  log_lines(fmt_lines("(////a///(a3,2x,a15,2x,a35)/)", "COMPARISON OF SEVERAL 3D STRUCTURES:", "#",
                      "ALGNMT CODE    ", "ATOM FILE                          "));
  for (int e = 1; e <= nseq; ++e) {
    std::string code = codes[e - 1];
    // Longer codes are cut and shorter ones padded to 15 characters to keep the file names in
    // line; codes itself keeps the full text.
    code.resize(15, ' ');
    log_line(fmt_line("(i3,2x,a15,2x,a)", e, code, trim_both(aln.atmfull(e).view())));
  }
  // The setting picks only the wording here and the column that write_plot_files writes. Both the
  // RMS about the average and the pair means are computed whatever its value.
  if (o.variability == 1)
    log_lines(fmt_lines("(///a/a/a//a)", "Variability at a given position is calculated as: ",
                        "RMS = sqrt( sum_i (feat_i - aver) )",
                        "sum runs over all proteins with a residue present.",
                        "Warning: this measure does not make sense for angles!"));
  else
    log_lines(fmt_lines("(///a/a/a)", "Variability at a given position is calculated as: ",
                        o.variability == 2 ? "VAR = 1/Nij * sum_ij |feat_i - feat_j|"
                                           : "VAR = 1/Nij * sum_ij (feat_i - feat_j)",
                        "sum runs over all pairs of proteins with residues present."));

  const std::size_t np = static_cast<std::size_t>(naln), ns = static_cast<std::size_t>(nseq);
  c.presence.assign(np, 0);
  c.variability.assign(np, 0.0f);
  c.pair_distance.assign(np, 0.0f);
  c.pair_local_drms.assign(np, 0.0f);
  c.deviation.assign(np * ns, 0.0f);
  c.rms.assign(ns * ns, 0.0f);
  c.drms.assign(ns * ns, 0.0f);
  c.dihedral_rms.assign(static_cast<std::size_t>(ntyp), std::vector<float>(ns * ns, 0.0f));
  // Both sizes are one more than the number of classes, so that the class number just above the
  // last has its own row and column. With 5 classes the table has 6 * 6 = 36 counts.
  const int ncls = std::max(run.cmpcsr.ncls, 0) + 1, ndc = std::max(run.dihlib().ndihcl, 0) + 1;
  c.mainchain.assign(static_cast<std::size_t>(ncls) * ncls, 0);
  c.dihedral_classes.assign(static_cast<std::size_t>(ntyp),
                            std::vector<int>(static_cast<std::size_t>(ndc) * ndc, 0));
  // Columns follow one another: with nseq = 4, element (2, 3) is at 1 + 2 * 4 = 9. For a pair m <
  // w, at(m, w) holds the value and at(w, m) the number of items behind it.
  auto at = [nseq](int i, int j) { return (i - 1) + static_cast<std::size_t>(j - 1) * nseq; };

  // Superposition onto structure 1 and the average position of the distance
  // atom at each position.
  std::vector<double> avg(3 * np, 0.0);
  // Adds the coordinates as they stand at the time of the call, so a structure must be fitted
  // first. avg holds x, y and z of position p from 3 * (p - 1) on, as sums until they are divided
  // by presence.
  auto add_present = [&](int j) {
    const qfx_entry* s = structure(run, j);
    if (!s) return;
    for (int p = 1; p <= naln; ++p) {
      const int a = distance_atom(aln, *s, p, j);
      if (a < 1) continue;
      ++c.presence[p - 1];
      avg[3 * (p - 1)] += s->xn(a), avg[3 * (p - 1) + 1] += s->yn(a), avg[3 * (p - 1) + 2] += s->zn(a);
    }
  };
  FitOptions fo;
  fo.matching = false;
  fo.ref_atom = "";
  fo.ref_distance = 0.0f;
  // The first two cutoffs limit positions and distances. When one is missing, 1.0e30 takes its
  // place, which no real deviation reaches.
  fo.cut_rms = cutoff(o, 1, 1.0e30f);
  fo.cut_drms = cutoff(o, 2, 1.0e30f);
  fo.local_limit = o.contact_shell;
  const qfx_entry* first = nseq >= 1 ? structure(run, 1) : nullptr;
  // Structure 1 is the fixed reference, so its atoms can be added before any fit.
  if (nseq >= 1) add_present(1);
  // Without a first structure nothing is superposed or averaged and presence stays 0 at each
  // position, while the pairs further down are still compared.
  if (first) {
    const std::unique_ptr<bool[]> use1 = fit_flags(*first, o.fit_atoms, true);
    const std::vector<int> ires1 = column(aln, 1, naln, true);
    for (int j = 2; j <= nseq; ++j) {
      // structure only gives a const pointer; the entry is fetched again because the fit has to
      // write its coordinates.
      if (qfx_entry* s = structure(run, j) ? &run.qfx_dat.entry(j) : nullptr) {
        fo.fit = o.fit;
        MovedStructure mv = moved_view(*s);
        const FitResult fr = fitxyz(fo, fit_view(*first), mv, ires1, column(aln, j, naln, true),
                                    naln, std::span<const bool>(use1.get(), std::max(first->natm, 0)));
        // Column 1 is not filled and keeps its 0.0, the distance of structure 1 to itself.
        for (int p = 1; p <= naln; ++p) c.deviation[(p - 1) + (j - 1) * np] = fr.mean_distance[p - 1];
      }
      // This comes after fitxyz so that the average is formed from the superposed atoms; taken
      // earlier, it would mix different frames.
      add_present(j);
    }
  }
  for (int p = 1; p <= naln; ++p) {
    // Positions where no structure has the atom are reported and skipped, which also avoids a
    // division by zero.
    if (c.presence[p - 1] < 1) {
      wrtmsg(349, "compare");
      continue;
    }
    for (int d = 0; d < 3; ++d) avg[3 * (p - 1) + d] /= c.presence[p - 1];
  }
  // Spread of the distance atoms about their average.
  std::vector<double> spread(np, 0.0);
  // A second pass over the structures is needed because the deviations refer to the finished
  // averages.
  for (int j = 1; j <= nseq; ++j) {
    const qfx_entry* s = structure(run, j);
    if (!s) continue;
    for (int p = 1; p <= naln; ++p) {
      const int a = distance_atom(aln, *s, p, j);
      if (a < 1) continue;
      const double dx = s->xn(a) - avg[3 * (p - 1)], dy = s->yn(a) - avg[3 * (p - 1) + 1],
                   dz = s->zn(a) - avg[3 * (p - 1) + 2];
      spread[p - 1] += dx * dx + dy * dy + dz * dz;
    }
  }
  // The divisor is one less than the number of structures. Three atoms with squared distances 1, 1
  // and 2 from their average give sqrt(4 / 2) = 1.41; with a single structure the value stays 0.
  for (int p = 1; p <= naln; ++p)
    if (c.presence[p - 1] >= 2)
      c.variability[p - 1] = static_cast<float>(std::sqrt(spread[p - 1] / (c.presence[p - 1] - 1)));

  // Every pair of structures, as they lie after the superposition.
  fo.fit = false;
  // With fit switched off the same routine only measures, so the second structure keeps its place
  // although it is passed through a writable view. Each pair is visited once, with m < w.
  for (int m = 1; m <= nseq - 1; ++m) {
    const qfx_entry* sm = structure(run, m);
    const std::unique_ptr<bool[]> use = sm ? fit_flags(*sm, o.fit_atoms, false) : nullptr;
    const std::vector<int> irm = column(aln, m, naln, sm != nullptr);
    for (int w = m + 1; w <= nseq; ++w) {
      qfx_entry* sw = structure(run, w) ? &run.qfx_dat.entry(w) : nullptr;
      if (!sm || !sw) {
        // The counts below the diagonal keep their initial 0 for such a pair, and
        // write_matrix_file refuses a matrix that holds the marker.
        c.rms[at(m, w)] = c.drms[at(m, w)] = -1.0f;  // no structure, no positions
        continue;
      }
      MovedStructure mv = moved_view(*sw);
      const FitResult fr = fitxyz(fo, fit_view(*sm), mv, irm, column(aln, w, naln, true), naln,
                                  std::span<const bool>(use.get(), std::max(sm->natm, 0)));
      // No position within the cutoff leaves no RMS: -1, as for the distance RMS.
      c.rms[at(m, w)] = fr.stats.n_cut_rms > 0 ? fr.stats.cut_rms : -1.0f;
      c.rms[at(w, m)] = static_cast<float>(fr.stats.n_cut_rms);
      c.drms[at(m, w)] = fr.stats.cut_drms, c.drms[at(w, m)] = static_cast<float>(fr.stats.n_cut_drms);
      for (int p = 1; p <= naln; ++p) {
        const int rm = aln.ialn(p, m), rw = aln.ialn(p, w);
        if (rm < 1 || rw < 1 || rm > sm->nres || rw > sw->nres) continue;
        for (int k = 1; k <= ntyp; ++k) {
          // The class in structure m gives the row and that in w the column, so the table is not
          // symmetric. Classes 2 and 3 with ndc = 6 add to element 1 + 2 * 6 = 13. Numbers outside
          // 1 to ndc are not counted.
          const int a = sm->idihc(rm, k), b = sw->idihc(rw, k);
          if (a >= 1 && a <= ndc && b >= 1 && b <= ndc) ++c.dihedral_classes[k - 1][(a - 1) + (b - 1) * ndc];
        }
        const int a = sm->imnchw(rm), b = sw->imnchw(rw);
        if (a >= 1 && a <= ncls && b >= 1 && b <= ncls) ++c.mainchain[(a - 1) + (b - 1) * ncls];
      }
      for (int k = 1; k <= ntyp; ++k) {
        const float cut = cutoff(o, k + 2, 180.0f);
        double sum = 0.0;
        int n = 0;
        if (sm->dih.allocated() && sw->dih.allocated())
          for (int p = 1; p <= naln; ++p) {
            const int rm = aln.ialn(p, m), rw = aln.ialn(p, w);
            if (rm < 1 || rw < 1 || rm > sm->nres || rw > sw->nres) continue;
            const float am = sm->dih(rm, k), aw = sw->dih(rw, k);
            if (undefined_r(am) || undefined_r(aw)) continue;
            // diffdeg goes the short way round the circle: 170 and -170 degrees differ by 20, not
            // 340. The sign does not matter, since the difference is tested by its size and then
            // squared.
            const float d = diffdeg(aw, am);
            if (std::fabs(d) > cut) continue;
            sum += static_cast<double>(d) * d;
            ++n;
          }
        // Here a pair without usable angles gets 0.0 and not -1; the count of 0 below the diagonal
        // tells it from a perfect match.
        c.dihedral_rms[k - 1][at(m, w)] = n > 0 ? static_cast<float>(std::sqrt(sum / n)) : 0.0f;
        c.dihedral_rms[k - 1][at(w, m)] = static_cast<float>(n);
      }
      for (int p = 1; p <= naln; ++p) {
        // These are sums over the pairs until the loop below divides them; undefined values are
        // left out so that their marker does not enter the sum.
        if (defined_r(fr.mean_distance[p - 1])) c.pair_distance[p - 1] += fr.mean_distance[p - 1];
        if (defined_r(fr.local_drms[p - 1])) c.pair_local_drms[p - 1] += fr.local_drms[p - 1];
      }
    }
  }
  for (int p = 1; p <= naln; ++p) {
    const int n = c.presence[p - 1];
    // Four structures at a position form 4 * 3 / 2 = 6 pairs. A single one forms none, so the
    // tests on n also keep the division from having a zero divisor.
    const int pairs = n * (n - 1) / 2;
    c.pair_distance[p - 1] = n >= 2 ? c.pair_distance[p - 1] / pairs : 0.0f;
    c.pair_local_drms[p - 1] = n >= 2 ? c.pair_local_drms[p - 1] / pairs : 0.0f;
  }

  // The tables.
  log_lines(fmt_lines("(///a,l7//2a/3a///a//a,f10.4//a/)",
                      ">> Least-squares superposition (FIT)           : ", o.fit,
                      "   Atom types for superposition/RMS (FIT_ATOMS): ", trim_both(o.fit_atoms),
                      "   Atom type for position average/variability ", "(DISTANCE_ATOMS[1]): ",
                      o.distance_atom, "   Position comparison (FIT_ATOMS): ",
                      "       Cutoff for RMS calculation: ", cutoff(o, 1, 0.0f),
                      "       Upper = RMS, Lower = numb equiv positions"));
  log_lines(writ4mat(codes, nseq, nseq, c.rms.data()));
  if (strgin(o.output, "RMS")) write_matrix_file(o, codes, nseq, c.rms, false);
  // A cutoff that was not given is printed as 0.0 here, although the fit ran with 1.0e30.
  log_lines(fmt_lines("(///a//a,f10.4//a/)", "   Distance comparison (FIT_ATOMS): ",
                      "       Cutoff for rms calculation: ", cutoff(o, 2, 0.0f),
                      "       Upper = Distance RMS, Lower = numb equiv distances"));
  log_lines(writ4mat(codes, nseq, nseq, c.drms.data()));
  log_lines(fmt_lines("(///a//a//a/)", ">> Sequence comparison: ",
                      "       Diag=numb res, Upper=numb equiv res, Lower = % seq ID"));
  c.identity.assign(ns * ns, 0);
  if (nseq > 0 && aln.caln.allocated())
    getidtable(std::span<const char>(aln.caln.data(), static_cast<std::size_t>(aln.caln.size())),
               naln, aln.caln.extent(1), nseq, c.identity, nseq, test);
  log_lines(writi2mat(codes, nseq, nseq, c.identity.data()));
  if (strgin(o.output, "DRMS")) write_matrix_file(o, codes, nseq, c.drms, true);
  // The plots use the deviations and the pair means, so they can be written only after the loops
  // above have finished.
  if (o.contact_analysis) write_plot_files(run, c, o.variability);
  for (int k = 1; k <= ntyp; ++k) {
    const std::string name(trim_both(run.dihlib().dihnam[k]));
    log_lines(fmt_lines("(//2a///a,f10.4//3a/)", ">> Dihedral angle comparison: ", name,
                        "       Cutoff for rms comparison: ", cutoff(o, k + 2, 180.0f),
                        "       Upper = RMS ", name, ", Lower = numb of equiv angles"));
    log_lines(writ4mat(codes, nseq, nseq, c.dihedral_rms[k - 1].data()));
  }
  // One array serves all the class tables, so it has the length of the larger kind.
  std::vector<int> nid(static_cast<std::size_t>(std::max(ncls, ndc)));
  log_lines(fmt_lines("(///a/a/)", ">> Ramachandran mainchain class substitution",
                      "   prot 1 --> prot 2; class on vert --> class on horiz"));
  log_lines(writimat(class_labels(kMainChainSymbols, ncls), ncls, ncls, c.mainchain.data(), 1, nid));
  for (int k = 1; k <= ntyp; ++k) {
    log_lines(fmt_lines("(///2a/a/)", ">> Dihedral class substitution: ",
                        trim_both(run.dihlib().dihnam[k]),
                        "   prot 1 --> prot 2; class on vert --> class on horiz"));
    log_lines(writimat(class_labels(kDihedralClassSymbols, ndc), ndc, ndc,
                       c.dihedral_classes[k - 1].data(), 1, nid));
  }
  // The residue-by-residue listing is the default; the word SHORT in OUTPUT leaves it out.
  if (indexw(o.output, "SHORT") == 0) detailed_comparison(run, c);
  wrtmsg(344, "compare");
  return c;
}
