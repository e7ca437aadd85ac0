#include "residues/pdb_write.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/format.h"
#include "foundation/messages.h"
#include "foundation/sys_routines.h"
#include "residues/atom_names.h"
#include "residues/atom_specs.h"
#include "foundation/text.h"
#include "foundation/undefined.h"
#include "residues/columns.h"
#include "residues/model_files.h"
#include "residues/pdb_read.h"
#include "residues/residue_types.h"
#include "residues/restype_cache.h"

namespace {

constexpr std::size_t kRecord = 80;  // every record is written 80 columns wide

// One record, blank-padded to 80 columns, with its line end.
void put_record(std::string& out, std::string_view text) {
  out += text.substr(0, kRecord);
  if (text.size() < kRecord) out.append(kRecord - text.size(), ' ');
  out += '\n';
}

// DD-MMM-YY of a date written YYYY/MM/DD.
std::string pdb_date(std::string_view ymd) {
  static constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
  const int month = (ymd[5] - '0') * 10 + (ymd[6] - '0');
  std::string d(ymd.substr(8, 2));
  d += '-';
  d += month >= 1 && month <= 12 ? kMonths.substr(static_cast<std::size_t>(month - 1) * 3, 3)
                                 : std::string_view("JAN");
  d += '-';
  d += ymd.substr(2, 2);
  return d;
}

// The program's remark: version, date and time of writing.
std::string program_remark(std::string_view now) {
  std::string r = "REMARK   6 MODEL, TESSARIN Version  6v1 ";
  r += trim(now);
  return r;
}

// Columns 77-80 of a copied atom record (80 columns): an element symbol
// that is not one is replaced by the one the atom and residue names give,
// and a charge that is not one ("2+", "1-") is blanked.
void fill_element(std::string& atom) {
  const std::string_view given = trim_both(std::string_view(atom).substr(76, 2));
  if (!is_element(given) || atom[76 + 2 - given.size()] == ' ') {
    const std::string_view e = element_symbol(std::string_view(atom).substr(17, 3),
                                              std::string_view(atom).substr(12, 4));
    atom.replace(76, 2, std::string(2 - e.size(), ' ') + std::string(e));
  }
  const bool charge = std::isdigit(static_cast<unsigned char>(atom[78])) && atom[78] != '0' &&
                      (atom[79] == '+' || atom[79] == '-');
  if (!charge) atom.replace(78, 2, "  ");
}

// True when columns 8-10 of a REMARK record hold a right-justified number.
bool numbered_remark(std::string_view t) {
  if (t.size() < 10 || t.substr(0, 7) != "REMARK " || t[9] == ' ') return false;
  if (t.size() > 10 && t[10] != ' ') return false;
  const std::string_view n = trim_both(t.substr(7, 3));
  return n.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string pdbhead() {
  const std::string now = dattim();
  std::string out;
  std::string header = "HEADER    THEORETICAL MODEL";
  header.resize(50, ' ');
  header += pdb_date(now);
  put_record(out, header);
  put_record(out, "COMPND    MOL_ID: 1;");
  put_record(out, program_remark(now));
  return out;
}

std::string pdb_remark(std::string_view text) {
  std::string_view t = trim(text);
  if (numbered_remark(t)) return std::string(t);
  if (t.substr(0, 6) == "REMARK") t = t.substr(6);
  return "REMARK   6 " + std::string(trim_both(t));
}

// Columns 1-54 of an atom record, shared by the PDB and GRASP files:
//   1-6 ATOM/HETATM  7-11 serial  13-16 name  18-20 residue  22 chain
//   23-27 residue number with insertion code  31-54 x y z (8.3)
int put_value(char* p, double v, int w, int d) {
  put_f(p, v, w, d);
  return !std::isfinite(v) || *p == '*' ? 1 : 0;
}

int put_value(std::string& out, double v, int w, int d) {
  const std::size_t at = out.size();
  put_f(out, v, w, d);
  return !std::isfinite(v) || out[at] == '*' ? 1 : 0;
}

namespace {

// 10**k for k = 0 to 15, exact in a double (as std::pow gives them), looked
// up rather than computed for every coordinate written.
constexpr double kPowersOfTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

int value_unfit(double v, int w, int d) {
  // A value below 10**(w-d-2) - 1 in size keeps, once rounded, at most
  // w-d-2 digits before the point, and a sign: it fits without being written.
  const int whole = w - d - 2;
  const double safe = d >= 1 && whole >= 1 && whole <= 15 ? kPowersOfTen[whole] - 1.0 : 0.0;
  if (std::fabs(v) < safe) return 0;
  char field[32];
  return w < static_cast<int>(sizeof field) ? put_value(field, v, w, d) : 0;
}

void warn_unfit(std::string_view routine, int unfit, std::string_view name) {
  if (unfit > 0) wrtmsg(852, routine, {.I = {unfit}, .S = {name}});
}

int put_atom_columns(std::string& out, bool het, int serial, const PdbStructure& s, int a,
                     std::string_view e) {
  const int i = s.iresatm[a - 1];
  const std::size_t at = out.size();
  out.append(54, ' ');
  char* p = out.data() + at;
  std::memcpy(p, het ? "HETATM" : "ATOM  ", 6);
  put_i(p + 6, serial, 5);
  const std::string_view n = trim_both(s.atmnam[a - 1].view());
  // A hydrogen, a name that begins with a two-letter element symbol (FE,
  // ZN) and any name of four characters (C210, C10B) start in column 13;
  // a shorter name starts in column 14.
  const bool wide = n.size() == 4 || ishydrogen(n) || (e.size() == 2 && n.substr(0, 2) == e);
  std::memcpy(p + (wide ? 12 : 13), n.data(), n.size());
  std::memcpy(p + 17, s.resnam[i - 1].view().data(), 3);
  p[21] = s.chain[i - 1];
  std::memcpy(p + 22, s.resnum[i - 1].view().data(), 5);
  return put_value(p + 30, s.x[a - 1], 8, 3) + put_value(p + 38, s.y[a - 1], 8, 3) +
         put_value(p + 46, s.z[a - 1], 8, 3);
}

std::string_view ElementsOfAtoms::operator()(const PdbStructure& s, int a) {
  const std::string_view resnam = s.resnam[s.iresatm[a - 1] - 1].view();
  const std::string_view atmnam = s.atmnam[a - 1].view();
  std::uint64_t k = 0;
  if (!NamePairMemo<std::string_view>::key(resnam, atmnam, k)) return element_symbol(resnam, atmnam);
  if (const std::string_view* e = known_.find(k)) return *e;
  const std::string_view e = element_symbol(resnam, atmnam);
  known_.keep(k, e);
  return e;
}

namespace {

// Columns 55-80 of an atom record: occupancy 1.00 and B (6.2, limited to
// the field: -99.99 to 999.99) in 55-66, the segment identifier in 73-76,
// the element symbol right-justified in 77-78; 67-72 and 79-80 (charge)
// blank. A B value beyond the field is written as its nearest limit and
// counted in `clamped`.
int put_atom_tail(std::string& out, float b, std::string_view segid, std::string_view element,
                  int& clamped) {
  char tail[27] = "  1.00                    ";
  if (!std::isnan(b)) clamped += value_unfit(b, 6, 2);
  const int unfit = put_value(tail + 6, std::isnan(b) ? b : std::clamp(b, -99.99f, 999.99f), 6, 2);
  std::memcpy(tail + 18, segid.data(), std::min<std::size_t>(segid.size(), 4));
  std::memcpy(tail + 24 - element.size(), element.data(), std::min<std::size_t>(element.size(), 2));
  out.append(tail, 26);
  out += '\n';
  return unfit;
}

}  // namespace

// Residue of an atom for the writers; atoms without a valid residue index
// cannot be written.
bool has_residue(const PdbStructure& s, int a) {
  if (a < 1 || a > s.natm) return false;
  const int i = s.iresatm[a - 1];
  return i >= 1 && i <= s.nres;
}

// A residue is a hetero group unless it is a residue of a polymer chain
// that the residue-type library knows: the hetero groups of the library
// (water, haem, ...), block residues and the residues of names it does not
// know.
std::vector<char> hetero_flags(const residues_common& rt, const PdbStructure& s) {
  ResTypeCache types(rt);
  std::vector<char> het(static_cast<std::size_t>(s.nres) + 1, 0);
  for (int i = 1; i <= s.nres; ++i) het[i] = types.hetero_group(s.resnam[i - 1].view());
  return het;
}

// TER record: 1-6 TER  7-11 the index of the atom it follows  18-20 residue
// name  22 chain  23-27 residue number with insertion code  73-76 segment
// identifier, blank elsewhere.
void put_ter(std::string& out, const PdbStructure& s, int a, std::string_view segid) {
  const int i = s.iresatm[a - 1];
  std::string ter = "TER   ";
  put_i(ter, a, 5);
  ter += "      ";
  ter += s.resnam[i - 1].view();
  ter += ' ';
  ter += s.chain[i - 1];
  ter += s.resnum[i - 1].view();
  ter.resize(72, ' ');
  ter += segid;
  put_record(out, ter);
}

std::string segment_id(int seg) {
  std::string id;
  put_i(id, seg, 2);
  return id + "SG";
}

namespace {

// The records of wrpdb2 appended to `out`; spill() is called after each
// record, so that a caller can write the text out as it grows.
template <class Spill>
void wrpdb2_records(std::string& out, Spill&& spill, const residues_common& rt,
                    const PdbStructure& s, std::span<const int> segends,
                    std::string_view remark, std::span<const int> list, bool no_ter,
                    int& unfit, int& clamped) {
  const std::vector<char> het = hetero_flags(rt, s);
  out += pdbhead();
  if (!trim_both(remark).empty()) put_record(out, pdb_remark(remark));
  int seg = 1;
  std::string segid = segment_id(seg);
  ElementsOfAtoms element_of;
  for (int a : list) {
    if (!has_residue(s, a)) continue;
    const bool h = het[s.iresatm[a - 1]];
    const std::string_view e = element_of(s, a);
    unfit += put_atom_columns(out, h, a, s, a, e);
    unfit += put_atom_tail(out, s.biso[a - 1], segid, e, clamped);
    if (!no_ter && !h && a < s.natm && chnbrk(a, segends)) {
      put_ter(out, s, a, segid);
      segid = segment_id(++seg);
    }
    spill();
  }
  put_record(out, "END");
}

}  // namespace

bool wrpdb2(int unit, std::string_view name, const residues_common& rt, const PdbStructure& s,
            std::span<const int> segends, std::string_view remark, std::span<const int> list,
            bool no_ter) {
  int unfit = 0, clamped = 0;
  const bool written = write_file_in_chunks(
      unit, name,
      [&](TextChunks& chunks) {
        wrpdb2_records(chunks.text, [&] { chunks.spill(); }, rt, s, segends, remark, list, no_ter,
                       unfit, clamped);
      },
      "wrpdb2");
  if (!written) return false;
  warn_unfit("wrpdb2", unfit, name);
  if (clamped > 0) wrtmsg(869, "wrpdb2", {.I = {clamped}, .S = {name}});
  wrtmsg(568, "wrpdb2", {.I = {s.nres, s.natm, static_cast<int>(list.size())}});
  return true;
}

std::string wrpdb_text(const residues_common& rt, const PdbStructure& s,
                       std::span<const int> segends, bool no_ter, int* unfit) {
  int n = 0;
  const std::vector<char> het = hetero_flags(rt, s);
  std::string out = pdbhead();
  // As the model file, with B 0.00 and the segment identifier "1TES".
  constexpr std::string_view segid = "1TES";
  ElementsOfAtoms element_of;
  int clamped = 0;  // B is 0.00 throughout
  for (int t = 1; t <= s.natm; ++t) {
    if (!has_residue(s, t)) continue;
    const bool h = het[s.iresatm[t - 1]];
    const std::string_view e = element_of(s, t);
    n += put_atom_columns(out, h, t, s, t, e);
    put_atom_tail(out, 0.0f, segid, e, clamped);
    if (!no_ter && !h && t < s.natm && chnbrk(t, segends)) put_ter(out, s, t, segid);
  }
  put_record(out, "END");
  if (unfit) *unfit = n;
  return out;
}

namespace {

// Message 857 for a text whose atom records hold coordinates that are not
// numbers or do not fit their columns, naming the first such atom by its
// atom name, residue number and chain: such a file is not written, as it
// would read back as no structure.
bool refuse_unfit(std::string_view text, int unfit, std::string_view routine,
                  std::string_view name) {
  if (unfit == 0) return false;
  std::string first;
  for_each_line(text, routine, "", [&](std::string_view line, int) {
    if (line.size() < 54 || (line.substr(0, 6) != "ATOM  " && line.substr(0, 6) != "HETATM"))
      return true;
    const std::string_view xyz = line.substr(30, 24);
    if (xyz.find('*') == std::string_view::npos && xyz.find("nan") == std::string_view::npos &&
        xyz.find("inf") == std::string_view::npos)
      return true;
    first = atmreschn(trim(line.substr(12, 4)), line.substr(22, 5), line[21]);
    return false;
  });
  wrtmsg(857, routine, {.I = {unfit}, .S = {"PDB", first, name}});
  return true;
}

// The ANISOU record of an atom moved by rot: its tensor U, six integers in
// units of 1e-4 A^2 in columns 29-70 (U11 U22 U33 U12 U13 U23, 7 columns
// each), becomes rot U rot^T, rounded and written in the same columns; the
// rest of the record is kept. False, and `out` untouched, for a record whose
// six numbers cannot be read. Counts the elements too large for their
// columns in `unfit`.
bool rotate_anisou(std::string_view line, const float rot[3][3], std::string& out, int& unfit) {
  int u[6];
  for (int k = 0; k < 6; ++k)
    if (line.size() < 70 || !cols::read_int(cols::field(line, 29 + 7 * k, 35 + 7 * k), u[k]))
      return false;
  const double m[3][3] = {{double(u[0]), double(u[3]), double(u[4])},
                          {double(u[3]), double(u[1]), double(u[5])},
                          {double(u[4]), double(u[5]), double(u[2])}};
  double rm[3][3];  // rot * m
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      rm[i][j] = rot[i][0] * m[0][j] + rot[i][1] * m[1][j] + rot[i][2] * m[2][j];
  static constexpr int kRow[6] = {0, 1, 2, 0, 0, 1}, kCol[6] = {0, 1, 2, 1, 2, 2};
  out.assign(line.substr(0, 28));
  for (int k = 0; k < 6; ++k) {
    const int i = kRow[k], j = kCol[k];
    const double v = rm[i][0] * rot[j][0] + rm[i][1] * rot[j][1] + rm[i][2] * rot[j][2];
    const std::size_t at = out.size();
    put_i(out, std::llround(v), 7);
    if (out[at] == '*') ++unfit;
  }
  out += line.substr(70);
  return true;
}

}  // namespace

void wrpdb(int unit, std::string_view name, const residues_common& rt, const PdbStructure& s,
           std::span<const int> segends, bool no_ter) {
  int unfit = 0;
  const std::string text = wrpdb_text(rt, s, segends, no_ter, &unfit);
  if (refuse_unfit(text, unfit, "wrpdb", name)) return;
  if (!write_whole_file(unit, name, text, "wrpdb")) return;
  wrtmsg(567, "wrpdb", {.I = {s.nres, s.natm}});
}

std::string wrpdb3_text(std::string_view input, const float rot[3][3], const float t[3],
                        int* unfit, int* unfit_aniso) {
  int n = 0, n_aniso = 0;
  // The copy keeps the input's HEADER and COMPND records where it has them,
  // and takes the program's own where it has none; the program's remark
  // follows the HEADER record.
  bool has_header = false, has_compnd = false;
  for_each_line(input, "wrpdb3", "", [&](std::string_view line, int) {
    has_header = has_header || line.substr(0, 6) == "HEADER";
    has_compnd = has_compnd || line.substr(0, 6) == "COMPND";
    return true;
  });
  const std::string head = pdbhead();
  const std::size_t l1 = head.find('\n') + 1, l2 = head.find('\n', l1) + 1;
  const std::string_view own_header(head.data(), l1), own_compnd(head.data() + l1, l2 - l1),
      own_remark(head.data() + l2, head.size() - l2);
  std::string out;
  if (!has_header) {
    out += own_header;
    if (!has_compnd) out += own_compnd;
    out += own_remark;
  }
  // ANISOU and SIGUIJ records belong to the atom record before them; they
  // follow it into the new frame only when its coordinates were moved. An
  // atom whose coordinates cannot be read, or are undefined, is not moved.
  bool moved = false;
  std::string aniso;
  for_each_line(input, "wrpdb3", "", [&](std::string_view raw, int) {
    std::string_view line = trim(raw.substr(0, 80));
    std::string_view rec = line.substr(0, 6);
    float p[3];
    const bool atom_record = rec == "ATOM  " || rec == "HETATM";
    if (atom_record)
      moved = cols::read_real(cols::field(line, 31, 38), 3, p[0]) &&
              cols::read_real(cols::field(line, 39, 46), 3, p[1]) &&
              cols::read_real(cols::field(line, 47, 54), 3, p[2]) &&
              defined_xyz(p[0], p[1], p[2]);
    if (atom_record && moved) {
      std::string atom = padded(line.substr(0, 30), 30);
      for (int r = 0; r < 3; ++r)
        n += put_value(atom, rot[r][0] * p[0] + rot[r][1] * p[1] + rot[r][2] * p[2] + t[r], 8, 3);
      if (line.size() >= 55) atom += line.substr(54);
      atom.resize(kRecord, ' ');
      fill_element(atom);
      put_record(out, atom);
    } else if (rec == "ANISOU" && moved && rotate_anisou(line, rot, aniso, n_aniso)) {
      put_record(out, aniso);
    } else if (rec == "SIGUIJ" && moved) {
      // Standard deviations of the tensor elements do not transform as the
      // tensor does: the record is left out rather than kept in the old frame.
    } else {
      put_record(out, line);
    }
    if (has_header && rec == "HEADER") {
      if (!has_compnd) out += own_compnd;
      out += own_remark;
      has_header = false;  // the remark follows the first HEADER record only
    }
    return true;
  });
  if (unfit) *unfit = n;
  if (unfit_aniso) *unfit_aniso = n_aniso;
  return out;
}

void wrpdb3(int unit_in, int unit_out, std::string_view in_name, std::string_view out_name,
            const float rot[3][3], const float t[3]) {
  FileText text;
  if (!open_and_read(unit_in, in_name, 0, text)) return;
  int unfit = 0, unfit_aniso = 0;
  const std::string out = wrpdb3_text(text.view(), rot, t, &unfit, &unfit_aniso);
  if (refuse_unfit(out, unfit, "wrpdb3", out_name)) return;
  if (write_whole_file(unit_out, out_name, out, "wrpdb3")) warn_unfit("wrpdb3", unfit_aniso, out_name);
}
