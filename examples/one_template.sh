#!/usr/bin/env bash
# One template: human alpha-lactalbumin (1A4V) from hen lysozyme (4LZT chain
# A), from the alignment lysozyme.ali; writes 1A4V.pdb and 1A4V.pdb.log here
# (and 1A4V.pdb.ali, the alignment used: at 36 % identity model.sh aligns the
# target to the template structure again).
# The modelling run itself is model.top, which scripts/model.sh fills in.
set -euo pipefail
cd "$(dirname "$0")"
bash ../scripts/model.sh lysozyme.ali 1A4V 1A4V.pdb .
