#include "internal/db/mysql/row_copy.h"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "internal/platform/log.h"

namespace valdrith::db::mysql {

namespace {

std::string TempTableName(const RowCopyKind& kind) {
  // The clock reading makes the name differ from one copy to the next. Temporary tables are
  // visible to their own session only, so other connections cannot collide with it.
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  return fmt::format("{}{}", kind.tempTablePrefix, nanoseconds);
}

void LogDropFailure(const std::string& tempTableName, const platform::Error& error) {
  VLOG("Warning: failed to drop temporary table {}: {}", tempTableName, error.Message());
}

}  // namespace

platform::Status CopyRow(Statements& statements, const RowCopyKind& kind,
                         std::string_view sourceTable, std::string_view destTable, int64_t key,
                         int64_t newKey) {
  const std::string tempTableName = TempTableName(kind);
  const std::string drop = fmt::format("DROP TEMPORARY TABLE IF EXISTS {}", tempTableName);

  // The steps in order, each with the text that its failure is reported with. They travel in
  // one round trip, and the drop ends the batch.
  std::vector<std::string> steps;
  std::vector<std::string> failures;
  auto step = [&](std::string statement, std::string failure) {
    steps.push_back(std::move(statement));
    failures.push_back(std::move(failure));
  };
  step(fmt::format("CREATE TEMPORARY TABLE {} LIKE {}", tempTableName, sourceTable),
       "failed to create temporary table");
  step(fmt::format("INSERT INTO {} SELECT * FROM {} WHERE {} = {}", tempTableName, sourceTable,
                   kind.keyColumn, key),
       fmt::format("failed to copy {} to temporary table", kind.noun));
  if (newKey > 0 && newKey != key) {
    step(fmt::format("UPDATE {} SET {} = {}", tempTableName, kind.keyColumn, newKey),
         fmt::format("failed to update {} in temporary table", kind.keyNoun));
  }
  step(fmt::format("{} INTO {} SELECT * FROM {}", kind.finalVerb, destTable, tempTableName),
       fmt::format("failed to copy {} from temporary table to destination", kind.noun));
  const size_t dropIndex = steps.size();
  steps.push_back(drop);

  auto ran = statements.QueryBatch(steps);
  if (ran) return {};
  const auto& [index, error] = ran.error();
  if (index == dropIndex) {
    LogDropFailure(tempTableName, error);
    return {};
  }
  // A step failed after the table was made: it is dropped all the same, so that failed copies
  // leave nothing behind on the connection.
  if (index > 0) {
    if (auto dropped = statements.Query(drop); !dropped) {
      LogDropFailure(tempTableName, dropped.error());
    }
  }
  return platform::Wrapped(failures[index], error);
}

}  // namespace valdrith::db::mysql
