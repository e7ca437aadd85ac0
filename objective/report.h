// The optimisation report: the block of settings and results that OPTIMIZE,
// ENERGY and PICK_HOT_ATOMS print on the log. Every optional item that is
// absent leaves its line out.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

struct Run;

struct ReportItems {
  // Always printed.
  int id1 = 0, id2 = 0;
  int nres = 0;
  int natm = 0, natsel = 0;               // real atoms: all, selected
  int npseudo = 0, npseudo_sel = 0;       // pseudo atoms: all, selected
  int ncsr = 0, nindcsr = 0;              // restraints: all, selected
  bool covalent_cys = false;
  int nonbonded_sel_atoms = 0;
  int npairs = 0;
  int ipairrt = 0;                        // pair-search routine 1..6
  float update_dynamic = 0.0f;
  std::array<float, 2> lennard_jones_switch{}, coulomb_jones_switch{};
  std::array<int, 2> residue_span{};
  int nlogn_use = 0;
  float contact_shell = 0.0f;
  bool dynamic_pairs = false, sphere = false, coulomb = false, lennard = false, tessarin = false;
  int schedule_step = 0, n_schedule = 0;
  float sphere_stdv = 0.0f, radii_factor = 0.0f;
  float energy = 0.0f;                    // the current objective value
  float symterm = 0.0f;

  // Printed when given.
  std::optional<int> method;              // OPTIMIZATON_METHOD
  std::optional<float> min_atom_shift;
  std::optional<int> max_iterations;
  // The physical groups' names (40 characters) and their factors at the
  // current step, groups 1..n.
  struct Groups {
    std::span<const std::string> names;
    std::span<const float> factors;
  };
  std::optional<Groups> groups;
  std::optional<float> einit;
  std::optional<int> exit_status;
  std::optional<std::array<int, 4>> counters;  // icount(1..4)
  std::optional<float> shfmax;
  std::optional<float> temperature;
  std::optional<int> equilibrate;
  std::optional<bool> init_velocities;
  std::optional<int> rand_seed;
  std::optional<float> md_time_step;
  std::optional<float> cap_atom_shift;
  struct MdStatistics {
    float emax;
    int istmax;
    float emin;
    int istmin;
    float eave, esd, shfave;
  };
  std::optional<MdStatistics> md;
  std::optional<std::string> md_return;
};

// The items every caller prints, from the run's records and TOP variables,
// with energy as the current objective value.
ReportItems report_items(Run& run, float energy);

// Writes the report block to the log (unit 6).
void report(const ReportItems& items);

// The header line that models carry after an evaluation (80 columns):
// "REMARK TESSARIN OBJECTIVE FUNCTION:" and the value in f15.4 (a value
// that fills or overflows the field set off by a blank, see objective_remark).
std::string objective_remark(float value);
