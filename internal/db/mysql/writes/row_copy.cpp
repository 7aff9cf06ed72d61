// The copy of a stored row through a temporary table, dropped also when a step fails.

#include "internal/db/mysql/writes/row_copy.h"

#include <fmt/format.h>
#include <mysqld_error.h>

#include <chrono>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "internal/db/mysql/statements/transaction_end.h"
#include "internal/platform/log.h"

namespace valdrith::db::mysql {

namespace {

std::string TempTableName(const RowCopyKind& kind) {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  return fmt::format("{}{}", kind.tempTablePrefix, nanoseconds);
}

class Copy final : public Operation {
 public:
  Copy(const RowCopyKind& kind, std::string_view sourceTable, std::string_view destTable,
       int64_t key, int64_t newKey, std::function<void()> onCopied, ExistingCopy existing)
      : tempTableName_(TempTableName(kind)), onCopied_(std::move(onCopied)) {
    // The steps in order, each with the text that its failure is reported with; the drop
    // ends them.
    Add(fmt::format("CREATE TEMPORARY TABLE {} LIKE {}", tempTableName_, sourceTable),
        "failed to create temporary table");
    Add(fmt::format("INSERT INTO {} SELECT * FROM {} WHERE {} = {}", tempTableName_, sourceTable,
                    kind.keyColumn, key),
        fmt::format("failed to copy {} to temporary table", kind.noun));
    if (newKey > 0 && newKey != key) {
      Add(fmt::format("UPDATE {} SET {} = {}", tempTableName_, kind.keyColumn, newKey),
          fmt::format("failed to update {} in temporary table", kind.keyNoun));
    }
    toTempIndex_ = 1;
    finalIndex_ = steps_.size();
    existingChangesNoRow_ = existing == ExistingCopy::kChangesNoRow;
    // Kept, a stored row under the new key is left as it is: the update sets its key to itself,
    // which changes no row, where a gap lock on the key (a NOT EXISTS read) would have the rows
    // of other connections deadlock on their inserts beside it.
    Add(existingChangesNoRow_
            ? fmt::format("{0} INTO {1} SELECT * FROM {2} ON DUPLICATE KEY UPDATE {1}.{3} = {1}.{3}",
                          kind.finalVerb, destTable, tempTableName_, kind.keyColumn)
            : fmt::format("{} INTO {} SELECT * FROM {}", kind.finalVerb, destTable,
                          tempTableName_),
        fmt::format("failed to copy {} from temporary table to destination", kind.noun));
    dropIndex_ = steps_.size();
    Add(fmt::format("DROP TEMPORARY TABLE IF EXISTS {}", tempTableName_), "");
  }

  std::span<const Step> Pending() const override {
    return std::span<const Step>(steps_).subspan(next_);
  }

  void Take(const platform::Status& result) override {
    const uint64_t changed = std::exchange(changedRows_, 1);
    if (next_ == dropIndex_) {
      if (!result && EndsTransaction(result.error())) {
        // The server has ended the row's transaction: the copy is no longer part of it,
        // whatever came before.
        error_ = platform::Error::Wrap("failed to drop temporary table", result.error());
      } else if (!result) {
        VLOG("Warning: failed to drop temporary table {}: {}", tempTableName_,
             result.error().Message());
      }
      next_ = steps_.size();
      if (!error_ && !foundStored_ && onCopied_) onCopied_();
      return;
    }
    if (result) {
      // A source row was copied, and nothing of it reached the destination: the new key is
      // stored already.
      if (next_ == toTempIndex_) sourceRows_ = changed;
      if (next_ == finalIndex_ && existingChangesNoRow_) foundStored_ = sourceRows_ != 0 && changed == 0;
      ++next_;
      return;
    }
    error_ = platform::Error::Wrap(failures_[next_], result.error());
    // A failed creation leaves no table to drop; any later failure drops it all the same, so
    // that failed copies leave nothing behind on the connection.
    next_ = next_ == 0 ? steps_.size() : dropIndex_;
  }

  void Changed(uint64_t rows) override { changedRows_ = rows; }

  bool Failing() const override { return error_.has_value(); }

  platform::Status Outcome() const override {
    if (error_) return std::unexpected(*error_);
    return {};
  }

 private:
  void Add(std::string statement, std::string failure) {
    steps_.push_back({std::move(statement), {}});
    failures_.push_back(std::move(failure));
  }

  std::string tempTableName_;
  std::function<void()> onCopied_;
  std::vector<Step> steps_;
  std::vector<std::string> failures_;
  size_t dropIndex_ = 0;
  size_t toTempIndex_ = 0;
  size_t finalIndex_ = 0;
  bool existingChangesNoRow_ = false;
  // Until the server tells otherwise, a statement changed one row.
  uint64_t changedRows_ = 1;
  uint64_t sourceRows_ = 0;
  bool foundStored_ = false;
  size_t next_ = 0;
  std::optional<platform::Error> error_;
};

class KeepingExisting final : public Operation {
 public:
  explicit KeepingExisting(std::unique_ptr<Operation> copy) : copy_(std::move(copy)) {}
  std::span<const Step> Pending() const override { return copy_->Pending(); }
  void Take(const platform::Status& result) override { copy_->Take(result); }
  void Changed(uint64_t rows) override { copy_->Changed(rows); }
  bool Failing() const override { return copy_->Failing() && !Outcome().has_value(); }
  platform::Status Outcome() const override {
    platform::Status outcome = copy_->Outcome();
    if (!outcome && IsDuplicateKey(outcome.error())) return {};
    return outcome;
  }

 private:
  std::unique_ptr<Operation> copy_;
};

}  // namespace

bool IsDuplicateKey(const platform::Error& error) { return error.Code() == ER_DUP_ENTRY; }

std::unique_ptr<Operation> ExistingCopyIsNoFailure(std::unique_ptr<Operation> copy) {
  return std::make_unique<KeepingExisting>(std::move(copy));
}

std::unique_ptr<Operation> RowCopy(const RowCopyKind& kind, std::string_view sourceTable,
                                   std::string_view destTable, int64_t key, int64_t newKey,
                                   std::function<void()> onCopied, ExistingCopy existing) {
  return std::make_unique<Copy>(kind, sourceTable, destTable, key, newKey, std::move(onCopied),
                                existing);
}

}  // namespace valdrith::db::mysql
