// DEBUG_FUNCTION: the analytic derivatives of the objective function
// checked against numerical ones (Ridders' extrapolation of central
// differences), per atom and, on request, per restraint.
#pragma once

#include <vector>

struct Run;

// The relative difference |a - b| / max(|a|, |b|); -999.0 when both are
// below 1e-15 in magnitude.
float frcerr(float a, float b);

// Coordinate code 1, 2 or 3 (x, y, z) of an atom; other codes give message
// 235 (getval answers 0.0, putval changes nothing).
float getval(const Run& run, int code, int atom);
void putval(Run& run, float value, int code, int atom);

// The numerical derivative of the objective function by one coordinate of
// one atom, from the initial step h (dfridr); err receives the error
// estimate. The coordinate is restored bit for bit. ok becomes false when an
// evaluation failed (the derivative is then not to be used).
float dfridr(Run& run, int code, int atom, float h, float& err, bool& ok);

// The numerical gradient of every real atom of selection set 1 into gx, gy,
// gz (natmps entries; zero elsewhere). False when an evaluation failed.
bool ndobjfunc(Run& run, std::vector<float>& gx, std::vector<float>& gy, std::vector<float>& gz);

// The check after the preparation (steps of debug_function from the atom
// test on): returns the number of coordinates that failed, or -1 when the
// check could not be completed (an index outside the model, or an
// evaluation that failed).
int check_derivatives(Run& run, float abs_cut, float rel_cut, float rsr_factor, bool detailed);

// The command body: prepares the evaluation and runs the check.
void debug_function(Run& run, float abs_cut, float rel_cut, float rsr_factor, bool detailed);
