// A view of one alignment's arrays (the current alignment, the second one or
// a work block of an aligner), so that the bookkeeping, the readers and the
// writers work on whichever alignment they are handed. The view holds plain
// pointers into the record's storage (first index fastest, 1-based accessors)
// and the TOP variables that carry the entry codes; it is made afresh after
// every resize.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sizing/resizable.h"

// The residue-type facts that the alignment code asks for in its loops, taken
// once from the residue-type library: gap and chain-break characters, the
// type of every character and whether a character counts as a residue.
struct AlnCodes {
  char gap = '-';
  char brk = '/';
  std::array<int, 256> type{};       // first type whose one-letter code is c; 0 none
  std::array<bool, 256> residue{};   // c is neither the gap nor the chain-break type
  std::array<std::string, 256> str3; // three-letter name of c's type ("###" for none)
  // One-letter code of every name under which a type is found (each word of
  // its name field; the first type wins), and the type of each name.
  std::unordered_map<std::string, char> chr_of_name;
  std::unordered_map<std::string, int> type_of_name;
  int ihoh = 0;                       // the water type

  int type_of(char c) const { return type[static_cast<unsigned char>(c)]; }
  bool is_residue(char c) const { return residue[static_cast<unsigned char>(c)]; }
  const std::string& name3(char c) const { return str3[static_cast<unsigned char>(c)]; }
  char str2chr(std::string_view name) const {
    auto it = chr_of_name.find(std::string(name));
    return it == chr_of_name.end() ? '#' : it->second;
  }
};

// Builds the lookups from the residue-type library: the name field and the
// one-letter code of each type 1..n (index 0 of the spans is type 1).
AlnCodes make_aln_codes(std::span<const std::string> resstr, std::span<const char> rescod);

struct AlnView {
  static constexpr int MAXSEG = 30;
  static constexpr int MCOMMENT = 50;

  int maxres = 0;
  int maxseq = 0;

  // Residue-dimensioned matrices (MAXRES, MAXSEQ).
  int* ialn_ = nullptr;
  char* caln_ = nullptr;
  char* ccaln_ = nullptr;
  int* invaln_ = nullptr;
  int* irestypn_ = nullptr;
  // Per entry (MAXSEQ) and per segment (30, MAXSEQ).
  int* nresn_ = nullptr;
  int* nsegmn_ = nullptr;
  int* iress1n_ = nullptr;
  int* iress2n_ = nullptr;
  Chars<20>* segidn_ = nullptr;
  // Entry headers (MAXSEQ; range and alnchn (2, MAXSEQ)).
  Chars<80>* prottyp_ = nullptr;
  Chars<5>* range_ = nullptr;
  char* alnchn_ = nullptr;
  Chars<80>* name_ = nullptr;
  Chars<80>* source_ = nullptr;
  float* resol_ = nullptr;
  float* rfactr_ = nullptr;
  bool* codein_ = nullptr;
  // Comment lines (MCOMMENT) and scalars of the record.
  Chars<80>* comment_ = nullptr;
  int* ncomment = nullptr;
  int* naln = nullptr;
  // Per-position annotations of the current alignment only (may be null).
  float* alnacc_ = nullptr;  // (MAXRES)
  float* prof_ = nullptr;    // (MAXRES, 4)

  // TOP variables: the code list with its length, the atom files, the entry count.
  std::string* codes_ = nullptr;
  int* ncodes = nullptr;
  std::string* atom_files_ = nullptr;
  int* nseq = nullptr;
  int codes_capacity = 200;  // values a STRING variable can hold

  size_t at(int p, int s) const { return size_t(s - 1) * size_t(maxres) + size_t(p - 1); }
  int& ialn(int p, int s) const { return ialn_[at(p, s)]; }
  char& caln(int p, int s) const { return caln_[at(p, s)]; }
  char& ccaln(int r, int s) const { return ccaln_[at(r, s)]; }
  int& invaln(int r, int s) const { return invaln_[at(r, s)]; }
  int& irestypn(int r, int s) const { return irestypn_[at(r, s)]; }
  int* ialn_col(int s) const { return ialn_ + at(1, s); }
  char* caln_col(int s) const { return caln_ + at(1, s); }

  int& nresn(int s) const { return nresn_[s - 1]; }
  int& nsegmn(int s) const { return nsegmn_[s - 1]; }
  int& iress1n(int k, int s) const { return iress1n_[(s - 1) * MAXSEG + (k - 1)]; }
  int& iress2n(int k, int s) const { return iress2n_[(s - 1) * MAXSEG + (k - 1)]; }
  Chars<20>& segidn(int k, int s) const { return segidn_[(s - 1) * MAXSEG + (k - 1)]; }

  Chars<80>& prottyp(int s) const { return prottyp_[s - 1]; }
  Chars<5>& range(int i, int s) const { return range_[(s - 1) * 2 + (i - 1)]; }
  char& alnchn(int i, int s) const { return alnchn_[(s - 1) * 2 + (i - 1)]; }
  Chars<80>& name(int s) const { return name_[s - 1]; }
  Chars<80>& source(int s) const { return source_[s - 1]; }
  float& resol(int s) const { return resol_[s - 1]; }
  float& rfactr(int s) const { return rfactr_[s - 1]; }
  bool& codein(int s) const { return codein_[s - 1]; }
  Chars<80>& comment(int k) const { return comment_[k - 1]; }
  float& alnacc(int p) const { return alnacc_[p - 1]; }
  float& prof(int p, int k) const { return prof_[size_t(k - 1) * size_t(maxres) + size_t(p - 1)]; }

  std::string& code(int s) const { return codes_[s - 1]; }
  std::string& atom_file(int s) const { return atom_files_[s - 1]; }
};
