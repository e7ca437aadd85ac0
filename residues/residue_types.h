// The residue-type library: every residue type with its name field, one-letter
// code and force-field residue name, the special types looked up by name, the
// converters between the forms of a residue name, and the sequence clean-up
// before sequence alignment.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "state/residues_common.h"

// Reads the library on `unit`, replacing the previous contents, and sets the
// special types. Messages 273 (a line without four "|"), 223 (more than 150
// types; the types beyond are not stored) and 255 (a special type missing).
void read_restyp_lib(residues_common& res, int unit, std::string_view path);

// Converters; an index outside 1..nrestyp gives "###", '#' or "####", a name
// or code that no type has gives 0.
std::string int2str(const residues_common& res, int type);
char int2chr(const residues_common& res, int type);
std::string int2crm(const residues_common& res, int type);
int istr2int(const residues_common& res, std::string_view name);
int ichr2int(const residues_common& res, char code);
int icrm2int(const residues_common& res, std::string_view name);
std::string chr2str(const residues_common& res, char code);
std::string chr2crm(const residues_common& res, char code);
char str2chr(const residues_common& res, std::string_view name);
std::string str2crm(const residues_common& res, std::string_view name);
char crm2chr(const residues_common& res, std::string_view name);
std::string crm2str(const residues_common& res, std::string_view name);

// Vector forms over the first n elements.
void int2strn(const residues_common& res, std::span<const int> types, int n, std::span<std::string> out);
void int2chrn(const residues_common& res, std::span<const int> types, int n, std::span<char> out);
void chr2strn(const residues_common& res, std::span<const char> codes, int n, std::span<std::string> out);
void str2chrn(const residues_common& res, std::span<const std::string> names, int n, std::span<char> out);
void crm2chrn(const residues_common& res, std::span<const std::string> names, int n, std::span<char> out);
void str2crmn(const residues_common& res, std::span<const std::string> names, int n, std::span<std::string> out);
void crm2strn(const residues_common& res, std::span<const std::string> names, int n, std::span<std::string> out);
void str2intn(const residues_common& res, std::span<const std::string> names, int n, std::span<int> out);
void chr2intn(const residues_common& res, std::span<const char> codes, int n, std::span<int> out);

// True for a type that is no residue: the gap or the chain break.
bool notiaa(const residues_common& res, int type);
bool notaa1(const residues_common& res, char code);
bool notaa3(const residues_common& res, std::string_view name);
bool notaa4(const residues_common& res, std::string_view name);
// True for hetero groups: type 25 or above 27.
bool is_hetatm(const residues_common& res, std::string_view name);
bool is_hetatm4(const residues_common& res, std::string_view name);

// Cleans one sequence before sequence alignment: B and Z become N and Q, every
// type above 20 becomes glycine, and chain breaks of the alignment line become
// gaps. `types` and `letters` hold the n residues, `positions` the 1-based
// position of each residue in `line` (m characters).
void fixseq(const residues_common& res, std::span<int> types, int n, std::span<int> positions, int m,
            std::span<char> line, std::span<char> letters);
