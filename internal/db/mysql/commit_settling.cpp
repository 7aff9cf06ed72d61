// Settling a row whose COMMIT's answer the tool never had: the old session ended, then what the
// row wrote read back and compared with what it computed.

#include "internal/db/mysql/commit_settling.h"

#include <fmt/format.h>
#include <mysqld_error.h>

#include <chrono>
#include <strings.h>
#include <thread>

#include "internal/db/mysql/records/item_columns.h"

namespace valdrith::db::mysql {

namespace {

using Clock = std::chrono::steady_clock;

// How long the old session may take to go once it is killed (a rollback of a large
// transaction, a commit writing its log), and how often the process list is looked at.
constexpr std::chrono::seconds kLongestEnd{30};
constexpr std::chrono::milliseconds kLookGap{50};

// The first column of the first row of a plain read, as text.
platform::Result<std::optional<std::string>> FirstValue(MySqlDb& db, std::string_view query) {
  std::optional<std::string> value;
  bool any = false;
  const platform::Status read =
      db.ReadRows(query, [&](std::span<const std::optional<std::string_view>> row) {
        if (any || row.empty()) return;
        any = true;
        if (row[0]) value = std::string(*row[0]);
      });
  if (!read) return std::unexpected(read.error());
  return value;
}

// Ends the old session and waits until the server no longer lists it.
platform::Status EndOldSession(MySqlDb& db, unsigned long session) {
  const std::string listed =
      fmt::format("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = {}", session);
  const std::string kill = fmt::format("KILL CONNECTION {}", session);
  const auto deadline = Clock::now() + kLongestEnd;
  bool killed = false;
  for (;;) {
    auto count = FirstValue(db, listed);
    if (!count) return std::unexpected(count.error());
    if (*count == "0") return {};
    if (Clock::now() >= deadline) {
      return platform::Fail(fmt::format(
          "the session {} that took the commit is still listed after {} s", session,
          kLongestEnd.count()));
    }
    if (!killed) {
      // A session that ends meanwhile is unknown to the KILL: the next look sees it gone.
      const platform::Status ended = db.Query(kill);
      if (!ended && ended.error().Code() != ER_NO_SUCH_THREAD) return ended;
      killed = true;
    }
    std::this_thread::sleep_for(kLookGap);
  }
}

// Whether the present server is a node of a cluster that replicates.
platform::Result<bool> InCluster(MySqlDb& db) {
  auto on = FirstValue(db, "SELECT @@GLOBAL.wsrep_on");
  if (!on) {
    // A server without replication has no such variable.
    if (on.error().Code() == ER_UNKNOWN_SYSTEM_VARIABLE) return false;
    return std::unexpected(on.error());
  }
  return *on == "1" || *on == "ON";
}

bool SameReal(const std::optional<double>& stored, const std::optional<double>& expected) {
  if (stored.has_value() != expected.has_value()) return false;
  // A FLOAT column keeps the value rounded to single precision.
  return !stored || *stored == *expected ||
         static_cast<float>(*stored) == static_cast<float>(*expected);
}

template <class Record>
bool SameRecord(const Record& stored, const Record& expected,
                std::span<const Field<Record>> fields) {
  for (const Field<Record>& field : fields) {
    const bool same = std::visit(
        [&](auto member) {
          using Member = std::decay_t<decltype(stored.*member)>;
          if constexpr (std::is_same_v<Member, std::optional<double>>) {
            return SameReal(stored.*member, expected.*member);
          } else {
            return stored.*member == expected.*member;
          }
        },
        field.member);
    if (!same) return false;
  }
  return true;
}

bool IsUpsertColumn(std::string_view column) {
  for (const std::string_view upserted : ItemUpsertColumns()) {
    if (upserted.size() == column.size() &&
        strncasecmp(upserted.data(), column.data(), column.size()) == 0) {
      return true;
    }
  }
  return false;
}

platform::Result<CommitFate> ReadBack(MySqlDb& db, const RowImage& row) {
  auto item = db.FindItem(row.destItemTable, row.item.Entry);
  if (!item) return std::unexpected(item.error());
  if (!*item) return CommitFate::kAbsent;
  auto source = db.FindItem(row.sourceTable, row.originalEntry);
  if (!source) return std::unexpected(source.error());
  if (!*source || !SameItem(**item, CopiedAndUpserted(**source, row.item))) {
    return CommitFate::kAbsent;
  }
  for (const DbSpell& spell : row.spells) {
    auto stored = db.FindSpell(row.destSpellTable, spell.ID);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored || !SameSpell(**stored, spell)) return CommitFate::kAbsent;
  }
  return CommitFate::kStored;
}

}  // namespace

bool SameItem(const DbItem& stored, const DbItem& expected) {
  return SameRecord(stored, expected, DbItemFields());
}

bool SameSpell(const DbSpell& stored, const DbSpell& expected) {
  return SameRecord(stored, expected, DbSpellFields());
}

DbItem CopiedAndUpserted(DbItem source, const DbItem& upserted) {
  source.Entry = upserted.Entry;
  for (const Field<DbItem>& field : DbItemFields()) {
    if (!IsUpsertColumn(field.column)) continue;
    std::visit([&](auto member) { source.*member = upserted.*member; }, field.member);
  }
  return source;
}

platform::Result<CommitFate> SettleLostCommit(MySqlDb& db, const LostCommit& lost,
                                              const RowImage& row) {
  const Address& here = db.SessionAddress();
  const bool sameServer = lost.server.empty()
                              ? here.host == lost.address.host && here.port == lost.address.port
                              : db.ServerIdentity() == lost.server;
  if (sameServer) {
    if (auto ended = EndOldSession(db, lost.session); !ended) return std::unexpected(ended.error());
    return ReadBack(db, row);
  }
  auto cluster = InCluster(db);
  if (!cluster) return std::unexpected(cluster.error());
  if (!*cluster) {
    return platform::Fail(fmt::format("the commit went to {}:{}, and {}:{} is another server",
                                      lost.address.host, lost.address.port, here.host, here.port));
  }
  // The node's reads wait until it has applied what the cluster committed before them.
  if (auto wait = db.Query("SET SESSION wsrep_sync_wait = 1"); !wait) {
    return std::unexpected(wait.error());
  }
  auto fate = ReadBack(db, row);
  if (auto back = db.Query("SET SESSION wsrep_sync_wait = 0"); !back && fate) {
    return std::unexpected(back.error());
  }
  return fate;
}

}  // namespace valdrith::db::mysql
