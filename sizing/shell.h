// The contact shell: the distance cut-off of the dynamic non-bonded pair list.
#pragma once

// Returns contact_shell when it is defined; otherwise the largest of 0.0 and
// the ranges of the terms whose switches are on (soft sphere, Lennard-Jones,
// Coulomb, statistical pair term).
float shell(float contact_shell, float soft_sphere_range, float lennard_jones_upper,
            float coulomb_upper, float statistical_range, bool soft_sphere_on,
            bool lennard_jones_on, bool coulomb_on, bool statistical_on);
