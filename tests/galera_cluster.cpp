// The cluster tests' cluster, world and lists.

#include "tests/galera_cluster.h"

#include <fmt/format.h>

#include <fstream>
#include <string_view>

#include "tests/tool_run.h"

namespace valdrith::testing {

// The key is the text between "export " and the first '=', and the value is the rest of the line
// as it stands, quotes included: "export A=b=c" gives A the value "b=c". Other lines are skipped,
// a repeated name keeps its last value, and a file that cannot be opened gives an empty map.
Environment ReadEnvFile(const std::string& path) {
  Environment settings;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    constexpr std::string_view kExport = "export ";
    if (!line.starts_with(kExport)) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    settings[line.substr(kExport.size(), equals - kExport.size())] = line.substr(equals + 1);
  }
  return settings;
}

std::string* Cluster::dir_ = nullptr;
// Stays nonzero until a start succeeds, which is what SetUp asserts on.
int Cluster::startStatus_ = -1;
double Cluster::startSeconds_ = 0;

// {0} is 400 spells, with IDs 5001 to 5400, and {1} is 1600 items. Item 2 gets spells 5003, 5015
// and 5027. As 800 is a multiple of 400, items 1 and 801 both have 5002 in their first slot.
std::string WorldRows() {
  return fmt::format(
      "INSERT INTO spell_dbc (ID, name_lang_enUS, Description_Lang_enUS, Effect_1, "
      "EffectAura_1, EffectBasePoints_1, ManaCost, SchoolMask) "
      "SELECT 5000 + seq, CONCAT('Shared Ward ', seq + 10), 'Absorbs damage.', 6, 22, seq + 9, "
      "100 + seq, 4 FROM seq_1_to_{0};"
      "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, "
      "requiredLevel, inventoryType, armor, material, statsCount, stat_type1, stat_value1, "
      "spellid_1, spelltrigger_1, spellid_2, spelltrigger_2, spellid_3, spelltrigger_3, "
      "BuyPrice, SellPrice, flags, description) "
      "SELECT seq, CONCAT('Cluster Mantle ', seq), 4, 1 + seq % 4, 3, 100 + seq % 50, 60, 3, "
      "50 + seq % 200, 1, 1, 7, 10 + seq % 20, "
      "5001 + seq % {0}, 1, IF(seq % 3 >= 1, 5001 + (seq * 7) % {0}, 0), 1, "
      "IF(seq % 3 = 2, 5001 + (seq * 13) % {0}, 0), 1, "
      "1000 + seq, 200 + seq, 64 + seq, CONCAT('kept ', seq) FROM seq_1_to_{1}",
      kSharedSpells, 2 * kRowsPerList);
}

// Levels run from 160 to 199, above the 100 to 149 of the stored items: item 1 is stored at 101
// and listed as 2000001 at 161.
std::string ListOf(int first) {
  std::string list = "entry,name,ItemLevel,Quality\n";
  for (int item = first; item < first + kRowsPerList; ++item) {
    list += fmt::format("{},Cluster Mantle {} of valour,{},4\n", 2'000'000 + item, item,
                        160 + item % 40);
  }
  return list;
}

std::string FailureLines(const std::string& log) {
  std::string lines;
  int kept = 0;
  for (const std::string& message : LogMessages(log)) {
    if (kept == 20) break;
    if (!message.starts_with("Failed") && !message.starts_with("Warning")) continue;
    lines += message + "\n";
    ++kept;
  }
  return lines;
}

// A query that gives no value counts as -1, so it cannot pass for a count of zero; text that is
// not a number makes stoi throw.
int Count(const SqlClient& admin, const std::string& query) {
  return std::stoi(admin.Value(query).value_or("-1"));
}

}  // namespace valdrith::testing
