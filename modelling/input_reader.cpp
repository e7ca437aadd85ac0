/*
 * Reads alignment and structure files through the program's own commands, in one Run kept for the
 * reader's life, and copies the results into plain values. start comes first, since it sends the
 * log to memory and sets up the run. Each read then sets its TOP variables, runs a command inside
 * guarded and, only on success, copies from the run's state. guarded turns logged errors and
 * exceptions into false with a message, and refuses further work once the run has ended.
 */
#include "modelling/input_reader.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/run_end.h"
#include "foundation/toptext.h"
#include "interpreter/startup.h"
#include "modelling/top_store.h"
#include "state/memreport.h"
#include "state/run.h"

namespace modelling {

namespace {

// Errors are counted but end nothing: the reader decides by its own count.
constexpr int kNoErrorLimit = 1000000;

// Two decimals, so -1 becomes "-1.00", the form a PIR header uses for a value not known.
std::string real_text(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
  return buf;
}

}  // namespace

InputReader::InputReader() : run_(new Run) {}

InputReader::~InputReader() {
  LogState& st = log_state();
  // The log state outlives this object, so it must let go of log_ before the stream is closed. The
  // buffer is freed last, because fclose may still write to it or move it.
  if (st.out == log_) st.out = stdout;
  if (log_) std::fclose(log_);
  std::free(log_text_);
  // The run's memory goes back with the process.
  (void)run_.release();
}

template <class Body>
bool InputReader::guarded(Body body, std::string& error, const char* unsaid) {
  if (ended_) {
    error = "the program's reading run ended before";
    return false;
  }
  LogState& st = log_state();
  // A message left from an earlier call would otherwise be reported as the cause of a new failure.
  st.first_error.clear();
  if (log_) {
    // A memory stream brings log_size_ up to date only when flushed, so the start of this call's
    // log is taken after that.
    std::fflush(log_);
    read_from_ = log_size_;
  }
  const ErrorsSince failed;
  bool ok = true;
  try {
    body();
  } catch (const RunEnded&) {
    ended_ = true;
    ok = false;
  } catch (const std::exception& e) {
    ended_ = true;
    ok = false;
    if (st.first_error.empty()) st.first_error = e.what();
  }
  // An error that was only logged fails the call too, but leaves ended_ false, so another file can
  // still be read.
  if (failed() || !ok) {
    error = st.first_error.empty() ? unsaid : st.first_error;
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }
  return true;
}

std::string InputReader::last_log() {
  if (!log_) return "";
  std::fflush(log_);
  return read_from_ <= log_size_ ? std::string(log_text_ + read_from_, log_size_ - read_from_) : "";
}

bool InputReader::start(std::string& error) {
  // The stream is in place before start_program, so that start-up messages land in memory. If it
  // cannot be opened, the log output stays where it was and last_log returns an empty text.
  log_ = open_memstream(&log_text_, &log_size_);
  LogState& st = log_state();
  if (log_) st.out = log_;
  // The front end words how a run ends: the program's own end says nothing
  // on standard error.
  st.silent_end = true;
  attach_log(*run_);
  attach_memory_report(*run_);
  return guarded(
      [&] {
        start_program(*run_, "model");
        top_common& top = run_->top;
        set_integers(top, "OUTPUT_CONTROL", {1, 0, 1, 1, 0});
        set_integers(top, "STOP_ON_ERROR", {kNoErrorLimit});
      },
      // A start that ends before the messages are read (no library-key
      // file) has said why on standard error.
      error, "the program could not read its libraries");
}

std::optional<ModelAlignment> InputReader::read_alignment(const std::string& file, const std::string& atom_dir,
                                                          std::string& error) {
  top_common& top = run_->top;
  const bool ok = guarded(
      [&] {
        // The settings are made anew for each read because the run keeps them: a read_structure
        // call with hetatm true would otherwise leave HETATM_IO on here.
        set_strings(top, "FILE", {file});
        set_strings(top, "ALIGN_CODES", {"all"});
        set_strings(top, "ALIGNMENT_FORMAT", {"PIR"});
        set_strings(top, "ATOM_FILES_DIRECTORY", {atom_dir.empty() ? "./" : atom_dir});
        set_logical(top, "APPEND_ALIGNMENT", false);
        set_logical(top, "REMOVE_GAPS", false);
        set_logical(top, "HETATM_IO", false);
        set_logical(top, "WATER_IO", false);
        run_command(*run_, "READ_ALIGNMENT");
      },
      error);
  if (!ok) return std::nullopt;
  const align_common& al = run_->align;
  const int nseq = top.i(topvar::N_SEQUENCES);
  // The target index stays -1 here; the caller has to choose the target.
  ModelAlignment a;
  for (int s = 1; s <= nseq; ++s) {
    AlignmentEntry e;
    e.code = std::string(toptext::rtrim(top.s(topvar::ALIGN_CODES, s)));
    PirHeader& h = e.header;
    h.type = al.prottyp(s).str();
    h.atom_file = std::string(toptext::strip(top.s(topvar::ATOM_FILES, s)));
    h.first_residue = al.range(1, s).str();
    h.first_chain = std::string(toptext::strip(std::string(1, al.alnchn(1, s))));
    h.last_residue = al.range(2, s).str();
    h.last_chain = std::string(toptext::strip(std::string(1, al.alnchn(2, s))));
    h.name = al.name(s).str();
    h.source = al.source(s).str();
    h.resolution = real_text(al.resol(s));
    h.r_factor = real_text(al.rfactr(s));
    for (int p = 1; p <= al.naln; ++p) e.row.push_back(al.caln(p, s));
    // The rows end where their last residue or chain break does.
    while (!e.row.empty() && e.row.back() == '-') e.row.pop_back();
    a.entries.push_back(std::move(e));
  }
  return a;
}

std::optional<Structure> InputReader::read_structure(const std::string& file, const std::string& atom_dir,
                                                     const std::vector<std::string>& segment, bool hetatm,
                                                     bool water, std::string& error) {
  top_common& top = run_->top;
  const bool ok = guarded(
      [&] {
        set_strings(top, "FILE", {file});
        set_strings(top, "MODEL_FORMAT", {"PDB"});
        set_strings(top, "MODEL_SEGMENT", segment);
        set_strings(top, "ATOM_FILES_DIRECTORY", {atom_dir.empty() ? "./" : atom_dir});
        set_logical(top, "HETATM_IO", hetatm);
        set_logical(top, "WATER_IO", water);
        run_command(*run_, "READ_MODEL");
      },
      error);
  if (!ok) return std::nullopt;
  const model_common& m = run_->model;
  Structure s;
  for (int r = 1; r <= m.nres; ++r) {
    StructureResidue res;
    res.name = m.resnam(r).str();
    // hetnam counts from 0 and may be shorter than the residue list; where it holds a name, that
    // name replaces the one from resnam.
    if (static_cast<std::size_t>(r - 1) < m.hetnam.size() && !m.hetnam[static_cast<std::size_t>(r - 1)].str().empty())
      res.name = m.hetnam[static_cast<std::size_t>(r - 1)].str();
    res.number = m.resnum(r).str();
    res.chain = m.chain(r);
    s.residues.push_back(res);
  }
  for (int a = 1; a <= m.natm; ++a) {
    StructureAtom atom;
    // The run counts residues from 1, Structure from 0: an atom of residue 1 gets index 0.
    atom.residue = m.iresatm(a) - 1;
    atom.name = m.atmnam(a).str();
    atom.x = m.x(a);
    atom.y = m.y(a);
    atom.z = m.z(a);
    s.atoms.push_back(atom);
  }
  return s;
}

}  // namespace modelling
