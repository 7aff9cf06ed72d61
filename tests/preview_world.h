// The small world of the preview's tests and how they run the preview: two armor pieces sharing a
// spell, a weapon that ends a run and one that does not, and the lines of a preview's findings.
#pragma once

#include <chrono>
#include <map>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "tests/test_world.h"
#include "tests/tool_run.h"

namespace valdrith::testing {

// Two armor pieces sharing spell 5001, a fishing pole (subclass 20, no weapon type) and an axe.
template <typename World>
void LoadWorld(const World& world) {
  world.Sql(
      "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
      "material, delay, dmg_min1, dmg_max1, dmg_min2, dmg_max2, stat_type1, stat_value1, "
      "spellid_1) VALUES "
      "(11, 'Hood', 4, 1, 3, 100, 50, 7, 0, 0, 0, 0, 0, 7, 20, 5001), "
      "(12, 'Mantle', 4, 2, 3, 100, 90, 8, 0, 0, 0, 0, 0, 7, 20, 5001), "
      "(13, 'Rod', 2, 20, 2, 100, 0, 1, 2000, 10, 20, 0, 0, 0, 0, 0), "
      "(14, 'Axe', 2, 1, 4, 100, 0, 1, 2600, 40, 75, 0, 0, 7, 20, 0);"
      "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, EffectBasePoints_1) "
      "VALUES (5001, 'Ward 10', 6, 22, 9)");
}

// Waits, up to 30 s, until a session of the server answers `sessions` (a count from
// information_schema.PROCESSLIST) with more than 0, or the tool has ended.
template <typename Server>
void AwaitSession(const Server& server, BackgroundTool& tool, const std::string& sessions) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && !tool.Finished() &&
         server.Value(sessions) == "0") {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The checksums of both destination tables, to show that a preview left them as they were.
std::string DestinationChecksums(const TestWorld& world);

// Runs the preview on `list`, written to items.csv in `dir`.
ToolRun Preview(const TestWorld& world, const std::string& dir, const std::string& list,
                std::vector<std::string> extraArgs = {},
                std::optional<std::map<std::string, std::string>> environment = std::nullopt);

// The lines of standard error that are findings, not log lines.
std::vector<std::string> FindingLines(const std::string& standardError);

// An account of the world with only these grants ("SELECT ON {db}.spell_dbc", say).
std::string AccountWith(const TestWorld& world, const std::vector<std::string>& grants);

// A club whose stored level is 0, a cape whose slot names a spell that is not stored, and an
// item stored under an entry above 2,000,000 without a source below it.
inline constexpr const char* kMoreItems =
    "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
    "material, delay, dmg_min1, dmg_max1, stat_type1, stat_value1, spellid_1) VALUES "
    "(15, 'Club', 2, 4, 3, 0, 0, 1, 2600, 10, 20, 7, 20, 0), "
    "(16, 'Cape', 4, 1, 3, 100, 50, 7, 0, 0, 0, 7, 20, 9999), "
    "(2000017, 'Stray', 4, 1, 3, 100, 50, 7, 0, 0, 0, 7, 20, 0)";

}  // namespace valdrith::testing
