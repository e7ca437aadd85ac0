#include "residues/atom_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/words.h"
#include "residues/columns.h"
#include "residues/radii.h"
#include "residues/residue_types.h"
#include "residues/restype_cache.h"
#include "state/topol_common.h"


// A name that starts with H is a hydrogen's, one that starts with D a
// deuterium's (no atom of the libraries has such a name).
bool ishydrogen(std::string_view name, bool deuterium) {
  auto h_or_d = [deuterium](char c) { return c == 'H' || (deuterium && c == 'D'); };
  std::size_t k = name.find_first_not_of(' ');
  if (k == std::string_view::npos) return false;
  if (h_or_d(name[k])) return true;
  // A leading digit (as in "1HB ") puts the element in the next non-blank.
  if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0]))) {
    std::size_t m = name.find_first_not_of(' ', 1);
    return m != std::string_view::npos && h_or_d(name[m]);
  }
  return false;
}

namespace {

// Elements whose symbol may stand for a single-atom residue of the same
// name (ions, water oxygens aside), and the subset that also begins the
// atom names of larger groups (FE1 of an iron-sulphur cluster, MG of a
// chlorophyll, CL1 of a ligand) without clashing with the locants of C, N,
// O and H names.
constexpr std::string_view kElements[] = {
    "H",  "HE", "LI", "BE", "B",  "C",  "N",  "O",  "F",  "NE", "NA", "MG", "AL", "SI", "P",
    "S",  "CL", "AR", "K",  "CA", "SC", "TI", "V",  "CR", "MN", "FE", "CO", "NI", "CU", "ZN",
    "GA", "GE", "AS", "SE", "BR", "KR", "RB", "SR", "Y",  "ZR", "NB", "MO", "TC", "RU", "RH",
    "PD", "AG", "CD", "IN", "SN", "SB", "TE", "I",  "XE", "CS", "BA", "LA", "CE", "PR", "ND",
    "PM", "SM", "EU", "GD", "TB", "DY", "HO", "ER", "TM", "YB", "LU", "HF", "TA", "W",  "RE",
    "OS", "IR", "PT", "AU", "HG", "TL", "PB", "BI", "PO", "AT", "RN", "FR", "RA", "AC", "TH",
    "PA", "U",  "D"};
constexpr std::string_view kPrefixElements[] = {"FE", "ZN", "MG", "MN", "CU", "NI", "CL",
                                                "BR", "SE", "MO", "PT", "AU", "AG"};

// The symbols of the tables have one or two letters: they are compared
// letter by letter.
std::string_view known(std::string_view symbol, std::span<const std::string_view> table) {
  if (symbol.empty() || symbol.size() > 2) return {};
  for (std::string_view e : table)
    if (e.size() == symbol.size() && e[0] == symbol[0] && (e.size() == 1 || e[1] == symbol[1])) return e;
  return {};
}

// The one-letter symbols among kElements, by their letter.
constexpr std::array<std::string_view, 128> kOneLetterElements = [] {
  std::array<std::string_view, 128> table{};
  for (std::string_view e : kElements)
    if (e.size() == 1) table[static_cast<unsigned char>(e[0])] = e;
  return table;
}();

// The upper case of a text (ASCII letters; the program keeps the C locale),
// held on the stack when short, as atom and residue names are.
class Upper {
 public:
  explicit Upper(std::string_view s) {
    char* p = small_;
    if (s.size() > sizeof small_) {
      big_.resize(s.size());
      p = big_.data();
    }
    for (std::size_t k = 0; k < s.size(); ++k) {
      const char c = s[k];
      p[k] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    view_ = std::string_view(p, s.size());
  }
  Upper(const Upper&) = delete;
  Upper& operator=(const Upper&) = delete;
  std::string_view view() const { return view_; }

 private:
  char small_[16];
  std::string big_;
  std::string_view view_;
};

}  // namespace

bool is_element(std::string_view symbol) { return !known(symbol, kElements).empty(); }

std::string_view element_symbol(std::string_view resname, std::string_view atom) {
  const Upper upper_name(trim_both(atom));
  const std::string_view name = upper_name.view();
  if (name.empty()) return {};
  if (name == Upper(trim_both(resname)).view()) {
    const std::string_view e = known(name, kElements);
    if (!e.empty()) return e;
  }
  if (name.size() >= 2 &&
      name.find_first_not_of("0123456789", 2) == std::string_view::npos) {
    const std::string_view e = known(name.substr(0, 2), kPrefixElements);
    if (!e.empty()) return e;
  }
  const std::size_t k = name.find_first_not_of("0123456789");
  if (k == std::string_view::npos) return {};
  const auto letter = static_cast<unsigned char>(name[k]);
  return letter < kOneLetterElements.size() ? kOneLetterElements[letter] : std::string_view();
}

bool mnch_atom(std::string_view name) {
  std::string_view n = trim_both(name);
  return n == "O" || n == "OT1" || n == "OT2" || n == "C" || n == "CA" || n == "N";
}

namespace {

// Isoleucine's delta carbon and its hydrogens carry one digit less inside.
// (Leucine keeps the IUPAC names of the files: its delta branches are not
// exchanged, so that the dihedral library, the atom equivalences and the
// topology library, all made with the files' names, measure the same atoms.)
struct Rename {
  std::string_view pdb, crm;
};
constexpr Rename kIle[] = {{"CD1", "CD"}, {"HD11", "HD1"}, {"HD12", "HD2"}, {"HD13", "HD3"}};

AtomName name4(std::string_view s) { return AtomName(s); }

}  // namespace

AtomName getchrm(std::string_view pdbres, std::string_view pdbatm, bool segend, bool hetero,
                    bool water) {
  std::string_view res = trim(pdbres);
  std::string_view atm = trim(pdbatm);
  if (res == "ILE") {
    for (const auto& r : kIle)
      if (atm == r.pdb) return name4(r.crm);
  }
  if (segend && !hetero) {
    if (atm == "O") return name4("OT1");
    if (atm == "OT" || atm == "OXT") return name4("OT2");
  }
  // Dynamics programs name a water's oxygen OW (SOL, SPC, TIP4P).
  if (water && (atm == "O" || atm == "OW")) return name4("OH2");
  return name4(pdbatm);
}

AtomName getchrm(const residues_common& rt, std::string_view pdbres, std::string_view pdbatm,
                    bool segend) {
  ResTypeCache cache(rt);
  return getchrm(pdbres, pdbatm, segend, cache.is_hetatm(pdbres), cache.is_water(pdbres));
}

AtomName getpdb(std::string_view crmres, std::string_view crmatm) {
  std::string_view res = trim(crmres);
  std::string_view atm = trim(crmatm);
  if (res == "ILE") {
    for (const auto& r : kIle)
      if (atm == r.crm) return name4(r.pdb);
  }
  if (atm == "OT1") return name4("O");
  if (atm == "OT2") return name4("OXT");
  if (res == "TIP3" && atm == "OH2") return name4("O");
  return name4(crmatm);
}

void pdb2crm(const residues_common& rt, std::span<const PdbResName> pdbres,
             std::span<const int> iresatm, std::span<const AtomName> pdbatm, int natm,
             int nres, std::span<const int> segend_res, std::span<ResName> crmres,
             std::span<AtomName> crmatm) {
  ResTypeCache cache(rt);
  // Per-residue facts first, so the atom loop makes no look-up of its own.
  std::vector<unsigned char> flags(static_cast<std::size_t>(nres) + 1, 0);
  enum : unsigned char { kSegEnd = 1, kHetero = 2, kWater = 4, kRenames = 8 };
  for (int s : segend_res)
    if (s >= 1 && s <= nres) flags[s] |= kSegEnd;
  for (int i = 1; i <= nres; ++i) {
    std::string_view r = pdbres[i - 1].view();
    unsigned char& f = flags[i];
    if (cache.is_hetatm(r)) f |= kHetero;
    if (cache.is_water(r)) f |= kWater;
    // The residues some of whose atoms getchrm renames: isoleucine, the
    // last residue of a segment that is no hetero group, and water. The
    // atoms of any other residue keep their names.
    if (trim(r) == "ILE" || ((f & kSegEnd) && !(f & kHetero)) || (f & kWater)) f |= kRenames;
  }
  for (int a = 1; a <= natm; ++a) {
    int i = iresatm[a - 1];
    if (i < 1 || i > nres || !(flags[i] & kRenames)) {  // the name passes unchanged
      crmatm[a - 1] = pdbatm[a - 1];
      continue;
    }
    unsigned char f = flags[i];
    crmatm[a - 1] = getchrm(pdbres[i - 1].view(), pdbatm[a - 1].view(), f & kSegEnd,
                            f & kHetero, f & kWater);
  }
  // The residue-type library is the only residue renaming table.
  for (int i = 1; i <= nres; ++i) crmres[i - 1] = int2crm(rt, cache.istr(pdbres[i - 1].view()));
}

void crm2pdb(const residues_common& rt, std::span<const ResName> crmres,
             std::span<const int> iresatm, std::span<const AtomName> crmatm, int natm,
             int nres, std::span<PdbResName> pdbres, std::span<AtomName> pdbatm) {
  ResTypeCache cache(rt);
  for (int a = 1; a <= natm; ++a) {
    int i = iresatm[a - 1];
    pdbatm[a - 1] = (i >= 1 && i <= nres) ? getpdb(crmres[i - 1].view(), crmatm[a - 1].view())
                                          : crmatm[a - 1];
  }
  for (int i = 1; i <= nres; ++i) pdbres[i - 1] = int2str(rt, cache.icrm(crmres[i - 1].view()));
}

std::string diup2crm(std::string_view name) {
  std::size_t k = name.find_first_not_of(' ');
  char c = k == std::string_view::npos ? ' ' : name[k];
  switch (c) {
    case 'C': return "CT2";
    case 'N': return "N";
    case 'O': return "O";
    case 'H': return "H";
    case 'S': return "S";
    default: return "C";
  }
}

int iacrmtyp(const radii_common& radii, std::string_view name) {
  const std::string_view n = trim_both(name);
  if (n.empty()) return 0;
  const int last = std::min(radii.ntyp, radii_common::MATTYP);
  for (int t = 1; t <= last; ++t)
    if (indexw(trim_both(radii.typnam[t]), n) > 0) return t;
  return 0;
}

int iup2crm(const residues_common& rt, const topol_common& top, const radii_common& radii,
            std::string_view name, int restyp, int& warned) {
  constexpr std::string_view routine = "iup2crm";
  if (restyp <= 0) wrtmsg(237, routine, {.I = {restyp}});
  // A type index outside the library has no topology entry to read.
  const bool entry = restyp >= 1 && restyp <= topol_common::MRESTYP;
  if (top.ntopf > 0 && restyp != rt.iblk && entry) {
    const auto& names = top.tatnam[restyp - 1];
    const int n = std::clamp(top.ntatm[restyp - 1], 0, topol_common::MAPRES);
    const std::string_view a = trim_both(name);
    for (int k = 0; k < n && !a.empty(); ++k)
      if (indexw(names[k].view(), a) > 0) return iacrmtyp(radii, top.ttyp[restyp - 1][k].view());
    if (a != "OT1" && a != "OT2" && a != "OT" && a != "OXT" && warned != 1)
      wrtmsg(279, routine, {.I = {restyp}, .S = {name}});
    const int t = iacrmtyp(radii, diup2crm(name));
    if (t == 0) wrtmsg(247, routine);
    return t;
  }
  if (warned != 1) {
    wrtmsg(280, routine, {.S = {name}});
    warned = 1;
  }
  const int t = iacrmtyp(radii, diup2crm(name));
  if (t == 0) wrtmsg(281, routine, {.I = {restyp}, .S = {name}});
  return t;
}

std::string atmchm(const radii_common& radii, int atom, int natm, std::span<const int> types) {
  if (atom < 1 || atom > natm || atom > static_cast<int>(types.size())) return "UNDF";
  const int t = types[atom - 1];
  if (t < 1 || t > std::min(radii.ntyp, radii_common::MATTYP)) return "UNDF";
  return radii.typnam[t];
}

bool atdefined(const special_common& special, int atom, std::span<const int> types, int natm) {
  if (atom < 1 || atom > natm || atom > static_cast<int>(types.size())) return false;
  return types[atom - 1] != special.iundf;
}

float amass(std::span<const float> masses, int type) {
  if (type < 1 || type > static_cast<int>(masses.size())) return 0.0f;
  return masses[type - 1];
}
