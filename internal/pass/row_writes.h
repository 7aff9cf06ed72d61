#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/db_item.h"
#include "internal/db/mysql/db_item_csv.h"
#include "internal/db/mysql/db_spell.h"
#include "internal/db/mysql/write_script.h"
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
// (row_scheduler.h): it commits only at its turn, after every earlier row is settled.
class CommitTurn {
 public:
  enum class Verdict {
    kCommit,  // every earlier row is settled, and none ended the run
    kYield,   // an earlier row may wait on this row's locks: roll back and write again later
    kStop,    // an earlier row ended the run: roll back, and the row is not processed
  };
  virtual ~CommitTurn() = default;

  // Once, before the row's first write: waits until no earlier row still writing shares a key
  // with it. False when an earlier row has ended the run, and nothing is to be written.
  virtual bool AwaitKeys(const RowKeys& keys) = 0;
  // Before each attempt's transaction begins: waits while an earlier row runs alone.
  virtual void BeforeWrites() = 0;
  // The attempt's writes are done and hold their locks: waits for the row's turn.
  virtual Verdict AwaitCommit() = 0;
  // The attempt's transaction has ended, committed or rolled back.
  virtual void AfterWrites() = 0;
  // After a yield: waits until the earlier row that it yielded to is settled.
  virtual void AwaitYieldedTo() = 0;
  // After a deadlock or a lock wait: waits until every earlier row is settled and no other row
  // holds locks, and holds back the writes of later rows until this row is settled, so that
  // its attempts from now on meet no row of the run.
  virtual void AwaitAlone() = 0;
};

// The writes of one list row: the copy and upsert of each of its spells, then the copy and
// upsert of the item. They are stored whole or not at all: the first write that fails rolls
// back everything the row wrote, the spells before it included, and nothing more of the row is
// sent. A spell copy that fails because the copy exists already is no failure. A row chosen as
// a deadlock victim, or timed out waiting for a lock, is run again from the start a few times.
// A rollback that a KILL QUERY interrupts is sent again; should the server interrupt it every
// time, the row ends the run. The row's lines are written once its transaction has ended, so
// that a stalled reader of standard error never holds the row's locks; only the attempt that
// counts has lines.
class RowWrites {
 public:
  // With a `turn`, the row's COMMIT waits for it (and goes in a round trip of its own); an
  // attempt that meets another row of the run, in a deadlock or a lock wait, does not count.
  RowWrites(db::mysql::MySqlDb& mysqlDb, const db::mysql::DbItemCsv& item,
            RowFrame frame = RowFrame::kTransaction, CommitTurn* turn = nullptr);

  // The spell stored under its ID in the source table, copied under the scaled spell's ID and
  // then upserted with its values.
  void AddSpell(int64_t spellId, const db::mysql::DbSpell& scaledSpell);

  // The stored item copied under the list row's entry, then upserted with the new values.
  void AddItem(int64_t originalEntry, const db::mysql::DbItem& newItem);

  // Runs the writes; answers whether the item was stored.
  bool Run();

  // The error that failed the row's last attempt, if one did.
  const std::optional<platform::Error>& Failure() const { return failure_; }

  // Set when the server kept interrupting the rollback of a failed row: the run must end, so
  // that the row's open transaction goes with the connection. The text is the fatal line's.
  const std::optional<platform::Error>& RunEnding() const { return runEnding_; }

  // Whether an earlier row ended the run before this one could commit (with a turn only): the
  // row is then not processed, and nothing of it is stored or logged.
  bool Stopped() const { return stopped_; }

 private:
  // What ended an attempt made with a turn.
  enum class AttemptEnd { kOver, kYielded, kStopped };

  // One attempt, from the start of the row's transaction.
  void RunOnce();
  AttemptEnd RunOnceInTurn();
  bool RunInTurn();
  void ResetAttempt();
  RowKeys Keys() const;
  db::mysql::WriteScript Script();
  // The row's writes, without the statement that ends its frame.
  db::mysql::WriteScript Writes();
  // The statement that ends the row's frame: the row is stored once it has run.
  void AddEnd(db::mysql::WriteScript& script);
  // Rolls back the row's writes and logs nothing but a refusal to roll back.
  db::mysql::WriteScript RollBackSilently();
  // Rolls back the whole row, then says so.
  db::mysql::WriteScript RollBack();
  std::unique_ptr<db::mysql::Operation> RollBackStatement() const;
  // Whether a failed rollback leaves the row's transaction open; notes the run's end if so.
  bool RollBackRefused(const platform::Status& rolledBack);
  // A report that notes the row's failure and logs it with `line`.
  db::mysql::WriteScript::Report FailsRow(std::function<void(const platform::Error&)> line);
  bool WorthAnotherAttempt() const;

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
  CommitTurn* turn_;
  std::vector<SpellWrite> spells_;
  std::optional<ItemWrite> newItem_;
  std::optional<platform::Error> failure_;
  std::optional<platform::Error> runEnding_;
  bool stored_ = false;
  bool stopped_ = false;
};

}  // namespace valdrith::pass
