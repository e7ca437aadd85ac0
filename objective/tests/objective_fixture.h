// Test support for the objective function: a small model in a run with the
// message library and top.ini of the source tree, restraints written
// straight into the restraint arrays, and the log lines of one message.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "interpreter/variables.h"
#include "objective/pseudo.h"
#include "residues/atom_selection.h"
#include "restraints/kernels.h"
#include "restraints/restraint_set.h"
#include "state/groups.h"
#include "state/growth.h"
#include "state/test_run.h"

class ObjectiveRun {
 public:
  // A model of the given atoms, each its own residue unless residues lists
  // the residue of each atom; every atom selected; one schedule step with
  // every factor 1.0; no dynamic term on.
  explicit ObjectiveRun(const std::vector<std::array<float, 3>>& xyz,
                        std::vector<int> residues = {}, int pseudo_atoms = 0) {
    top_common& top = t.top();
    rditop(top, run().units, 11, TESSARIN_SOURCE_DIR "/lib/top.ini", 0);
    for (int n = 1; n <= 5; ++n) top.i(topvar::OUTPUT_CONTROL, n) = 1;
    top.i(topvar::STOP_ON_ERROR) = 1;
    inialloc(run(), 0);
    const int natm = static_cast<int>(xyz.size());
    if (residues.empty())
      for (int a = 1; a <= natm; ++a) residues.push_back(a);
    const int nres = residues.back();
    update_maxres_maxatm(run(), 0, nres, natm + pseudo_atoms, 1.0f);
    update_maxcns(run(), 0, 200);
    update_maxacns(run(), 0, 10, 40, 20);
    update_mattmod_mgrpatm(run(), 0, 10, 10);
    model_common& m = run().model;
    m.natm = m.natmps = natm;
    m.nres = nres;
    for (int a = 1; a <= natm; ++a) {
      m.x(a) = xyz[a - 1][0];
      m.y(a) = xyz[a - 1][1];
      m.z(a) = xyz[a - 1][2];
      m.iresatm(a) = residues[a - 1];
      m.iattyp(a) = 1;
      m.atmnam(a) = "C";
    }
    for (int a = natm; a >= 1; --a) m.iatmr1(residues[a - 1]) = a;
    pickall(m);
    restr_common& r = run().restr;
    r.nphycns = 33;
    r.nrspan = {0, 0, 1000000};
    // One atom type, of radius 1.6 (1.312 once scaled by RADII_FACTOR).
    run().radii.ntyp = 1;
    run().radii.radtyp[1][3] = 1.6f;
    top.l(topvar::DYNAMIC_SPHERE) = 0;
    top.l(topvar::DYNAMIC_PAIRS) = 0;
  }

  Run& run() { return t.run(); }
  top_common& top() { return t.top(); }

  // Appends a restraint to the set and the selection; returns its index.
  int add(int form, int modality, int feat, int group, const std::vector<int>& atoms,
          const std::vector<float>& params) {
    EXPECT_TRUE(addone(run().restr, atoms, params, form, modality, feat, group));
    return run().restr.ncsr;
  }

  // Defines pseudo atom natm + npsd + 1 and appends it to the model and to
  // selection set 1.
  int add_pseudo(int type, const std::vector<int>& atoms) {
    pseudo_common& p = run().pseudo;
    const int k = ++p.npsd;
    p.itpsd[k - 1] = type;
    p.nindpsd[k - 1] = static_cast<int>(atoms.size());
    p.ipsd[k - 1] = p.natpsd + 1;
    for (int a : atoms) p.indpsd[p.natpsd++] = a;
    psdjob(run().model, p);
    pickall(run().model);
    return run().model.natm + k;
  }

  // The feature value(s) of atoms on the current coordinates.
  std::array<float, 2> value(int feat, const std::vector<int>& atoms) {
    model_common& m = run().model;
    Coords c{m.x.data(), m.y.data(), m.z.data(), m.atmacc.data(), m.natngh.data(), m.natmps};
    float v[2] = {0.0f, 0.0f};
    kern::feature_values(c, atoms.data(), static_cast<int>(atoms.size()), feat, v);
    return {v[0], v[1]};
  }

  // The log lines that hold the message's head ("routine_NNN").
  int count(const std::string& head) {
    const std::string log = t.log();
    int n = 0;
    for (std::size_t p = log.find(head); p != std::string::npos; p = log.find(head, p + 1)) ++n;
    return n;
  }

  TestRun t;
};
