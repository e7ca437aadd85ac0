// The target's sequence given alone (`tessarin model --sequence`): one PIR
// entry, its chains separated by '/', or a FASTA file with one record per
// chain. The PIR entry is read by the program's alignment reader; FASTA,
// which the program only writes, is read here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "modelling/model_alignment.h"

namespace modelling {

// Whether a sequence file's text is PIR: its first record line (after a
// byte-order mark, blank lines and comment lines) starts with ">P1;" or
// another PIR type such as ">F1;" ('>', a capital, a digit or capital, ';').
bool pir_text(std::string_view text);

// The records of a FASTA text, each a chain of the target, joined by '/':
// the code is the first record's name (its first word), the residues are
// put in capitals, and gaps, blanks and a '*' that ends a record are
// dropped. A byte-order mark and line ends of CR, LF or CR LF are read.
// Refused, with the reason in `error`: no record, a record line before any
// '>', and a '*' (a stop) inside a record.
struct FastaSequence {
  std::string code;
  std::string row;
};
std::optional<FastaSequence> read_fasta(std::string_view text, std::string& error);

// A PIR entry's sequence text holds a '*' with residues after it before the
// next entry: a stop inside a chain, which the entry's '*' end would cut.
bool pir_stop_inside(std::string_view text);

// The target's code from a name given (an entry code or a FASTA record
// name): characters other than letters, digits, '_', '.' and '-' become
// '_', cut to the 32 characters the program keeps; "target" for none.
std::string target_code(std::string_view name);

// What is wrong with a target's residues (upper case, chains separated by
// '/'), or "": no residue, a chain without residues, characters that are no
// residue letters, and a nucleotide sequence (only A, C, G, T, U and N, with
// at least three of the four bases, in a sequence of ten or more).
std::string target_sequence_fault(std::string_view row);

}  // namespace modelling
