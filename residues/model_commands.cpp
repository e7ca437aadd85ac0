#include "residues/model_commands.h"

#include <algorithm>
#include <vector>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/words.h"
#include "residues/atom_classes.h"
#include "residues/atom_selection.h"
#include "residues/dihedral_index.h"
#include "residues/getchnrng.h"
#include "residues/model_read.h"
#include "residues/model_write.h"
#include "residues/pdb_xref.h"
#include "residues/residue_types.h"
#include "residues/uhbd_lib.h"
#include "state/file_names.h"
#include "state/growth.h"
#include "state/run.h"

namespace {

// Command codes whose has-run flags WRITE_MODEL tests.
constexpr int kReadModel = 34, kBuildModel = 53, kTransferXyz = 67;

// The TOP arguments that the model commands share, copied once.
struct FileArgs {
  std::string file, root, file_id, ext, outdir;
  int id1 = 0, id2 = 0;
};

FileArgs file_args(top_common& top) {
  FileArgs a;
  a.file = top.s(topvar::FILE);
  a.root = top.s(topvar::ROOT_NAME);
  a.file_id = top.s(topvar::FILE_ID);
  a.ext = top.s(topvar::FILE_EXT);
  a.outdir = top.s(topvar::OUTPUT_DIRECTORY);
  a.id1 = top.i(topvar::ID1);
  a.id2 = top.i(topvar::ID2);
  return a;
}

// FILE, or the generated name when it holds DEFAULT.
std::string file_name(const FileArgs& a, std::string_view default_id) {
  std::string name = a.file;
  gennam2(a.root, a.file_id, default_id, a.id1, a.id2, name, a.ext);
  return name;
}

AtomSwitches switches(top_common& top) {
  return {top.l(topvar::WATER_IO) != 0, top.l(topvar::HETATM_IO) != 0,
          top.l(topvar::HYDROGEN_IO) != 0};
}

ModelFields fields_of(model_common& m) {
  ModelFields f;
  f.x = span1(m.x), f.y = span1(m.y), f.z = span1(m.z);
  f.biso = span1(m.biso), f.charge = span1(m.charge);
  f.atmnam = span1(m.atmnam), f.resnam = span1(m.resnam), f.resnum = span1(m.resnum);
  f.chain = span1(m.chain), f.irestyp = span1(m.irestyp), f.iatmr1 = span1(m.iatmr1);
  f.iresatm = span1(m.iresatm);
  f.iress1 = m.iress1, f.iress2 = m.iress2, f.iatms2 = m.iatms2;
  f.natm = &m.natm, f.nres = &m.nres, f.nsegm = &m.nsegm, f.header = &m.header;
  f.hetnam = &m.hetnam;
  return f;
}

ModelFields fields_of(model2_common& m) {
  ModelFields f;
  f.x = span1(m.x2), f.y = span1(m.y2), f.z = span1(m.z2);
  f.biso = span1(m.biso2), f.charge = span1(m.charg2);
  f.atmnam = span1(m.atm2nam), f.resnam = span1(m.res2nam), f.resnum = span1(m.res2num);
  f.chain = span1(m.chain2), f.irestyp = span1(m.krestyp), f.iatmr1 = span1(m.katmr1);
  f.iresatm = span1(m.kresatm);
  f.iress1 = m.kress1, f.iress2 = m.kress2, f.iatms2 = m.katms2;
  f.natm = &m.natm2, f.nres = &m.nres2, f.nsegm = &m.nsegm2, f.header = &m.header2;
  f.hetnam = &m.hetnam2;
  return f;
}

// True when MODEL_FORMAT names formats and each of its words (in any letter
// case) is one that the command knows; otherwise message 925 names the first
// other word and the formats the command knows.
bool known_formats(std::string_view formats, std::string_view known, std::string_view routine) {
  std::string_view unknown;
  bool any = false;
  for (std::size_t at = 0; at < formats.size();) {
    const std::size_t b = formats.find_first_not_of(' ', at);
    if (b == std::string_view::npos) break;
    const std::size_t e = std::min(formats.find(' ', b), formats.size());
    const std::string_view word = formats.substr(b, e - b);
    any = true;
    if (!strgin(known, word)) {
      unknown = word;
      break;
    }
    at = e;
  }
  if (any && unknown.empty()) return true;
  wrtmsg(925, routine, {.S = {any ? unknown : formats, known}});
  return false;
}

constexpr std::string_view kReadFormats = "PDB CHARMM UHBD";
constexpr std::string_view kWriteFormats = "PDB GRASP CHARMM UHBD";

// False when nothing was read because MODEL_FORMAT names no format to read.
// `held`: the block residues and waters of the model the file replaces.
template <class Model>
bool read_into(Run& run, Model& mdl, int seg_slot, std::string_view default_id,
               std::array<std::string, 2>& resrng, std::array<char, 2>& chnrng,
               std::span<const HeldResidue> held = {}) {
  top_common& top = run.top;
  const std::string format = top.s(topvar::MODEL_FORMAT);
  if (!known_formats(format, kReadFormats, "read_model")) return false;
  FileArgs args = file_args(top);
  std::string name = file_name(args, default_id);

  ModelFields f = fields_of(mdl);
  ChainRange seg = getchnrng(top, run.align, top.s(seg_slot, 1), top.s(seg_slot, 2),
                             f.resnum.first(*f.nres), f.chain.first(*f.nres), *f.nres);
  if (!seg.atom_file.empty()) name = seg.atom_file;
  ResRange range{seg.res1, seg.res2, seg.chn1, seg.chn2};

  AtomFile found = pdbnam(top.s(topvar::ATOM_FILES_DIRECTORY), name, 1, 0, run.pdbnam);
  name = found.name;
  top.s(topvar::FILE) = name;

  const AtomSwitches sw = switches(top);
  // A file that is not found (message 217) or cannot be opened is reported
  // (and counted) once; the model is left empty. The placeholder name of a
  // file not found is never opened.
  const bool missing = found.found == 1;
  if (missing) *f.natm = *f.nres = *f.nsegm = 0;
  if (missing ||
      read_model(11, name, f, format, sw, run.residues, range, true) == pdb_status::cannot_open) {
    resrng = {range.first, range.last};
    chnrng = {range.chain1, range.chain2};
    return true;
  }
  update_maxres_maxatm(run, report_level(top), top.i(topvar::MIN_RESIDUES), 0, 1.0f);
  f = fields_of(mdl);
  // A file that yields no atom (a range or chain it does not hold, a
  // format it is not in) leaves an empty model: the reader's message 303
  // then counts as an error, so that a script does not go on to write or
  // model from nothing.
  if (read_model(11, name, f, format, sw, run.residues, range, false, held) ==
      pdb_status::no_atoms)
    recover(1);
  resrng = {range.first, range.last};
  chnrng = {range.chain1, range.chain2};
  return true;
}

// The residues of the model, in the order that a file written from it lists
// them (those with atoms), its block residues and waters marked held: the
// model written and read back keeps them as they are.
std::vector<HeldResidue> held_residues(const model_common& m, const residues_common& rt) {
  const int nres = std::clamp(m.nres, 0, std::min(m.resnam.extent(1), m.irestyp.extent(1)));
  const auto held_type = [&](int t) { return t != 0 && (t == rt.iblk || t == rt.ihoh); };
  // A model without block residues and waters holds nothing the reader
  // could take back: the list of every residue's atoms is not built (the
  // reader takes no residue from an empty list either).
  bool any = false;
  for (int i = 1; i <= nres && !any; ++i) any = held_type(m.irestyp(i));
  if (!any) return {};
  const int natm = std::clamp(m.natm, 0, std::min(m.atmnam.extent(1), m.iresatm.extent(1)));
  std::vector<std::vector<AtomName>> atoms(static_cast<std::size_t>(nres) + 1);
  for (int a = 1; a <= natm; ++a)
    if (m.iresatm(a) >= 1 && m.iresatm(a) <= nres)
      atoms[static_cast<std::size_t>(m.iresatm(a))].push_back(m.atmnam(a));
  std::vector<HeldResidue> held;
  for (int i = 1; i <= nres; ++i) {
    auto& own = atoms[static_cast<std::size_t>(i)];
    if (own.empty()) continue;
    HeldResidue& h = held.emplace_back();
    const int t = m.irestyp(i);
    h.held = held_type(t);
    h.name = m.resnam(i);
    h.atoms = std::move(own);
  }
  return held;
}

}  // namespace

namespace {

constexpr int kGenerateTopology = 54;

// The model read has other atoms than the model before. Its topology lists,
// internal coordinates and force-field atom types, charges and radii
// described those atoms by index: they are dropped (the charges of a
// CHARMM file are its own and stay), and GENERATE_TOPOLOGY counts as not
// run, so that the commands that need a topology say so (message 740 when
// there was one). Restraints, excluded pairs and symmetry pairs are kept,
// as REINDEX_RESTRAINTS can carry restraints over, but message 741 says that
// they name atoms of the model before.
void drop_previous_atoms(Run& run, bool charmm) {
  model_common& mdl = run.model;
  top_common& top = run.top;
  if (top.com_ran[kGenerateTopology]) wrtmsg(740, "act34");
  top.com_ran[kGenerateTopology] = 0;
  mkilst_common& t = run.mkilst;
  t.nbnd = t.nang = t.ndih = t.nimp = 0;
  std::fill(t.natc.begin(), t.natc.end(), 0);
  run.intcr.nic = 0;
  const int natm = std::clamp(mdl.natm, 0, mdl.iattyp.extent(1));
  for (int a = 1; a <= natm; ++a) {
    mdl.iattyp(a) = 0;
    mdl.radii(a) = 0.0f;
    if (!charmm) mdl.charge(a) = 0.0f;
  }
  const restr_common& r = run.restr;
  const int nsym = run.symmetry.nsymat;
  if (r.ncsr > 0 || r.nexcl > 0 || nsym > 0) wrtmsg(741, "act34", {.I = {r.ncsr, r.nexcl, nsym}});
}

}  // namespace

// READ_MODEL: the file into MODEL, then pseudo atoms, atom classes,
// selection set 1 and the dihedral index lists. Coordinates of the same
// atoms (a model generated before, written and read back) keep everything
// that belongs to the atoms; other atoms drop it.
void act34(Run& run) {
  model_common& mdl = run.model;
  const AtomNames before = atom_names(mdl);
  const std::vector<HeldResidue> held = held_residues(mdl, run.residues);
  if (!read_into(run, mdl, topvar::MODEL_SEGMENT, "B", mdl.resrng, mdl.chnrng, held)) return;
  const bool same = same_atoms(before, mdl);
  if (!same) {
    const std::string& format = run.top.s(topvar::MODEL_FORMAT);
    drop_previous_atoms(run, !strgin(format, "PDB") && strgin(format, "CHARMM"));
  }
  keep_sets23(mdl, before, "act34");

  // The disulfide bridges go with the topology whose DISU bonds they name:
  // the same atoms keep both, so that a bridge is not patched a second time
  // (PATCH_SS_MODEL after each read of a model would add its bonds, angles
  // and dihedrals again every time); other atoms drop both. They are cleared
  // before the new atoms are classified.
  if (!same) mdl.nss = 0;
  const pseudo_common& psd = run.pseudo;
  for (int k = 0; k < std::min(psd.natpsd, pseudo_common::MAXPSDATM); ++k)
    if (psd.indpsd[k] < 1 || psd.indpsd[k] > mdl.natm)
      wrtmsg(581, "act34", {.I = {psd.indpsd[k], mdl.natm}});
  psdjob(mdl, psd);
  atmcls(run.atmcls, run.residues, mdl, {});
  pickall(mdl);
  inddihs(mdl, run.dihlib());
}

// READ_MODEL2: the file into MODEL2 only.
void act41(Run& run) {
  model2_common& m2 = run.model2;
  read_into(run, m2, topvar::MODEL2_SEGMENT, ".B", m2.resrng2, m2.chnrng2);
}

namespace {

void write_one(Run& run, const ModelOut& out, std::span<const int> list) {
  top_common& top = run.top;
  FileArgs args = file_args(top);
  std::string name = file_name(args, ".B");
  prefix(args.outdir, name);
  top.s(topvar::FILE) = name;
  const std::string& format = top.s(topvar::MODEL_FORMAT);
  if (!known_formats(format, kWriteFormats, "write_model") ||
      !one_output_format(top, topvar::MODEL_FORMAT, "MODEL_FORMAT", kWriteFormats, "write_model",
                         name, true))
    return;
  // The writers of the formats named would write the one file in turn, and
  // it would hold the last of them: that one is written, and said.
  std::string_view last;
  int named = 0;
  for (std::string_view word : {"PDB", "GRASP", "CHARMM", "UHBD"})
    if (strgin(format, word)) last = word, ++named;
  if (named > 1) wrtmsg(873, "write_model", {.S = {trim_both(format), last, name}});
  write_model(14, name, run.residues, out, named > 1 ? last : std::string_view(format), list,
              top.l(topvar::NO_TER) != 0);
}

}  // namespace

ModelOut model_out(const model_common& m) {
  ModelOut out;
  out.x = span1(m.x), out.y = span1(m.y), out.z = span1(m.z);
  out.biso = span1(m.biso), out.charge = span1(m.charge), out.radii = span1(m.radii);
  out.resnam = span1(m.resnam), out.resnum = span1(m.resnum), out.chain = span1(m.chain);
  out.atmnam = span1(m.atmnam), out.iresatm = span1(m.iresatm);
  out.natm = m.natm, out.nres = m.nres;
  out.segends = std::span<const int>(m.iatms2.data(), static_cast<std::size_t>(m.nsegm));
  out.remark = m.remark;
  out.hetnam = m.hetnam;
  return out;
}

// WRITE_MODEL: MODEL in the formats of MODEL_FORMAT; the PDB file holds every
// atom or, with WRITE_ALL_ATOMS off, selection set 1.
void act37(Run& run) {
  top_common& top = run.top;
  if (!top.com_ran[kReadModel] && !top.com_ran[kBuildModel] && !top.com_ran[kTransferXyz])
    wrtmsg(582, "act37");
  model_common& m = run.model;
  const ModelOut out = model_out(m);
  std::vector<int> list;
  if (top.l(topvar::WRITE_ALL_ATOMS) != 0) {
    for (int a = 1; a <= m.natm; ++a) list.push_back(a);
  } else {
    for (int j = 1; j <= std::min(m.natsel[0], m.indats.extent(1)); ++j) list.push_back(m.indats(j, 1));
  }
  write_one(run, out, list);
}

// WRITE_MODEL2: MODEL2, every atom, radii 0.0 and no remark.
void act38(Run& run) {
  model2_common& m = run.model2;
  for (int a = 1; a <= std::min(m.natm2, m.radii2.extent(1)); ++a) m.radii2(a) = 0.0f;
  ModelOut out;
  out.x = span1(m.x2), out.y = span1(m.y2), out.z = span1(m.z2);
  out.biso = span1(m.biso2), out.charge = span1(m.charg2), out.radii = span1(m.radii2);
  out.resnam = span1(m.res2nam), out.resnum = span1(m.res2num), out.chain = span1(m.chain2);
  out.atmnam = span1(m.atm2nam), out.iresatm = span1(m.kresatm);
  out.natm = m.natm2, out.nres = m.nres2;
  out.segends = std::span<const int>(m.katms2.data(), static_cast<std::size_t>(m.nsegm2));
  out.hetnam = m.hetnam2;
  std::vector<int> list;
  for (int a = 1; a <= m.natm2; ++a) list.push_back(a);
  write_one(run, out, list);
}

// MAKE_WRITE_UHBD_LIB: FILE as given, radii of column TOPOLOGY_MODEL.
void act52(Run& run) {
  make_write_uhbd_lib(14, run.top.s(topvar::FILE), run.topol, run.radii,
                      run.top.i(topvar::TOPOLOGY_MODEL));
}

// WRITE_PDB_XREF: the listing of the MODEL_SEGMENT residues of MODEL.
void act105(Run& run) {
  top_common& top = run.top;
  FileArgs args = file_args(top);
  std::string name = file_name(args, ".X");
  prefix(args.outdir, name);
  top.s(topvar::FILE) = name;
  model_common& mdl = run.model;
  std::span<const ResNum> resnum;
  std::span<const char> chain;
  if (mdl.nres > 0) {
    resnum = span1(mdl.resnum);
    chain = span1(mdl.chain);
  }
  // An alignment code in element 2 does not change FILE here.
  ChainRange seg = getchnrng(top, run.align, top.s(topvar::MODEL_SEGMENT, 1),
                             top.s(topvar::MODEL_SEGMENT, 2), resnum, chain, mdl.nres);
  mdl.resrng = {seg.res1, seg.res2};
  mdl.chnrng = {seg.chn1, seg.chn2};
  // A residue specification ("number:chain") that names no residue of the
  // model widens the listing to the model's first or last residue; the
  // identifier that matched nothing is named, as it may be a typing error.
  for (int e = 1; e <= 2; ++e) {
    const std::string_view spec = trim_both(top.s(topvar::MODEL_SEGMENT, e));
    if (spec.find(':') == std::string_view::npos || spec.starts_with('!')) continue;
    if (range_end(spec, resnum, chain, mdl.nres) < 0) wrtmsg(926, "act105", {.S = {spec}});
  }
  write_pdb_xref(14, name, mdl, run.residues, top.s(topvar::MODEL_SEGMENT, 1),
                 top.s(topvar::MODEL_SEGMENT, 2));
}

void act102(Run& run) { load_atom_classes(run); }

void act104(Run& run) {
  // The tables of the start-up name their residue types by the table of the
  // start-up.
  run.cmpcsr.weights.ready();
  run.qfx_qfx.regions.ready();
  read_restyp_lib(run.residues, 11, run.top.s(topvar::RESIDUE_TYPE_LIB, 1));
}
