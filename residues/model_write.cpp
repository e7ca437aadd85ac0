#include "residues/model_write.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/words.h"
#include "foundation/sys_routines.h"
#include "residues/atom_names.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "residues/columns.h"
#include "residues/model_files.h"
#include "residues/pdb_write.h"

float totchrg(std::span<const float> charge, int n) {
  float sum = 0.0f;
  for (int a = 0; a < n; ++a) sum += charge[static_cast<std::size_t>(a)];
  return sum;
}

namespace {

PdbStructure as_pdb(const ModelOut& m, std::span<const PdbResName> pdbres,
                    std::span<const AtomName> pdbatm) {
  PdbStructure s;
  s.x = m.x;
  s.y = m.y;
  s.z = m.z;
  s.biso = m.biso;
  s.resnam = pdbres;
  s.resnum = m.resnum;
  s.chain = m.chain;
  s.atmnam = pdbatm;
  s.iresatm = m.iresatm;
  s.natm = m.natm;
  s.nres = m.nres;
  return s;
}

// The PDB names of hetero groups: the name the model keeps for a block
// residue or a residue of an unknown type, else, for one without, "UNL"
// (the PDB's unknown ligand) in place of "BLK" or "###".
void hetero_names(const ModelOut& m, std::span<PdbResName> pdbres) {
  for (int i = 1; i <= m.nres; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    PdbResName& name = pdbres[k];
    if (k < m.hetnam.size() && !m.hetnam[k].trimmed().empty())
      name = m.hetnam[k];
    else if (name == "BLK" || name == "###")
      name = PdbResName("UNL");
  }
}

bool atom_ok(const ModelOut& m, int a) {
  const int i = m.iresatm[static_cast<std::size_t>(a - 1)];
  return i >= 1 && i <= m.nres;
}

// The atoms written (those of `list`, or every atom when `all`) that
// `fails` holds for: how many, and the first as "atom:residue:chain".
template <class Test>
std::pair<int, std::string> atoms_failing(const ModelOut& m, bool all, std::span<const int> list,
                                          Test&& fails) {
  int bad = 0, first = 0;
  auto check = [&](int a) {
    if (a < 1 || a > m.natm || !atom_ok(m, a)) return;
    if (!fails(static_cast<std::size_t>(a - 1))) return;
    if (bad++ == 0) first = a;
  };
  if (all) {
    for (int a = 1; a <= m.natm; ++a) check(a);
  } else {
    for (int a : list) check(a);
  }
  if (bad == 0) return {0, ""};
  const int i = m.iresatm[static_cast<std::size_t>(first - 1)];
  return {bad, atmreschn(m.atmnam[first - 1].view(), m.resnum[i - 1].view(), m.chain[i - 1])};
}

// True when every coordinate of the atoms written is a number that fits a
// field of w columns with d decimals. Otherwise message 857 names the first
// atom that does not, and the format is not written: a file with asterisks
// or NaN in place of a coordinate reads back as no model.
bool coordinates_fit(const ModelOut& m, bool all, std::span<const int> list, std::string_view format,
                     std::string_view routine, std::string_view name, int w, int d) {
  const auto [bad, first] = atoms_failing(m, all, list, [&](std::size_t k) {
    return value_unfit(m.x[k], w, d) + value_unfit(m.y[k], w, d) + value_unfit(m.z[k], w, d) != 0;
  });
  if (bad == 0) return true;
  wrtmsg(857, routine, {.I = {bad}, .S = {format, first, name}});
  return false;
}

// Message 867 for the atoms written without coordinates: they hold the
// undefined value, which the files carry as a coordinate, so a file written
// before every atom was built says so.
void warn_undefined(const ModelOut& m, bool all, std::span<const int> list,
                    std::string_view routine) {
  const auto [count, first] = atoms_failing(m, all, list, [&](std::size_t k) {
    return undefined_r(m.x[k]) || undefined_r(m.y[k]) || undefined_r(m.z[k]);
  });
  if (count > 0) wrtmsg(867, routine, {.I = {count}, .S = {first}});
}

// The CHARMM residue identifier: the residue number with its insertion code,
// left-justified in 4 columns. An identifier longer than that is written as
// asterisks, not cut to another number; returns 1 for such an identifier.
int put_residue_id(std::string& out, std::string_view resnum) {
  const std::string_view id = trim_both(resnum);
  if (id.size() > 4) {
    out += "****";
    return 1;
  }
  out += padded(id, 4);
  return 0;
}

}  // namespace

std::string wrgrasp_text(const residues_common& rt, const ModelOut& m,
                         std::span<const PdbResName> pdbres, std::span<const AtomName> pdbatm,
                         int* unfit) {
  int n = 0;
  const PdbStructure s = as_pdb(m, pdbres, pdbatm);
  const std::vector<char> het = hetero_flags(rt, s);
  std::string out = "GRASP PDB FILE\nFORMAT NUMBER= 1\n";
  out += pdbhead();
  int seg = 1;
  ElementsOfAtoms element_of;
  for (int a = 1; a <= m.natm; ++a) {
    if (!has_residue(s, a)) continue;
    const bool h = het[s.iresatm[a - 1]];
    // 1-30 as the PDB atom record  31-54 x y z (8.3)  55-60 radius (6.2)
    // 61-67 charge (7.3)
    n += put_atom_columns(out, h, a, s, a, element_of(s, a));
    put_f(out, m.radii[a - 1], 6, 2);
    put_f(out, m.charge[a - 1], 7, 3);
    out += '\n';
    if (!h && a < m.natm && chnbrk(a, m.segends)) {
      put_ter(out, s, a, segment_id(seg));
      ++seg;
    }
  }
  out += "END\n";
  if (unfit) *unfit = n;
  return out;
}

std::string wrchrm_text(const ModelOut& m, int* unfit) {
  int n = 0;
  std::string out = "* Produced by TESSARIN: ";
  out += trim_both(dattim());
  out += "\n*\n";
  put_i(out, m.natm, 5);
  out += '\n';
  int seg = 1;
  for (int a = 1; a <= m.natm; ++a) {
    if (!atom_ok(m, a)) continue;
    const int i = m.iresatm[a - 1];
    // 1-5 atom  6-10 residue index  12-15 residue  17-20 atom name
    // 21-50 x y z (10.5)  52-53 segment number  54-55 SG
    // 57-60 residue number with its insertion code, left-justified
    // 61-70 charge
    put_i(out, a, 5);
    put_i(out, i, 5);
    out += ' ';
    out += m.resnam[i - 1].view();
    out += ' ';
    out += padded(trim_both(m.atmnam[a - 1].view()), 4);
    n += put_value(out, m.x[a - 1], 10, 5);
    n += put_value(out, m.y[a - 1], 10, 5);
    n += put_value(out, m.z[a - 1], 10, 5);
    out += ' ';
    put_i(out, seg, 2);
    out += "SG ";
    n += put_residue_id(out, m.resnum[i - 1].view());
    n += put_value(out, m.charge[a - 1], 10, 5);
    out += '\n';
    if (chnbrk(a, m.segends)) ++seg;
  }
  if (unfit) *unfit = n;
  return out;
}

std::string wruhbd_text(const ModelOut& m, std::span<const PdbResName> pdbres,
                        std::span<const AtomName> pdbatm, int* unfit) {
  std::string out;
  int n = 0;
  for (int a = 1; a <= m.natm; ++a) {
    if (!atom_ok(m, a)) continue;
    const int i = m.iresatm[a - 1];
    // 1-6 ATOM  7-10 residue index  12-14 residue  16-19 atom name
    // 22-45 x y z (8.3)  46-53 charge (8.3)
    out += "ATOM  ";
    put_i(out, i, 4);
    out += ' ';
    out += pdbres[i - 1].view();
    out += ' ';
    out += pdbatm[a - 1].view();
    out += "  ";
    n += put_value(out, m.x[a - 1], 8, 3);
    n += put_value(out, m.y[a - 1], 8, 3);
    n += put_value(out, m.z[a - 1], 8, 3);
    put_f(out, m.charge[a - 1], 8, 3);
    out += '\n';
  }
  if (unfit) *unfit = n;
  return out;
}

void write_model(int unit, std::string_view name, const residues_common& rt, const ModelOut& m,
                 std::string_view format, std::span<const int> list, bool no_ter) {
  // PDB names go into copies: writing never renames the model in memory.
  std::vector<PdbResName> pdbres;
  std::vector<AtomName> pdbatm;
  auto convert = [&] {
    if (!pdbres.empty() || m.natm == 0) return;
    pdbres.resize(static_cast<std::size_t>(m.nres));
    pdbatm.resize(static_cast<std::size_t>(m.natm));
    crm2pdb(rt, m.resnam, m.iresatm, m.atmnam, m.natm, m.nres, pdbres, pdbatm);
    hetero_names(m, pdbres);
  };
  const float charge = totchrg(m.charge, m.natm);
  // The summary line of a format is written only for a file that was written
  // whole.
  int unfit = 0;
  if (strgin(format, "PDB") && coordinates_fit(m, false, list, "PDB", "wrpdb2", name, 8, 3)) {
    convert();
    if (wrpdb2(unit, name, rt, as_pdb(m, pdbres, pdbatm), m.segends, m.remark, list, no_ter))
      warn_undefined(m, false, list, "wrpdb2");
  }
  if (strgin(format, "GRASP") && coordinates_fit(m, true, {}, "GRASP", "wrgrasp", name, 8, 3)) {
    convert();
    if (write_whole_file(unit, name, wrgrasp_text(rt, m, pdbres, pdbatm, &unfit), "wrgrasp")) {
      warn_unfit("wrgrasp", unfit, name);
      wrtmsg(566, "wrgrasp", {.I = {m.nres, m.natm}, .R = {charge}});
      warn_undefined(m, true, {}, "wrgrasp");
    }
  }
  if (strgin(format, "CHARMM")) {
    if (m.natm > kMaxCharmmAtoms) {
      // The count would be written as asterisks, which no reader takes.
      wrtmsg(853, "wrchrm", {.I = {m.natm, kMaxCharmmAtoms}, .S = {"CHARMM", name}});
    } else if (coordinates_fit(m, true, {}, "CHARMM", "wrchrm", name, 10, 5) &&
               write_whole_file(unit, name, wrchrm_text(m, &unfit), "wrchrm")) {
      warn_unfit("wrchrm", unfit, name);
      wrtmsg(566, "wrchrm", {.I = {m.nres, m.natm}, .R = {charge}});
      warn_undefined(m, true, {}, "wrchrm");
    }
  }
  if (strgin(format, "UHBD")) {
    if (m.nres > kMaxUhbdResidues) {
      wrtmsg(853, "wruhbd", {.I = {m.nres, kMaxUhbdResidues}, .S = {"UHBD", name}});
    } else if (coordinates_fit(m, true, {}, "UHBD", "wruhbd", name, 8, 3)) {
      convert();
      if (write_whole_file(unit, name, wruhbd_text(m, pdbres, pdbatm, &unfit), "wruhbd")) {
        warn_unfit("wruhbd", unfit, name);
        wrtmsg(567, "wruhbd", {.I = {m.nres, m.natm}, .R = {charge}});
        warn_undefined(m, true, {}, "wruhbd");
      }
    }
  }
}
