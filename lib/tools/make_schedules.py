#!/usr/bin/python3
"""Writes sched.lib, the library of optimisation schedules (MAKE_SCHEDULE).

Each block starts with a line "#SCHEDULE" whose columns 11-12 hold the number
of closing steps, then a schedule table: a preamble, a dash line, one line per
step (step, method, upper residue bound, factors of the 33 physical restraint
groups of lib/feats.lib).

How the blocks were chosen.
Block 1 is a variable target function: a script that picks the restraints
of step k (PICK_RESTRAINTS with APPEND_RESTRAINTS off) restricts them, and
the soft-sphere pairs, to residues at most the step's upper bound apart, so
that a model folds locally first and long-range restraints come in step by
step; the last steps of a block carry the final factors and MAKE_SCHEDULE
copies them onto the last steps it keeps for a model of a given size.
The modelling run (lib/model.top) picks the restraints of every step.
Measured on the visible structure pairs of ../shared/data (4HHB B from 4HHB
A, 1A4V from 4LZT and six further pairs from 25 to 87 % identity), starting
from template coordinates: picking step by step and keeping every restraint
on from the first step gave models of the same quality (mean TM-score 0.916
both, side-chain chi1 within 40 degrees of the native 0.695 and 0.692), so
the run keeps the variable target function. The picking must keep every
restraint form: with a finite RESTRAINT_SD_CUTOFF it drops the force-field
dihedral restraints (cosine form, kept only with a force constant above the
cut-off), and the side chains then lose their rotamers (chi1 agreement 0.61
against 0.68); the script sets the cut-off undefined.

- Stereochemistry (groups 1-4: bonds, angles, dihedral and improper torsions
  of the force field) is on from the start at 1.0: a model that is built from
  internal coordinates or copied from templates must keep its covalent
  geometry while it moves.
- Template restraints (distances 9, 10, 21-23, dihedral angles 11-17, 24, 25,
  disulfides 18-20) are at 1.0 in every step; the residue bound decides which
  of them are on.
- The soft-sphere overlap term (group 5) starts at 0.01 and grows to 1.0 in
  the closing steps: a strong repulsion while distant parts of the chain
  still pass through each other traps the model in knots; a weak one lets
  them pass and is raised once the fold has formed.
- The bounds grow by about a third per step (2, 3, 4, 5, 6, 8, 10, 13, 17,
  22, 29, 38, 50, 66, 87, 115, 152, 200, 264, 348, 460, 607, 801, 1057,
  1395) so that each step adds a comparable share of new restraints for
  models of any size; the closing steps have the bound 9999.
- Groups that the modelling run does not derive (Lennard-Jones 6, Coulomb 7,
  H-bonding 8, statistical pair 31, solvent 32) are 0.0 in the modelling
  blocks, so that switching one on in a script does not change these
  schedules unexpectedly; the full-function block 3 keeps them at 1.0.

- Block 5 lets the bounds grow by the golden ratio (2, 3, 5, 8, 13, ...,
  each the sum of the two before), so that a model of 60 residues takes 12
  steps instead of 16 and one of 220 residues 14 instead of 22. The
  modelling run starts from template coordinates, where the fine steps of
  block 1 buy nothing: on bench/model_quality.py --full (63 cases, three
  seeds) block 5 gave models of the same quality (mean TM-score 0.7006
  against 0.7011, lDDT 0.5838 against 0.5844, the same cases below the
  peer) in 30 % less processor time per model (1.84 s against 2.63 s, the
  two run in turn on the same processors), so lib/model.top
  uses it. Block 2 (doubling bounds) was as fast but lost 0.06 TM-score on
  the smallest protein (58 residues), whose long-range restraints then
  came in after six steps.

Blocks:
 1  conjugate gradients, variable target function, 25 growing steps and 3
    closing steps (the default of LIBRARY_SCHEDULE)
 2  the same in 10 coarser steps, for quick models
 3  one conjugate-gradients step of the whole objective function
 4  molecular dynamics of the whole restraint set (refinement at constant
    factors; the script sets the temperatures)
 5  conjugate gradients, variable target function, 15 steps growing by the
    golden ratio and 3 closing steps (the modelling run's)

Run: /usr/bin/python3 lib/tools/make_schedules.py (writes into lib/).
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
LIB = os.path.dirname(HERE)
NGROUP = 33

STEREO = (1, 2, 3, 4)
TEMPLATE = (9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
            26, 27, 28, 29, 30)
SOFT_SPHERE = 5


def factors(soft, extra=0.0):
    f = [extra] * NGROUP
    for g in STEREO + TEMPLATE:
        f[g - 1] = 1.0
    f[SOFT_SPHERE - 1] = soft
    f[32] = 0.0  # spare group
    return f


def table(steps):
    head = "#" + "MTH".rjust(4) + "NRNG".rjust(5) + "".join(str(g).rjust(6) for g in range(1, NGROUP + 1))
    out = [head, "-" * (6 * NGROUP + 11)]
    for k, (method, bound, f) in enumerate(steps, 1):
        out.append(str(k).rjust(2) + str(method).rjust(3) + str(bound).rjust(5) + " " +
                   "".join(f"{v:6.3f}" for v in f))
    return out


def block(title, closing, steps):
    return [f"#SCHEDULE {closing:2d} {title}"] + table(steps)


def growing(bounds, closing):
    n = len(bounds)
    steps = []
    for k, b in enumerate(bounds):
        # The overlap term grows geometrically from 0.01 to 0.1 over the
        # growing steps.
        soft = 0.01 * (10.0 ** (k / max(1, n - 1)))
        steps.append((1, b, factors(round(soft, 3))))
    closing_soft = [0.3, 0.6, 1.0][-closing:]
    for soft in closing_soft:
        steps.append((1, 9999, factors(soft)))
    return steps


def main():
    fine = [2, 3, 4, 5, 6, 8, 10, 13, 17, 22, 29, 38, 50, 66, 87, 115, 152, 200,
            264, 348, 460, 607, 801, 1057, 1395]
    coarse = [2, 4, 8, 16, 32, 64, 128, 256, 512, 1024]
    golden = [2, 3]
    while len(golden) < 15:
        golden.append(golden[-1] + golden[-2])
    lines = [
        "# Library of optimisation schedules, written by lib/tools/make_schedules.py;",
        "# how the blocks were chosen is stated there.",
    ]
    lines += block("variable target function, conjugate gradients", 3, growing(fine, 3))
    lines += block("variable target function, coarse steps", 3, growing(coarse, 3))
    lines += block("whole objective function, conjugate gradients", 0,
                   [(1, 9999, factors(1.0, extra=1.0))])
    lines += block("whole restraint set, molecular dynamics", 0, [(3, 9999, factors(1.0))])
    lines += block("variable target function, golden-ratio steps", 3, growing(golden, 3))
    with open(os.path.join(LIB, "sched.lib"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
