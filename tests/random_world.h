#pragma once

#include <cstdint>
#include <string>

namespace valdrith::testing {

// A world made from a seed, to run the tool on: the source rows, the destination rows and
// triggers that stand before the run, and the item list. The same seed gives the same world.
//
// Each world holds weapons, armor and other items with NULL columns and reals that a float
// keeps only to 7 or more digits; spells shared by several items and by two slots of one item,
// slots naming spells that are missing or cannot be read, and texts with quotes, backslashes
// and UTF-8. Its list repeats entries, names items that are not stored, and gives names that
// no column takes (too long, not UTF-8). Some copies fail on copies that exist already, and
// triggers refuse some copies and upserts of items and spells.
struct RandomWorld {
  std::string sql;   // statements for the administrative connection
  std::string list;  // the item list file
  // The list holds, after its first half, a weapon whose subclass is no weapon type.
  bool endsFatally = false;
};

RandomWorld MakeRandomWorld(uint64_t seed);

}  // namespace valdrith::testing
