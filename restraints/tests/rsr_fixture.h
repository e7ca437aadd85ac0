// Test support of the restraint tests: restraint arrays of a chosen size and
// restraints appended by hand.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "restraints/restraint_set.h"
#include "sizing/resizable.h"
#include "state/run.h"
#include "state/test_run.h"  // numbers

// Restraint arrays for maxcns restraints, matmcns atom and mprmcns parameter
// slots; the record's contents are kept.
inline void size_restraints(restr_common& r, int maxcns, int matmcns, int mprmcns) {
  alloc(r.itcsr, {1, 1}, {7, maxcns}, true);
  alloc(r.iatm, {1}, {maxcns}, true);
  alloc(r.ipcsr, {1}, {maxcns}, true);
  alloc(r.indcsr, {1}, {maxcns}, true);
  alloc(r.indatm, {1}, {matmcns}, true);
  alloc(r.pcsr, {1}, {mprmcns}, true);
}

inline bool add(restr_common& r, std::initializer_list<int> atoms,
                std::initializer_list<float> params, int form = FORM_GAUSSIAN,
                int modality = 1, int feature = FEAT_DISTANCE, int group = 9) {
  std::vector<int> a(atoms);
  std::vector<float> p(params);
  return addone(r, a, p, form, modality, feature, group);
}

inline std::vector<int> selection(const restr_common& r) {
  std::vector<int> s;
  for (int k = 1; k <= r.nindcsr; ++k) s.push_back(r.indcsr(k));
  return s;
}

inline std::vector<int> header(const restr_common& r, int i) {
  std::vector<int> h;
  for (int k = 1; k <= 7; ++k) h.push_back(r.itcsr(k, i));
  return h;
}

inline std::vector<float> params(const restr_common& r, int i) {
  std::span<const float> p = rsr_params(r, i);
  return {p.begin(), p.end()};
}

inline std::vector<int> atoms(const restr_common& r, int i) {
  std::span<const int> a = rsr_atoms(r, i);
  return {a.begin(), a.end()};
}

// The text holds the piece (log lines, messages).
inline bool has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

