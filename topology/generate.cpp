#include "topology/generate.h"

#include <algorithm>
#include <array>
#include <string>

#include "features/template_reader.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/words.h"
#include "residues/dihedral_index.h"
#include "residues/residue_types.h"
#include "state/intcr_common.h"
#include "state/mkilst_common.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"
#include "state/topol_common.h"
#include "topology/patch.h"

namespace {

constexpr int kAtomUnit = 11;
constexpr std::string_view kNoPatch = "NONE";

bool entry_in_library(int t) { return t >= 1 && t <= topol_common::MRESTYP; }

// Whether residue type t has atoms of its own in the topology library. With
// no library read at all every type counts as having them (that fault has a
// message of its own).
bool has_topology(const topol_common& lib, int t) {
  if (lib.ntopf == 0) return true;
  return entry_in_library(t) && lib.tdefd[t - 1] == 1 && lib.ntatm[t - 1] > 0;
}

// Residues whose atoms come from the aligned template residues: block
// residues, and waters while the library has no water entry (a water is
// one atom or a few, placed where the template has it).
bool atoms_from_templates(const residues_common& res, const topol_common& lib, int t) {
  return t != 0 && (t == res.iblk || (t == res.ihoh && !has_topology(lib, t)));
}

// The default patch `which` (0 first, 1 last) of residue r, "" for none.
std::string default_patch(const TopologyRecords& rec, int r, int which) {
  const int t = rec.mdl.irestyp(r);
  if (!entry_in_library(t)) return {};
  const std::string_view p = rec.top.tdefpat[t - 1][which].trimmed();
  return p == kNoPatch || p.empty() ? std::string{} : std::string(p);
}

// The atom names of the residues aligned with an alignment position in the
// templates 1 to n, and the PDB name of the first of them.
BlockResidue template_atoms(const Run& run, int n, int position) {
  BlockResidue block;
  auto& out = block.atoms;
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  for (int t = 1; t <= n; ++t) {
    const int r = run.align.ialn(position, t);
    const qfx_entry& s = run.qfx_dat.entry(t);
    if (r < 1 || r > s.nres) continue;
    if (block.name.trimmed().empty() && r <= static_cast<int>(s.resnam_pdb.size()))
      block.name = s.resnam_pdb[static_cast<std::size_t>(r - 1)];
    const int last = r < s.nres ? s.iatmr1n(r + 1) - 1 : s.natm;
    for (int a = s.iatmr1n(r); a <= last; ++a) {
      if (a < 1 || a > s.natm) {
        wrtmsg(299, "addatms2", {.I = {a, s.natm}});
        continue;
      }
      out[static_cast<std::size_t>(t - 1)].push_back(s.atmnamn(a));
    }
  }
  return block;
}

// One sequence position of the generated sequence: its character and the
// position in the source (for block residues).
struct SeqChar {
  char c;
  int position;
};

}  // namespace

void addatms2(TopologyRecords& rec, AtomTyping& typing, int i,
              std::span<const std::vector<AtomName>> templates) {
  model_common& m = rec.mdl;
  const int limit = std::min(rec.dims.maxatm, m.atmnam.extent(1));
  if (m.natm + 1 > limit) {
    wrtmsg(223, "addatms2", {.I = {m.natm + 1, limit}, .S = {"MAXATM"}});
    return;
  }
  const int first = m.natm + 1;
  const int undf = rec.special.iundf;
  const int col = rec.topology_model;
  const float radius = undf >= 1 && undf <= radii_common::MATTYP && col >= 1 &&
                               col <= radii_common::MAXMOD
                           ? rec.radii.radtyp[undf][col]
                           : 0.0f;
  for (const auto& names : templates) {
    for (const AtomName& name : names) {
      bool present = false;
      for (int a = first; a <= m.natm && !present; ++a) present = m.atmnam(a) == name;
      if (present) continue;
      if (m.natm + 1 > limit) {
        wrtmsg(223, "addatms2", {.I = {m.natm + 1, limit}, .S = {"MAXATM"}});
        return;
      }
      const int a = ++m.natm;
      m.iresatm(a) = i;
      m.atmnam(a) = name;
      m.iattyp(a) = undf;
      m.iatta(a) = typing.atom_class(m.resnam(i).view(), name.view());
      m.charge(a) = 0.0f;
      m.radii(a) = radius;
    }
  }
  if (m.natm < first) wrtmsg(646, "addatms2", {.I = {static_cast<int>(templates.size())}});
}

bool mktop(TopologyRecords& rec, AtomTyping& typing, bool add,
           std::span<const SegmentResidue> residues, const BlockTemplates& blocks) {
  model_common& m = rec.mdl;
  if (!add) {
    m.natm = m.nres = m.nsegm = 0;
    m.nss = 0;  // the bridges of the model it replaces do not carry over
  }
  const int natm0 = m.natm, nres0 = m.nres, nsegm0 = m.nsegm;
  auto drop = [&] {
    m.natm = natm0;
    m.nres = nres0;
    m.nsegm = nsegm0;
    return false;
  };
  const int k = static_cast<int>(residues.size());
  if (m.nsegm + 1 > model_common::MAXSEG) {
    wrtmsg(223, "mktop", {.I = {m.nsegm + 1, model_common::MAXSEG}, .S = {"MAXSEG"}});
    return drop();
  }
  const int maxres = std::min({rec.dims.maxres, m.resnam.extent(1), m.iatmr1.extent(1)});
  if (m.nres + k > maxres) {
    wrtmsg(223, "mktop", {.I = {m.nres + k, maxres}, .S = {"MAXRES"}});
    return drop();
  }
  const int s = ++m.nsegm;
  m.iress1[s - 1] = m.nres + 1;
  m.iress2[s - 1] = m.nres + k;
  const int first = m.nres + 1;
  m.nres += k;
  m.hetnam.resize(static_cast<std::size_t>(m.nres));
  std::fill(m.hetnam.begin() + first - 1, m.hetnam.end(), PdbResName());
  for (int j = 0; j < k; ++j) {
    const int i = first + j;
    m.resnam(i) = residues[j].name;
    const int t = icrm2int(rec.res, residues[j].name);
    m.irestyp(i) = t;
    if (t == 0) wrtmsg(260, "mktop", {.S = {residues[j].name}});
    m.resnum(i) = fmt_i(i, 4) + " ";
    m.chain(i) = ' ';
    m.iatmr1(i) = m.natm + 1;
    if (atoms_from_templates(rec.res, rec.top, t)) {
      const BlockResidue block = blocks ? blocks(residues[j].position) : BlockResidue{};
      addatms2(rec, typing, i, block.atoms);
      m.hetnam[static_cast<std::size_t>(i - 1)] = block.name;
    } else if (t != 0) {
      const std::array<int, 1> self{i};
      addatms(rec, typing, self, t, AddMode::Create, nullptr);
    }
  }
  if (m.natm == natm0) return drop();
  return true;
}

void genseg(Run& run, TopologyRecords& rec, AtomTyping& typing, bool add, bool patch_default,
            std::span<const SegmentResidue> residues, const BlockTemplates& blocks) {
  if (!mktop(rec, typing, add, residues, blocks)) {
    if (!add) {
      rec.lst.nbnd = rec.lst.nang = rec.lst.ndih = rec.lst.nimp = 0;
      rec.ic.nic = 0;
    }
    return;
  }
  model_common& m = rec.mdl;
  const AtomIndex index(m);
  mkilst(rec, index, add);
  autgen(rec);
  mkint(rec, index, add);
  const int s = m.nsegm;
  // A chain of waters and block residues alone has no protein end to patch.
  bool has_protein = false;
  for (int r = m.iress1[s - 1]; r <= m.iress2[s - 1] && !has_protein; ++r)
    has_protein = !atoms_from_templates(rec.res, rec.top, m.irestyp(r));
  for (int which = 0; which < 2 && patch_default; ++which) {
    const int r = which == 0 ? m.iress1[s - 1] : m.iress2[s - 1];
    const std::string name = default_patch(rec, r, which);
    if (name.empty()) {
      // A chain that begins or ends with a water or a block residue has no
      // terminal patch there: its protein end keeps its inner form (no OXT).
      if (has_protein && atoms_from_templates(rec.res, rec.top, m.irestyp(r)))
        wrtmsg(909, "genseg", {.I = {r}, .S = {which == 0 ? "first" : "last", m.resnam(r).str()}});
      continue;
    }
    log_line("");
    const std::array<int, 1> list{r};
    patch(rec, list, name);
  }
  inddihs(m, run.dihlib());
  if (wrt_level(2)) {
    log_line("");
    log_line("genseg______> segment topology constructed from sequence and RTF:");
    write_topology_counts(rec);
  }
}

bool generate_topology(Run& run, const GenerateOptions& options) {
  top_common& top = run.top;
  align_common& aln = run.align;
  model_common& m = run.model;
  const residues_common& res = run.residues;
  const int n = top.len(KIND_STRING, topvar::ALIGN_CODES);
  const std::span<const std::string> codes(top.s_all(topvar::ALIGN_CODES).data(),
                                           static_cast<std::size_t>(std::max(n, 0)));
  const std::string code(trim_both(options.sequence_code));
  const int e = ifind6word(code, codes);

  std::vector<SeqChar> sequence;
  BlockTemplates blocks;
  // The model's own residues, kept for block residues that keep their atoms.
  std::vector<std::vector<AtomName>> own_atoms;
  std::vector<PdbResName> own_names;
  if (aln.noaln == 1 || e == 0) {
    log_line("gener____> unknown not found in alignment or alignment does not exist;");
    log_line("           MODEL sequence is used instead:");
    log_line("           unknown: " + code);
    std::string line = "           codes  : ";
    for (int k = 0; k < std::min(n, 10); ++k) {
      line += trim_both(codes[k]);
      line += ' ';
    }
    log_line(line);
    if (m.nres < 1 || m.nres > run.dynamic_allocation.maxres) {
      // No sequence to generate from: the model stays as it is.
      wrtmsg(476, "gener");
      return false;
    }
    const StructView view = model_view(m);
    bool block = false;
    for (int i = 1; i <= m.nres; ++i) {
      sequence.push_back({int2chr(res, m.irestyp(i)), i});
      block = block || atoms_from_templates(res, run.topol, m.irestyp(i));
      bool ends = false;
      for (int k = 0; k < m.nsegm && k < model_common::MAXSEG; ++k) ends = ends || m.iress2[k] == i;
      if (ends && i < m.nres) sequence.push_back({'/', 0});
    }
    if (block) {
      own_atoms.resize(static_cast<std::size_t>(m.nres) + 1);
      for (int i = 1; i <= m.nres; ++i) {
        const int a2 = std::min(iatmr2(view.iatmr1, m.nres, m.natm, i), m.natm);
        for (int a = std::max(m.iatmr1(i), 1); a <= a2; ++a) own_atoms[i].push_back(m.atmnam(a));
      }
      own_names = m.hetnam;
      blocks = [&own_atoms, &own_names](int position) {
        BlockResidue out;
        out.atoms.resize(1);
        if (position >= 1 && position < static_cast<int>(own_atoms.size()))
          out.atoms[0] = own_atoms[position];
        if (position >= 1 && position <= static_cast<int>(own_names.size()))
          out.name = own_names[static_cast<std::size_t>(position - 1)];
        return out;
      };
    }
  } else {
    for (int p = 1; p <= aln.naln; ++p) sequence.push_back({aln.caln(p, e), p});
    bool block = false;
    for (int r = 1; r <= aln.nresn(e) && !block; ++r)
      block = atoms_from_templates(res, run.topol, aln.irestypn(r, e));
    if (block) {
      if (n < 2) wrtmsg(477, "gener", {.I = {n}});
      if (e != n) wrtmsg(478, "gener");
      if (n >= 2) {
        TemplateSource src = template_source(top, kAtomUnit, 1);
        src.n = n - 1;
        rdabrk(src, aln, run.qfx_dat, run.mem, res, run.pdbnam);
      }
      blocks = [&run, n](int position) { return template_atoms(run, n - 1, position); };
    }
  }

  TopologyRecords rec = topology_records(run);
  AtomTyping typing(rec);
  std::vector<SegmentResidue> segment;
  bool first_segment = true;
  auto build = [&] {
    if (segment.empty()) return;
    genseg(run, rec, typing, !first_segment || options.add_segment, options.patch_default,
           segment, blocks);
    segment.clear();
    first_segment = false;
  };
  const int entry = e == 0 ? n + 1 : e;
  int residue = 0;  // residues of the sequence so far
  for (std::size_t k = 0; k < sequence.size(); ++k) {
    const char c = sequence[k].c;
    const int t = ichr2int(res, c);
    if (t >= 1 && t != res.igap && t != res.ibrk) {
      ++residue;
      if (entry_in_library(t) && run.topol.tpatch[t - 1] == 1)
        wrtmsg(479, "gener", {.I = {t, entry}, .S = {std::string(1, c)}});
      // A residue the library gives no atoms would leave a hole in the
      // chain: the position, the residue and its letter are named.
      if (!has_topology(run.topol, t) && !atoms_from_templates(res, run.topol, t))
        wrtmsg(904, "gener", {.I = {static_cast<int>(k) + 1, residue},
                              .S = {std::string(1, c), trim_both(chr2crm(res, c))}});
      segment.push_back({chr2crm(res, c), sequence[k].position});
    } else if (t != 0 && t == res.ibrk) {
      build();
    } else if (t == 0 || t != res.igap) {
      wrtmsg(480, "gener", {.I = {static_cast<int>(k) + 1, entry}, .S = {std::string(1, c)}});
    }
  }
  build();
  const StructView view = model_view(m);
  for (int k = 0; k < m.nsegm && k < model_common::MAXSEG; ++k)
    m.iatms2[k] = iatmr2(view.iatmr1, m.nres, m.natm, m.iress2[k]);
  return !first_segment;
}

// Atoms and bonds that the sequence of the command can give the model, so
// that the arrays are grown once before the generation: every residue's
// library atoms (or bonds, whichever is more), the default patches of the
// chain ends and a full residue per template for a block residue.
int atoms_needed(Run& run, const GenerateOptions& options) {
  const align_common& aln = run.align;
  const residues_common& res = run.residues;
  const topol_common& lib = run.topol;
  const int n = run.top.len(KIND_STRING, topvar::ALIGN_CODES);
  long long total = options.add_segment ? run.model.natm : 0;
  auto residue = [&](int t) -> long long {
    if (atoms_from_templates(res, lib, t))
      return static_cast<long long>(topol_common::MAPRES) * std::max(n, 1);
    if (!entry_in_library(t)) return 0;
    const int e = t - 1;
    long long most = std::max<long long>(lib.ntatm[e], static_cast<long long>(lib.tbnd[e].size()));
    for (const auto& p : lib.tdefpat[e]) {
      const int q = icrm2int(res, p.trimmed());
      if (entry_in_library(q) && p.trimmed() != kNoPatch)
        most += lib.ntatm[q - 1] + static_cast<long long>(lib.tbnd[q - 1].size());
    }
    return most;
  };
  long long sequence = 0;
  // Whichever sequence is generated, it is no longer than the longest entry
  // or the model; count each candidate and take the largest.
  for (int e = 1; e <= n && aln.noaln == 0 && e <= aln.nresn.extent(1); ++e) {
    long long s = 0;
    for (int r = 1; r <= aln.nresn(e); ++r) s += residue(aln.irestypn(r, e));
    sequence = std::max(sequence, s);
  }
  long long own = 0;
  for (int i = 1; i <= run.model.nres; ++i) own += residue(run.model.irestyp(i));
  total += std::max(sequence, own);
  return static_cast<int>(std::min<long long>(total, 1 << 30));
}
