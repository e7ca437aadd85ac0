// Test support: RMSD after the optimal superposition of point pairs, by an
// independent SVD (numpy), for checking the least-squares fits.
#pragma once

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The RMSD of each set of a points file: sets one after the other, each a
// count n and n lines "x1 y1 z1 x2 y2 z2". None when numpy cannot be run.
inline std::optional<std::vector<float>> svd_rmsd(const std::string& points_file) {
  const std::string py = ::testing::TempDir() + "svd_rmsd.py";
  std::ofstream(py) << "import sys, numpy as np\n"
                       "f = open(sys.argv[1]).read().split()\n"
                       "i = 0\n"
                       "while i < len(f):\n"
                       "    n = int(f[i]); i += 1\n"
                       "    m = np.array(f[i:i + 6 * n], float).reshape(n, 6); i += 6 * n\n"
                       "    a, b = m[:, :3] - m[:, :3].mean(0), m[:, 3:] - m[:, 3:].mean(0)\n"
                       "    u, s, vt = np.linalg.svd(b.T @ a)\n"
                       "    d = np.sign(np.linalg.det(u @ vt))\n"
                       "    r = u @ np.diag([1, 1, d]) @ vt\n"
                       "    print('%.6f' % np.sqrt(((b @ r - a) ** 2).sum() / n))\n";
  FILE* pipe = popen(("/usr/bin/python3 " + py + " " + points_file).c_str(), "r");
  if (!pipe) return std::nullopt;
  char buf[64];
  std::vector<float> out;
  while (std::fgets(buf, sizeof buf, pipe)) out.push_back(std::stof(buf));
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}
