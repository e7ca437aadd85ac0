// Residue and atom specifications: "number[$offset][:chain]" for a residue,
// "name:number[$offset][:chain]" for an atom, and "[digits][prefix]name" for
// an atom relative to a list of residues; how each resolves to indices of a
// structure, and the identifiers the system writes back.
//
// Every routine works on the arrays it is handed (0-based storage of the
// 1-based indices), so the model, the second model and the template
// structures share them. None changes the structure.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sizing/resizable.h"

using ResNum = Chars<5>;    // residue number with insertion code
using AtomName = Chars<4>;  // atom name, left-justified
using ResName = Chars<4>;   // force-field residue name
using PdbResName = Chars<3>;  // PDB residue name

// The storage of a 1-based array as a span: element i is span[i - 1].
template <class T>
std::span<T> span1(Resizable<T, 1>& a) {
  return {a.data(), static_cast<std::size_t>(a.size())};
}
template <class T>
std::span<const T> span1(const Resizable<T, 1>& a) {
  return {a.data(), static_cast<std::size_t>(a.size())};
}

// The arrays of one structure as these routines read them.
struct model_common;

struct StructView {
  std::span<const ResNum> resnum;      // residue number with insertion code
  std::span<const char> chain;         // chain of each residue
  std::span<const int> iatmr1;         // first atom of each residue
  std::span<const AtomName> atmnam;    // atom names
  int natm = 0;
  int nres = 0;
};

// The atoms and residues of a model, as the look-ups read them.
StructView model_view(const model_common& mdl);
// The last residue of each segment of a model.
std::span<const int> segment_ends(const model_common& mdl);

struct ResSpec {
  std::string number;  // number part (up to 20 characters)
  char chain = ' ';
  int offset = 0;
};

ResSpec resparse(std::string_view spec);
bool reseqv2(std::string_view number, char chain, std::string_view resnum, char reschain);
int iresind(std::string_view spec, std::span<const ResNum> resnum,
            std::span<const char> chain, int nres);
int iresind2(std::string_view spec, std::span<const ResNum> resnum,
             std::span<const char> chain, int nres);
std::vector<int> iresinda(std::span<const std::string> specs, std::span<const ResNum> resnum,
                          std::span<const char> chain, int nres);
// One end of a residue range as the commands that take residue ranges read
// it (iresind): 0 for an open end, which stands for the model's first or
// last residue: a blank specification, or one whose number part is FIRST,
// LAST, "@" or "X" in any letter case. -1 for a specification that names no
// residue of the model (a range with such an end holds no residue).
int range_end(std::string_view spec, std::span<const ResNum> resnum, std::span<const char> chain,
              int nres);
std::string resind(std::string_view spec, std::span<const ResNum> resnum,
                   std::span<const char> chain, int nres);
// Number and chain of the residue a specification resolves to, or the parsed
// number part and chain when it resolves to none.
void resparse2(std::string_view spec, std::span<const ResNum> resnum,
               std::span<const char> chain, int nres, std::string& number, char& ch);
bool reseqv1(std::string_view num1, char chain1, std::string_view num2, char chain2);

// Whether a read of a range that ends at residue `last` (of 0..last, whose
// number and chain id(i) and chain(i) give) would stop earlier: the
// structure readers end a range at the first residue that matches its end,
// and a blank end chain matches every chain (chains without ids, each
// numbered from 1).
template <class Id, class Chain>
bool range_end_met_earlier(int last, Id&& id, Chain&& chain) {
  const char end_chain = chain(last) == ' ' ? '@' : chain(last);
  for (int r = 0; r < last; ++r)
    if (reseqv1(id(r), chain(r), id(last), end_chain)) return true;
  return false;
}

// "  10:A " for residue 10 of chain A: 7 characters.
std::string rnumchn(std::string_view resnum, char chain);
// "CA:  10:A   ": 12 characters.
std::string atmreschn(std::string_view atmnam, std::string_view resnum, char chain);

// Last atom of residue i (1-based), natm for the last residue.
int iatmr2(std::span<const int> iatmr1, int nres, int natm, int i);
int natmres(std::span<const int> iatmr1, int i, int nres, int natm);
int indxatm(std::string_view name, int ires, const StructView& s);
// Atom index of "name:spec" (0 when not found); the residue index goes to ires.
int indxatm2(std::string_view ident, const StructView& s, int& ires);
bool indxatm2n(std::span<const std::string> idents, const StructView& s, std::span<int> out);
// All atoms of the residue whose names match a pattern in which "#" stands
// for one digit; returns their count.
int indxatm3(std::string_view ident, const StructView& s, std::vector<int>& out);

struct AtomRef {
  int position = 0;  // in the caller's residue list, 0 when no digits
  int offset = 0;    // -1, 0, 1 or 2
  std::string name;
};
AtomRef atmparse2(std::string_view ref);
// Residue index (0 when outside the list) and atom name of a reference.
int atmparse(std::string_view ref, std::span<const int> reslist, std::string& name);
int iatint(std::string_view ref, const StructView& s, std::span<const int> reslist);
int i2atint(std::string_view ref, std::span<const AtomName> names,
            std::span<const int> resind, std::span<const int> reslist, int nres);
// Atom indices of a list of references; true when all are found. With
// `entries` set, the references are looked up in the entry list.
bool fndatms(std::span<const std::string> refs, const StructView& s,
             std::span<const int> reslist, std::span<int> out);
bool fndatms_entries(std::span<const std::string> refs, std::span<const AtomName> names,
                     std::span<const int> resind, int nres, std::span<const int> reslist,
                     std::span<int> out);

// For each residue the index of its atom of that name, 0 when absent.
std::vector<int> fndatmi(const StructView& s, std::string_view name);
// Last atom of each listed residue.
void newiatms2(std::span<const int> reslist, std::span<const int> iatmr1, int nres, int natm,
               std::span<int> out);
bool chnbrk(int index, std::span<const int> list);
void compatm(std::span<const AtomName> a, std::span<const AtomName> b);
