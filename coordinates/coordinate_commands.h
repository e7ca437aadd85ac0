// The command handlers of the coordinates subsystem.
#pragma once

struct Run;

void act35(Run& run);   // SUPERPOSE
void act36(Run& run);   // COMPARE
void act43(Run& run);   // ROTATE_DIHEDRALS
void act60(Run& run);   // ROTATE_MODEL
void act62(Run& run);   // REORDER_ATOMS
void act67(Run& run);   // TRANSFER_XYZ
void act68(Run& run);   // RANDOMIZE_XYZ
void act76(Run& run);   // ORIENT_MODEL
void act86(Run& run);   // PRINCIPAL_COMPONENTS
void act92(Run& run);   // RENAME_SEGMENTS
