// Handlers of the force-field library commands.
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
