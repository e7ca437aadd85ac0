// The ENERGY command: one evaluation of the objective function for the
// current model, restraints and schedule step, and its reports: the settings
// block, the violation summary per physical group, the residue profiles
// (file and B column), the violation listings and the optional reports.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct Run;

// The evaluation and every report, in their fixed order; returns the
// objective value.
float energy(Run& run);

// The residue profiles of one ENERGY command: per residue (rows 1..nres) and
// physical group (columns 1..ngroups, then TOTAL), the spread values and the
// number of atom incidences added to each cell.
struct ProfileTables {
  int rows = 0, cols = 0;
  std::vector<float> value;
  std::vector<int> count;
  ProfileTables(int nrows, int ncols)
      : rows(nrows), cols(ncols), value(static_cast<std::size_t>(nrows) * ncols, 0.0f),
        count(static_cast<std::size_t>(nrows) * ncols, 0) {}
  float& v(int i, int g) { return value[static_cast<std::size_t>(g - 1) * rows + (i - 1)]; }
  int& c(int i, int g) { return count[static_cast<std::size_t>(g - 1) * rows + (i - 1)]; }
  std::span<float> column(int g) {
    return {value.data() + static_cast<std::size_t>(g - 1) * rows, static_cast<std::size_t>(rows)};
  }
};

// The statistics of one physical group (rms_profile).
struct GroupStatistics {
  int num = 0, numvi = 0, numvp = 0;
  float rms1 = 0.0f, rms2 = 0.0f;
};

// One row of the violation summary. NUMVP follows NUMVI without a blank at
// the widths that have always held them; a count that fills its field is
// set off by one, so that the columns never run together.
std::string summary_row(int g, std::string_view name, const GroupStatistics& st, float contribution,
                        float factor);

// Evaluates every contribution of group g again: the counts of
// contributions, of those with |RVIOL| > cut and of those with energy >
// cut2, and the RMS of both violations (in degrees for angle features,
// not wrapped) over the contributions whose feature has a value: dihedral
// angles of atoms on a line are counted but not measured.
// Column g of the tables is zeroed for residues 1..nres and, when a profile
// is requested (energy_profile or violations_profile), filled. With
// positions, the group's restraints are those positions of the selection
// (selected_by_group).
GroupStatistics rms_profile(Run& run, int g, float cut, float cut2, bool energy_profile,
                            bool violations_profile, ProfileTables& tables,
                            const std::vector<int>* positions = nullptr);

// The triangular weighted mean of v around row i (1-based) of half-width h,
// cut at both ends of the column (average), and the smoothing of a whole
// column by it, every row from the unsmoothed values (smth).
float average(std::span<const float> v, int i, int h);
void smth(std::span<float> v, int h);
