// Solvent accessibility: exact areas of simple arrangements, the settings
// replaced in place, the mended limits, the residue values and the files.
#include "features/accessibility.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "features/tests/feature_run.h"
#include "features/tests/mini_structure.h"

namespace {

constexpr double kPi = std::numbers::pi;

struct Areas {
  std::vector<float> area;
  float step, probe;
};

Areas contact_areas(const MiniStructure& m, const std::vector<float>& radius, float step = 0.05f,
                    float probe = 1.4f) {
  Areas a{std::vector<float>(static_cast<std::size_t>(m.natm())), step, probe};
  cnctarea(a.step, a.probe, m.x, m.y, m.z, radius, m.natm(), a.area);
  return a;
}

TEST(Accessibility, IsolatedAndBuriedAtoms) {
  MiniStructure m;
  m.residue("ALA", {{"CA", 0, 0, 0}});
  for (float step : {0.05f, 0.3f}) {
    const Areas a = contact_areas(m, {1.8f}, step);
    EXPECT_NEAR(a.area[0], 4 * kPi * 1.8 * 1.8, 1e-3);
    std::vector<float> s = a.area;
    cntacc(s, 1, std::vector<float>{1.8f}, 1.4f);
    EXPECT_NEAR(s[0], 4 * kPi * 3.2 * 3.2, 1e-2);
  }
  // Two atoms farther apart than their expanded radii: isolated areas.
  m.residue("ALA", {{"CA", 6.41f, 0, 0}});
  Areas a = contact_areas(m, {1.8f, 1.8f});
  EXPECT_NEAR(a.area[1], 4 * kPi * 1.8 * 1.8, 1e-3);
  // An atom inside a larger expanded sphere is buried.
  m.x[1] = 0.3f;
  a = contact_areas(m, {2.5f, 1.0f});
  EXPECT_EQ(a.area[1], 0.0f);
  EXPECT_GT(a.area[0], 0.0f);
}

TEST(Accessibility, TwoOverlappingSpheresConvergeToTheCapFormula) {
  MiniStructure m;
  m.residue("ALA", {{"CA", 0, 0, 0}, {"CB", 3.0f, 0.5f, 0.7f}});
  const double ra = 1.7 + 1.4, rb = 1.5 + 1.4, d = std::sqrt(9.0 + 0.25 + 0.49);
  // Surface area of sphere A outside sphere B: 2 pi R (R + h'), h' the part of
  // the axis outside B.
  const double x = (d * d + ra * ra - rb * rb) / (2 * d);
  const double exact = 2 * kPi * ra * (ra + x);
  Areas a = contact_areas(m, {1.7f, 1.5f}, 0.001f);
  std::vector<float> s = a.area;
  cntacc(s, 2, std::vector<float>{1.7f, 1.5f}, 1.4f);
  EXPECT_NEAR(s[0], exact, 0.01);
}

// A structure large enough for its atoms to be shared over threads: the
// areas are those of one thread, bit for bit.
TEST(Accessibility, SameOnAnyNumberOfThreads) {
  constexpr int kSide = 17;  // 4,913 atoms on a jittered grid 2.6 A apart
  std::vector<float> x, y, z, radius;
  for (int i = 0; i < kSide * kSide * kSide; ++i) {
    x.push_back(2.6f * (i % kSide) + 0.4f * std::sin(1.3f * i));
    y.push_back(2.6f * (i / kSide % kSide) + 0.4f * std::cos(0.7f * i));
    z.push_back(2.6f * (i / kSide / kSide) + 0.4f * std::sin(0.3f * i));
    radius.push_back(1.4f + 0.1f * (i % 5));
  }
  const int n = static_cast<int>(x.size());
  auto areas = [&](const char* threads) {
    setenv("TESSARIN_THREADS", threads, 1);
    std::vector<float> area(x.size());
    float step = 0.1f, probe = 1.4f;
    cnctarea(step, probe, x, y, z, radius, n, area);
    unsetenv("TESSARIN_THREADS");
    return area;
  };
  const std::vector<float> one = areas("1");
  EXPECT_GT(std::count(one.begin(), one.end(), 0.0f), 0);  // buried atoms inside
  EXPECT_GT(std::count_if(one.begin(), one.end(), [](float v) { return v > 1.0f; }), 1000);
  EXPECT_TRUE(areas("3") == one);
}

TEST(Accessibility, SettingsAndUndefinedAtoms) {
  MiniStructure m;
  m.residue("ALA", {{"CA", 0, 0, 0}, {"CB", -999, -999, -999}, {"CG", 1e6f, 0, 0}, {"O", 0, 2, 0}});
  // A step and a probe of 0 are replaced in the caller's variables.
  const Areas a = contact_areas(m, {1.8f, 1.8f, 1.8f, 0.0f}, 0.0f, 0.0f);
  EXPECT_EQ(a.step, 0.05f);
  EXPECT_EQ(a.probe, 1.4f);
  // The undefined atom is left out (area 0) and covers nobody; an atom a
  // million angstrom away is simply alone; radius 0 gives 0, not a NaN.
  EXPECT_EQ(a.area[1], 0.0f);
  EXPECT_NEAR(a.area[2], 4 * kPi * 1.8 * 1.8, 1e-3);
  EXPECT_EQ(a.area[3], 0.0f);
  std::vector<float> s = a.area;
  cntacc(s, 4, std::vector<float>{1.8f, 1.8f, 1.8f, 0.0f}, 1.4f);
  EXPECT_EQ(s[3], 0.0f);
  // The atom of radius 0 still covers atom 1 with the probe's radius.
  const Areas alone = contact_areas(m, {1.8f, 1.8f, 1.8f, 0.0f});
  MiniStructure single;
  single.residue("ALA", {{"CA", 0, 0, 0}});
  EXPECT_LT(alone.area[0], contact_areas(single, {1.8f}).area[0]);
}

TEST(Accessibility, ResidueValuesAndPercentages) {
  EXPECT_EQ(percentage(5.0f, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(percentage(5.0f, 10.0f), 50.0f);
  EXPECT_EQ(sortag(std::vector<float>{3, 1, 2}), (std::vector<int>{2, 3, 1}));

  MiniStructure m;
  m.residue("SER", {{"N", 0, 0, 0}, {"CA", 0, 0, 0}, {"C", 0, 0, 0}, {"O", 0, 0, 0},
                    {"CB", 0, 0, 0}, {"OG", 0, 0, 0}});
  m.residue("GLY", {{"N", 0, 0, 0}, {"CA", 0, 0, 0}, {"OG", 0, 0, 0}});
  m.residue("HOH", {{"OH2", 0, 0, 0}});
  const std::vector<float> area{1, 2, 3, 4, 5, 6, 1, 1, 1, 9};
  std::vector<ResidueAccessibility> v(3);
  resarea(ACC_CONTACT, m.view(), area, std::vector<int>{16, 6, 0}, v);
  // SER (type 16): all 21, non-polar CA + CB = 7, polar OG = 6, main N C O = 8.
  EXPECT_FLOAT_EQ(v[0][0], 21.0f);
  EXPECT_FLOAT_EQ(v[0][1], 21.0f * 100 / 33.77f);
  EXPECT_FLOAT_EQ(v[0][2], 7.0f);
  EXPECT_FLOAT_EQ(v[0][4], 6.0f);
  EXPECT_FLOAT_EQ(v[0][5], 6.0f * 100 / 7.86f);
  EXPECT_FLOAT_EQ(v[0][6], 13.0f);
  EXPECT_FLOAT_EQ(v[0][8], 8.0f);
  EXPECT_FLOAT_EQ(v[0][9], 8.0f * 100 / 10.15f);
  // GLY: a polar sum but no polar reference, so 0 %.
  EXPECT_FLOAT_EQ(v[1][4], 1.0f);
  EXPECT_EQ(v[1][5], 0.0f);
  // Other residue types: ten zeros.
  EXPECT_EQ(v[2], ResidueAccessibility{});
  resarea(ACC_SURFACE, m.view(), area, std::vector<int>{16, 6, 0}, v);
  EXPECT_FLOAT_EQ(v[0][1], 21.0f * 100 / 118.24f);
}

using AccessibilityFiles = FeatureRun;

TEST_F(AccessibilityFiles, PsaAndSolFiles) {
  MiniStructure m;
  m.residue("ALA", {{"N", 0, 0, 0}, {"CA", 1.5f, 0, 0}});
  m.residue("GLY", {{"N", 3, 1, 0}});
  std::vector<float> radius(3), area(3);
  std::vector<ResidueAccessibility> v(2);
  float probe = 0.0f, step = 0.0f;
  psa(ACC_CONTACT, probe, step, m.view(), std::vector<int>{1, 2, 99}, std::vector<float>{1.5f, 1.8f},
      std::vector<int>{1, 6}, radius, area, v);
  EXPECT_EQ(radius, (std::vector<float>{1.5f, 1.8f, 0.0f}));  // type 99: no radius
  wrpsa(14, "x.psa", m.view(), v, probe, step, ACC_CONTACT);
  wrsol(14, "x.sol", m.view(), radius, area, probe, step, ACC_CONTACT);
  const std::string head =
      "# probe radius       :   1.400\n"
      "# integration step   :   0.050\n"
      "# water included     : ?\n"
      "# hetatom included   : ?\n"
      "# accessibility type : CONTACT\n"
      "# number of residues :       2\n";
  EXPECT_EQ(slurp_file((dir / "x.psa").string()),
            "#COLUMNS S S S N N N N N N N N N N\n# produced by TESSARIN\n#\n"
            "# File of summed (Sum) and % (per.) accessibilities\n" + head +
            "#\n"
            "#       Res   Res      All atoms    Non P side    Polar Side    Total Side    Main Chain\n"
            "#       Num  type      Sum  Per.     Sum  Per.     Sum  Per.     Sum  Per.     Sum  Per.\n"
            "ACCESS    1   ALA A  43.69 131.3   28.92 124.9    0.00   0.0   28.92 124.9   14.76 146.0\n"
            "ACCESS    2   GLY A   0.00   0.0    0.00   0.0    0.00   0.0    0.00   0.0    0.00   0.0\n");
  EXPECT_EQ(slurp_file((dir / "x.sol").string()),
            "# produced by TESSARIN\n#\n# File of atomic accessibilities\n" + head +
            // (the areas: 14.82 and 29.01 by the cap formula)
            "ATOM      1 N    ALA A   1       0.000   0.000   0.000     1.500  14.763\n"
            "ATOM      2 CA   ALA A   1       1.500   0.000   0.000     1.800  28.923\n"
            "ATOM      3 N    GLY A   2       3.000   1.000   0.000     0.000   0.000\n");
}

// Coordinates that do not fit the 8 columns (or are no numbers) refuse the
// ".sol" file with message 857, as WRITE_MODEL refuses the model; an old
// file stays as it was.
TEST_F(AccessibilityFiles, SolFileWithCoordinatesBeyondItsColumnsIsRefused) {
  for (float x : {10000.5f, std::nanf("")}) {
    MiniStructure m;
    m.residue("ALA", {{"N", 0, 0, 0}, {"CA", x, 0, 0}});
    m.residue("GLY", {{"N", 3, -99999.0f, 0}});
    std::ofstream(dir / "x.sol") << "old\n";
    const std::vector<float> radius{1.5f, 1.8f, 1.5f}, area(3);
    wrsol(14, "x.sol", m.view(), radius, area, 1.4f, 0.05f, ACC_CONTACT);
    EXPECT_NE(t.take_log().find("wrsol___857E> Coordinates that are not numbers or do not fit the "
                                "columns of the SOL format; not written (atoms, first atom):"
                                "       2 CA:   1:A"),
              std::string::npos);
    EXPECT_EQ(slurp_file((dir / "x.sol").string()), "old\n");
  }
}

}  // namespace
