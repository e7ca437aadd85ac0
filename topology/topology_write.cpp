#include "topology/topology_write.h"

#include <algorithm>

#include "foundation/format.h"
#include "foundation/text.h"
#include "residues/model_files.h"
#include "residues/radii.h"

template <int N>
void wrrtln(std::string& out, std::string_view keyword,
            const std::vector<topol_common::RefGroup<N>>& groups) {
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
  for (int j = 1; j <= ntyp; ++j)
    if (top.tmass[j - 1] != 0.0f)
      line(fmt_line("(a4,2x,i4,1x,a4,1x,f9.3)", "MASS", j, radii.typnam[j], top.tmass[j - 1]));
  // The same for every library: they do not reflect its own default patches
  // or AUTO flags.
  for (const char* fixed : {"DECL -CA", "DECL -C", "DECL -O", "DECL +N", "DECL +HN", "DECL +CA",
                            "DEFA FIRS NTER LAST CTER", "AUTO ANGLES DIHE", ""})
    line(fixed);

  const int ntres = std::min(top.ntres, topol_common::MRESTYP);
  for (int e = 0; e < ntres; ++e) {
    if (top.tdefd[e] != 1) continue;
    const bool patch = top.tpatch[e] == 1;
    // "(a4,1x,a4,3x,f9.5)"
    line(fmt_line("(a4,1x,a4,3x,f9.5)", patch ? "PRES" : "RESI", top.tresnam[e].view(),
                  top.trechg[e]));
    // "(a4,1x,a4,1x,a4,1x,f10.5)"
    for (int j = 0; j < std::clamp(top.ntatm[e], 0, topol_common::MAPRES); ++j)
      line(fmt_line("(a4,1x,a4,1x,a4,1x,f10.5)", "ATOM", top.tatnam[e][j].view(),
                    top.ttyp[e][j].view(), top.tchg[e][j]));
    if (patch) {
      // "(a4,1x,a4,1x,a4)"
      for (const auto& name : top.tdlatm[e])
        line(fmt_line("(a4,1x,a4,1x,a4)", "DELE", "ATOM", name.view()));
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
      const auto& n = ic.ticnam;
      const auto& v = ic.ticval;
      line(fmt_line("(a2,1x,4(a5,1x),5f10.4)", "IC", n[0].view(), n[1].view(), n[2].view(),
                    n[3].view(), v[0], v[1], v[2], v[3], v[4]));
    }
    // "(a4,1x,a4,1x,a4,1x,a4,1x,a4)"
    if (!patch)
      line(fmt_line("(a4,1x,a4,1x,a4,1x,a4,1x,a4)", "PATC", "FIRS", top.tdefpat[e][0].view(),
                    "LAST", top.tdefpat[e][1].view()));
    line(" ");
  }
  return out;
}

void write_topology_model(int unit, std::string_view path, const topol_common& top,
                          const radii_common& radii, std::string_view version) {
  write_whole_file(unit, path, [&] { return topology_text(top, radii, version); });
}
