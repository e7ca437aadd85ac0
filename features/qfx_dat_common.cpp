/*
 * Sizes the arrays of one alignment entry, fills them from the current model and counts the bytes
 * they use. The copy functions build on each other: copy_model_structure calls copy_model_atoms,
 * which calls size_structure first, so each copy starts by dropping what was derived from the
 * previous structure.
 */
#include "state/qfx_dat_common.h"

#include <algorithm>

#include "residues/atom_specs.h"
#include "state/memreport.h"
#include "state/model_common.h"

// The lambda is generic because the visited arrays differ in element type.
std::int64_t qfx_entry::bytes() const {
  std::int64_t total = 0;
  auto add = [&total](const auto& a) { total += counted_bytes(a); };
  for_each_structure_array(*this, add);
  for_each_derived_array(*this, add);
  return total;
}

std::int64_t qfx_dat_common::entry_bytes() const {
  std::int64_t total = 0;
  for (const qfx_entry& e : entries) total += e.bytes();
  return total;
}

bool size_structure(qfx_entry& s, int natm, int nres) {
  auto release = [](auto& a) { a.release(); };
  // The derived data and the names read belonged to the previous structure.
  for_each_derived_array(s, release);
  s.resnam_pdb.clear();
  s.segment_ends.clear();
  // An empty structure still gets one slot, so that its arrays have storage.
  const int a = std::max(natm, 1), r = std::max(nres, 1);
  // The |= operator does not stop at the first failure: each array is still tried, and one release
  // pass below then clears them together.
  int failed = 0;
  for (RealArray<1>* v : {&s.xn, &s.yn, &s.zn, &s.bison}) failed |= alloc(*v, {1}, {a}, false);
  failed |= alloc(s.atmnamn, {1}, {a}, false);
  failed |= alloc(s.iresatmn, {1}, {a}, false);
  failed |= alloc(s.resnamn, {1}, {r}, false);
  failed |= alloc(s.resnumn, {1}, {r}, false);
  failed |= alloc(s.chainn, {1}, {r}, false);
  failed |= alloc(s.iatmr1n, {1}, {r}, false);
  if (failed) {
    // Arrays smaller than the counts are never left behind.
    for_each_structure_array(s, release);
    // Zero counts keep loops over atoms or residues off the released arrays.
    s.natm = s.nres = 0;
    return false;
  }
  // The true counts are stored, not the padded sizes: natm 0 gives arrays of one slot but s.natm =
  // 0.
  s.natm = natm;
  s.nres = nres;
  return true;
}

// Coordinates and bison are sized here but not filled; copy_model_structure does that.
bool copy_model_atoms(qfx_entry& s, const model_common& m) {
  if (!size_structure(s, m.natm, m.nres)) return false;
  for (int i = 1; i <= m.natm; ++i) {
    s.atmnamn(i) = m.atmnam(i);
    s.iresatmn(i) = m.iresatm(i);
  }
  for (int r = 1; r <= m.nres; ++r) {
    s.resnamn(r) = m.resnam(r);
    s.resnumn(r) = m.resnum(r);
    s.chainn(r) = m.chain(r);
    s.iatmr1n(r) = m.iatmr1(r);
  }
  const std::span<const int> ends = segment_ends(m);
  s.segment_ends.assign(ends.begin(), ends.end());
  return true;
}

bool copy_model_structure(qfx_entry& s, const model_common& m) {
  if (!copy_model_atoms(s, m)) return false;
  for (int i = 1; i <= m.natm; ++i) {
    s.xn(i) = m.x(i), s.yn(i) = m.y(i), s.zn(i) = m.z(i);
    s.bison(i) = m.biso(i);
  }
  return true;
}
