#include "internal/db/mysql/row_copy.h"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "internal/platform/log.h"

namespace valdrith::db::mysql {

namespace {

struct CopyStep {
  std::string statement;
  std::string failure;  // the text that the step's error wraps the client error with
};

std::string TempTableName(const RowCopyKind& kind) {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  return fmt::format("{}{}", kind.tempTablePrefix, nanoseconds);
}

void DropTempTable(Statements& statements, const std::string& tempTableName) {
  auto dropped = statements.Query(fmt::format("DROP TEMPORARY TABLE IF EXISTS {}", tempTableName));
  if (!dropped) {
    VLOG("Warning: failed to drop temporary table {}: {}", tempTableName,
         dropped.error().Message());
  }
}

}  // namespace

platform::Status CopyRow(Statements& statements, const RowCopyKind& kind,
                         std::string_view sourceTable, std::string_view destTable, int64_t key,
                         int64_t newKey) {
  const std::string tempTableName = TempTableName(kind);
  auto created = statements.Query(
      fmt::format("CREATE TEMPORARY TABLE {} LIKE {}", tempTableName, sourceTable));
  if (!created) return platform::Wrapped("failed to create temporary table", created.error());

  std::vector<CopyStep> steps;
  steps.push_back({fmt::format("INSERT INTO {} SELECT * FROM {} WHERE {} = {}", tempTableName,
                               sourceTable, kind.keyColumn, key),
                   fmt::format("failed to copy {} to temporary table", kind.noun)});
  if (newKey > 0 && newKey != key) {
    steps.push_back({fmt::format("UPDATE {} SET {} = {}", tempTableName, kind.keyColumn, newKey),
                     fmt::format("failed to update {} in temporary table", kind.keyNoun)});
  }
  steps.push_back({fmt::format("{} INTO {} SELECT * FROM {}", kind.finalVerb, destTable,
                               tempTableName),
                   fmt::format("failed to copy {} from temporary table to destination", kind.noun)});

  for (const CopyStep& step : steps) {
    auto ran = statements.Query(step.statement);
    if (!ran) {
      DropTempTable(statements, tempTableName);
      return platform::Wrapped(step.failure, ran.error());
    }
  }
  DropTempTable(statements, tempTableName);
  return {};
}

}  // namespace valdrith::db::mysql
