/*
 * Presents a model or a template entry as one StructureView; the spans point into the source's own
 * arrays, so a view must not outlive them or their resizing.
 */
#include "features/structure_view.h"

#include "state/model_common.h"
#include "state/qfx_dat_common.h"

namespace {

// The first n elements of a 1-based array (none when it has no storage).
template <class T>
std::span<const T> first(const Resizable<T, 1>& a, int n) {
  if (!a.allocated() || n <= 0) return {};
  // The cap keeps the span inside the storage: n = 10 over 8 elements gives 8.
  return span1(a).first(static_cast<std::size_t>(std::min<std::int64_t>(n, a.size())));
}

}  // namespace

StructureView structure_of(const model_common& m) {
  // Positional, in the member order of StructureView: iatmr1 is per residue, so it is cut to nres.
  return {first(m.x, m.natm),      first(m.y, m.natm),     first(m.z, m.natm),
          first(m.atmnam, m.natm), first(m.iresatm, m.natm), first(m.iatmr1, m.nres),
          first(m.resnam, m.nres), first(m.resnum, m.nres), first(m.chain, m.nres),
          m.natm,                  m.nres,                 segment_ends(m)};
}

StructureView structure_of(const qfx_entry& s) {
  return {first(s.xn, s.natm),      first(s.yn, s.natm),       first(s.zn, s.natm),
          first(s.atmnamn, s.natm), first(s.iresatmn, s.natm), first(s.iatmr1n, s.nres),
          first(s.resnamn, s.nres), first(s.resnumn, s.nres),  first(s.chainn, s.nres),
          s.natm,                   s.nres,                    s.segment_ends};
}
