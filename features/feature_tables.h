// The three files of a feature table: the feature initialisation file (what
// each of the 76 features needs and how its bins are precomputed), the bins
// file (name, bin bounds and labels of each feature) and the table file
// (which features span the table, the stored bin ranges, header numbers and
// the values, first feature fastest).
#pragma once

#include <string_view>

struct qfx_qfx_common;
struct qfx_rd_common;
struct residues_common;

// Reads the feature initialisation file into fndata, fprecalc, fcateg,
// fini4, fini5 and fdatakind. A file that ends early or holds something that
// is not a number is reported (message 270 with the file name) and the
// reading stops; ids not reached keep their definitions. False then.
bool rdini(int unit, std::string_view file, qfx_qfx_common& q);

// Reads the bins file: every "FEATURE" block up to "END" or the end of the
// file, then sets up the fixed features (residue types, the ngroups residue
// groups of the selected block, the main-chain classes). An id outside 1..76
// (message 413) or a bin count above 37 (223 "MAXRNG") is reported; such a
// block stores nothing, or only its first 37 bins. A block cut short is
// reported (270) and ends the reading before the fixed features. False when
// the file could not be read whole.
bool rdbin(int unit, std::string_view file, qfx_qfx_common& q, const residues_common& rt,
           int ngroups);

// Reads a table file in its text form into the table fields. The density
// flag and the values start afresh: a table without an end line holds counts
// and a fake table holds zeros. Limits (223 "MFEATCORR", "MAXELEMS") and ids
// outside 1..76 (413) are reported and nothing is stored beyond the records;
// a file cut short is reported (270). False when the table is not usable.
// A form word other than FORMATTED (any case) reads the record form: records
// framed as sequential unformatted files are (a 4-byte length before and
// after each), integers and logicals as 4-byte integers, reals as 4-byte
// floats, names as 50 bytes, in this order: the fake flag; the feature
// count; per feature its row number, id, bin count and name; per feature its
// row number and stored first bin, last bin and step; the header (three
// integers, two reals); the value count; the values (not for a fake table);
// the density flag.
bool rdqfx(int unit, std::string_view file, qfx_qfx_common& q, qfx_rd_common& rd,
           std::string_view form = "FORMATTED");
