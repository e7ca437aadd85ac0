// Handlers of the topology commands: the force-field libraries, the model's
// topology and its building, patches and small edits of the model.
#pragma once

struct Run;

// READ_TOPOLOGY: the residue topology library (FILE, APPEND_TOPOLOGY) and
// then the submodel library of MODELS_LIB; message 585 when the number of
// submodels differs from the radius columns.
void act56(Run& run);

// READ_PARAMETERS: the parameter library (FILE, APPEND_PARAMETERS), a
// counting pass, the sizing of the class-restraint arrays, then the storing
// pass.
void act57(Run& run);

// WRITE_TOPOLOGY_MODEL: the library as it stands to FILE (OUTPUT_DIRECTORY
// in front); message 589 when READ_TOPOLOGY has not run.
void act58(Run& run);

// MAKE_TOPOLOGY_MODEL: reduces the library to the submodel TOPOLOGY_MODEL;
// message 589 when READ_TOPOLOGY has not run.
void act59(Run& run);

// PATCH: the patch RESIDUE_TYPE on the residues named by RESIDUE_IDS.
void act47(Run& run);

// BUILD_MODEL.
void act53(Run& run);

// GENERATE_TOPOLOGY.
void act54(Run& run);

// PATCH_SS_MODEL, PATCH_SS_TEMPLATES.
void act84(Run& run);
void act94(Run& run);

// IUPAC_MODEL, MUTATE_MODEL, UNBUILD_MODEL.
void act98(Run& run);
void act83(Run& run);
void act101(Run& run);
