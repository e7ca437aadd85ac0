#include "features/template_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "alignment/aln_checks.h"
#include "alignment/setmem.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "foundation/words.h"
#include "residues/atom_names.h"
#include "residues/model_files.h"
#include "residues/restype_cache.h"
#include "state/align_common.h"
#include "state/file_names.h"
#include "state/mem_common.h"
#include "state/qfx_dat_common.h"
#include "state/run.h"

namespace {

constexpr int kStringKind = 3;
constexpr int kMaxSegments = 30;

// Every kind of an entry's data made stale at once: the structure is about
// to be replaced, and the derived arrays are sized by it.
void forget_entry(int e, const align_common& aln, mem_common& mem) {
  for (int kind = 1; kind <= NMEMKIND; ++kind) setmem(kind, e, false, aln, mem);
}

// "number:chain" of residue r of a structure.
std::string residue_label(const qfx_entry& s, int r) {
  return std::string(trim_both(s.resnumn(r).view())) + ':' + s.chainn(r);
}

int last_atom(const qfx_entry& s, int r) { return r < s.nres ? s.iatmr1n(r + 1) - 1 : s.natm; }

bool same_place(const qfx_entry& s, int a, int b) {
  constexpr float kTolerance = 0.0015f;  // the file's last digit
  return std::abs(s.xn(a) - s.xn(b)) <= kTolerance && std::abs(s.yn(a) - s.yn(b)) <= kTolerance &&
         std::abs(s.zn(a) - s.zn(b)) <= kTolerance;
}

// A residue as the check for repeated residues tells residues apart: its
// number and name without their blanks, its chain and, where the chain is
// blank, its segment.
struct ResidueKey {
  std::array<char, 5> number{};
  char chain = ' ';
  std::array<char, 4> name{};
  int segment = -1;
  auto operator<=>(const ResidueKey&) const = default;
};

template <std::size_t N>
std::array<char, N> key_text(std::string_view text) {
  std::array<char, N> a{};
  std::copy_n(text.begin(), std::min(text.size(), N), a.begin());
  return a;
}

ResidueKey residue_key(const qfx_entry& s, int r, int segment) {
  ResidueKey k;
  k.number = key_text<5>(trim_both(s.resnumn(r).view()));
  k.chain = s.chainn(r);
  k.name = key_text<4>(s.resnamn(r).trimmed());
  if (k.chain == ' ') k.segment = segment;
  return k;
}

// Atoms named twice in one residue, and residues (number, chain and name)
// that come twice in a structure. Alternate locations are not repeats: the
// reader keeps one of them. A copy that agrees with the first one is
// reported and the first one is used; a copy that disagrees makes the
// structure unusable, since nothing says which one is right.
bool repeats_agree(const qfx_entry& s, std::string_view file) {
  bool agree = true;
  for (int r = 1; r <= s.nres; ++r) {
    const int last = last_atom(s, r);
    for (int a = s.iatmr1n(r); a <= last; ++a)
      for (int b = s.iatmr1n(r); b < a; ++b) {
        if (s.atmnamn(a) != s.atmnamn(b)) continue;
        const bool same = same_place(s, a, b);
        wrtmsg(same ? 905 : 906, "rdabrk",
               {.S = {std::string(s.atmnamn(a).trimmed()), residue_label(s, r), file}});
        agree = agree && same;
        break;
      }
  }
  // Without a chain id the segments (TER records) alone tell the chains
  // apart, and each may number its residues from 1 again: a residue repeats
  // only within its own segment there. The residues sorted by what tells
  // them apart bring each repeat beside the first residue of its kind.
  std::vector<std::pair<ResidueKey, int>> keys;
  keys.reserve(static_cast<std::size_t>(std::max(s.nres, 0)));
  std::size_t segment = 0;
  for (int r = 1; r <= s.nres; ++r) {
    while (segment < s.segment_ends.size() && s.segment_ends[segment] < r) ++segment;
    keys.push_back({residue_key(s, r, static_cast<int>(segment)), r});
  }
  std::sort(keys.begin(), keys.end());
  std::vector<std::pair<int, int>> repeats;  // a repeated residue and the first of its kind
  for (std::size_t k = 1, first = 0; k < keys.size(); ++k) {
    if (keys[k].first != keys[first].first)
      first = k;
    else
      repeats.push_back({keys[k].second, keys[first].second});
  }
  std::sort(repeats.begin(), repeats.end());
  for (const auto& [r, q] : repeats) {
    bool same = last_atom(s, r) - s.iatmr1n(r) == last_atom(s, q) - s.iatmr1n(q);
    for (int k = 0; same && s.iatmr1n(r) + k <= last_atom(s, r); ++k) {
      const int a = s.iatmr1n(r) + k, b = s.iatmr1n(q) + k;
      same = s.atmnamn(a) == s.atmnamn(b) && same_place(s, a, b);
    }
    wrtmsg(same ? 907 : 908, "rdabrk", {.S = {residue_label(s, r), file}});
    agree = agree && same;
  }
  return agree;
}

// The atoms and residues of one read, in room for a record on every line of
// the text (no file holds more atoms or residues than lines).
struct ReadRoom {
  explicit ReadRoom(std::size_t lines)
      : x(lines), y(lines), z(lines), biso(lines), atmnam(lines), iresatm(lines),
        resnam(lines), resnum(lines), chain(lines), iatmr1(lines) {}
  PdbArrays arrays(std::vector<int>& iress1, std::vector<int>& iress2) {
    return {x, y, z, biso, atmnam, iresatm, resnam, resnum, chain, iatmr1, iress1, iress2,
            kMaxSegments};
  }
  std::vector<float> x, y, z, biso;
  std::vector<AtomName> atmnam;
  std::vector<int> iresatm;
  std::vector<PdbResName> resnam;
  std::vector<ResNum> resnum;
  std::vector<char> chain;
  std::vector<int> iatmr1;
};

// The lines of a text, the last one counted whether or not it ends with a
// line end (memchr finds the line ends many bytes at a time).
std::size_t line_count(std::string_view text) {
  std::size_t n = 1;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!p) break;
    ++n;
    ++p;
  }
  return n;
}

// The first n elements of `from` into the array.
template <class T, class A>
void copy_into(const std::vector<T>& from, A& a, int n) {
  std::copy_n(from.begin(), n, span1(a).begin());
}

// The structure as read, in entry arrays sized to it: residue names and
// atom names converted from the PDB names, repeated residues checked.
bool finish_structure(qfx_entry& s, std::string_view file, const residues_common& rt,
                      std::span<const AtomName> pdbatm, std::span<const PdbResName> pdbres,
                      std::span<const int> iress2, int nsegm) {
  s.resnam_pdb.assign(pdbres.begin(), pdbres.begin() + s.nres);
  s.segment_ends.assign(iress2.begin(), iress2.begin() + nsegm);
  pdb2crm(rt, pdbres, span1(s.iresatmn), pdbatm, s.natm, s.nres, iress2.first(std::size_t(nsegm)),
          span1(s.resnamn), span1(s.atmnamn));
  return repeats_agree(s, file);
}

// Reads one atom file into entry e's structure. True when the file was read.
//
// One storing pass reads it into room for every line of the file, its
// messages kept back: when it reads the file whole, the entry is sized to
// what it found and its messages are said, just as a counting pass and a
// storing pass into the sized entry would have. A file that the pass does
// not read whole (a cut or compressed file, a line it cannot read, no atom
// in the range) is read again the long way, whose messages differ: the
// counting pass says some itself and stops before the storing pass says any.
// `seen` tells which file the text came from and the hash of its bytes.
bool read_structure(int unit, std::string_view file, const AtomSwitches& sw,
                    const residues_common& rt, const ResRange& entry_range, qfx_entry& s,
                    TextRead& seen) {
  FileText text;
  if (!open_and_read(unit, file, 0, text)) return false;
  if (text.inode != 0) {
    seen = {text.device, text.inode, static_cast<std::int64_t>(text.size), text_hash(text.view())};
  }

  std::string header;
  std::vector<int> iress1(kMaxSegments), iress2(kMaxSegments);
  {
    const std::string_view all = text.view();
    ReadRoom room(line_count(all));
    PdbArrays out = room.arrays(iress1, iress2);
    PdbCounts stored;
    ResRange range = entry_range;
    DeferredLog said;
    int status;
    {
      const DeferLog defer(said);
      status = rdpdb_text(file, all, sw, rt, range, false, out, stored, header);
    }
    if (status == pdb_status::ok) {
      if (!size_structure(s, stored.natm, stored.nres)) {
        wrtmsg(215, "rdabrk", {.I = {2}, .S = {"qfx_entry"}});
        return false;
      }
      said.write();
      copy_into(room.x, s.xn, s.natm);
      copy_into(room.y, s.yn, s.natm);
      copy_into(room.z, s.zn, s.natm);
      copy_into(room.biso, s.bison, s.natm);
      copy_into(room.iresatm, s.iresatmn, s.natm);
      copy_into(room.resnum, s.resnumn, s.nres);
      copy_into(room.chain, s.chainn, s.nres);
      copy_into(room.iatmr1, s.iatmr1n, s.nres);
      const int nsegm = std::clamp(stored.nsegm, 0, kMaxSegments);
      return finish_structure(s, file, rt, std::span(room.atmnam).first(std::size_t(s.natm)),
                              std::span(room.resnam).first(std::size_t(s.nres)), iress2, nsegm);
    }
  }

  header.clear();
  PdbArrays none{};
  none.iress1 = iress1;
  none.iress2 = iress2;
  none.maxseg = kMaxSegments;
  PdbCounts counts;
  ResRange range = entry_range;
  if (rdpdb_text(file, text.view(), sw, rt, range, true, none, counts, header) != pdb_status::ok)
    return false;
  if (!size_structure(s, counts.natm, counts.nres)) {
    wrtmsg(215, "rdabrk", {.I = {2}, .S = {"qfx_entry"}});
    return false;
  }

  const std::size_t na = static_cast<std::size_t>(std::max(counts.natm, 1));
  const std::size_t nr = static_cast<std::size_t>(std::max(counts.nres, 1));
  std::vector<AtomName> pdbatm(na);
  std::vector<PdbResName> pdbres(nr);
  PdbArrays out{span1(s.xn),       span1(s.yn),      span1(s.zn),      span1(s.bison),
                pdbatm,            span1(s.iresatmn), pdbres,          span1(s.resnumn),
                span1(s.chainn),   span1(s.iatmr1n), iress1,           iress2,
                kMaxSegments};
  PdbCounts stored;
  range = entry_range;
  const int status = rdpdb_text(file, text.view(), sw, rt, range, false, out, stored, header);
  if (status != pdb_status::ok || stored.natm != counts.natm || stored.nres != counts.nres) {
    size_structure(s, 0, 0);
    return false;
  }
  const int nsegm = std::clamp(stored.nsegm, 0, kMaxSegments);
  return finish_structure(s, file, rt, pdbatm, pdbres, iress2, nsegm);
}

// The residue names read for an entry.
std::span<const Chars<4>> residue_names(const qfx_entry& s) {
  return span1(s.resnamn).first(static_cast<std::size_t>(s.nres));
}

// The residue numbers and chains read for an entry.
std::span<const Chars<5>> residue_numbers(const qfx_entry& s) {
  return span1(s.resnumn).first(static_cast<std::size_t>(s.nres));
}
std::span<const char> residue_chains(const qfx_entry& s) {
  return span1(s.chainn).first(static_cast<std::size_t>(s.nres));
}

}  // namespace

namespace {

// The CA atom of residue i (0 when it has none or is no amino acid).
int ca_atom(const qfx_entry& s, ResTypeCache& types, int i) {
  const int type = types.icrm(s.resnamn(i).view());
  if (type < 1 || type > 20) return 0;
  for (int a = s.iatmr1n(i); a <= last_atom(s, i); ++a)
    if (trim_both(s.atmnamn(a).view()) == "CA" && !undefined_r(s.xn(a))) return a;
  return 0;
}

// The CA atom of every residue (element i for residue i; element 0 unused):
// found once for both checks of a structure read.
std::vector<int> ca_atoms(const residues_common& rt, const qfx_entry& s) {
  ResTypeCache types(rt);
  std::vector<int> ca(static_cast<std::size_t>(std::max(s.nres, 0)) + 1, 0);
  for (int i = 1; i <= s.nres; ++i) ca[static_cast<std::size_t>(i)] = ca_atom(s, types, i);
  return ca;
}

float distance(const qfx_entry& s, int a, int b) {
  const double dx = s.xn(a) - s.xn(b), dy = s.yn(a) - s.yn(b), dz = s.zn(a) - s.zn(b);
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

CaSpacing ca_spacing(const qfx_entry& s, std::span<const int> ca) {
  std::vector<float> d;
  for (int i = 2; i <= s.nres; ++i) {
    const int a = ca[static_cast<std::size_t>(i)], prev = ca[static_cast<std::size_t>(i - 1)];
    if (a > 0 && prev > 0 && s.chainn(i) == s.chainn(i - 1)) d.push_back(distance(s, a, prev));
  }
  CaSpacing out;
  out.pairs = static_cast<int>(d.size());
  if (d.empty()) return out;
  // The lower middle value: of two pairs, a chain break and a peptide,
  // the peptide.
  auto mid = d.begin() + (d.size() - 1) / 2;
  std::nth_element(d.begin(), mid, d.end());
  out.median = *mid;
  return out;
}

FarAtom furthest_from_ca(const qfx_entry& s, std::span<const int> ca_of) {
  FarAtom out;
  for (int i = 1; i <= s.nres; ++i) {
    const int ca = ca_of[static_cast<std::size_t>(i)];
    if (ca == 0) continue;
    for (int a = s.iatmr1n(i); a <= last_atom(s, i); ++a) {
      if (a == ca || undefined_r(s.xn(a))) continue;
      // A coordinate that is not a number is as misplaced as a far one.
      const float r = distance(s, a, ca);
      if (!(r <= out.distance)) {
        out.residue = i;
        out.distance = std::isnan(r) ? std::numeric_limits<float>::infinity() : r;
      }
    }
  }
  return out;
}

}  // namespace

CaSpacing ca_spacing(const residues_common& rt, const qfx_dat_common& dat, int e) {
  const qfx_entry& s = dat.entry(e);
  return ca_spacing(s, ca_atoms(rt, s));
}

FarAtom furthest_from_ca(const residues_common& rt, const qfx_dat_common& dat, int e) {
  const qfx_entry& s = dat.entry(e);
  return furthest_from_ca(s, ca_atoms(rt, s));
}

std::string io_settings(const AtomSwitches& sw) {
  std::string key = "IO ";
  key += sw.water ? 'W' : '-';
  key += sw.hetatm ? 'H' : '-';
  key += sw.hydrogen ? 'Y' : '-';
  return key;
}

bool is_structure_entry(std::string_view type_word) {
  return strgin("structure structureX structureN structureM", type_word);
}

AtomFile atmdef(std::string_view name, std::string_view directory, int trace,
               const pdbnam_common& list) {
  return pdbnam(directory, without_leading_blanks(name), 0, trace, list, false);
}

void rdabrk(const TemplateSource& src, align_common& aln, qfx_dat_common& dat, mem_common& mem,
            const residues_common& rt, const pdbnam_common& list) {
  // Entries beyond the per-entry arrays cannot be held (the sizing makes
  // room for every entry of the alignment before a command runs).
  const int n = std::min({src.n, dat.accepts.extent(1), aln.atmfull.extent(1),
                          mem.mematmfull.extent(2), dat.natmn.extent(1)});
  const std::string io = io_settings(src.sw);
  for (int e = 1; e <= n; ++e) {
    dat.accepts(e) = false;
    if (!is_structure_entry(aln.prottyp(e).view())) continue;

    const std::string name =
        e <= static_cast<int>(src.atom_files.size()) ? src.atom_files[e - 1] : std::string();
    const AtomFile found = atmdef(name, src.directory, src.trace, list);
    aln.atmfull(e) = found.name;

    qfx_entry& s = dat.entry(e);
    const std::string stamped = file_read_for(aln.atmfull(e).str());
    if (!notmem(MEM_ATOM_FILE, e, aln, mem, io) && same_file_text(stamped, s.stamp)) {
      // The structure held was read from this file and range, and the file
      // is as it was then: only the alignment may have changed since, so the
      // check is made again.
      if (src.check_sequence && chk_sequence(e, residue_names(s), aln, src.n, rt, "rdabrk", residue_numbers(s), residue_chains(s)) != 0) {
        wrtmsg(288, "rdabrk", {.I = {e}});
        continue;
      }
      dat.accepts(e) = true;
      continue;
    }

    // The entry's data are replaced; until the read succeeds none of its
    // keys is current, so a failed read is never taken for a good one.
    forget_entry(e, aln, mem);
    // (Stamped before the reading: a file written while it is read is read
    // again by the next command. The hash is that of the text read.)
    FileStamp stamp = file_stamp_unhashed(stamped);
    const std::string file = aln.atmfull(e).str();
    // (The name held for a file not found is no file to open.)
    if (found.found == 1 || !filexs(file)) {
      size_structure(s, 0, 0);
      dat.natmn(e) = 0;
      // The search's own message names the file and where it was looked
      // for; only the rejection below counts as the error.
      atom_file_missing(src.directory, without_leading_blanks(name), 0);
      wrtmsg(288, "rdabrk", {.I = {e}});
      continue;
    }
    const ResRange range{std::string(trim_both(aln.range(1, e).view())),
                         std::string(trim_both(aln.range(2, e).view())), aln.alnchn(1, e),
                         aln.alnchn(2, e)};
    TextRead seen;
    const bool read = read_structure(src.unit, file, src.sw, rt, range, s, seen);
    dat.natmn(e) = s.natm;
    if (!read) {
      wrtmsg(288, "rdabrk", {.I = {e}});
      continue;
    }
    const std::vector<int> ca = ca_atoms(rt, s);
    if (const CaSpacing sp = ca_spacing(s, ca);
        sp.pairs >= kMinSpacingPairs &&
        !(sp.median >= kMinCaSpacing && sp.median <= kMaxCaSpacing)) {
      wrtmsg(864, "rdabrk", {.I = {sp.pairs}, .R = {sp.median}, .S = {file}});
      wrtmsg(288, "rdabrk", {.I = {e}});
      continue;
    }
    if (const FarAtom far = furthest_from_ca(s, ca); far.distance > kMaxFromCa) {
      wrtmsg(652, "rdabrk",
             {.R = {far.distance},
              .S = {residue_label(s, far.residue), file}});
      wrtmsg(288, "rdabrk", {.I = {e}});
      continue;
    }
    if (src.check_sequence && chk_sequence(e, residue_names(s), aln, src.n, rt, "rdabrk", residue_numbers(s), residue_chains(s)) != 0) {
      wrtmsg(288, "rdabrk", {.I = {e}});
      continue;
    }
    dat.accepts(e) = true;
    setmem(MEM_ATOM_FILE, e, true, aln, mem, io);
    hash_stamp(stamped, stamp, seen);
    s.stamp = stamp;
  }
}

TemplateSource template_source(top_common& top, int unit, int trace) {
  TemplateSource src;
  src.unit = unit;
  src.trace = trace;
  src.n = std::max(top.len(kStringKind, topvar::ALIGN_CODES), 0);
  // The alignment readers fill the values of ATOM_FILES entry by entry
  // without setting its length.
  src.atom_files.resize(static_cast<std::size_t>(src.n));
  for (int e = 1; e <= std::min(src.n, top_common::MSVAL); ++e)
    src.atom_files[static_cast<std::size_t>(e - 1)] = top.s(topvar::ATOM_FILES, e);
  src.directory = top.s(topvar::ATOM_FILES_DIRECTORY);
  src.sw = {top.l(topvar::WATER_IO) != 0, top.l(topvar::HETATM_IO) != 0,
            top.l(topvar::HYDROGEN_IO) != 0};
  return src;
}

int read_templates(Run& run, int unit, int trace) {
  const TemplateSource src = template_source(run.top, unit, trace);
  rdabrk(src, run.align, run.qfx_dat, run.mem, run.residues, run.pdbnam);
  int accepted = 0;
  const int n = std::min(src.n, run.qfx_dat.accepts.extent(1));
  for (int e = 1; e <= n; ++e) accepted += run.qfx_dat.accepts(e) ? 1 : 0;
  return accepted;
}
