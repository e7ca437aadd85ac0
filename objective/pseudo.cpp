#include "objective/pseudo.h"

#include "objective/pseudo_common.h"
#include "residues/model_common.h"

void psdjob(model_common& mdl, const pseudo_common& psd) {
  const int npsd = psd.npsd < 0 ? 0 : (psd.npsd > pseudo_common::MAXPSD ? pseudo_common::MAXPSD : psd.npsd);
  mdl.natmps = mdl.natm + npsd;
  for (int k = 1; k <= npsd; ++k) {
    const int a = mdl.natm + k;
    if (!mdl.atmnam.contains(1, a)) break;
    const int slot = psd.ipsd[k - 1];
    const int first = slot >= 1 && slot <= pseudo_common::MAXPSDATM ? psd.indpsd[slot - 1] : 0;
    mdl.iresatm(a) = first >= 1 && first <= mdl.natm ? mdl.iresatm(first) : 0;
    mdl.atmnam(a) = "PSD";
    mdl.iattyp(a) = 0;
  }
}
