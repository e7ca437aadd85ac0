#include "residues/pdb_read.h"

#include <algorithm>
#include <cstring>

#include "foundation/messages.h"
#include "foundation/undefined.h"
#include "residues/atom_names.h"
#include "foundation/text.h"
#include "residues/columns.h"
#include "residues/model_files.h"
#include "residues/residue_types.h"
#include "residues/restype_cache.h"

// PDB atom record, columns as read:
//   1-6 record name   13-16 atom name   17 alternate location
//   18-20 residue name   22 chain   23-27 residue number with insertion code
//   31-38 x   39-46 y   47-54 z   (8.3)   61-66 B (6.2)
// Lines are taken as 80 characters: longer lines are cut, shorter padded.

namespace {

constexpr int kLine = 80;

bool is_rec(const char* line, const char* name) { return std::memcmp(line, name, 6) == 0; }

// The number of the last line when the text stops in the middle of a record:
// a last line without its line end that is a cut record name of an atom
// record, or an atom record short of its temperature factor (column 66)
// when the atom record before it is longer. A file written whole ends with
// a line end (and END); 0 when the text ends so.
int cut_last_line(std::string_view text) {
  if (text.empty() || text.back() == '\n') return 0;
  const std::size_t start = text.rfind('\n') + 1;  // 0 when there is one line
  std::string_view last = text.substr(start);
  if (!last.empty() && last.back() == '\r') last.remove_suffix(1);
  auto atom_record = [](std::string_view l) { return l.starts_with("ATOM  ") || l.starts_with("HETATM"); };
  bool cut = false;
  if (last.size() < 6) {
    cut = !last.empty() && (std::string_view("ATOM  ").starts_with(last) ||
                            std::string_view("HETATM").starts_with(last));
  } else if (atom_record(last) && last.size() < 66) {
    // A file whose records all stop early (at z or at the occupancy) is whole.
    std::string_view before;
    if (start > 0) {
      const std::string_view head = text.substr(0, start - 1);  // up to the line end before
      before = head.substr(head.rfind('\n') + 1);
      if (!before.empty() && before.back() == '\r') before.remove_suffix(1);
    }
    cut = last.size() < 54 || !atom_record(before) || before.size() > last.size();
  }
  if (!cut) return 0;
  return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(start), '\n')) + 1;
}

}  // namespace

void bad_line(std::string_view routine, int lineno, std::string_view name, std::string_view line) {
  wrtmsg(294, routine, {.I = {lineno}, .S = {name, line.substr(0, kLine)}});
}

namespace {

// The residue types of the library as the line filter asks for them.
struct CacheTypes {
  ResTypeCache& types;
  int type(std::string_view name) { return types.istr(name); }
  std::string name3(int type) { return int2str(*types.rt, type); }
  int water() const { return types.rt->ihoh; }
};

// A gzip file starts with the bytes 1f 8b.
bool gzip_compressed(std::string_view text) {
  return text.size() >= 2 && text[0] == '\x1f' && text[1] == '\x8b';
}

// The compressor of a file of another compressed form than gzip, by the
// bytes it starts with; "" for none. (A file of Unix compress named with
// ".Z" is decoded before it is read.)
std::string_view other_compression(std::string_view text) {
  if (text.starts_with("BZh") && text.size() > 3 && text[3] >= '1' && text[3] <= '9') return "bzip2";
  if (text.starts_with(std::string_view("\xFD" "7zXZ\0", 6))) return "xz";
  if (text.starts_with("\x28\xB5\x2F\xFD")) return "zstd";
  if (text.starts_with("\x1F\x9D")) return "Unix compress (name it with .Z)";
  return "";
}

// An mmCIF file starts, after blank and comment lines, with its data block
// "data_NAME"; no PDB record does.
bool mmcif_text(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = trim_both(text.substr(at, end - at));
    if (!line.empty() && line.front() != '#') return line.substr(0, 5) == "data_";
    at = end + 1;
  }
  return false;
}

}  // namespace

bool pdblin(char* line, const AtomSwitches& sw, ResTypeCache& types, bool chain_ended) {
  return pdblin_with(line, std::strlen(line), sw, CacheTypes{types}, chain_ended);
}

int rdpdb_text(std::string_view name, std::string_view text, const AtomSwitches& sw,
               const residues_common& rt, ResRange& range, bool counting, PdbArrays& out,
               PdbCounts& counts, std::string& header) {
  // A compressed file is not read: said once, by the counting pass that
  // comes before every storing one.
  if (gzip_compressed(text)) {
    if (counting) wrtmsg(977, "rdpdb", {.S = {name}});
    counts = PdbCounts{};
    return pdb_status::read_error;
  }
  if (const std::string_view how = other_compression(text); !how.empty()) {
    if (counting) wrtmsg(979, "rdpdb", {.S = {name, how}});
    counts = PdbCounts{};
    return pdb_status::read_error;
  }
  if (mmcif_text(text)) {
    if (counting) wrtmsg(978, "rdpdb", {.S = {name}});
    counts = PdbCounts{};
    return pdb_status::read_error;
  }
  // A file cut while it was written is refused whole, even where the rest
  // of it would be read (said once, by the counting pass).
  if (const int cut = cut_last_line(text); cut > 0) {
    if (counting) wrtmsg(880, "rdpdb", {.I = {cut}, .S = {name}});
    counts = PdbCounts{};
    return pdb_status::read_error;
  }
  ResTypeCache types(rt);
  if (trim_both(range.first).empty()) range.first = "@";
  if (trim_both(range.last).empty()) range.last = "X";
  // A blank chain is any chain, as a blank residue number is the first or
  // the last residue; "X" ends with the end chain when one is named, at the
  // first change of chain when the end chain is "@", and runs to the end of
  // the file when the end chain is blank.
  const char chain1 = range.chain1 == ' ' ? '@' : range.chain1;
  const char chain2 = range.chain2 == ' ' ? '@' : range.chain2;
  const int maxatm = static_cast<int>(out.x.size());
  const int maxres = static_cast<int>(out.resnum.size());
  const int maxseg = std::min<int>(out.maxseg, static_cast<int>(out.iress1.size()));

  int natm = 0, nres = 0, nseg = 1;
  if (maxseg >= 1) out.iress1[0] = 1;
  bool have_prev = false, ter_pending = false, started = false;
  char prev_num[5], prev_name[3], prev_chain = ' ';
  // Segment identifiers (columns 73-76, compared without their blanks): of
  // the record read last (a record that ends before column 73 keeps the one
  // before it) and of the residue before. Views into the text, which
  // outlives the read: no copy per record, and blanks are trimmed only
  // where two are compared.
  std::string_view segid, prev_segid;
  int status = pdb_status::ok;
  bool stop = false;
  char buf[kLine + 1];
  AltLocations alternates;
  EndedChains ended;
  // A modified amino acid given as HETATM (a phosphoserine, say) leaves a
  // gap in its chain when hetero groups are not read: said once per
  // residue, by its alpha carbon (columns 18-27: name, chain and number).
  std::vector<std::string> skipped;
  // A range given last-first: its end residue comes before its first, and
  // the read then runs on to the end of the end chain (or of the file).
  const bool last_named = range.last.find('@') == std::string::npos;
  bool last_before_first = false, met_last = false;
  // An "X" end: the range ends at any change of chain after its end chain.
  const bool x_end = trim_both(range.last) == "X";
  bool seen_model = false;

  bool whole = for_each_line(text, "rdpdb", name, [&](std::string_view raw, int lineno) {
    // The record name is columns 1-6 of the line padded to 80 characters.
    char rec[6] = {' ', ' ', ' ', ' ', ' ', ' '};
    // (A copy of fixed size, for the usual line of six columns or more,
    // is a pair of moves rather than a call.)
    if (raw.size() >= 6)
      std::memcpy(rec, raw.data(), 6);
    else
      std::memcpy(rec, raw.data(), raw.size());
    const char* r = rec;
    ended.see(raw);
    if (is_rec(r, "TER   ")) {
      ter_pending = true;
      return true;
    }
    if (is_rec(r, "HEADER")) {
      header = padded(raw, kLine);
      return true;
    }
    // The first model only: ENDMDL ends it, and so does the next MODEL
    // record of a file that leaves out ENDMDL.
    if (is_rec(r, "ENDMDL")) return false;
    if (is_rec(r, "MODEL ")) {
      if (seen_model) return false;
      seen_model = true;
      return true;
    }
    if (!is_rec(r, "ATOM  ") && !is_rec(r, "HETATM")) return true;

    // (A line of 80 columns or more, the usual one, is copied by a copy of
    // fixed size, which the compiler makes a few moves rather than a loop.)
    if (raw.size() >= kLine) {
      std::memcpy(buf, raw.data(), kLine);
    } else {
      std::memcpy(buf, raw.data(), raw.size());
      std::memset(buf + raw.size(), ' ', kLine - raw.size());
    }
    buf[kLine] = '\0';
    const bool accepted = pdblin(buf, sw, types, ended.ended(buf[21]));
    // Those of them that an ATOM record of their chain follows lie inside
    // it; the others (a ligand after the chain's end) leave no gap.
    if (!counting && !skipped.empty() && is_rec(buf, "ATOM  ")) {
      for (const std::string& res : skipped)
        if (res[4] == buf[21]) wrtmsg(785, "rdpdb", {.S = {res}});
      skipped.clear();
    }
    if (!accepted) {
      if (!counting && !sw.hetatm && is_rec(buf, "HETATM") && std::memcmp(buf + 12, " CA ", 4) == 0)
        skipped.emplace_back(buf + 17, 10);
      return true;
    }
    std::string_view line(buf, kLine);
    if (!alternates.keep(line)) return true;

    ++natm;
    std::string_view resname = line.substr(17, 3);
    char chain = line[21];
    std::string_view resnum = line.substr(22, 5);
    // The segment identifier (columns 73-76) tells the chains apart where
    // the chain column is blank, as CHARMM and dynamics programs write them.
    if (raw.size() >= 73) segid = raw.substr(72, 4);
    // A record that ends before its z column is truncated; a blank
    // coordinate is missing, not 0; an infinite one is no coordinate.
    float x = 0.0f, y = 0.0f, z = 0.0f, b = 0.0f;
    if (!counting) {
      if (raw.size() < 54 || !cols::read_coordinate(cols::field(line, 31, 38), x) ||
          !cols::read_coordinate(cols::field(line, 39, 46), y) ||
          !cols::read_coordinate(cols::field(line, 47, 54), z) ||
          !cols::read_real(cols::field(line, 61, 66), 2, b)) {
        bad_line("rdpdb", lineno, name, raw);
        status = pdb_status::read_error;
        stop = true;
        --natm;
        return false;
      }
    }

    if (!started) started = reseqv1(resnum, chain, range.first, chain1);
    if (!started) {
      if (last_named && reseqv1(resnum, chain, range.last, chain2)) last_before_first = true;
      --natm;
      ter_pending = false;
      return true;
    }

    // A change of residue number, insertion code, name or chain starts a new
    // residue (ions and waters of two chains may share number and name); a
    // change of segment where one starts never cuts a residue in two.
    bool new_res = !have_prev || std::memcmp(prev_num, resnum.data(), 5) != 0 ||
                   std::memcmp(prev_name, resname.data(), 3) != 0 || chain != prev_chain;
    const bool other_segid =
        new_res && have_prev && chain == ' ' && prev_chain == ' ' &&
        trim_both(segid) != trim_both(prev_segid);
    if (new_res) {
      // A polymer residue of another chain than the residue before it ends
      // that chain as a TER record would: files without TER records
      // between their chains are common. Without chain letters, so does a
      // polymer residue of another segment.
      const bool next_chain =
          have_prev && (chain != prev_chain || other_segid) && is_rec(buf, "ATOM  ");
      if (have_prev) {
        std::string_view pnum(prev_num, 5);
        // The range ends when its end chain does: for an "X" end at any
        // change of chain; for a named end residue not met in its chain (a
        // number beyond the chain's last, or a reversed range) where the
        // next chain's polymer starts, so that it never runs on into
        // another chain. Hetero groups of other chains listed after the
        // polymers (waters and ligands of each chain, end residue among
        // them) are read on to the end residue.
        bool chain_done =
            chain2 != '@' && prev_chain == chain2 && chain != prev_chain && (x_end || next_chain);
        // "X" with the end chain "@" (written so; a blank end chain names
        // none): the range ends where the chain it started in does.
        if (x_end && range.chain2 == '@' && (chain != prev_chain || other_segid)) chain_done = true;
        met_last = reseqv1(pnum, prev_chain, range.last, chain2);
        if (chain_done || met_last) {
          --natm;
          return false;
        }
      }
      ++nres;
      if (!counting) {
        if (nres > maxres) {
          wrtmsg(223, "rdpdb", {.err = 0, .I = {nres, maxres}, .S = {"MAXRES"}});
          status = pdb_status::too_many_residues;
          stop = true;
          return false;
        }
        const std::size_t i = static_cast<std::size_t>(nres - 1);
        out.chain[i] = chain;
        out.resnam[i] = PdbResName(resname);
        if (i < out.fullres.size()) out.fullres[i] = Chars<4>(line.substr(17, 4));
        out.resnum[i] = ResNum(resnum);
        out.iatmr1[i] = natm;
      }
      std::memcpy(prev_num, resnum.data(), 5);
      std::memcpy(prev_name, resname.data(), 3);
      prev_chain = chain;
      prev_segid = segid;
      have_prev = true;
      if ((ter_pending || next_chain) && nres > 1) {
        if (nseg + 1 > maxseg) {
          // The segment table is full: the rest stays in its last segment.
          // The plain statement after the limit counts the error, so that a
          // run that ends on it has said both.
          wrtmsg(223, "rdpdb", {.err = 0, .I = {nseg + 1, maxseg}, .S = {"MAXSEG"}});
          wrtmsg(975, "rdpdb", {.S = {std::string_view(&chain, 1)}});
        } else {
          out.iress2[nseg - 1] = nres - 1;
          ++nseg;
          out.iress1[nseg - 1] = nres;
        }
      }
    }
    // The atom is stored once it is known to lie within the range: the
    // first atom after the range is no reason to want more room.
    if (!counting) {
      if (natm > maxatm) {
        wrtmsg(223, "rdpdb", {.err = 0, .I = {natm, maxatm}, .S = {"MAXATM"}});
        status = pdb_status::too_many_atoms;
        stop = true;
        return false;
      }
      const std::size_t a = static_cast<std::size_t>(natm - 1);
      out.x[a] = x;
      out.y[a] = y;
      out.z[a] = z;
      out.biso[a] = b;
      if (undefined_r(x) || undefined_r(y) || undefined_r(z))
        wrtmsg(301, "rdpdb", {.S = {line}});
      out.atmnam[a] = AtomName(trim_both(line.substr(12, 4)));
      if (natm == 2 && out.atmnam[0] == "CA" && out.atmnam[1] == "CA")
        wrtmsg(302, "rdpdb", {.S = {name}});
      out.iresatm[a] = nres;
    }
    ter_pending = false;
    return true;
  });
  if (!whole) {
    status = pdb_status::read_error;
    stop = true;
  }

  if (maxseg >= 1) out.iress2[nseg - 1] = nres;
  counts.natm = natm;
  counts.nres = nres;
  counts.nsegm = nseg;
  if (stop) return status;
  auto id = [](std::string_view number, char chain) {
    return std::string(trim_both(number)) + ':' + (chain == '@' ? ' ' : chain);
  };
  if (!counting && started && last_before_first && !met_last) {
    wrtmsg(927, "rdpdb", {.S = {id(range.first, range.chain1), id(range.last, range.chain2)}});
  } else if (!counting && started && last_named && trim_both(range.last) != "X" && !met_last &&
             !(have_prev && reseqv1(std::string_view(prev_num, 5), prev_chain, range.last, chain2))) {
    // A named end residue that the file does not hold: the read went on to
    // the end of its chain (or of the file).
    wrtmsg(957, "rdpdb", {.S = {id(range.last, range.chain2), name}});
  }
  if (natm == 0) {
    wrtmsg(303, "rdpdb", {.err = 0, .S = {range.first, std::string_view(&range.chain1, 1)}});
    return pdb_status::no_atoms;
  }
  return pdb_status::ok;
}

int rdpdb(int unit, std::string_view name, const AtomSwitches& sw, const residues_common& rt,
          ResRange& range, bool counting, PdbArrays& out, PdbCounts& counts,
          std::string& header) {
  FileText text;
  // A missing file is reported but does not count: the caller acts on status 1.
  if (!open_and_read(unit, name, 0, text)) return pdb_status::cannot_open;
  return rdpdb_text(name, text.view(), sw, rt, range, counting, out, counts, header);
}
