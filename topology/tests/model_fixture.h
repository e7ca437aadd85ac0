// Test support for topology generation and building: a run with the shipped
// start-up libraries and force field, an alignment made from sequences, and
// geometry helpers.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/variables.h"
#include "residues/dihedral_library.h"
#include "state/intcr_common.h"
#include "state/mkilst_common.h"
#include "topology/generate.h"
#include "topology/tests/force_field_test_util.h"

// Turns a one-letter sequence into a generated model inside a test and measures the result. SetUp
// fills the run with the dihedral library and the force field; generate() writes a one-entry
// alignment and passes it to generate_topology, after which the helpers look up atoms, bonds and
// geometry. The accessors return references into the one run reached through t, so a change made
// through them is seen by later calls. generate() does not call a coordinate builder itself, so
// dist() and angle() need coordinates set first.
class ModelTest : public ForceFieldTest {
 protected:
  void SetUp() override {
    ForceFieldTest::SetUp();
    rdrdih(run().dihlib(), run().residues, 11, shipped("resdih.lib"));
    load_shipped_force_field(run());
    run().top.i(topvar::TOPOLOGY_MODEL) = 3;
    // Drops the messages logged while loading, so that a test's first take_log() starts after the
    // set-up.
    t.take_log();
  }
  ::Run& run() { return t.run(); }
  model_common& mdl() { return run().model; }
  mkilst_common& lst() { return run().mkilst; }
  intcr_common& ic() { return run().intcr; }

  // The alignment of the given entries (code, sequence with "-" and "/"),
  // with room for the model that the sequences give.
  void set_alignment(const std::vector<std::pair<std::string, std::string>>& entries) {
    ::Run& r = run();
    top_common& top = r.top;
    const int n = static_cast<int>(entries.size());
    top.len(KIND_STRING, topvar::ALIGN_CODES) = n;
    for (int e = 1; e <= n; ++e) top.s(topvar::ALIGN_CODES, e) = entries[e - 1].first;
    int naln = 0;
    for (const auto& [code, seq] : entries) naln = std::max(naln, static_cast<int>(seq.size()));
    update_maxseq(r, 0, n + 2);
    align_common& a = r.align;
    a.naln = naln;
    // Sized from the longest sequence before the loops below write to the arrays: "AYA" asks for
    // 13 residues and 290 atoms.
    update_maxres_maxatm(r, 0, naln + 10, 30 * naln + 200, 1.0f);
    a.noaln = 0;
    for (int e = 1; e <= n; ++e) {
      const std::string& seq = entries[e - 1].second;
      int nres = 0;
      for (int p = 1; p <= naln; ++p) {
        // Shorter sequences are padded with gaps up to naln.
        const char c = p <= static_cast<int>(seq.size()) ? seq[p - 1] : '-';
        a.caln(p, e) = c;
        a.ialn(p, e) = 0;
        // Gaps and "/" keep their column but get no residue number: "A/G" gives ialn 1, 0, 2,
        // invaln 1, 3 and nresn 2.
        if (c == '-' || c == '/') continue;
        ++nres;
        a.ialn(p, e) = nres;
        a.invaln(nres, e) = p;
        a.irestypn(nres, e) = ichr2int(r.residues, c);
      }
      a.nresn(e) = nres;
    }
  }

  // GENERATE_TOPOLOGY of one sequence (with the default patches).
  void generate(const std::string& sequence, bool patch_default = true) {
    set_alignment({{"target", sequence}});
    GenerateOptions o;
    // Must equal the code stored in the alignment just above.
    o.sequence_code = "target";
    o.patch_default = patch_default;
    generate_topology(run(), o);
  }

  int atom(int residue, const char* name) {
    for (int a = 1; a <= mdl().natm; ++a)
      if (mdl().iresatm(a) == residue && mdl().atmnam(a) == name) return a;
    // Atoms count from 1, so 0 means not found.
    return 0;
  }
  double dist(int a, int b) {
    const model_common& m = mdl();
    return std::sqrt(std::pow(m.x(a) - m.x(b), 2) + std::pow(m.y(a) - m.y(b), 2) +
                     std::pow(m.z(a) - m.z(b), 2));
  }
  // Angle at b in degrees; a and c must each lie apart from b, or the division is 0/0.
  double angle(int a, int b, int c) {
    const model_common& m = mdl();
    const double u[3] = {m.x(a) - m.x(b), m.y(a) - m.y(b), m.z(a) - m.z(b)};
    const double v[3] = {m.x(c) - m.x(b), m.y(c) - m.y(b), m.z(c) - m.z(b)};
    const double d = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    return std::acos(d / (std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) *
                          std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]))) *
           57.29577951308232;
  }
  // Whether the bond list holds a-b in either order.
  bool bonded(int a, int b) {
    for (int k = 1; k <= lst().nbnd; ++k)
      if ((lst().iatb(1, k) == a && lst().iatb(2, k) == b) ||
          (lst().iatb(1, k) == b && lst().iatb(2, k) == a))
        return true;
    return false;
  }
};
