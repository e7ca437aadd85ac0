/*
 * Builds the UHBD charge and radius library as one string and writes it to a file. uhbd_lib_text
 * walks the topology entries that are not patches, finds the radius of an atom through its type
 * and lets put_line lay out the columns; four fixed end-group lines close the entry.
 * make_write_uhbd_lib reports a bad column once, then hands the text builder to write_whole_file.
 * Topology arrays count from 0, the radius table from 1.
 */
#include "residues/uhbd_lib.h"

#include <unordered_map>

#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "residues/atom_names.h"
#include "residues/columns.h"
#include "residues/model_files.h"
#include "residues/radii.h"
#include "state/topol_common.h"

namespace {

// One line: 1-4 entry  6-9 atom  11-16 charge  18-23 epsilon  25-30 sigma
// 32-37 radius (all reals with 3 decimals).
void put_line(std::string& out, std::string_view entry, std::string_view atom, float charge,
              float radius) {
  out += padded(trim_both(entry), 4);
  out += ' ';
  out += padded(trim_both(atom), 4);
  out += ' ';
  put_f(out, charge, 6, 3);
  out += "  0.000  0.000 ";
  put_f(out, radius, 6, 3);
  out += '\n';
}

// Isoleucine's delta carbon and hydrogens under their PDB names.
std::string_view ile_name(std::string_view atom) {
  // Only the comparison uses the trimmed name; other atoms pass through unchanged.
  std::string_view a = trim(atom);
  if (a == "CD") return "CD1";
  if (a == "HD1") return "HD11";
  if (a == "HD2") return "HD12";
  if (a == "HD3") return "HD13";
  return atom;
}

}  // namespace

namespace {

// Both limits are needed, so that nmod alone cannot admit a column beyond MAXMOD.
bool column_ok(const radii_common& radii, int column) {
  return column >= 1 && column <= radii.nmod && column <= radii_common::MAXMOD;
}

}  // namespace

std::string uhbd_lib_text(const topol_common& top, const radii_common& radii, int column) {
  std::string out = "CHARMM\nresi atom   chrg   epsi   sigm   radi end! The radii are half sigma.\n";
  std::unordered_map<std::string, int> types;  // atom type name -> index, looked up once each
  const int ntres = std::min(top.ntres, topol_common::MRESTYP);
  for (int i = 0; i < ntres; ++i) {
    if (top.tpatch[i] != 0) continue;
    std::string_view entry = top.tresnam[i].view();
    const bool ile = top.tresnam[i] == "ILE";
    const bool disu = top.tresnam[i] == "DISU";
    const int natm = std::min(top.ntatm[i], topol_common::MAPRES);
    for (int j = 0; j < natm; ++j) {
      std::string type(top.ttyp[i][j].trimmed());
      auto it = types.find(type);
      // A failed lookup is kept too, so a missing type is searched for once but reported for every
      // atom that has it.
      if (it == types.end()) it = types.emplace(type, iacrmtyp(radii, type)).first;
      const int t = it->second;
      if (t < 1) wrtmsg(939, "mkwruhbd", {.S = {type, top.tresnam[i].trimmed(), top.tatnam[i][j].trimmed()}});
      // This comes after the lookup, so the types of DISU atoms are still checked, though only its
      // end-group lines are written.
      if (disu) continue;
      // An atom type or a column that the table lacks has no radius: 0.000.
      const float radius = t >= 1 && column_ok(radii, column) ? radii.radtyp[t][column] : 0.0f;
      std::string_view atom = top.tatnam[i][j].view();
      put_line(out, entry, ile ? ile_name(atom) : atom, top.tchg[i][j], radius);
    }
    put_line(out, entry, "HT1", 0.437f, 0.8f);
    put_line(out, entry, "HT2", 0.437f, 0.8f);
    put_line(out, entry, "HT3", 0.437f, 0.8f);
    put_line(out, entry, "OXT", -1.0f, 1.55f);
  }
  return out;
}

void make_write_uhbd_lib(int unit, std::string_view name, const topol_common& top,
                         const radii_common& radii, int column) {
  // If the run goes on after this message, the builder gives 0.000 to the atoms of the entries,
  // while the end groups keep their fixed radii.
  if (!column_ok(radii, column)) wrtmsg(262, "mkwruhbd", {.I = {column}});
  write_whole_file(unit, name, [&] { return uhbd_lib_text(top, radii, column); }, "mkwruhbd");
}
