/*
 * Checks reading and writing item fields by name. SampleItem gives each test the same starting
 * item, with fields that are set, zero and absent. GetField must return the value or an error that
 * quotes the name it was given. UpdateField reports nothing to its caller, so its tests look at
 * the log and use ExpectSameItem to compare the result with a fresh sample.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/items/item.h"
#include "internal/platform/test_log_capture.h"

namespace valdrith::items {
namespace {

using platform::testing_support::LoggedMessages;

// An item with a few optional integer fields set and StatType3 / StatValue4 absent.
Item SampleItem() {
  db::mysql::DbItem row;
  row.Entry = 2000123;
  row.Name = "Iron Band";
  row.DisplayId = 9;
  row.Quality = 3;
  row.StatType1 = 7;
  row.StatValue1 = -4;
  row.StatType3 = std::nullopt;
  row.StatValue4 = std::nullopt;
  // A stored 0 is a value and not an absence, so GetField must return it rather than fail.
  row.GemProperties = 0;
  row.MinDmg1 = 12.0;
  Item item = ItemFromDbItem(row);
  // These two belong to the item and not to the row, so they are set after the conversion.
  // Non-zero values make an unwanted reset visible.
  item.Difficulty = 5;
  item.ConvStatCount = 2;
  return item;
}

// The row comparison does not cover the item's own working fields, so they are checked one by one.
// Spells and StatsMap are compared by size only, which suffices while the sample leaves both
// empty.
void ExpectSameItem(const Item& actual, const Item& expected) {
  EXPECT_EQ(static_cast<const db::mysql::DbItem&>(actual),
            static_cast<const db::mysql::DbItem&>(expected));
  EXPECT_EQ(actual.Difficulty, expected.Difficulty);
  EXPECT_EQ(actual.ConvStatCount, expected.ConvStatCount);
  EXPECT_EQ(actual.Spells.size(), expected.Spells.size());
  EXPECT_EQ(actual.StatsMap.size(), expected.StatsMap.size());
}

TEST(GetFieldTest, GivesOptionalIntegerValuesByExactName) {
  struct Case {
    std::string name;
    int64_t expected;
  };
  const Case cases[] = {
      {"Quality", 3}, {"StatType1", 7}, {"StatValue1", -4}, {"GemProperties", 0},
  };
  const Item item = SampleItem();
  for (const auto& c : cases) {
    const auto value = item.GetField(c.name);
    ASSERT_TRUE(value.has_value()) << c.name << ": " << value.error().Message();
    EXPECT_EQ(*value, c.expected) << c.name;
  }
}

// The cases cover three kinds of failure: an absent value, a field that always holds one, and a
// name that matches nothing. Case matters, and an empty name leaves the message ending in a space.
TEST(GetFieldTest, FailsWithTheReasonAndThePassedName) {
  struct Case {
    std::string name;
    std::string error;
  };
  const Case cases[] = {
      {"StatType3", "field StatType3 is nil"},
      {"StatValue4", "field StatValue4 is nil"},
      {"Entry", "field Entry is not a pointer"},
      {"Name", "field Name is not a pointer"},
      {"DisplayId", "field DisplayId is not a pointer"},
      {"DbItem", "field DbItem is not a pointer"},
      {"StatsMap", "field StatsMap is not a pointer"},
      {"ConvStatCount", "field ConvStatCount is not a pointer"},
      {"Spells", "field Spells is not a pointer"},
      {"Difficulty", "field Difficulty is not a pointer"},
      {"stattype1", "failed to find field stattype1"},
      {"STATTYPE1", "failed to find field STATTYPE1"},
      {"StatType11", "failed to find field StatType11"},
      {"stat_type1", "failed to find field stat_type1"},  // a column name, not a field name
      {"", "failed to find field "},
  };
  const Item item = SampleItem();
  for (const auto& c : cases) {
    const auto value = item.GetField(c.name);
    ASSERT_FALSE(value.has_value()) << c.name << " gave " << *value;
    EXPECT_EQ(value.error().Message(), c.error);
  }
}

// MinDmg1 holds 12.0 in the sample, so the refusal is due to its type and not to a missing value.
TEST(GetFieldTest, RefusesRealFields) {
  const Item item = SampleItem();
  const auto value = item.GetField("MinDmg1");
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().Message(), "field MinDmg1 is not an integer");
}

// The expected item gets the same value through a member pointer, so the comparison shows that the
// named field changed and that the others did not.
TEST(UpdateFieldTest, SetsOptionalIntegerFieldsPresentOrAbsent) {
  struct Case {
    std::string name;
    int64_t value;
    std::optional<int64_t> Item::*member;
  };
  const Case cases[] = {
      {"StatValue4", 12, &Item::StatValue4},  // absent before
      {"StatType1", 31, &Item::StatType1},    // present before
      {"Quality", -1, &Item::Quality},
      {"GemProperties", 7, &Item::GemProperties},
  };
  for (const auto& c : cases) {
    Item item = SampleItem();
    Item expected = SampleItem();
    expected.*c.member = c.value;
    const auto logged = LoggedMessages([&] { item.UpdateField(c.name, c.value); });
    EXPECT_TRUE(logged.empty()) << c.name;
    ExpectSameItem(item, expected);
  }
}

// These names exist but cannot be set this way, so unlike unknown names they leave no log entry.
// The value 77 occurs nowhere in the sample, so a stray write would show.
TEST(UpdateFieldTest, IgnoresPlainAndRealFieldsSilently) {
  for (const std::string name : {"Entry", "Name", "DisplayId", "DbItem", "StatsMap",
                                 "ConvStatCount", "Spells", "Difficulty", "MinDmg1", "Delay"}) {
    Item item = SampleItem();
    const auto logged = LoggedMessages([&] { item.UpdateField(name, 77); });
    EXPECT_TRUE(logged.empty()) << name;
    ExpectSameItem(item, SampleItem());
  }
}

// The first name differs from a real field only in case, which is enough to make it unknown.
TEST(UpdateFieldTest, LogsAnUnknownNameAndChangesNothing) {
  for (const std::string name : {"statvalue4", "NoSuchField", "StatValue0"}) {
    Item item = SampleItem();
    const auto logged = LoggedMessages([&] { item.UpdateField(name, 12); });
    EXPECT_EQ(logged, std::vector<std::string>{"failed to find field " + name});
    ExpectSameItem(item, SampleItem());
  }
}

}  // namespace
}  // namespace valdrith::items
