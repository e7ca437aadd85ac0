// The TOP variable store: the global record of the interpreter.
#pragma once

#include <array>
#include <string>
#include <vector>

struct top_common {
  // Table sizes of the four kinds of TOP variables (1 REAL, 2 INTEGER,
  // 3 STRING, 4 LOGICAL).
  static constexpr int MRPRM = 120, MRVAL = 40;
  static constexpr int MIPRM = 120, MIVAL = 40;
  static constexpr int MSPRM = 130, MSVAL = 200, SLEN = 150;
  static constexpr int MLPRM = 90, MLVAL = 20;
  static constexpr int NAMELEN = 30;
  static constexpr int MMSG = 1000, MSGPOOL = 128000;

  // Values, slot-major, 1-based access through the helpers below.
  std::vector<float> rvals = std::vector<float>(MRPRM * MRVAL, 0.0f);
  std::vector<int> ivals = std::vector<int>(MIPRM * MIVAL, 0);
  std::vector<std::string> svals = std::vector<std::string>(MSPRM * MSVAL);
  std::vector<int> lvals = std::vector<int>(MLPRM * MLVAL, 0);

  float& r(int slot, int e = 1) { return rvals[(slot - 1) * MRVAL + (e - 1)]; }
  int& i(int slot, int e = 1) { return ivals[(slot - 1) * MIVAL + (e - 1)]; }
  std::string& s(int slot, int e = 1) { return svals[(slot - 1) * MSVAL + (e - 1)]; }
  int& l(int slot, int e = 1) { return lvals[(slot - 1) * MLVAL + (e - 1)]; }

  // Per slot: name, current length, fixed-length flag; per kind: slots in use.
  std::array<std::array<std::string, 131>, 5> names{};   // [kind][slot]
  std::array<std::array<int, 131>, 5> lengths{};
  std::array<std::array<bool, 131>, 5> fixed{};
  int nrprm = 0, niprm = 0, nsprm = 0, nlprm = 0;

  // Message table, filled from the message library.
  std::string msg_pool;                           // texts, lines split by '\r'
  std::array<int, MMSG + 1> msg_start{};          // 1-based position in the pool, 0 = undefined
  std::array<int, MMSG + 1> msg_length{};
  std::array<int, MMSG + 1> msg_level{};
  std::array<int, MMSG + 1> msg_stop{};

  // Paths of the run.
  std::string libs_lib;        // the library-key file
  std::string messages_lib;    // MESSAGES_LIB
  std::string bin_dir;         // BIN_TESSARIN
  std::string lib_dir;         // LIB_TESSARIN (library directory)
  std::string install_dir;     // LIB_TESSARIN (installation directory)

  // Unit-open flags of the script's own units 21 to 89.
  std::array<int, 90> unit_open{};
};

// Slots of the variables that every subsystem reads.
namespace topvar {
inline constexpr int OUTPUT_CONTROL = 6;   // INTEGER
inline constexpr int STOP_ON_ERROR = 7;    // INTEGER
inline constexpr int ERROR_STATUS = 8;     // INTEGER
inline constexpr int RAND_SEED = 37;       // INTEGER
inline constexpr int N_SCHEDULE = 42;      // INTEGER
inline constexpr int ATOM_CLASSES_FILE = 62;  // STRING
inline constexpr int RESIDUE_TYPE_LIB = 76;   // STRING
}  // namespace topvar
