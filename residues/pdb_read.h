// The PDB reader: the atoms of the first model of a PDB file, within one
// residue range, after the line filter (water, hetero atoms, hydrogens,
// pseudo atoms, alternate locations, a few renamed residues).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "residues/atom_names.h"
#include "residues/atom_specs.h"

struct residues_common;
struct ResTypeCache;
struct Units;

// What is read from atom files (WATER_IO, HETATM_IO, HYDROGEN_IO).
struct AtomSwitches {
  bool water = false;
  bool hetatm = false;
  bool hydrogen = false;
};

// Residue range of a read: first and last residue number (5 characters,
// "@" any, "X" to the end of the end chain) and first and last chain ("@"
// any). Blank residue numbers are replaced by "@" and "X" by the reader.
// The default range is the whole file.
struct ResRange {
  std::string first = "@", last = "X";
  char chain1 = '@', chain2 = ' ';
};

// Where the reader stores, 0-based storage of 1-based indices. The atom and
// residue capacities are the sizes of the spans (MAXATM and MAXRES).
struct PdbArrays {
  std::span<float> x, y, z, biso;
  std::span<AtomName> atmnam;   // PDB atom names, left-justified
  std::span<int> iresatm;
  std::span<PdbResName> resnam;  // PDB residue names
  std::span<ResNum> resnum;
  std::span<char> chain;
  std::span<int> iatmr1;
  std::span<int> iress1, iress2;  // first and last residue of each segment
  int maxseg = 30;
  // When given, the residue names as the file writes them, columns 18-21
  // (a four-letter name the library does not know, for the messages).
  std::span<Chars<4>> fullres = {};
};

struct PdbCounts {
  int natm = 0, nres = 0, nsegm = 0;
};

// Status values of rdpdb.
namespace pdb_status {
inline constexpr int ok = 0;
inline constexpr int cannot_open = 1;
inline constexpr int too_many_atoms = 2;
inline constexpr int too_many_residues = 3;
inline constexpr int no_atoms = 4;
inline constexpr int read_error = 5;
}  // namespace pdb_status

// Whether the atom of a record is a hydrogen (or deuterium): by the element
// of columns 77-78 when the record gives one, else by its name. (A mercury
// ion is named "HG", and a neutron structure's deuterium "D...".) A name
// that starts with D is a deuterium's only where `deuterium` allows it (in
// the standard residues and water): elsewhere it may be an element such as
// dysprosium (DY).
inline bool hydrogen_atom(const char* line, std::size_t length, bool deuterium) {
  if (length >= 78 && (line[76] != ' ' || line[77] != ' ')) {
    const char a = line[76], b = line[77];
    return (a == ' ' && (b == 'H' || b == 'D')) || (b == ' ' && (a == 'H' || a == 'D'));
  }
  return ishydrogen(std::string_view(line + 12, 4), deuterium);
}

// Types 1-20 of the residue-type library are the standard amino acids.
inline bool standard_amino_acid(int type) { return type >= 1 && type <= 20; }

// The chains that TER records have ended so far, read in file order. A TER
// record ends the chain of the atom record before it; an ATOM record of an
// ended chain opens it again (the next chain of a file without chain
// letters). A standard amino acid given as HETATM after its chain's TER is
// a free amino acid (a ligand), not a residue of the chain.
class EndedChains {
 public:
  // Every record of the file, before the line filter.
  void see(std::string_view line) {
    char padded[6] = {' ', ' ', ' ', ' ', ' ', ' '};  // the record name, columns 1-6
    // The usual line of six columns or more is looked at in place: a copy of
    // variable length costs a call on every line of the file.
    std::string_view rec = line.substr(0, 6);
    if (rec.size() < 6) {
      if (!rec.empty()) std::memcpy(padded, rec.data(), rec.size());
      rec = std::string_view(padded, 6);
    }
    if (rec == "TER   ") {
      if (have_last_) ended_[static_cast<unsigned char>(last_)] = true;
      return;
    }
    if (rec != "ATOM  " && rec != "HETATM") return;
    last_ = line.size() > 21 ? line[21] : ' ';
    have_last_ = true;
    if (rec == "ATOM  ") ended_[static_cast<unsigned char>(last_)] = false;
  }
  bool ended(char chain) const { return ended_[static_cast<unsigned char>(chain)]; }

 private:
  std::array<bool, 256> ended_{};  // by chain id
  char last_ = ' ';
  bool have_last_ = false;
};

// The line filter of one line (`length` characters, at least 21, modified in
// place: renamed residues and atoms change the line itself). True to read
// the atom, as far as the line alone tells: the alternate locations are
// chosen by AltLocations. `chain_ended`: a TER record has ended the line's
// chain (EndedChains).
// `lib` answers from the residue-type library: lib.type(name) is the type
// of a residue name (0 for a name it does not know), lib.name3(type) the
// three-letter name of a type and lib.water() the type of water.
template <class Lib>
bool pdblin_with(char* line, std::size_t length, const AtomSwitches& sw, Lib&& lib,
                 bool chain_ended = false) {
  auto is_rec = [](const char* l, const char* name) { return std::memcmp(l, name, 6) == 0; };
  auto set = [](char* at, const char* text, int n) {
    std::memcpy(at, text, static_cast<std::size_t>(n));
  };
  char* rec = line;       // 1-6
  char* atm = line + 12;  // 13-16
  char* res = line + 17;  // 18-20
  const bool atom_rec = is_rec(rec, "ATOM  ") || is_rec(rec, "HETATM");
  // A four-letter residue name (columns 18-21, as CHARMM writes its water
  // TIP3) that the library knows is read as its type's three-letter name.
  if (atom_rec && line[20] != ' ') {
    if (const int t = lib.type(std::string_view(res, 4)); t > 0) {
      const std::string name3 = lib.name3(t);
      if (name3.size() == 3) {
        set(res, name3.data(), 3);
        line[20] = ' ';
      }
    }
  }
  const std::string_view resn(res, 3);
  // Selenomethionine and methionine read as methionine, selenium as SD.
  if ((resn == "MSE" || resn == "MET") && atom_rec) {
    set(rec, "ATOM  ", 6);
    set(res, "MET", 3);
    if (std::memcmp(atm, "SE  ", 4) == 0 || std::memcmp(atm, " SE ", 4) == 0) set(atm, " SD ", 4);
  }
  if ((resn == "MEX" || resn == "ABU") && atom_rec) {
    set(rec, "ATOM  ", 6);
    set(res, "CYS", 3);
  }
  if (resn == "GLU" && std::memcmp(atm, " OE ", 4) == 0) set(atm, " OE1", 4);

  const int type = atom_rec ? lib.type(resn) : 0;
  // A standard amino acid given as HETATM (files converted from mmCIF may
  // give a whole protein so) is a residue of its chain while the chain goes
  // on; after the chain's TER it is a free amino acid, a hetero group.
  if (is_rec(rec, "HETATM") && standard_amino_acid(type) && !chain_ended) set(rec, "ATOM  ", 6);
  const bool water = lib.water() > 0 && type == lib.water();
  bool ok;
  if (is_rec(rec, "ATOM  ")) {
    ok = sw.water || !water;
  } else if (is_rec(rec, "HETATM")) {
    ok = (water && sw.water) || (!water && sw.hetatm);
  } else {
    ok = false;
  }
  if (!sw.hydrogen && hydrogen_atom(line, length, standard_amino_acid(type) || water)) ok = false;
  if (atm[1] == 'Q' || std::memcmp(atm, " UNK", 4) == 0) ok = false;
  return ok;
}

// Alternate locations of the atoms of a file, read in file order: an atom
// without an indicator is always read; of the atoms with one, the location
// first read for each atom name of a residue is kept, whatever its letter,
// and the other locations of that name are dropped. Atoms of the kept
// location that repeat a name (hydrogens of one methyl group all named
// "1HD", say) are all read, as they are in a residue without alternate
// locations. An alternate residue (another residue name
// at the same number and chain) is dropped with its atoms. So a residue
// whose atoms all carry "B" is read, and no atom is read twice. Files that
// give the alternate locations of a stretch as blocks (its A atoms, then
// its B atoms) come back to residues already read: such later atoms with an
// indicator are dropped too, rather than read as a second residue.
class AltLocations {
 public:
  // line: a record of at least 27 columns, after the line filter.
  bool keep(std::string_view line) {
    const std::string_view id = line.substr(21, 6);  // chain, number, insertion code
    const std::string_view res = line.substr(17, 3);
    if (!have_ || id != std::string_view(id_, 6)) {
      if (have_) passed_.insert(key(std::string_view(id_, 6)));
      std::memcpy(id_, id.data(), 6);
      std::memcpy(res_, res.data(), 3);
      names_.clear();
      have_ = true;
      back_ = passed_.count(key(id)) != 0;
    }
    if (line[16] == ' ') return true;
    if (back_) return false;
    if (res != std::string_view(res_, 3)) return false;
    const std::string_view name = line.substr(12, 4);
    for (const auto& n : names_)
      if (std::string_view(n.data(), 4) == name) return n[4] == line[16];
    names_.push_back({name[0], name[1], name[2], name[3], line[16]});
    return true;
  }

 private:
  static std::uint64_t key(std::string_view id) {
    std::uint64_t k = 0;
    for (char c : id) k = k << 8 | static_cast<unsigned char>(c);
    return k;
  }
  bool have_ = false;
  bool back_ = false;  // the current residue was read before
  char id_[6] = {};
  char res_[3] = {};
  std::vector<std::array<char, 5>> names_;  // atom names with the indicator kept for each
  std::unordered_set<std::uint64_t> passed_;  // residues read before the current one
};

// The filter with the residue types of the library.
bool pdblin(char* line, const AtomSwitches& sw, ResTypeCache& types, bool chain_ended = false);

// Reads the text of a PDB file (its name for the messages). With `counting`
// the atoms and residues are counted and the segments and header found, but
// no atom or residue is stored and no capacity is tested. Returns the status.
int rdpdb_text(std::string_view name, std::string_view text, const AtomSwitches& sw,
               const residues_common& rt, ResRange& range, bool counting, PdbArrays& out,
               PdbCounts& counts, std::string& header);

// Opens the file on `unit` (a ".Z" file is decoded into a private copy; the
// user's file stays as it is), reads it with rdpdb_text and closes it.
int rdpdb(int unit, std::string_view name, const AtomSwitches& sw, const residues_common& rt,
          ResRange& range, bool counting, PdbArrays& out, PdbCounts& counts,
          std::string& header);

// Longest line of a formatted file; a longer line is a read error.
inline constexpr std::size_t kRecordLength = 4096;

// Message 294 for line `lineno` of file `name` that cannot be read.
void bad_line(std::string_view routine, int lineno, std::string_view name,
              std::string_view line);

// Calls f(line, lineno) for every line of a text (without its end-of-line
// characters) until f returns false; a line longer than the record length is
// reported (message 294 under `routine`) and ends the loop. False when the
// loop ended on such a line.
template <class F>
bool for_each_line(std::string_view text, std::string_view routine, std::string_view name, F&& f) {
  std::size_t pos = 0;
  int lineno = 0;
  while (pos < text.size()) {
    std::size_t e = text.find('\n', pos);
    if (e == std::string_view::npos) e = text.size();
    std::string_view line = text.substr(pos, e - pos);
    pos = e + 1;
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kRecordLength) {
      bad_line(routine, lineno, name, line);
      return false;
    }
    if (!f(line, lineno)) break;
  }
  return true;
}
