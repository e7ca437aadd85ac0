/*
 * Turns the residue library held in memory into topology file text and writes it out.
 * topology_text builds one string: header lines, masses, fixed declarations, then a block for each
 * defined entry, with wrrtln laying out the lists of atom references. The keywords are ones
 * read_topology looks up, and each block opens with its RESI or PRES line because the reader
 * attaches the lines below to that entry. Numbers are rounded to the decimals printed.
 */
#include "topology/topology_write.h"

#include <algorithm>

#include "foundation/format.h"
#include "foundation/text.h"
#include "residues/model_files.h"
#include "residues/radii.h"

template <int N>
void wrrtln(std::string& out, std::string_view keyword,
            const std::vector<topol_common::RefGroup<N>>& groups) {
  // At most 12 references go on a line: 6 bonds, 4 angles or 3 dihedrals. Seven bonds thus give a
  // line of 6 and a line of 1. Groups are never split across lines, since the reader reports a
  // line without whole groups (message 244). An empty list writes nothing.
  constexpr std::size_t kPerLine = 12 / N;
  for (std::size_t first = 0; first < groups.size(); first += kPerLine) {
    out += keyword;
    out += ' ';
    for (std::size_t g = first; g < std::min(groups.size(), first + kPerLine); ++g) {
      for (const auto& ref : groups[g]) {
        out += trim_both(ref.view());
        out += ' ';
      }
    }
    out += '\n';
  }
}

// The template body is visible only in this source file, so a group size used elsewhere must be
// instantiated here or linking fails.
template void wrrtln<2>(std::string&, std::string_view,
                        const std::vector<topol_common::RefGroup<2>>&);
template void wrrtln<3>(std::string&, std::string_view,
                        const std::vector<topol_common::RefGroup<3>>&);
template void wrrtln<4>(std::string&, std::string_view,
                        const std::vector<topol_common::RefGroup<4>>&);

std::string topology_text(const topol_common& top, const radii_common& radii,
                          std::string_view version) {
  std::string out;
  auto line = [&](std::string s) {
    out += s;
    out += '\n';
  };
  // "(2a/2a/2a)"
  line("* CHARMM 22 residue topology file created by " + std::string(version));
  line("* Atom type index does not correspond to original CHARMM atom type index.");
  line("* Other features might also differ from the original CHARMM.");
  // MASS lines "(a4,2x,i4,1x,a4,1x,f9.3)" by the radius library's type index.
  const int ntyp = std::min({radii.ntyp, radii_common::MATTYP, topol_common::MATTYP});
  for (int j = 1; j <= ntyp; ++j) {
    // Types with zero mass get no line, so the printed indices can have gaps; the reader goes by
    // the type name and ignores the index.
    if (top.tmass[j - 1] == 0.0f) continue;
    out += "MASS  ";
    put_i(out, j, 4);
    out += ' ';
    out += fmt_a(radii.typnam[j], 4);
    out += ' ';
    put_f(out, top.tmass[j - 1], 9, 3);
    out += '\n';
  }
  // The same for every library: they do not reflect its own default patches
  // or AUTO flags.
  for (const char* fixed : {"DECL -CA", "DECL -C", "DECL -O", "DECL +N", "DECL +HN", "DECL +CA",
                            "DEFA FIRS NTER LAST CTER", "AUTO ANGLES DIHE", ""})
    line(fixed);

  const int ntres = std::min(top.ntres, topol_common::MRESTYP);
  for (int e = 0; e < ntres; ++e) {
    // ntres is the highest entry index, not a count, so undefined slots can lie below it.
    if (top.tdefd[e] != 1) continue;
    const bool patch = top.tpatch[e] == 1;
    // The records are laid out field by field: a name of four characters
    // fills its a4 field exactly, and a reference keeps its first five
    // characters in an a5 field.
    // "(a4,1x,a4,3x,f9.5)"
    out += patch ? "PRES " : "RESI ";
    out += top.tresnam[e].view();
    out += "   ";
    put_f(out, top.trechg[e], 9, 5);
    out += '\n';
    // "(a4,1x,a4,1x,a4,1x,f10.5)"
    for (int j = 0; j < std::clamp(top.ntatm[e], 0, topol_common::MAPRES); ++j) {
      // Atom order must be kept: reading numbers the atoms by line, and rdmodtop matches submodel
      // lines to them by that position.
      out += "ATOM ";
      out += top.tatnam[e][j].view();
      out += ' ';
      out += top.ttyp[e][j].view();
      out += ' ';
      put_f(out, top.tchg[e][j], 10, 5);
      out += '\n';
    }
    if (patch) {
      // "(a4,1x,a4,1x,a4)"
      for (const auto& name : top.tdlatm[e]) {
        out += "DELE ATOM ";
        out += name.view();
        out += '\n';
      }
      wrrtln<2>(out, "DELE BOND", top.tdlbnd[e]);
      wrrtln<3>(out, "DELE ANGL", top.tdlang[e]);
      wrrtln<4>(out, "DELE DIHE", top.tdldih[e]);
      wrrtln<4>(out, "DELE IMPR", top.tdlimp[e]);
    }
    wrrtln<2>(out, "BOND", top.tbnd[e]);
    wrrtln<3>(out, "ANGL", top.tang[e]);
    wrrtln<4>(out, "DIHE", top.tdih[e]);
    wrrtln<4>(out, "IMPR", top.timp[e]);
    // "(a2,1x,4(a5,1x),5f10.4)": a reference longer than five characters
    // loses the rest.
    for (const auto& ic : top.tic[e]) {
      out += "IC ";
      for (const auto& name : ic.ticnam) {
        out += name.view().substr(0, 5);
        out += ' ';
      }
      for (const float v : ic.ticval) put_f(out, v, 10, 4);
      out += '\n';
    }
    // "(a4,1x,a4,1x,a4,1x,a4,1x,a4)"
    if (!patch) {
      // Needed for each residue because the fixed DEFA line makes NTER and CTER the defaults on
      // reading; a residue whose patches are NONE gets them back only through this line.
      out += "PATC FIRS ";
      out += top.tdefpat[e][0].view();
      out += " LAST ";
      out += top.tdefpat[e][1].view();
      out += '\n';
    }
    line(" ");
  }
  return out;
}

void write_topology_model(int unit, std::string_view path, const topol_common& top,
                          const radii_common& radii, std::string_view version) {
  write_whole_file(unit, path, [&] { return topology_text(top, radii, version); });
}
