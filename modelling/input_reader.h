// The user's input files read by the program's own readers: a run of the
// program kept in the front end for reading (start-up, library files and
// top.ini as any run), its log kept in memory and its errors handed back as
// the message text.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "modelling/model_alignment.h"

struct Run;

namespace modelling {

class InputReader {
 public:
  InputReader();
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // The start-up of the run; false, with the reason in `error`, when the
  // program cannot start (library keys, message library, libraries).
  bool start(std::string& error);
  Run& run() { return *run_; }
  // What the run's log said during the last read (its warnings).
  std::string last_log();

  // Every entry of a PIR alignment file as the program reads it (an entry
  // whose sequence is "*" gets the residues of its atom file, looked for in
  // `atom_dir`). Nothing, with the first error message in `error`, where
  // the program refuses the file.
  std::optional<ModelAlignment> read_alignment(const std::string& file, const std::string& atom_dir,
                                               std::string& error);
  // The residues and atoms of an atom file as READ_MODEL reads them: the
  // residues of `segment` (two residue specifications, or an entry code of
  // the alignment read last and nothing else), with hetero groups and
  // waters as asked. The file is looked for in `atom_dir`.
  std::optional<Structure> read_structure(const std::string& file, const std::string& atom_dir,
                                          const std::vector<std::string>& segment, bool hetatm,
                                          bool water, std::string& error);

 private:
  // Runs the body; false (with the first error in `error`, or `unsaid`
  // when the run ended without a numbered error) when it wrote an error or
  // ended the run.
  template <class Body>
  bool guarded(Body body, std::string& error, const char* unsaid = "the program could not read it");

  std::unique_ptr<Run> run_;
  std::FILE* log_ = nullptr;
  char* log_text_ = nullptr;
  std::size_t log_size_ = 0;
  bool ended_ = false;
  std::size_t read_from_ = 0;  // where the last read's log starts
};

}  // namespace modelling
