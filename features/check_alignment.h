// CHECK_ALIGNMENT: the current alignment tested against the structures of
// its templates: aligned CA atoms far apart after a superposition of two
// templates, and consecutive target residues whose template CA atoms lie too
// far apart to be bridged.
#pragma once

struct Run;

// The check of the current alignment, reported in the log.
void check_alignment(Run& run);
