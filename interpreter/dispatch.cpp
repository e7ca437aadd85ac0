#include "interpreter/dispatch.h"

#include <string>

#include "aligners/align2d.h"
#include "aligners/align3d.h"
#include "aligners/align_commands.h"
#include "aligners/malign3d.h"
#include "aligners/segment_matching.h"
#include "aligners/seqsearch.h"
#include "alignment/aln_commands.h"
#include "alignment/aln_tools.h"
#include "alignment/dendrogram.h"
#include "coordinates/atom_order.h"
#include "coordinates/compare.h"
#include "coordinates/dihedral_rotation.h"
#include "coordinates/principal_components.h"
#include "coordinates/rigid_motions.h"
#include "coordinates/superpose.h"
#include "coordinates/transfer.h"
#include "features/describe.h"
#include "features/write_data.h"
#include "foundation/messages.h"
#include "interpreter/builtins.h"
#include "objective/debug_function.h"
#include "objective/energy.h"
#include "optimization/atom_selection.h"
#include "optimization/optimize.h"
#include "optimization/schedule.h"
#include "optimization/trace.h"
#include "residues/atom_classes.h"
#include "residues/model_commands.h"
#include "residues/residue_types.h"
#include "restraints/pick_restraints.h"
#include "restraints/restraint_commands.h"
#include "restraints/restraint_edit.h"
#include "restraints/spline_restraints.h"
#include "restraints/symmetry_region.h"
#include "topology/build.h"
#include "topology/disulfides.h"
#include "topology/generate.h"
#include "topology/model_edits.h"
#include "topology/patch.h"
#include "topology/topology_commands.h"

// One line per command code. A command whose subsystem is not built yet has
// the handler pending<code>; replace it with the real handler when it lands.
static const Command kCommands[] = {
    {1, "", nothing},
    {2, "SET", nothing},
    {3, "STOP", act3},
    {4, "LABEL", nothing},
    {5, "GO_TO", act5},
    {6, "DEFINE_INTEGER", nothing},
    {7, "DEFINE_REAL", nothing},
    {8, "ENDDO", act8},
    {9, "DO", act9},
    {10, "CALL", act10},
    {11, "RESET", act11},
    {12, "WRITE", act12},
    {13, "OPERATE", act13},
    {14, "CONCATENATE", act14},
    {15, "DEFINE_STRING", nothing},
    {16, "DEFINE_LOGICAL", nothing},
    {17, "SUBROUTINE", act17},
    {18, "END_SUBROUTINE", act18},
    {19, "INCLUDE", nothing},
    {20, "RETURN", act20},
    {21, "READ", act21},
    {22, "OPEN", act22},
    {23, "CLOSE", act23},
    {24, "IF", act24},
    {25, "WRITE_TOP", act25},
    {26, "SYSTEM", act26},
    {27, "INQUIRE", act27},
    {28, "IF_STRING", act28},
    {29, "", nothing},
    {30, "", nothing},
    {31, "READ_RESTRAINTS", act31},
    {32, "READ_SCHEDULE", act32},
    {33, "WRITE_RESTRAINTS", act33},
    {34, "READ_MODEL", act34},
    {35, "SUPERPOSE", act35},
    {36, "COMPARE", act36},
    {37, "WRITE_MODEL", act37},
    {38, "WRITE_MODEL2", act38},
    {39, "OPTIMIZE", act39},
    {40, "ENERGY", act40},
    {41, "READ_MODEL2", act41},
    {42, "PICK_ATOMS", act42},
    {43, "ROTATE_DIHEDRALS", act43},
    {44, "READ_ALIGNMENT", act44},
    {45, "DELETE_ALIGNMENT", act45},
    {46, "OPEN_TRACE_FILE", act46},
    {47, "PATCH", act47},
    {48, "TRANSFER_RES_NUMB", act48},
    {49, "MAKE_SCHEDULE", act49},
    {50, "WRITE_SCHEDULE", act50},
    {51, "ID_TABLE", act51},
    {52, "MAKE_WRITE_UHBD_LIB", act52},
    {53, "BUILD_MODEL", act53},
    {54, "GENERATE_TOPOLOGY", act54},
    {55, "MAKE_RESTRAINTS", act55},
    {56, "READ_TOPOLOGY", act56},
    {57, "READ_PARAMETERS", act57},
    {58, "WRITE_TOPOLOGY_MODEL", act58},
    {59, "MAKE_TOPOLOGY_MODEL", act59},
    {60, "ROTATE_MODEL", act60},
    {61, "WRITE_ALIGNMENT", act61},
    {62, "REORDER_ATOMS", act62},
    {63, "PICK_RESTRAINTS", act63},
    {64, "CONDENSE_RESTRAINTS", act64},
    {65, "DELETE_RESTRAINT", act65},
    {66, "ADD_RESTRAINT", act66},
    {67, "TRANSFER_XYZ", act67},
    {68, "RANDOMIZE_XYZ", act68},
    {69, "DEBUG_FUNCTION", act69},
    {70, "", nothing},
    {71, "PICK_HOT_ATOMS", act71},
    {72, "REINDEX_RESTRAINTS", act72},
    {73, "ALIGN", act73},
    {74, "SEQUENCE_SEARCH", act74},
    {75, "ALIGN3D", act75},
    {76, "ORIENT_MODEL", act76},
    {77, "DESCRIBE", act77},
    {78, "SEQUENCE_COMPARISON", act78},
    {79, "MALIGN3D", act79},
    {80, "MALIGN", act80},
    {81, "SEQUENCE_TO_ALI", act81},
    {82, "", nothing},
    {83, "MUTATE_MODEL", act83},
    {84, "PATCH_SS_MODEL", act84},
    {85, "WRITE_DATA", act85},
    {86, "PRINCIPAL_COMPONENTS", act86},
    {87, "READ_ALIGNMENT2", act87},
    {88, "COMPARE_ALIGNMENTS", act88},
    {89, "ALIGN_CONSENSUS", act89},
    {90, "QUICK_AND_DIRTY", act90},
    {91, "SPLINE_RESTRAINTS", act91},
    {92, "RENAME_SEGMENTS", act92},
    {93, "DEFINE_SYMMETRY", act93},
    {94, "PATCH_SS_TEMPLATES", act94},
    {95, "CHECK_ALIGNMENT", act95},
    {96, "ALIGN2D", act96},
    {97, "COLOR_ALN_MODEL", act97},
    {98, "IUPAC_MODEL", act98},
    {99, "DENDROGRAM", act99},
    {100, "EXPAND_ALIGNMENT", act100},
    {101, "UNBUILD_MODEL", act101},
    {102, "READ_ATOM_CLASSES", act102},
    {103, "SEGMENT_MATCHING", act103},
    {104, "READ_RESTYP_LIB", act104},
    {105, "WRITE_PDB_XREF", act105},
    {106, "MAKE_REGION", act106},
    {107, "", nothing},
    {108, "", nothing},
    {109, "", nothing},
    {110, "", nothing},
};

static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == 110, "one entry per command code");

const Command* command(int code) {
  if (code < 1 || code > 110) return nullptr;
  return &kCommands[code - 1];
}

void not_built(Run&, int code) {
  const Command* c = command(code);
  wrtmsg(524, "act" + std::to_string(code), {.S = {c ? c->word : ""}});
}
