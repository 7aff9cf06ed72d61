// Where the preview's writes go: private copies of the destinations, or the destinations
// themselves in one transaction that is rolled back.
#include "internal/preview/staging.h"

#include <fmt/format.h>
#include <mysqld_error.h>

#include <array>
#include <cctype>
#include <map>
#include <string_view>
#include <vector>

#include "internal/db/mysql/commands.h"
#include "internal/db/mysql/row_records.h"
#include "internal/platform/retry_pause.h"
#include "internal/preview/sql_rows.h"
#include "internal/preview/trigger_reach.h"

namespace valdrith::preview {

namespace {

using db::mysql::kDestItemTable;
using db::mysql::kDestSpellTable;

// Whether the account holds TRIGGER on `table`, without which it cannot see the table's
// triggers: globally, on the database, or on the table.
platform::Result<bool> SeesTriggers(MYSQL* connection, std::string_view table) {
  const auto count = QueryColumn(
      connection,
      fmt::format("SELECT (SELECT COUNT(*) FROM information_schema.USER_PRIVILEGES WHERE "
                  "PRIVILEGE_TYPE = 'TRIGGER') + (SELECT COUNT(*) FROM "
                  "information_schema.SCHEMA_PRIVILEGES WHERE PRIVILEGE_TYPE = 'TRIGGER' AND "
                  "DATABASE() LIKE TABLE_SCHEMA) + (SELECT COUNT(*) FROM "
                  "information_schema.TABLE_PRIVILEGES WHERE PRIVILEGE_TYPE = 'TRIGGER' AND "
                  "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '{}')",
                  table));
  if (!count) return std::unexpected(count.error());
  return !count->empty() && (*count)[0] != "0";
}

// Whether the server lists a trigger to an account that may not read it, with its body hidden:
// MariaDB does, where others leave it out.
bool ListsHiddenTriggers(MYSQL* connection) {
  const auto version = QueryColumn(connection, "SELECT VERSION()");
  return version && !version->empty() && version->front().find("MariaDB") != std::string::npos;
}

// Adds the seeded private copy of `table` under its own name.
platform::Status Shadow(db::mysql::MySqlDb& db, MYSQL* connection, std::string_view table,
                        const std::vector<std::string>& conditions) {
  const std::string seed = fmt::format("valdrith_preview_{}", table);
  if (auto done = db.Query(fmt::format("DROP TEMPORARY TABLE IF EXISTS {}", seed)); !done) {
    return done;
  }
  // A table that does not exist fails every write of a run, and so of the preview.
  if (auto done = db.Query(fmt::format("CREATE TEMPORARY TABLE {} LIKE {}", seed, table)); !done) {
    if (done.error().Code() == ER_NO_SUCH_TABLE) return {};
    return done;
  }
  for (const std::string& condition : conditions) {
    const std::string statement =
        fmt::format("INSERT IGNORE INTO {} SELECT * FROM {} WHERE {}", seed, table, condition);
    if (auto done = db.Query(statement); !done) return done;
  }
  // The copy under the table's own name, made like the seed (a rename would take the CREATE
  // privilege on the table, which a run's account need not hold).
  for (const std::string& statement :
       {fmt::format("CREATE TEMPORARY TABLE {} LIKE {}", table, seed),
        fmt::format("INSERT INTO {} SELECT * FROM {}", table, seed),
        fmt::format("DROP TEMPORARY TABLE {}", seed)}) {
    if (auto done = db.Query(statement); !done) return done;
  }
  // From here on the table's name must mean the copy: every write of the pass goes to it.
  const auto shown = QueryRows(connection, fmt::format("SHOW CREATE TABLE {}", table));
  if (!shown) return std::unexpected(shown.error());
  if (shown->size() != 1 || shown->front().size() < 2 ||
      !shown->front()[1].value_or("").starts_with("CREATE TEMPORARY TABLE")) {
    return std::unexpected(platform::Error(
        fmt::format("{} does not name the preview's private copy: nothing is staged", table)));
  }
  return {};
}

// The private copies made and seeded with the rows that the list's entries and spell copies
// touch, and the stored items that point at those copies.
platform::Status Seed(db::mysql::MySqlDb& db, MYSQL* connection, const ListWorld& world) {
  const std::set<int64_t> copies = world.CopyIds();
  const std::vector<std::string> copyLists = KeyLists({copies.begin(), copies.end()});
  std::vector<std::string> itemRows, spellRows;
  for (const std::string& entries : KeyLists(world.entries)) {
    itemRows.push_back(fmt::format("entry IN ({})", entries));
  }
  for (const std::string& ids : copyLists) spellRows.push_back(fmt::format("ID IN ({})", ids));
  if (!copies.empty()) {
    // The stored items that point at the copies too, which a copy's rewrite reaches: found in
    // one pass over the table, by the copies' IDs in a table of their own.
    for (const std::string& statement :
         {std::string("DROP TEMPORARY TABLE IF EXISTS valdrith_preview_copies"),
          std::string("CREATE TEMPORARY TABLE valdrith_preview_copies (id BIGINT PRIMARY KEY)")}) {
      if (auto done = db.Query(statement); !done) return done;
    }
    for (const std::string& ids : copyLists) {
      std::string values = ids;
      for (size_t at = 0; (at = values.find(", ", at)) != std::string::npos; at += 4) {
        values.replace(at, 2, "), (");
      }
      const std::string statement =
          fmt::format("INSERT INTO valdrith_preview_copies VALUES ({})", values);
      if (auto done = db.Query(statement); !done) return done;
    }
    // (A temporary table named once: some servers cannot open one twice in a statement.)
    itemRows.push_back(fmt::format("EXISTS (SELECT 1 FROM valdrith_preview_copies c WHERE c.id IN "
                                   "({0}.spellid_1, {0}.spellid_2, {0}.spellid_3))",
                                   kDestItemTable));
  }
  if (auto done = Shadow(db, connection, kDestItemTable, itemRows); !done) return done;
  if (!copies.empty()) {
    if (auto done = db.Query("DROP TEMPORARY TABLE valdrith_preview_copies"); !done) return done;
  }
  return Shadow(db, connection, kDestSpellTable, spellRows);
}

// The seeding, in a transaction of its own that ends with it.
platform::Status SeedOnce(db::mysql::MySqlDb& db, MYSQL* connection, const ListWorld& world) {
  for (const std::string_view statement :
       {"COMMIT", "SET TRANSACTION ISOLATION LEVEL READ COMMITTED"}) {
    if (auto done = db.Query(statement); !done) return done;
  }
  if (auto seeded = Seed(db, connection, world); !seeded) return seeded;
  return db.Query("COMMIT");
}

}  // namespace

pass::RowFrame StagingPlan::RowFrame() const {
  return kind == StagingKind::kPrivateCopies ? pass::RowFrame::kTransaction
                                             : pass::RowFrame::kSavepoint;
}

std::string_view StagingPlan::BeginAfterRunEnd() const {
  return kind == StagingKind::kPrivateCopies ? "START TRANSACTION" : "SAVEPOINT after_run_end";
}

std::string_view StagingPlan::EndAfterRunEnd() const {
  return kind == StagingKind::kPrivateCopies ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT after_run_end";
}

platform::Result<StagingPlan> PlanStaging(MYSQL* connection) {
  StagingPlan plan;
  const auto triggers = QueryRows(
      connection, fmt::format("SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_STATEMENT FROM "
                              "information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = DATABASE() "
                              "AND EVENT_OBJECT_TABLE IN ('{}', '{}') ORDER BY TRIGGER_NAME",
                              kDestItemTable, kDestSpellTable));
  if (!triggers) return std::unexpected(triggers.error());
  // Where the server lists the triggers of tables whose triggers the account may not read
  // (without their bodies), an empty list means that there are none.
  if (triggers->empty() && !ListsHiddenTriggers(connection)) {
    std::vector<std::string_view> unseen;
    for (const std::string_view table : {kDestItemTable, kDestSpellTable}) {
      const auto sees = SeesTriggers(connection, table);
      if (!sees) return std::unexpected(sees.error());
      if (!*sees) unseen.push_back(table);
    }
    if (!unseen.empty()) {
      plan.findings.push_back(
          {0, fmt::format("the account cannot see whether {} have triggers (that takes the TRIGGER "
                          "privilege on them), and this server does not say: the preview's private "
                          "copies fire none, so what a trigger would do in a run is not previewed",
                          fmt::join(unseen, " and ")),
           Kind::kInformation});
    }
  }
  if (triggers->empty()) return plan;

  plan.kind = StagingKind::kInPlace;
  std::vector<std::string> names;
  std::vector<DestinationTrigger> destinationTriggers;
  for (const SqlRow& trigger : *triggers) {
    destinationTriggers.push_back({trigger[0].value_or(""), trigger[1].value_or(""), trigger[2]});
    names.push_back(fmt::format("{} on {}", destinationTriggers.back().name,
                                destinationTriggers.back().table));
  }
  const auto refusal = RefuseWritesOutside(connection, destinationTriggers);
  if (!refusal) return std::unexpected(refusal.error());
  if (*refusal) {
    plan.refusal = **refusal;
    return plan;
  }
  plan.findings.push_back(
      {0, fmt::format("the destinations have triggers ({}): so that they fire as in a run, the "
                      "preview stages in the tables themselves, in one transaction that it rolls "
                      "back, and holds the locks of the rows it stages until it ends; a run on "
                      "the same rows meanwhile waits for it",
                      fmt::join(names, ", ")), Kind::kInformation});
  return plan;
}

bool StagingPlan::StillStaged(MYSQL* connection) const {
  return session != 0 && mysql_thread_id(connection) == session;
}

platform::Status BeginStaging(StagingPlan& plan, db::mysql::MySqlDb& db, MYSQL* connection,
                              const ListWorld& world) {
  plan.session = mysql_thread_id(connection);
  if (plan.kind == StagingKind::kInPlace) {
    // Nothing of it may ever be committed: not by a statement of its own, not after the server
    // has ended its transaction (a deadlock), and not when the process dies.
    if (auto done = db.Query("SET SESSION autocommit = 0"); !done) return done;
    return db.Query("START TRANSACTION");
  }
  // The seeding reads the destination tables as they stand, in a transaction of its own that
  // locks none of their rows, so that a run beside the preview never waits for it and a write
  // from another node of a cluster never aborts it.
  // Another session that holds a table locked (a deadlock, a lock wait past the server's
  // timeout) meets the seeding as it meets a run's row: the seeding is undone and made again
  // from the start, after the same pause and as often as a row is.
  for (int attempt = 0;; ++attempt) {
    const platform::Status seeded = SeedOnce(db, connection, world);
    if (seeded || !db::mysql::LostALock(seeded.error()) || attempt == platform::kMoreAttempts) {
      return seeded;
    }
    for (const std::string& statement :
         {std::string("ROLLBACK"),
          fmt::format("DROP TEMPORARY TABLE IF EXISTS {}, {}, valdrith_preview_{}, "
                      "valdrith_preview_{}, valdrith_preview_copies",
                      kDestItemTable, kDestSpellTable, kDestItemTable, kDestSpellTable)}) {
      if (auto undone = db.Query(statement); !undone) return undone;
    }
    platform::PauseBeforeAnotherAttempt();
  }
}

platform::Status EndStaging(const StagingPlan& plan, db::mysql::MySqlDb& db) {
  if (plan.kind == StagingKind::kInPlace) return db.Query("ROLLBACK");
  return db.Query(fmt::format("DROP TEMPORARY TABLE IF EXISTS {}, {}", kDestItemTable,
                              kDestSpellTable));
}

}  // namespace valdrith::preview
