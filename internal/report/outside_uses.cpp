#include "internal/report/outside_uses.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <span>

#include "internal/db/mysql/row_records.h"
#include "internal/platform/quote.h"

namespace valdrith::report {

namespace {

// IDs per statement: a statement of a few tens of kilobytes, well within any packet limit.
constexpr size_t kIdsPerRead = 1'000;

std::array<int64_t, 3> BasePoints(const db::mysql::DbSpell& spell) {
  return {spell.EffectBasePoints1, spell.EffectBasePoints2, spell.EffectBasePoints3};
}

int64_t Integer(const std::optional<std::string_view>& text) {
  int64_t value = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

// The items whose slots name one of `ids`: entry, name and the three slots.
std::string ReadStatement(std::span<const int64_t> ids) {
  const std::string in = fmt::format("{}", fmt::join(ids, ","));
  return fmt::format(
      "SELECT entry, name, spellid_1, spellid_2, spellid_3 FROM {} WHERE spellid_1 IN ({}) OR "
      "spellid_2 IN ({}) OR spellid_3 IN ({}) ORDER BY entry",
      db::mysql::kDestItemTable, in, in, in);
}

}  // namespace

void WrittenCopies::Add(const ReportRow& row, size_t number) {
  if (!row.staged || !row.Stored() || row.contradiction) return;
  for (const SpellChange& spell : row.spells) {
    if (spell.newId == spell.oldId || spell.newId == 0 || !spell.newSpell) continue;
    WrittenCopy& copy = copies_[spell.newId];
    copy.name = spell.newSpell->Name;
    copy.sourcePoints = spell.oldSpell ? BasePoints(*spell.oldSpell) : std::array<int64_t, 3>{};
    copy.copyPoints = BasePoints(*spell.newSpell);
    copy.holder = RowRef{number, row.entry, row.line};
  }
}

platform::Result<std::vector<OutsideUse>> FindOutsideUses(db::mysql::MySqlDb& db,
                                                          const WrittenCopies& copies,
                                                          const pass::ItemList& list) {
  std::vector<int64_t> listed;
  listed.reserve(list.size());
  for (const db::mysql::DbItemCsv& row : list) listed.push_back(row.Entry);
  std::sort(listed.begin(), listed.end());
  std::vector<int64_t> ids;
  for (const auto& [id, copy] : copies.ById()) ids.push_back(id);

  std::vector<OutsideUse> uses;
  for (size_t at = 0; at < ids.size(); at += kIdsPerRead) {
    const auto chunk = std::span(ids).subspan(at, std::min(kIdsPerRead, ids.size() - at));
    const auto row = [&](std::span<const std::optional<std::string_view>> fields) {
      const int64_t entry = Integer(fields[0]);
      if (std::binary_search(listed.begin(), listed.end(), entry)) return;
      std::set<int64_t> named;  // a copy in two slots counts once
      for (size_t slot = 2; slot < 5; ++slot) {
        const int64_t id = Integer(fields[slot]);
        if (std::binary_search(chunk.begin(), chunk.end(), id) && named.insert(id).second) {
          uses.push_back({entry, std::string(fields[1].value_or("")), id});
        }
      }
    };
    if (auto read = db.ReadRows(ReadStatement(chunk), row); !read) {
      return std::unexpected(read.error());
    }
  }
  return uses;
}

std::string DescribeOutsideUse(const OutsideUse& use, const WrittenCopies& copies,
                               std::string_view rewrites) {
  const auto found = copies.ById().find(use.copyId);
  if (found == copies.ById().end()) return "";
  const WrittenCopy& copy = found->second;
  std::vector<std::string> points;
  for (size_t effect = 0; effect < copy.sourcePoints.size(); ++effect) {
    if (copy.sourcePoints[effect] == 0 && copy.copyPoints[effect] == 0) continue;
    points.push_back(fmt::format("{} → {}", copy.sourcePoints[effect], copy.copyPoints[effect]));
  }
  const std::string values =
      points.empty() ? std::string("no base points")
                     : fmt::format("base points {}", fmt::join(points, " · "));
  return fmt::format(
      "item {} {} (not in the list) carries spell copy {} {}, which {}: {} (the source spell's → "
      "the scaling of row {}, {})",
      use.entry, platform::Quote(use.name), use.copyId, platform::Quote(copy.name), rewrites,
      values, copy.holder.number, copy.holder.entry);
}

}  // namespace valdrith::report
