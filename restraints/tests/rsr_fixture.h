// Test support of the restraint tests: restraint arrays of a chosen size and
// restraints appended by hand.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "restraints/restraint_set.h"
#include "sizing/resizable.h"
#include "state/run.h"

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

// The numbers of the messages in a log, in order: a message line has the
// routine in columns 1-7, the number in 8-11 and its mark ending in column 13.
inline std::vector<int> numbers(const std::string& log) {
  std::vector<int> n;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.size() >= 13 && line[12] == '>') {
      std::string digits;
      for (char c : line.substr(7, 4))
        if (c >= '0' && c <= '9') digits += c;
      if (!digits.empty()) n.push_back(std::stoi(digits));
    }
    start = end + 1;
  }
  return n;
}
