#include "internal/items/stat_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "internal/config/modifiers.h"

namespace valdrith::items {
namespace {

// The names cover exactly the stat types that the tier rule weighs, each with a name of its own.
TEST(StatTypeName, NamesEveryWeightedStatTypeOnce) {
  std::set<std::string> names;
  for (int64_t statType = -2; statType <= 60; ++statType) {
    const auto name = StatTypeName(statType);
    EXPECT_EQ(name.has_value(), config::StatModifiers(statType).has_value()) << statType;
    if (name) {
      EXPECT_FALSE(name->empty()) << statType;
      EXPECT_TRUE(names.emplace(*name).second) << "named twice: " << *name;
    }
  }
  EXPECT_EQ(StatTypeName(7), "Stamina");
  EXPECT_EQ(StatTypeName(45), "Spell power");
}

}  // namespace
}  // namespace valdrith::items
