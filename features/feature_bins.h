// The bins of the 76 features: for one template, one target and their
// residues, the bin of every independent feature of the loaded table, found
// from the values precomputed per residue and per entry or computed on the
// spot; and the binning routines shared with the precomputation.
#pragma once

#include <span>

struct align_common;
struct qfx_dat_common;
struct qfx_qfx_common;
struct resgrp_common;
struct residues_common;

// The first bin k in 1..n with lower(k) <= x <= upper(k) (arrays 1-based);
// n + 1, after message 412, when there is none.
int iclsbin(float x, std::span<const float> lower, std::span<const float> upper, int n);
// iclsbin for each of x.size() values.
void alliclsbin(std::span<const float> x, std::span<int> bins, std::span<const float> lower,
                std::span<const float> upper, int n);
// table[index - 1] when index lies in 1..table.size() and its value in 1..n;
// n otherwise.
int itable(std::span<const int> table, int index, int n);
// Gap distance of alignment position q between entries a and b: the shorter
// of the runs, forward and backward from q, over positions where both have a
// residue, positions where neither has one passed over.
int igap(const align_common& aln, int q, int a, int b);
// The bin of the fraction of residues whose main-chain class is 1 (message
// 416 and the undefined bin for an entry without residues).
int iacontent(std::span<const int> classes, int id, const qfx_qfx_common& q);

// Where a restraint stands: two entries, their residues at the first and at
// the second alignment position (0: none), and the two positions.
struct FeatureContext {
  int e1 = 0, e2 = 0;
  int i1 = 0, i2 = 0;
  int j1 = 0, j2 = 0;
  int q1 = 0, q2 = 0;
};

// The records the bins are read from.
struct BinRecords {
  const qfx_qfx_common& q;
  const qfx_dat_common& dat;
  const align_common& aln;
  const residues_common& rt;
  const resgrp_common& grp;
  int qfx_index = 1;  // residue-group block of the group features
};

// Local similarity of residue i of entry e1 against entry e2: the mean, over
// the neighbour residues of i, of the residue-residue matrix value of the
// neighbour's type and the type of the residue of e2 aligned with it (the
// gap type where there is none); 0.0 without neighbours.
float simloc(const BinRecords& r, int i, int e1, int e2);

// bins[k] for k = 1..n (feature ids q.featid[k]); false as soon as a bin
// lies outside the stored range of its table feature.
bool indices(const BinRecords& r, const FeatureContext& c, int n, std::span<int> bins);
