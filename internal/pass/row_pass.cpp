#include "internal/pass/row_pass.h"

#include <vector>

#include "internal/config/modifiers.h"
#include "internal/db/mysql/item_constants.h"
#include "internal/items/item.h"
#include "internal/pass/row_lines.h"
#include "internal/pass/scaling_stage.h"
#include "internal/pass/spell_pass.h"
#include "internal/platform/log.h"
#include "internal/platform/numbers.h"

namespace valdrith::pass {

using db::mysql::ItemEntryOffset;

RowOutcome ProcessRow(db::mysql::MySqlDb& mysqlDb, const db::mysql::DbItemCsv& item, int64_t tier,
                      RowFrame frame, RowTurn* turn) {
  auto dbItem = mysqlDb.ConvertCsvToDbItem(item);
  if (!dbItem) {
    VLOG(kConvertFailedLine, item.Entry, item.Name,
         dbItem.error().Message());
    return {};
  }
  const int64_t originalEntry = platform::WrappingSub(item.Entry, ItemEntryOffset);
  items::Item newItem = items::ItemFromDbItem(*dbItem);
  // The second read of the stored item travels with the reads of its spells, unless the
  // scaling stage may end the run before the spells are read.
  const std::vector<int64_t> spellIds =
      MayEndRun(newItem) ? std::vector<int64_t>() : newItem.NamedSpellIds();
  mysqlDb.PrefetchItemAndSpells(originalEntry, spellIds);
  auto originalItem = mysqlDb.GetItem(originalEntry);
  if (!originalItem) {
    VLOG(kOriginalMissingLine, originalEntry, item.Name,
         originalItem.error().Message());
    return {};
  }
  RowOutcome outcome;
  if (newItem.Quality && !config::QualityModifiers(*newItem.Quality)) {
    outcome.qualityWithoutModifier = newItem.Quality;
  }
  outcome.runEnding = RunItemScalingStage(newItem, item, *originalItem, tier, &outcome.damageKept);
  if (outcome.runEnding) return outcome;
  RowWrites writes(mysqlDb, item, frame, turn);
  if (!RunSpellPass(newItem, item, *originalItem, tier, writes)) return outcome;

  newItem.Entry = item.Entry;
  writes.AddItem(originalEntry, newItem);
  outcome.stored = writes.Run();  // it logs the row's outcome
  outcome.runEnding = writes.RunEnding();
  outcome.writeFailure = writes.Failure();
  outcome.stopped = writes.Stopped();
  return outcome;
}

}  // namespace valdrith::pass
