// The dimensions of the run: the sizes by which every large array of the
// global records is allocated.  Start-up sets each to 1; the growth
// operations (state/growth.h) set them before a command fills arrays, and
// between those calls they are the capacity limits that readers check.
#pragma once

struct dynamic_allocation_common {
  int maxres = 1;        // MAXRES: residues, alignment positions
  int maxatm = 1;        // MAXATM: atoms of a model or structure; never lowered
  int maxseq = 1;        // MAXSEQ: alignment entries
  int maxcns = 1;        // MAXCNS: restraints
  int matmcns = 1;       // MATMCNS: atom-index slots of all restraints
  int mprmcns = 1;       // MPRMCNS: parameter slots of all restraints
  int maxacns = 1;       // MAXACNS: atom-class library restraints
  int mattacns = 1;      // MATTACNS: atom-group slots of the library restraints
  int mprmacns = 1;      // MPRMACNS: parameter slots of the library restraints
  int maxbnd = 1;        // MAXBND: bonds of the model topology
  int maxang = 1;        // MAXANG: angles
  int maxdih = 1;        // MAXDIH: dihedral angles
  int maximp = 1;        // MAXIMP: improper dihedral angles
  int maxlic = 1;        // MAXLIC: internal-coordinate entries
  int mpairs = 1;        // MPAIRS: atom pairs of the dynamic pair list
  int nbuckets = 1;      // NBUCKETS: buckets of the excluded-pair hash table
  int mattmod = 1;       // MATTMOD: entries of the atom-class table
  int mgrpatm = 1;       // MGRPATM: atom classes
  int maxchn = 1;        // MAXCHN: chains of the sequence database
  int mresdb = 1;        // MRESDB: residues of the sequence database
  int mresdb_extra = 1;  // MRESDB_EXTRA: database margin, set by the sequence search
};

// Fixed companion sizes of the arrays.
namespace fixed_size {
inline constexpr int MAXBCK = 4;    // entries per bucket of the excluded-pair hash
inline constexpr int MVSPRM = 200;  // values of one STRING TOP variable
inline constexpr int NSEGMAX = 30;  // segments of an alignment entry
inline constexpr int NDIHTYP = 9;   // residue dihedral types
inline constexpr int NNEIGH = 50;   // neighbour residues of a residue; columns of pdf
inline constexpr int NVAR = 16;     // columns of var
inline constexpr int NMEMKIND = 6;  // kinds of derived data cached per entry
inline constexpr int NHEADER = 7;   // header words of a restraint
inline constexpr int NBONDED = 5;   // bonded neighbours of an atom
}  // namespace fixed_size
