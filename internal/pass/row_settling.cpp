// What became of a row whose commit went out and whose answer the tool never had: settled on a
// new connection before the row is over, so that no later row with its keys writes first, and
// the row is either stored or run again, never both.

#include <errmsg.h>
#include <fmt/format.h>

#include <chrono>

#include "internal/db/mysql/row_records.h"
#include "internal/db/mysql/row_script.h"
#include "internal/pass/row_lines.h"
#include "internal/pass/row_writes.h"
#include "internal/platform/log.h"

namespace valdrith::pass {

namespace {

// The row, and why no server could say whether its commit ran.
constexpr std::string_view kFateUnknownLine =
    "The commit of item {} - {} went out, but its answer was lost and no server could say "
    "whether it ran ({}): this row's fate is not known";

}  // namespace

bool RowWrites::CommitInDoubt() const {
  // An error that the server answered (a refusal, a kill) stopped its batch at that statement:
  // the commit after it never ran. Only a connection lost on the client's side leaves it open.
  return frame_ == RowFrame::kTransaction && commitSent_ && !stored_ && !commitRefused_ &&
         mysqlDb_.Lost() && failure_ && failure_->Code() >= CR_MIN_ERROR &&
         failure_->Code() <= CR_MAX_ERROR;
}

db::mysql::RowImage RowWrites::Image() const {
  db::mysql::RowImage image{.sourceTable = db::mysql::kSourceItemTable,
                            .destItemTable = db::mysql::kDestItemTable,
                            .destSpellTable = db::mysql::kDestSpellTable,
                            .originalEntry = newItem_->originalEntry,
                            .item = newItem_->item,
                            .spells = {}};
  for (const SpellWrite& spell : spells_) image.spells.push_back(spell.scaled);
  return image;
}

void RowWrites::SettleCommit() {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + db::mysql::kReconnectWindow;
  const platform::Error loss = failure_.value_or(db::mysql::GoneError());
  platform::Error why = loss;
  for (;;) {
    // Opened anew for up to the reconnect window, on DB_HOST's hosts in order. Its lines
    // stand in the log also when the row runs again and the attempt's lines go.
    platform::Status restored;
    {
      platform::HeldLines reconnect;
      restored = mysqlDb_.RestoreIfLost();
      standing_ += reconnect.Take();
      reconnect.Discard();
    }
    if (!restored) {
      why = restored.error();
      break;
    }
    auto fate = db::mysql::SettleLostCommit(mysqlDb_, session_, Image());
    if (fate) {
      if (*fate == db::mysql::CommitFate::kStored) {
        platform::KeepLines(TakeStandingLines());
        failure_.reset();
        stored_ = true;
        VLOG(kStoredLine, item_.Entry, item_.Name);
      } else {
        // Nothing of the row is stored: it runs again, as after any error that ended its
        // transaction, and this line goes with the attempt's unless it is the last.
        failure_ = loss;
        VLOG(kRolledBackLine, item_.Entry, item_.Name);
      }
      return;
    }
    why = fate.error();
    // Only a connection lost again while settling is worth another look.
    if (!mysqlDb_.Lost() || Clock::now() >= deadline) break;
  }
  failure_ = loss;
  commitUnknown_ = true;
  platform::KeepLines(TakeStandingLines());
  VLOG(kFateUnknownLine, item_.Entry, item_.Name, why.Message());
  runEnding_ = platform::Error(
      fmt::format(fmt::runtime(kConnectionGoneLine), why.Message(), item_.Entry, item_.Name));
}

}  // namespace valdrith::pass
