// The parameter library file (the parameter format of READ_PARAMETERS) read
// into param_common and into the atom-class restraint library of the
// restraint set.
#pragma once

#include <string_view>

struct param_common;
struct restr_common;
struct atmcls_common;
struct radii_common;

// Reads the parameter file `path` on `unit`. Without `append` every row
// count of both libraries, the class-restraint index tables and the
// non-bonded values of every atom type (1-4 values included) are reset
// first; with it the rows are appended. The counting pass (`counting`) only
// adds the sizes of the MODE rows to restr.nacsr, restr.nattcsr and
// restr.nprmacns, so that the caller can size the class-restraint arrays
// before the storing pass. Atom classes are the names of `classes`. Failures
// are numbered messages: 223 (a limit), 231 (NONB type unknown), 232 (the
// row counts, at the end of the storing pass), 233 and 235 (a data line
// before the first section; the reading of the file ends), 234 (too few
// words), 236 (a MODE word that names no class).
void read_parameters(int unit, std::string_view path, bool append, param_common& param,
                     restr_common& restr, const atmcls_common& classes,
                     const radii_common& radii, bool counting);
