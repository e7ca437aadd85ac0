// The parameter library file (the parameter format of READ_PARAMETERS) read
// into param_common and into the atom-class restraint library of the
// restraint set, and the search of its rows by a key of atom types.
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

// The first row r of first..last whose nw words match the key word for word
// forwards, or backwards (row word nw - k + 1 against key word k); 0 when
// none. word(r, w) gives word w (1..nw) of row r; match(row word, key word).
template <class Word, class Key, class Match>
int ifndprms(const Key& key, int nw, Word word, int first, int last, Match match) {
  for (int r = first; r <= last; ++r) {
    bool forward = true;
    for (int w = 1; w <= nw && forward; ++w) forward = match(word(r, w), key[w - 1]);
    if (forward) return r;
    bool backward = true;
    for (int w = 1; w <= nw && backward; ++w) backward = match(word(r, nw - w + 1), key[w - 1]);
    if (backward) return r;
  }
  return 0;
}
