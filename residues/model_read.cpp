#include "residues/model_read.h"

#include <algorithm>
#include <vector>

#include "foundation/convert.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/words.h"
#include "residues/atom_names.h"
#include "foundation/text.h"
#include "residues/columns.h"
#include "residues/model_files.h"
#include "residues/residue_types.h"
#include "residues/restype_cache.h"

namespace {

// Segment bookkeeping shared by the CHARMM reader: a new segment starts at
// residue `nres`; beyond the table the rest stays in its last segment.
void start_segment(ModelFields& m, int& nseg, int nres, std::string_view routine) {
  const int maxseg = static_cast<int>(m.iress1.size());
  if (nseg + 1 > maxseg) {
    wrtmsg(223, routine, {.I = {nseg + 1, maxseg}, .S = {"MAXSEG"}});
    return;
  }
  m.iress2[nseg - 1] = nres - 1;
  ++nseg;
  m.iress1[nseg - 1] = nres;
}

// A CHARMM residue identifier (columns 57-60) as a residue number: right-
// justified in five characters, then moved one place left when the fifth
// character is a digit, so a plain number keeps a blank insertion code.
ResNum charmm_resnum(std::string_view ident) {
  std::string_view t = trim_both(ident);
  char buf[5] = {' ', ' ', ' ', ' ', ' '};
  std::size_t n = std::min<std::size_t>(t.size(), 5);
  std::copy(t.end() - static_cast<std::ptrdiff_t>(n), t.end(), buf + 5 - n);
  if (buf[4] >= '0' && buf[4] <= '9') {
    std::copy(buf + 1, buf + 5, buf);
    buf[4] = ' ';
  }
  return ResNum(std::string_view(buf, 5));
}

// The residues of a PDB or UHBD file read as the model's held residues (see
// read_model): their residue and atom names become the held ones, when the
// file is the model written, residue by residue and atom by atom (a held
// residue by the names the writer gives its atoms, whatever record and
// residue name it was written under). Any other file is left as read.
// Flags, by residue from 0, the residues so taken.
std::vector<char> take_held(std::span<const HeldResidue> model, std::span<const AtomName> pdbatm,
                            ModelFields& m, int natm, int nres) {
  std::vector<char> taken(static_cast<std::size_t>(std::max(nres, 0)), 0);
  if (nres < 1 || static_cast<std::size_t>(nres) != model.size()) return taken;
  bool any = false;
  for (int i = 1; i <= nres; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    const HeldResidue& h = model[k];
    const int first = m.iatmr1[k];
    const int last = i < nres ? m.iatmr1[k + 1] - 1 : natm;
    if (first < 1 || last - first + 1 != static_cast<int>(h.atoms.size())) return {};
    if (!h.held && !(m.resnam[k] == h.name)) return {};
    for (int a = first; a <= last; ++a) {
      const auto j = static_cast<std::size_t>(a - 1);
      const AtomName& atom = h.atoms[static_cast<std::size_t>(a - first)];
      if (h.held ? !(pdbatm[j] == getpdb(h.name.view(), atom.view())) : !(m.atmnam[j] == atom))
        return {};
    }
    any = any || h.held;
  }
  if (!any) return taken;
  for (int i = 1; i <= nres; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    if (!model[k].held) continue;
    m.resnam[k] = model[k].name;
    const int first = m.iatmr1[k];
    for (std::size_t j = 0; j < model[k].atoms.size(); ++j)
      m.atmnam[static_cast<std::size_t>(first - 1) + j] = model[k].atoms[j];
    taken[k] = 1;
  }
  return taken;
}

}  // namespace

// CHARMM coordinate file: title lines starting with "*", a line with the
// atom count N, then N atom lines:
//   1-5 atom serial   6-10 residue serial   12-15 residue name
//   17-20 atom name   21-30 x   31-40 y   41-50 z (10.5)
//   52-55 segment identifier   57-60 residue identifier   61-70 weight (10.5)
int rdchrm_text(std::string_view name, std::string_view text, ModelFields& m,
                const AtomSwitches& sw, const residues_common& rt, bool counting) {
  ResTypeCache types(rt);
  const int maxatm = static_cast<int>(m.x.size());
  const int maxres = static_cast<int>(m.resnum.size());
  int natm = 0, nres = 0, nseg = 1;
  m.iress1[0] = 1;
  m.iress2[0] = 0;
  int n_expected = -1, n_read = 0, prev_serial = 0;
  char prev_seg[4] = {};
  bool failed = false;

  bool whole = for_each_line(text, "rdchrm", name, [&](std::string_view line, int lineno) {
    if (n_expected < 0) {
      if (!line.empty() && line[0] == '*') return true;
      // The count line holds the count alone: an atom line here means the
      // count was lost (written as asterisks it reads as a title).
      int ierr = 0;
      n_expected = 0;
      str_i(line, n_expected, ierr);
      const std::string_view rest = line.substr(std::min<std::size_t>(indexb(line), line.size()));
      const bool more = !rest.empty() && lenl(rest) <= static_cast<int>(rest.size());
      if (ierr != 0 || more) {
        bad_line("rdchrm", lineno, name, line);
        n_expected = -1;
        failed = true;
        return false;
      }
      if (!counting && n_expected > maxatm)
        wrtmsg(223, "rdchrm", {.I = {n_expected, maxatm}, .S = {"MAXATM"}});
      return n_expected >= 1;
    }
    ++n_read;
    int serial = 0;
    if (!cols::read_int(cols::field(line, 6, 10), serial)) {
      bad_line("rdchrm", lineno, name, line);
      failed = true;
      return false;
    }
    std::string_view resname = cols::field(line, 12, 15);
    std::string_view atmname = cols::field(line, 17, 20);
    const int type = types.icrm(resname);
    const bool water = rt.ihoh > 0 && type == rt.ihoh;
    bool keep = !(!sw.hydrogen && ishydrogen(atmname, standard_amino_acid(type) || water)) &&
                !(!sw.water && water);
    if (keep) {
      ++natm;
      float x = 0, y = 0, z = 0, w = 0;
      if (!counting) {
        // Blank coordinates (a line cut short) are missing, not 0.
        if (line.size() < 50 || !cols::read_coordinate(cols::field(line, 21, 30), x) ||
            !cols::read_coordinate(cols::field(line, 31, 40), y) ||
            !cols::read_coordinate(cols::field(line, 41, 50), z) ||
            !cols::read_real(cols::field(line, 61, 70), 5, w)) {
          bad_line("rdchrm", lineno, name, line);
          --natm;
          failed = true;
          return false;
        }
      }
      if (serial != prev_serial || nres == 0) {
        prev_serial = serial;
        ++nres;
        std::string_view seg = cols::field(line, 52, 55);
        char segid[4] = {' ', ' ', ' ', ' '};
        std::copy(seg.begin(), seg.end(), segid);
        if (nres > 1 && !std::equal(segid, segid + 4, prev_seg)) start_segment(m, nseg, nres, "rdchrm");
        std::copy(segid, segid + 4, prev_seg);
        if (!counting) {
          if (nres > maxres) {
            wrtmsg(223, "rdchrm", {.I = {nres, maxres}, .S = {"MAXRES"}});
          } else {
            const auto i = static_cast<std::size_t>(nres - 1);
            m.resnum[i] = charmm_resnum(cols::field(line, 57, 60));
            m.resnam[i] = ResName(resname);
            m.iatmr1[i] = natm;
          }
        }
      }
      if (!counting && natm <= maxatm) {
        const auto a = static_cast<std::size_t>(natm - 1);
        m.x[a] = x;
        m.y[a] = y;
        m.z[a] = z;
        m.charge[a] = w;
        m.atmnam[a] = AtomName(atmname);
        m.iresatm[a] = std::min(nres, maxres);
      }
    }
    return n_read < n_expected;
  });
  if (whole && !failed && n_expected >= 1 && n_read < n_expected) {
    wrtmsg(261, "rdchrm", {.S = {name}});
    failed = true;
  }
  m.iress2[nseg - 1] = nres;
  if (m.iress2[0] == 0) nseg = 0;
  *m.natm = natm;
  *m.nres = nres;
  *m.nsegm = nseg;
  if (!whole || failed) return pdb_status::read_error;
  if (!counting && (natm > maxatm || nres > maxres)) return pdb_status::too_many_atoms;
  return pdb_status::ok;
}

// UHBD coordinate file: only "ATOM  " lines count.
//   7-10 residue number   12-14 residue name   16-19 atom name
//   22-29 x   30-37 y   38-45 z (8.3)
int rduhbd_text(std::string_view name, std::string_view text, ModelFields& m,
                std::span<PdbResName> pdbres, std::span<AtomName> pdbatm, bool counting) {
  const int maxatm = static_cast<int>(m.x.size());
  const int maxres = static_cast<int>(m.resnum.size());
  int natm = 0, nres = 0, prev = 0;
  bool failed = false, over = false;
  bool whole = for_each_line(text, "rduhbd", name, [&](std::string_view line, int lineno) {
    if (line.substr(0, 6) != "ATOM  ") return true;
    ++natm;
    int num = 0;
    float x = 0, y = 0, z = 0;
    bool ok = cols::read_int(cols::field(line, 7, 10), num);
    if (ok && !counting)
      ok = line.size() >= 45 && cols::read_coordinate(cols::field(line, 22, 29), x) &&
           cols::read_coordinate(cols::field(line, 30, 37), y) &&
           cols::read_coordinate(cols::field(line, 38, 45), z);
    if (!ok) {
      bad_line("rduhbd", lineno, name, line);
      --natm;
      failed = true;
      return false;
    }
    if (!counting && natm > maxatm && !over) {
      wrtmsg(223, "rduhbd", {.I = {natm, maxatm}, .S = {"MAXATM"}});
      over = true;
    }
    if (num != prev || nres == 0) {
      prev = num;
      ++nres;
      if (!counting) {
        if (nres > maxres) {
          if (!over) wrtmsg(223, "rduhbd", {.I = {nres, maxres}, .S = {"MAXRES"}});
          over = true;
        } else {
          const auto i = static_cast<std::size_t>(nres - 1);
          m.resnum[i] = ResNum(fmt_i(nres, 4) + " ");
          pdbres[i] = PdbResName(cols::field(line, 12, 14));
          m.iatmr1[i] = natm;
        }
      }
    }
    if (!counting && natm <= maxatm) {
      const auto a = static_cast<std::size_t>(natm - 1);
      m.x[a] = x;
      m.y[a] = y;
      m.z[a] = z;
      pdbatm[a] = AtomName(trim_both(cols::field(line, 16, 19)));
      m.iresatm[a] = std::min(nres, maxres);
    }
    return true;
  });
  *m.natm = natm;
  *m.nres = nres;
  if (!whole || failed) return pdb_status::read_error;
  if (over) return pdb_status::too_many_atoms;
  return pdb_status::ok;
}

int read_model(int unit, std::string_view name, ModelFields& m, std::string_view format,
               const AtomSwitches& sw, const residues_common& rt, ResRange& range,
               bool counting, std::span<const HeldResidue> held) {
  enum class Kind { Pdb, Charmm, Uhbd, None } kind = Kind::None;
  if (strgin(format, "PDB"))
    kind = Kind::Pdb;
  else if (strgin(format, "CHARMM"))
    kind = Kind::Charmm;
  else if (strgin(format, "UHBD"))
    kind = Kind::Uhbd;

  // PDB names of one read, converted into the record's force-field names.
  std::vector<PdbResName> pdbres;
  std::vector<AtomName> pdbatm;
  std::vector<Chars<4>> fullres;  // names of a PDB file as written, for message 260
  if (!counting && (kind == Kind::Pdb || kind == Kind::Uhbd)) {
    pdbres.resize(m.resnum.size());
    pdbatm.resize(m.x.size());
  }
  if (!counting && kind == Kind::Pdb) fullres.resize(m.resnum.size());

  int status = pdb_status::ok;
  if (kind == Kind::None) {
    *m.natm = *m.nres = *m.nsegm = 0;
  } else {
    FileText text;
    bool opened = open_and_read(unit, name, 1, text);
    if (!opened) {
      status = pdb_status::cannot_open;
      *m.natm = *m.nres = *m.nsegm = 0;
    } else if (kind == Kind::Pdb) {
      PdbArrays out{m.x, m.y, m.z, m.biso, pdbatm, m.iresatm, pdbres, m.resnum, m.chain,
                    m.iatmr1, m.iress1, m.iress2, static_cast<int>(m.iress1.size()), fullres};
      PdbCounts counts;
      status = rdpdb_text(name, text.view(), sw, rt, range, counting, out, counts, *m.header);
      *m.natm = counts.natm;
      *m.nres = counts.nres;
      *m.nsegm = counts.nsegm;
    } else if (kind == Kind::Charmm) {
      status = rdchrm_text(name, text.view(), m, sw, rt, counting);
    } else {
      status = rduhbd_text(name, text.view(), m, pdbres, pdbatm, counting);
      *m.nsegm = 1;
    }
  }
  if (counting) return status;

  // A read that failed leaves an empty model rather than part of a file.
  if (status != pdb_status::ok) *m.natm = *m.nres = *m.nsegm = 0;
  const int natm = *m.natm, nres = *m.nres;
  int& nsegm = *m.nsegm;
  if (kind == Kind::Charmm || kind == Kind::Uhbd) {
    std::fill_n(m.chain.begin(), nres, ' ');
    std::fill_n(m.biso.begin(), natm, 0.0f);
  }
  if (kind == Kind::Uhbd) {
    nsegm = 1;
    m.iress1[0] = 1;
    m.iress2[0] = nres;
  }
  if (kind == Kind::Pdb || kind == Kind::Uhbd) {
    std::span<const int> ends(m.iress2.data(), static_cast<std::size_t>(nsegm));
    pdb2crm(rt, pdbres, m.iresatm, pdbatm, natm, nres, ends, m.resnam, m.atmnam);
  }
  const std::vector<char> taken =
      kind == Kind::Pdb || kind == Kind::Uhbd ? take_held(held, pdbatm, m, natm, nres)
                                              : std::vector<char>();

  ResTypeCache types(rt);
  if (m.hetnam) m.hetnam->assign(static_cast<std::size_t>(nres), Chars<3>());
  for (int i = 1; i <= nres; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    m.irestyp[k] = types.icrm(m.resnam[k].view());
    // A held residue keeps the file's name of its group for the writers.
    if (k < taken.size() && taken[k]) {
      if (m.hetnam) (*m.hetnam)[k] = pdbres[k];
      continue;
    }
    if (m.irestyp[k] >= 1) continue;
    // A name the library does not know is kept for the writers, and named
    // as the file gives it: the force-field name holds no more than "####",
    // and a PDB name of four letters (columns 18-21) is named whole.
    const bool four = kind == Kind::Pdb && fullres[k].c[3] != ' ';
    const std::string_view read_name = kind == Kind::Charmm ? trim_both(m.resnam[k].view())
                                       : four               ? fullres[k].view()
                                                            : pdbres[k].view();
    wrtmsg(260, "rdatm", {.I = {i}, .S = {read_name}});
    if (m.hetnam) (*m.hetnam)[k] = Chars<3>(read_name);
  }
  newiatms2(std::span<const int>(m.iress2.data(), static_cast<std::size_t>(nsegm)), m.iatmr1, nres,
            natm, m.iatms2);
  wrtmsg(297, "rdatm", {.I = {nsegm, nres, natm}});
  for (int k = 1; k <= nsegm; ++k) {
    const auto s = static_cast<std::size_t>(k - 1);
    int count = m.iatms2[s] - (k > 1 ? m.iatms2[s - 1] : 0);
    int r1 = m.iress1[s], r2 = m.iress2[s];
    if (r1 > 0 && r2 > 0) {
      std::string id1 = std::string(m.resnum[r1 - 1].view()) + m.chain[r1 - 1];
      std::string id2 = std::string(m.resnum[r2 - 1].view()) + m.chain[r2 - 1];
      wrtmsg(298, "rdatm", {.I = {k, count}, .S = {id1, id2}});
    }
  }
  return status;
}
