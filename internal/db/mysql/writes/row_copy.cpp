// The copy of a stored row through a temporary table, dropped also when a step fails.

#include "internal/db/mysql/writes/row_copy.h"

#include <fmt/format.h>
#include <mysqld_error.h>

#include <chrono>
#include <optional>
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
       int64_t key, int64_t newKey, std::function<void()> onCopied)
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
    Add(fmt::format("{} INTO {} SELECT * FROM {}", kind.finalVerb, destTable, tempTableName_),
        fmt::format("failed to copy {} from temporary table to destination", kind.noun));
    dropIndex_ = steps_.size();
    Add(fmt::format("DROP TEMPORARY TABLE IF EXISTS {}", tempTableName_), "");
  }

  std::span<const Step> Pending() const override {
    return std::span<const Step>(steps_).subspan(next_);
  }

  void Take(const platform::Status& result) override {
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
      if (!error_ && onCopied_) onCopied_();
      return;
    }
    if (result) {
      ++next_;
      return;
    }
    error_ = platform::Error::Wrap(failures_[next_], result.error());
    // A failed creation leaves no table to drop; any later failure drops it all the same, so
    // that failed copies leave nothing behind on the connection.
    next_ = next_ == 0 ? steps_.size() : dropIndex_;
  }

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
  size_t next_ = 0;
  std::optional<platform::Error> error_;
};

class KeepingExisting final : public Operation {
 public:
  explicit KeepingExisting(std::unique_ptr<Operation> copy) : copy_(std::move(copy)) {}
  std::span<const Step> Pending() const override { return copy_->Pending(); }
  void Take(const platform::Status& result) override { copy_->Take(result); }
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
                                   std::function<void()> onCopied) {
  return std::make_unique<Copy>(kind, sourceTable, destTable, key, newKey, std::move(onCopied));
}

}  // namespace valdrith::db::mysql
