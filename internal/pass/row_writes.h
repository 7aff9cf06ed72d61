#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/row_records.h"
#include "internal/db/mysql/row_script.h"
#include "internal/platform/error.h"

namespace valdrith::pass {

// How a row's writes are bracketed: in a transaction of their own, committed at the end, or
// under a savepoint inside a transaction that the caller holds open (and rolls back), so that
// later rows see earlier ones.
enum class RowFrame { kTransaction, kSavepoint };

// The keys that a row's writes touch: the destination item's entry and the IDs of its spell
// copies. Rows without a key in common never write the same destination row.
struct RowKeys {
  int64_t entry = 0;
  std::vector<int64_t> spellCopies;
};

// How a row whose writes run beside the writes of other rows keeps to the list's order
// (row_scheduler.h).
class RowTurn {
 public:
  virtual ~RowTurn() = default;

  // Once, before the row's first write: waits until every earlier row has passed its scaling
  // stage, and every earlier row that shares a key with it, or whose write has failed, is over.
  // False when an earlier row has ended the run: nothing of the row is to be written.
  virtual bool AwaitWrites(const RowKeys& keys) = 0;
  // Before each attempt's transaction begins: waits while an earlier row runs alone.
  virtual void BeforeWrites() = 0;
  // A write or the commit of the attempt has failed, and its rollback follows: later rows begin
  // no writes until this row is over, since a rollback that the server refuses ends the run.
  virtual void Failing() = 0;
  // The attempt's transaction has ended, committed or rolled back.
  virtual void AfterWrites() = 0;
  // After a deadlock or a lock wait: waits until every earlier row is over and no other row is
  // being written, and holds back the writes of later rows until this row is over, so that its
  // attempts from now on meet no other row of the run. False when an earlier row has ended
  // the run meanwhile.
  virtual bool AwaitAlone() = 0;
};

// The writes of one list row: the copy and upsert of each of its spells, then the copy and
// upsert of the item. They are stored whole or not at all: the first write that fails rolls
// back everything the row wrote, the spells before it included, and nothing more of the row is
// sent. A spell copy that fails because the copy exists already is no failure. The commit runs
// only where the server still says that the row's transaction is open (checked in the same
// round trip where the server can, else once every write has its answer); should it not, the
// row is rolled back. A commit whose answer never comes is settled on a new connection
// (commit_settling.h): the row is then stored, with the lines of the attempt that committed,
// or runs again; never both. A rollback that a KILL QUERY
// interrupts is sent again; should the server interrupt it every time, the row ends the run.
// Without a turn the writes are tried once (the row pass runs a failed row again); with one,
// a row that lost a deadlock or a lock wait runs again alone, a few times.
class RowWrites {
 public:
  // With a `turn`, the writes wait for it; an attempt that meets another row of the run, in a
  // deadlock or a lock wait, does not count.
  RowWrites(db::mysql::MySqlDb& mysqlDb, const db::mysql::DbItemCsv& item,
            RowFrame frame = RowFrame::kTransaction, RowTurn* turn = nullptr);

  // The spell stored under its ID in the source table, copied under the scaled spell's ID and
  // then upserted with its values.
  void AddSpell(int64_t spellId, const db::mysql::DbSpell& scaledSpell);

  // The stored item copied under the list row's entry, then upserted with the new values.
  void AddItem(int64_t originalEntry, const db::mysql::DbItem& newItem);

  // Runs the writes, once without a turn; answers whether the item was stored.
  bool Run();

  // Whether the writes failed in a way that running them again may mend: an error that ended
  // the row's transaction (a deadlock, a lock wait timeout, a lost connection, a cluster's
  // abort), a transaction found ended before the commit, or a commit whose answer was lost and
  // that the settling found never ran.
  bool WorthAnotherAttempt() const;

  // The error that failed the row's last attempt, if one did.
  const std::optional<platform::Error>& Failure() const { return failure_; }

  // Set when the server kept interrupting the rollback of a failed row: the run must end, so
  // that the row's open transaction goes with the connection. The text is the fatal line's.
  const std::optional<platform::Error>& RunEnding() const { return runEnding_; }

  // The lines of a reconnect made while settling the row's commit, which stand whatever
  // becomes of the attempt's own lines; the caller keeps them (platform::KeepLines) once it
  // has dropped those.
  std::string TakeStandingLines() { return std::exchange(standing_, std::string()); }

  // Whether an earlier row ended the run, or the run was stopped, before this one could write
  // (with a turn only): nothing of the row is stored, and none of its write lines is logged.
  bool Stopped() const { return stopped_; }

 private:
  // One attempt, from the start of the row's transaction.
  void RunOnce();
  bool RunInTurn();
  // Gives the row up before another attempt's writes (an earlier row ended the run, or the run
  // was stopped): nothing of it stands.
  bool Halt();
  RowKeys Keys() const;
  db::mysql::WriteScript Script();
  // Rolls back the whole row, then says so.
  db::mysql::WriteScript RollBack();
  std::unique_ptr<db::mysql::Operation> RollBackStatement() const;
  // Whether a failed rollback leaves the row's transaction open; notes the run's end if so.
  bool RollBackRefused(const platform::Status& rolledBack);
  // A report that notes the row's failure and logs it with `line`, unless the commit is in
  // doubt: the settling then says what became of the row.
  db::mysql::WriteScript::Report FailsRow(std::function<void(const platform::Error&)> line);
  // The commit went out and the connection is lost: the row may be stored (row_settling.cpp).
  bool CommitInDoubt() const;
  // Finds out, on a new connection, what became of the row whose commit is in doubt, and sets
  // the attempt's outcome from it (row_settling.cpp).
  void SettleCommit();
  db::mysql::RowImage Image() const;

  struct SpellWrite {
    int64_t sourceId;
    db::mysql::DbSpell scaled;  // under its new ID
  };
  struct ItemWrite {
    int64_t originalEntry;
    db::mysql::DbItem item;  // under the list row's entry
  };

  db::mysql::MySqlDb& mysqlDb_;
  const db::mysql::DbItemCsv& item_;
  RowFrame frame_;
  RowTurn* turn_;
  std::vector<SpellWrite> spells_;
  std::optional<ItemWrite> newItem_;
  std::optional<platform::Error> failure_;
  std::optional<platform::Error> runEnding_;
  bool stored_ = false;
  bool stopped_ = false;
  bool transactionEnded_ = false;  // found ended before the commit
  bool commitSent_ = false;        // the commit has gone out in this attempt
  bool commitRefused_ = false;     // the server answered the commit with an error
  bool commitUnknown_ = false;     // no server could say what became of the commit
  db::mysql::LostCommit session_;  // the session of this attempt
  std::string standing_;           // lines that outlive the attempt's
};

}  // namespace valdrith::pass
