#pragma once

// The source rows of a random world (random_world.h), drawn with dice of a fixed seed.

#include <cstdint>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace valdrith::testing {

class Dice {
 public:
  explicit Dice(uint64_t seed) : engine_(seed) {}
  int64_t Int(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(engine_);
  }
  bool Chance(double share) { return std::bernoulli_distribution(share)(engine_); }
  template <class Choices>
  auto Pick(const Choices& choices) {
    return choices[static_cast<size_t>(Int(0, static_cast<int64_t>(std::size(choices)) - 1))];
  }

 private:
  std::mt19937_64 engine_;
};

inline constexpr int64_t kItemOffset = 2'000'000;
inline constexpr int64_t kSpellOffset = 3'000'000;
inline constexpr int64_t kFirstItem = 100;
inline constexpr int64_t kFirstMissingItem = 900;  // entries 900 to 999 are never stored
inline constexpr int64_t kFatalItem = 99;
inline constexpr int64_t kFirstSpell = 5001;
inline constexpr int64_t kFirstMissingSpell = 5900;  // IDs 5900 to 5909 are never stored

// Texts that a statement built by pasting, a wrong character set or a C string would mangle.
inline constexpr std::string_view kTexts[] = {
    "O'Brien's \"quoted\" \\ back\\\\slash \\' \\\"",
    "Robert'); DROP TABLE item_template; -- ",
    "*/ /* -- # ; ? ?? %s {} $1",
    "\xC3\x9C" "n\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 \xE2\x80\x94 \xE4\xB8\xAD\xE6\x96\x87",
    "Blade \xF0\x9F\x97\xA1\xEF\xB8\x8F of \xF0\x9F\x94\xA5",
    "tab\there, comma; semicolon",
    "",
    " padded ",
    "Plain",
    std::string_view("nul\0byte", 8),
};

// A text as an SQL expression whose bytes the server takes unchanged.
std::string SqlText(std::string_view text);

// An INSERT of `count` items from entry kFirstItem on: weapons, armor and other items, whose
// slots name the spells of `spellIds`, missing spells, or none.
std::string ItemInsert(Dice& dice, int64_t count, std::span<const int64_t> spellIds);

// An INSERT of the item kFatalItem: a weapon whose subclass is no weapon type, with all that the
// damage rule needs.
std::string FatalItemInsert();

// An INSERT of the spells of `spellIds`, with numbers in their names that show a base point
// (plus 1); the first two cannot be read because their name is NULL.
std::string SpellInsert(Dice& dice, std::span<const int64_t> spellIds);

}  // namespace valdrith::testing
