/*
 * Turns the numeric code of a statement into the function that carries it out. While a script
 * runs, cmdexec in interpreter/execute.cpp first applies the statement's assignments and topappl1,
 * then asks command() for the entry, calls its handler with the run and marks the code in com_ran.
 * The table is constant and holds no state of a run; what a handler reads or changes it reaches
 * through the Run it is given. Position in the table decides which handler runs, so the rows must
 * stay in ascending code order without gaps, and unused codes keep a row of their own that does
 * nothing.
 */
#include "interpreter/dispatch.h"

#include <string>

#include "aligners/aligner_commands.h"
#include "alignment/aln_commands.h"
#include "coordinates/coordinate_commands.h"
#include "features/feature_commands.h"
#include "interpreter/builtins.h"
#include "loops/loop_commands.h"
#include "objective/objective_commands.h"
#include "optimization/optimization_commands.h"
#include "residues/model_commands.h"
#include "restraints/restraint_commands.h"
#include "topology/topology_commands.h"

// One line per command code: the code, the command word, the handler and,
// after it, the file that defines the handler (tests/house_test.py checks
// it). Statements the compiler resolves itself (SET, LABEL, the definitions)
// run nothing.
static const Command kCommands[] = {
    {1, "", nothing},
    {2, "SET", nothing},
    {3, "STOP", act3},  // interpreter/builtins.cpp
    {4, "LABEL", nothing},
    {5, "GO_TO", act5},  // interpreter/builtins.cpp
    {6, "DEFINE_INTEGER", nothing},
    {7, "DEFINE_REAL", nothing},
    {8, "ENDDO", act8},  // interpreter/builtins.cpp
    {9, "DO", act9},  // interpreter/builtins.cpp
    {10, "CALL", act10},  // interpreter/builtins.cpp
    {11, "RESET", act11},  // interpreter/builtins.cpp
    {12, "WRITE", act12},  // interpreter/builtins.cpp
    {13, "OPERATE", act13},  // interpreter/builtins.cpp
    {14, "CONCATENATE", act14},  // interpreter/builtins.cpp
    {15, "DEFINE_STRING", nothing},
    {16, "DEFINE_LOGICAL", nothing},
    {17, "SUBROUTINE", act17},  // interpreter/builtins.cpp
    {18, "END_SUBROUTINE", act18},  // interpreter/builtins.cpp
    {19, "INCLUDE", nothing},
    {20, "RETURN", act20},  // interpreter/builtins.cpp
    {21, "READ", act21},  // interpreter/builtins.cpp
    {22, "OPEN", act22},  // interpreter/builtins.cpp
    {23, "CLOSE", act23},  // interpreter/builtins.cpp
    {24, "IF", act24},  // interpreter/builtins.cpp
    {25, "WRITE_TOP", act25},  // interpreter/builtins.cpp
    {26, "SYSTEM", act26},  // interpreter/builtins.cpp
    {27, "INQUIRE", act27},  // interpreter/builtins.cpp
    {28, "IF_STRING", act28},  // interpreter/builtins.cpp
    {29, "", nothing},
    {30, "", nothing},
    {31, "READ_RESTRAINTS", act31},  // restraints/restraint_commands.cpp
    {32, "READ_SCHEDULE", act32},  // optimization/optimization_commands.cpp
    {33, "WRITE_RESTRAINTS", act33},  // restraints/restraint_commands.cpp
    {34, "READ_MODEL", act34},  // residues/model_commands.cpp
    {35, "SUPERPOSE", act35},  // coordinates/coordinate_commands.cpp
    {36, "COMPARE", act36},  // coordinates/coordinate_commands.cpp
    {37, "WRITE_MODEL", act37},  // residues/model_commands.cpp
    {38, "WRITE_MODEL2", act38},  // residues/model_commands.cpp
    {39, "OPTIMIZE", act39},  // optimization/optimization_commands.cpp
    {40, "ENERGY", act40},  // objective/objective_commands.cpp
    {41, "READ_MODEL2", act41},  // residues/model_commands.cpp
    {42, "PICK_ATOMS", act42},  // optimization/optimization_commands.cpp
    {43, "ROTATE_DIHEDRALS", act43},  // coordinates/coordinate_commands.cpp
    {44, "READ_ALIGNMENT", act44},  // alignment/aln_commands.cpp
    {45, "DELETE_ALIGNMENT", act45},  // alignment/aln_commands.cpp
    {46, "OPEN_TRACE_FILE", act46},  // optimization/optimization_commands.cpp
    {47, "PATCH", act47},  // topology/topology_commands.cpp
    {48, "TRANSFER_RES_NUMB", act48},  // alignment/aln_commands.cpp
    {49, "MAKE_SCHEDULE", act49},  // optimization/optimization_commands.cpp
    {50, "WRITE_SCHEDULE", act50},  // optimization/optimization_commands.cpp
    {51, "ID_TABLE", act51},  // alignment/aln_commands.cpp
    {52, "MAKE_WRITE_UHBD_LIB", act52},  // residues/model_commands.cpp
    {53, "BUILD_MODEL", act53},  // topology/topology_commands.cpp
    {54, "GENERATE_TOPOLOGY", act54},  // topology/topology_commands.cpp
    {55, "MAKE_RESTRAINTS", act55},  // restraints/restraint_commands.cpp
    {56, "READ_TOPOLOGY", act56},  // topology/topology_commands.cpp
    {57, "READ_PARAMETERS", act57},  // topology/topology_commands.cpp
    {58, "WRITE_TOPOLOGY_MODEL", act58},  // topology/topology_commands.cpp
    {59, "MAKE_TOPOLOGY_MODEL", act59},  // topology/topology_commands.cpp
    {60, "ROTATE_MODEL", act60},  // coordinates/coordinate_commands.cpp
    {61, "WRITE_ALIGNMENT", act61},  // alignment/aln_commands.cpp
    {62, "REORDER_ATOMS", act62},  // coordinates/coordinate_commands.cpp
    {63, "PICK_RESTRAINTS", act63},  // restraints/restraint_commands.cpp
    {64, "CONDENSE_RESTRAINTS", act64},  // restraints/restraint_commands.cpp
    {65, "DELETE_RESTRAINT", act65},  // restraints/restraint_commands.cpp
    {66, "ADD_RESTRAINT", act66},  // restraints/restraint_commands.cpp
    {67, "TRANSFER_XYZ", act67},  // coordinates/coordinate_commands.cpp
    {68, "RANDOMIZE_XYZ", act68},  // coordinates/coordinate_commands.cpp
    {69, "DEBUG_FUNCTION", act69},  // objective/objective_commands.cpp
    {70, "", nothing},
    {71, "PICK_HOT_ATOMS", act71},  // optimization/optimization_commands.cpp
    {72, "REINDEX_RESTRAINTS", act72},  // restraints/restraint_commands.cpp
    {73, "ALIGN", act73},  // aligners/aligner_commands.cpp
    {74, "SEQUENCE_SEARCH", act74},  // aligners/aligner_commands.cpp
    {75, "ALIGN3D", act75},  // aligners/aligner_commands.cpp
    {76, "ORIENT_MODEL", act76},  // coordinates/coordinate_commands.cpp
    {77, "DESCRIBE", act77},  // features/feature_commands.cpp
    {78, "SEQUENCE_COMPARISON", act78},  // aligners/aligner_commands.cpp
    {79, "MALIGN3D", act79},  // aligners/aligner_commands.cpp
    {80, "MALIGN", act80},  // aligners/aligner_commands.cpp
    {81, "SEQUENCE_TO_ALI", act81},  // alignment/aln_commands.cpp
    {82, "", nothing},
    {83, "MUTATE_MODEL", act83},  // topology/topology_commands.cpp
    {84, "PATCH_SS_MODEL", act84},  // topology/topology_commands.cpp
    {85, "WRITE_DATA", act85},  // features/feature_commands.cpp
    {86, "PRINCIPAL_COMPONENTS", act86},  // coordinates/coordinate_commands.cpp
    {87, "READ_ALIGNMENT2", act87},  // alignment/aln_commands.cpp
    {88, "COMPARE_ALIGNMENTS", act88},  // alignment/aln_commands.cpp
    {89, "ALIGN_CONSENSUS", act89},  // aligners/aligner_commands.cpp
    {90, "QUICK_AND_DIRTY", act90},  // optimization/optimization_commands.cpp
    {91, "SPLINE_RESTRAINTS", act91},  // objective/objective_commands.cpp
    {92, "RENAME_SEGMENTS", act92},  // coordinates/coordinate_commands.cpp
    {93, "DEFINE_SYMMETRY", act93},  // restraints/restraint_commands.cpp
    {94, "PATCH_SS_TEMPLATES", act94},  // topology/topology_commands.cpp
    {95, "CHECK_ALIGNMENT", act95},  // features/feature_commands.cpp
    {96, "ALIGN2D", act96},  // aligners/aligner_commands.cpp
    {97, "COLOR_ALN_MODEL", act97},  // alignment/aln_commands.cpp
    {98, "IUPAC_MODEL", act98},  // topology/topology_commands.cpp
    {99, "DENDROGRAM", act99},  // alignment/aln_commands.cpp
    {100, "EXPAND_ALIGNMENT", act100},  // alignment/aln_commands.cpp
    {101, "UNBUILD_MODEL", act101},  // topology/topology_commands.cpp
    {102, "READ_ATOM_CLASSES", act102},  // residues/model_commands.cpp
    {103, "SEGMENT_MATCHING", act103},  // aligners/aligner_commands.cpp
    {104, "READ_RESTYP_LIB", act104},  // residues/model_commands.cpp
    {105, "WRITE_PDB_XREF", act105},  // residues/model_commands.cpp
    {106, "MAKE_REGION", act106},  // restraints/restraint_commands.cpp
    {107, "BUILD_LOOPS", act107},  // loops/loop_commands.cpp
    {108, "", nothing},
    {109, "", nothing},
    {110, "", nothing},
};

// Guards the number of rows only, at compile time: with fewer than 110, the lookup of the highest
// codes would read past the end of the array. It does not see the order of the rows, so two
// swapped rows still compile and each code then runs the other's handler. Dropping the row of code
// 29 and adding one at the end would also pass, yet code 30 would then run act31. A new code 111
// needs its row, this count and the upper bound in command() changed together.
static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == 110, "one entry per command code");

// Finds the entry by position, without a search and without comparing the code field. The pointer
// leads into the static table, so it stays valid for the whole program and the caller must not
// free it. Every row names a handler, nothing() where there is no work, so cmdexec tests only the
// entry for null and then calls the handler directly.
const Command* command(int code) {
  // Must come before the indexing: code 0 would give index -1 and code 111 index 110, one past the
  // last row. On nullptr cmdexec issues message 235 and does not touch com_ran, which it would
  // otherwise index with the same bad code. A code in range whose word is empty, such as 70, is
  // not refused here: its entry comes back, nothing() runs, and com_ran is set as for other
  // commands.
  if (code < 1 || code > 110) return nullptr;
  // Codes count from 1 and the array from 0, hence the subtraction: code 3 takes index 2, the STOP
  // row with act3, and code 110 takes index 109, the last row.
  return &kCommands[code - 1];
}
