#include "internal/pass/row_writes.h"

#include <fmt/format.h>
#include <mysqld_error.h>

#include <string>

#include "internal/db/mysql/row_records.h"
#include "internal/db/mysql/row_script.h"
#include "internal/pass/in_flight_rows.h"
#include "internal/pass/row_lines.h"
#include "internal/platform/log.h"
#include "internal/platform/retry_pause.h"
#include "internal/platform/run_stop.h"

namespace valdrith::pass {

using db::mysql::SingleStatement;
using db::mysql::Step;
using db::mysql::WriteScript;

namespace {

using db::mysql::kDestItemTable;
using db::mysql::kDestSpellTable;
using db::mysql::kSourceItemTable;
using db::mysql::kSourceSpellTable;

// How often a rollback that a KILL QUERY interrupted is sent again before the run gives up.
constexpr int kMoreRollBackAttempts = 5;

// The statements that bracket a row's writes, by frame.
struct FrameStatements {
  std::string_view begin;
  std::string_view rollBack;
  std::string_view end;
};
constexpr FrameStatements kTransactionFrame{"START TRANSACTION", "ROLLBACK", "COMMIT"};
constexpr FrameStatements kSavepointFrame{"SAVEPOINT row_writes", "ROLLBACK TO SAVEPOINT row_writes",
                                          "RELEASE SAVEPOINT row_writes"};

const FrameStatements& StatementsOf(RowFrame frame) {
  return frame == RowFrame::kTransaction ? kTransactionFrame : kSavepointFrame;
}

std::unique_ptr<db::mysql::Operation> Plain(std::string_view text) {
  return SingleStatement(Step{std::string(text), {}});
}

}  // namespace

RowWrites::RowWrites(db::mysql::MySqlDb& mysqlDb, const db::mysql::DbItemCsv& item,
                     RowFrame frame, RowTurn* turn)
    : mysqlDb_(mysqlDb), item_(item), frame_(frame), turn_(turn) {}

void RowWrites::AddSpell(int64_t spellId, const db::mysql::DbSpell& scaledSpell) {
  spells_.push_back({spellId, scaledSpell});
}

void RowWrites::AddItem(int64_t originalEntry, const db::mysql::DbItem& newItem) {
  newItem_ = ItemWrite{originalEntry, newItem};
}

WriteScript::Report RowWrites::FailsRow(std::function<void(const platform::Error&)> line) {
  return [this, line = std::move(line)](const platform::Status& result) {
    if (result) return;
    failure_ = result.error();
    if (turn_ != nullptr) turn_->Failing();
    if (!CommitInDoubt()) line(result.error());
  };
}

std::unique_ptr<db::mysql::Operation> RowWrites::RollBackStatement() const {
  return db::mysql::SentAgainWhileInterrupted(Step{std::string(StatementsOf(frame_).rollBack), {}},
                                              kMoreRollBackAttempts);
}

bool RowWrites::RollBackRefused(const platform::Status& rolledBack) {
  // A rollback interrupted every time leaves the row's transaction open, and the next row's
  // would commit it. When the rollback fails otherwise, the connection is lost or the server
  // has already rolled back.
  if (rolledBack || rolledBack.error().Code() != ER_QUERY_INTERRUPTED) return false;
  runEnding_ = platform::Error(fmt::format(fmt::runtime(kRollBackRefusedLine), item_.Entry,
                                           item_.Name, rolledBack.error().Message()));
  return true;
}

WriteScript RowWrites::RollBack() {
  WriteScript rollBack;
  rollBack.Add(RollBackStatement(), [this](const platform::Status& rolledBack) {
    // Also when the connection is lost: the server drops what a transaction left uncommitted
    // when its connection ends. Once the commit has gone out, the settling tells.
    if (!RollBackRefused(rolledBack) && !CommitInDoubt()) {
      VLOG(kRolledBackLine, item_.Entry, item_.Name);
    }
  });
  return rollBack;
}

WriteScript RowWrites::Script() {
  const FrameStatements& frame = StatementsOf(frame_);
  WriteScript script;
  // Should the row's transaction not begin, none of its writes may run outside it.
  script.Add(Plain(frame.begin), FailsRow([this](const platform::Error& error) {
               VLOG(kNotStartedLine, item_.Entry, item_.Name, error.Message());
             }),
             WriteScript());
  for (const SpellWrite& spell : spells_) {
    const int64_t sourceId = spell.sourceId;
    const int64_t newId = spell.scaled.ID;
    script.Add(mysqlDb_.CopySpellKeepingExistingOperation(kSourceSpellTable, kDestSpellTable,
                                                          sourceId, newId),
               FailsRow([sourceId](const platform::Error& error) {
                 VLOG(kSpellCopyFailedLine, sourceId, error.Message());
               }),
               RollBack());
    // WriteSpell logs the statement of its own failure.
    script.Add(mysqlDb_.WriteSpellOperation(kDestSpellTable, spell.scaled),
               FailsRow([newId](const platform::Error& error) {
                 VLOG(kSpellWriteFailedLine, newId, error.Message());
               }),
               RollBack());
  }
  const int64_t originalEntry = newItem_->originalEntry;
  script.Add(
      mysqlDb_.CopyItemOperation(kSourceItemTable, kDestItemTable, originalEntry, item_.Entry),
      FailsRow([originalEntry](const platform::Error& error) {
        VLOG(kItemCopyFailedLine, originalEntry, error.Message());
      }),
      RollBack());
  // WriteItem logs the statement of its own failure.
  script.Add(mysqlDb_.WriteItemOperation(kDestItemTable, newItem_->item),
             FailsRow([this](const platform::Error& error) {
               VLOG(kItemWriteFailedLine, item_.Entry, item_.Name, error.Message());
             }),
             RollBack());
  // Nothing of the row may be committed but in its own transaction: should the server have
  // ended it (and a later statement begun another), the commit is not sent.
  script.Add(mysqlDb_.TransactionOpenCheck(),
             FailsRow([this](const platform::Error& error) {
               transactionEnded_ = true;
               VLOG(kTransactionEndedLine, item_.Entry, item_.Name, error.Message());
             }),
             RollBack());
  // A run whose stop is hurried sends no more commits: the row is rolled back instead. Where
  // the commit travels with the writes, the gate is passed before they go (RunOnce).
  if (frame_ == RowFrame::kTransaction && !mysqlDb_.CommitsInTheBatch()) {
    script.Add(RunInFlight().CommitGate(mysqlDb_),
               FailsRow([this](const platform::Error& error) {
                 VLOG(kCommitWithheldLine, item_.Entry, item_.Name, error.Message());
               }),
               RollBack());
  }
  // The row counts as stored once its transaction is committed. A commit that the server
  // refuses on a live connection is rolled back, so that the next row starts clean; one whose
  // answer is lost leaves the row in doubt, and the settling decides.
  WriteScript rollBackSilently;
  rollBackSilently.Add(RollBackStatement(),
                       [this](const platform::Status& rolledBack) { RollBackRefused(rolledBack); });
  script.Add(db::mysql::NotedWhenSent(Plain(frame.end), [this] { commitSent_ = true; }),
             [this](const platform::Status& committed) {
               if (committed) {
                 stored_ = true;
                 VLOG(kStoredLine, item_.Entry, item_.Name);
                 return;
               }
               failure_ = committed.error();
               if (turn_ != nullptr) turn_->Failing();
               // A server in read-only mode refuses a COMMIT before it commits anything: the
               // row runs again, on a session that can write.
               if (committed.error().Code() == db::mysql::kReadOnlyRefusal) {
                 transactionEnded_ = true;
                 commitRefused_ = true;
                 return;
               }
               if (CommitInDoubt()) return;
               commitRefused_ = true;
               VLOG(kCommitFailedLine, item_.Entry, item_.Name, committed.error().Message());
             },
             std::move(rollBackSilently));
  return script;
}

void RowWrites::RunOnce() {
  failure_.reset();
  runEnding_.reset();
  stored_ = false;
  transactionEnded_ = false;
  commitSent_ = false;
  commitRefused_ = false;
  commitUnknown_ = false;
  session_ = {mysqlDb_.SessionId(), mysqlDb_.SessionAddress(), mysqlDb_.ServerIdentity()};
  // The batch that carries the writes carries the commit: once a hurried stop has withheld
  // the commits, nothing of the row goes.
  if (frame_ == RowFrame::kTransaction && mysqlDb_.CommitsInTheBatch()) {
    if (const platform::Status gate = RunInFlight().CommitGate(mysqlDb_)->Outcome(); !gate) {
      failure_ = gate.error();
      VLOG(kCommitWithheldLine, item_.Entry, item_.Name, gate.error().Message());
      return;
    }
  }
  WriteScript script = Script();
  mysqlDb_.Run(script);
  if (CommitInDoubt()) SettleCommit();
}

bool RowWrites::Run() {
  if (turn_ != nullptr) return RunInTurn();
  RunOnce();
  return stored_;
}

RowKeys RowWrites::Keys() const {
  RowKeys keys{.entry = item_.Entry, .spellCopies = {}};
  for (const SpellWrite& spell : spells_) keys.spellCopies.push_back(spell.scaled.ID);
  return keys;
}

bool RowWrites::RunInTurn() {
  platform::HeldLines lines;
  // The row may wait here for earlier rows: a transaction that its reads opened would hold
  // metadata locks on the sources meanwhile, and an administrator's ALTER TABLE would queue
  // behind it, and every later reader of those tables behind that.
  if (frame_ == RowFrame::kTransaction) mysqlDb_.EndReadTransaction();
  if (!turn_->AwaitWrites(Keys())) return Halt();
  bool alone = false;
  int moreAttempts = platform::kMoreAttempts;
  for (;;) {
    turn_->BeforeWrites();
    if (platform::StopRequested()) {
      turn_->AfterWrites();
      return Halt();
    }
    RunOnce();
    turn_->AfterWrites();
    // A lost connection is opened anew between attempts of the row pass, which runs the row
    // again; a stopped run begins no more writes.
    if (!WorthAnotherAttempt() || mysqlDb_.Lost() || (alone && moreAttempts == 0) ||
        platform::StopRequested()) {
      return stored_;
    }
    lines.Discard();
    platform::KeepLines(TakeStandingLines());
    // The attempt may have met another row of the run: from now on the row runs alone, and
    // its attempts count as they do on one connection.
    if (!alone) {
      alone = true;
      if (!turn_->AwaitAlone()) return Halt();
      continue;
    }
    --moreAttempts;
    platform::PauseBeforeAnotherAttempt();
  }
}

bool RowWrites::Halt() {
  // Whatever an attempt before met is no failure of the row now: its lines are gone, and the
  // row stands as one that was not written.
  failure_.reset();
  stored_ = false;
  stopped_ = true;
  return false;
}

bool RowWrites::WorthAnotherAttempt() const {
  if (!failure_ || runEnding_ || commitUnknown_) return false;
  // Under a savepoint only a lock wait timeout is run again: it undoes only the statement that
  // waited, and the row's writes before it went with the rollback to the row's savepoint; a
  // deadlock has rolled back the caller's whole transaction.
  if (frame_ != RowFrame::kTransaction) return failure_->Code() == ER_LOCK_WAIT_TIMEOUT;
  return transactionEnded_ || db::mysql::EndsTransaction(*failure_);
}

}  // namespace valdrith::pass
