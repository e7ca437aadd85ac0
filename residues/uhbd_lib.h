// The UHBD charge and radius library: one line per atom of every residue
// entry of the topology library, with the charge of the entry and the radius
// of the atom's type in one column of the radius table.
#pragma once

#include <string>
#include <string_view>

struct topol_common;
struct radii_common;

// The text of the library for radius column `column` (TOPOLOGY_MODEL).
// Message 231 for an atom type that the table lacks; such atoms, and every
// atom when the column is outside the table, get the radius 0.000.
std::string uhbd_lib_text(const topol_common& top, const radii_common& radii, int column);

// Writes the library to `name` on `unit`; message 262 first when the column
// is outside the table.
void make_write_uhbd_lib(int unit, std::string_view name, const topol_common& top,
                         const radii_common& radii, int column);
