// The residue topology library written back as a topology file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/topol_common.h"

struct radii_common;

// The text of the library in the topology format that read_topology reads:
// three title lines naming `version`, a MASS line for every atom type of
// `radii` with a mass, the fixed DECL, DEFA and AUTO lines, then every
// defined entry in index order (patch entries with their DELE lines,
// residue entries with their PATC line).
std::string topology_text(const topol_common& top, const radii_common& radii,
                          std::string_view version);

// Writes that text to `path` on `unit` (an existing file is replaced).
void write_topology_model(int unit, std::string_view path, const topol_common& top,
                          const radii_common& radii, std::string_view version);

// The lines of one feature list (wrrtln): at most 12 references a line, each
// without its blanks and followed by one blank, after the keyword and a
// blank; nothing for an empty list.
template <int N>
void wrrtln(std::string& out, std::string_view keyword,
            const std::vector<topol_common::RefGroup<N>>& groups);
