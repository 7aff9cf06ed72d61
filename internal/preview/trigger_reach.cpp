// Follows each destination trigger into what it reaches, and refuses what would write outside a
// transaction.
#include "internal/preview/trigger_reach.h"

#include <fmt/format.h>

#include <deque>
#include <map>
#include <set>

#include "internal/platform/text.h"
#include "internal/preview/sql_rows.h"
#include "internal/preview/trigger_sql.h"

namespace valdrith::preview {

namespace {

// Goes into each catalog query after a schema column, so that the server's own schemas stay out of
// the maps.
constexpr const char* kUserSchemas =
    "NOT IN ('information_schema', 'performance_schema', 'mysql', 'sys')";

using platform::Lower;

// The text serves the messages and, after a kind such as "procedure", the keys of visited_ as
// well, so a change of form here must still keep different names apart.
std::string Shown(const SqlName& name) { return fmt::format("{}.{}", name.schema, name.name); }

// A stored body, and how the account knows it: empty when it may not read it.
struct Stored {
  std::optional<std::string> body;
};

// What the server shows the account of its tables, views, routines and triggers.
struct Catalog {
  // The text is worded to sit inside a refusal, as in "to w.log, a MyISAM table, which cannot roll
  // back".
  std::map<SqlName, std::string> cannotRollBack;  // -> "a MyISAM table"
  std::map<SqlName, Stored> views;
  std::map<SqlName, Stored> procedures, functions;
  std::multimap<SqlName, DestinationTrigger> triggersOf;  // by the table they are on

  // Fills the maps with four queries, once for all the walks, and stops at the first that fails. A
  // catalog left partly filled must not be walked, since a missing entry reads as no objection.
  platform::Status Read(MYSQL* connection) {
    // A view has no engine, so the inner join leaves views out here; the next query reads them.
    const auto tables = QueryRows(
        connection, fmt::format("SELECT t.TABLE_SCHEMA, t.TABLE_NAME, t.ENGINE FROM "
                                "information_schema.TABLES t JOIN information_schema.ENGINES e ON "
                                "e.ENGINE = t.ENGINE WHERE e.TRANSACTIONS <> 'YES' AND "
                                "t.TABLE_SCHEMA {}",
                                kUserSchemas));
    if (!tables) return std::unexpected(tables.error());
    for (const SqlRow& row : *tables) {
      cannotRollBack[Key(row[0], row[1])] = fmt::format("a {} table", row[2].value_or(""));
    }
    const auto views = QueryRows(
        connection, fmt::format("SELECT TABLE_SCHEMA, TABLE_NAME, VIEW_DEFINITION FROM "
                                "information_schema.VIEWS WHERE TABLE_SCHEMA {}",
                                kUserSchemas));
    if (!views) return std::unexpected(views.error());
    for (const SqlRow& row : *views) this->views[Key(row[0], row[1])] = Body(row[2]);
    const auto routines = QueryRows(
        connection, fmt::format("SELECT ROUTINE_SCHEMA, ROUTINE_NAME, ROUTINE_TYPE, "
                                "ROUTINE_DEFINITION FROM information_schema.ROUTINES WHERE "
                                "ROUTINE_SCHEMA {}",
                                kUserSchemas));
    if (!routines) return std::unexpected(routines.error());
    // The server keeps procedures and functions in separate name spaces, so w.p may be both; one
    // map would let one body replace the other.
    for (const SqlRow& row : *routines) {
      (row[2].value_or("") == "PROCEDURE" ? procedures : functions)[Key(row[0], row[1])] =
          Body(row[3]);
    }
    const auto triggers = QueryRows(
        connection, fmt::format("SELECT EVENT_OBJECT_SCHEMA, EVENT_OBJECT_TABLE, TRIGGER_NAME, "
                                "ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE "
                                "EVENT_OBJECT_SCHEMA {}",
                                kUserSchemas));
    if (!triggers) return std::unexpected(triggers.error());
    for (const SqlRow& row : *triggers) {
      // The key is in lower case for the lookups, while the trigger keeps its names as the server
      // spells them, for the messages. A table may have several triggers, hence the multimap.
      triggersOf.emplace(Key(row[0], row[1]),
                         DestinationTrigger{row[2].value_or(""), row[1].value_or(""),
                                            Body(row[3]).body});
    }
    return {};
  }

  // Lower-cased because ReadSqlReach lower-cases what it finds: `W`.`Log` in a body and W.Log in
  // the catalog both become w.log.
  static SqlName Key(const std::optional<std::string>& schema,
                     const std::optional<std::string>& name) {
    return {Lower(schema.value_or("")), Lower(name.value_or(""))};
  }
  // A body that the server hides from the account reads as NULL or as empty.
  static Stored Body(const std::optional<std::string>& body) {
    // Both forms become no body at all, which the walk answers with a refusal; an empty text kept
    // as a body would read as one that writes nothing.
    if (!body || body->empty()) return {};
    return {body};
  }
};

// One piece of SQL to look into: where it was reached from, and the schema its names are in.
struct Reached {
  std::string body;
  std::string schema;
  std::string through;  // " (through procedure w.p)", or empty for the trigger itself
};

// Goes breadth first from one trigger through the bodies it reaches. Follow queues each body once,
// so the walk ends even when routines call each other. A Walk serves one call of Refusal, which
// empties the queue, and it holds references to the catalog and the trigger, which must outlive
// it.
class Walk {
 public:
  // The trigger's own body starts the queue, with an empty path. Without a body the queue stays
  // empty, and Refusal answers for that case before it looks there.
  Walk(const Catalog& catalog, const DestinationTrigger& trigger, std::string schema)
      : catalog_(catalog), trigger_(trigger) {
    if (trigger.body) queue_.push_back({*trigger.body, std::move(schema), ""});
  }

  // The first reason found to refuse, if any.
  std::optional<std::string> Refusal() {
    if (!trigger_.body) {
      return fmt::format("trigger {} on {}: its body is hidden from the account (that takes the "
                         "TRIGGER privilege on the table): the preview cannot see whether it "
                         "writes to a table that cannot roll back, and counts it as writing "
                         "there, so no preview is made",
                         trigger_.name, trigger_.table);
    }
    while (!queue_.empty()) {
      const Reached reached = std::move(queue_.front());
      queue_.pop_front();
      if (auto refusal = LookInto(reached)) return refusal;
    }
    return std::nullopt;
  }

 private:
  // Writes are settled at once against the catalog, while routines and the views that are read
  // wait in the queue for their turn. The order of the checks decides only which reason is given
  // when there are several.
  std::optional<std::string> LookInto(const Reached& reached) {
    const SqlReach reach = ReadSqlReach(reached.body);
    if (reach.dynamic) {
      return fmt::format("trigger {} on {}{} runs SQL that it builds as it runs (PREPARE, "
                         "EXECUTE), which the preview cannot see into: it counts as writing to a "
                         "table that cannot roll back, so no preview is made",
                         trigger_.name, trigger_.table, reached.through);
    }
    // The list may hold words that are no tables, such as the "from" of a DELETE; resolved to
    // w.from, it matches nothing unless something has that name.
    for (const SqlName& written : reach.written) {
      if (auto refusal = Writes(Resolved(written, reached), reached)) return refusal;
    }
    for (const SqlName& called : reach.called) {
      if (auto refusal = Calls(Resolved(called, reached), catalog_.procedures, "procedure", true,
                               reached)) {
        return refusal;
      }
    }
    for (const SqlName& called : reach.functions) {
      if (auto refusal = Calls(Resolved(called, reached), catalog_.functions, "function", false,
                               reached)) {
        return refusal;
      }
    }
    // A view that it reads may call functions that write.
    for (const SqlName& named : reach.named) {
      // Columns and keywords come through here too: NEW.entry arrives as new.entry and is skipped
      // unless a view is called that.
      const SqlName view = Resolved(named, reached);
      const auto found = catalog_.views.find(view);
      if (found == catalog_.views.end()) continue;
      // A hidden definition refuses the preview even when the view is only read, as the functions
      // it calls cannot be checked.
      if (!found->second.body) return Unseen("names view", view, "definition", reached);
      Follow(*found->second.body, view.schema, fmt::format("view {}", Shown(view)), reached);
    }
    return std::nullopt;
  }

  // A write to a table, or through a view to the tables it shows, or into another table whose
  // own triggers then fire.
  std::optional<std::string> Writes(const SqlName& table, const Reached& reached) {
    if (const auto kind = catalog_.cannotRollBack.find(table); kind != catalog_.cannotRollBack.end()) {
      return fmt::format("trigger {} on {} writes{} to {}, {}, which cannot roll back: a preview "
                         "would leave the trigger's writes there, so none is made",
                         trigger_.name, trigger_.table, reached.through, Shown(table),
                         kind->second);
    }
    if (const auto view = catalog_.views.find(table); view != catalog_.views.end()) {
      if (!view->second.body) return Unseen("writes to view", table, "definition", reached);
      // This key differs from the "view w.v" that Follow uses: reading a view looks for the
      // functions in it, writing to it looks at its tables, and one must not stand in for the
      // other. A repeat returns nothing, since a refusal the first time would have ended the walk.
      if (!visited_.insert("written view " + Shown(table)).second) return std::nullopt;
      const Reached through{*view->second.body, table.schema,
                            Through(reached, fmt::format("view {}", Shown(table)))};
      // A view's definition is a SELECT, so its tables are among the named ones, not the written
      // ones. All of them count as written, even if the write would change only one table of a
      // join, and a view over another view recurses.
      for (const SqlName& base : ReadSqlReach(*view->second.body).named) {
        if (auto refusal = Writes(Resolved(base, through), through)) return refusal;
      }
      return std::nullopt;
    }
    // The catalog does not hold the event a trigger fires on, so an INSERT into w.log follows its
    // DELETE triggers as well.
    const auto [first, last] = catalog_.triggersOf.equal_range(table);
    for (auto at = first; at != last; ++at) {
      const std::string what = fmt::format("trigger {} on {}", at->second.name, Shown(table));
      if (!at->second.body) {
        return fmt::format("trigger {} on {}{} writes to {}, whose {} is hidden from the account: "
                           "the preview cannot see whether it writes to a table that cannot roll "
                           "back, and counts it as writing there, so no preview is made",
                           trigger_.name, trigger_.table, reached.through, Shown(table), what);
      }
      Follow(*at->second.body, table.schema, what, reached);
    }
    return std::nullopt;
  }

  // A routine that it calls: followed when the account may read it. A procedure must be one
  // the account sees; a name called as a function that is no stored function is a built-in.
  std::optional<std::string> Calls(const SqlName& routine, const std::map<SqlName, Stored>& routines,
                                   std::string_view kind, bool mustBeStored,
                                   const Reached& reached) {
    const auto found = routines.find(routine);
    if (found == routines.end()) {
      if (!mustBeStored) return std::nullopt;
      return Unseen(fmt::format("calls {}", kind), routine, "body", reached);
    }
    if (!found->second.body) return Unseen(fmt::format("calls {}", kind), routine, "body", reached);
    Follow(*found->second.body, routine.schema, fmt::format("{} {}", kind, Shown(routine)),
           reached);
    return std::nullopt;
  }

  // The label is both the key in visited_ and the step shown in messages, so it must give the kind
  // and the full name: "procedure w.p" and "function w.p" are two bodies. A body reached by two
  // paths is reported with the first.
  void Follow(const std::string& body, const std::string& schema, const std::string& what,
              const Reached& reached) {
    if (!visited_.insert(what).second) return;
    queue_.push_back({body, schema, Through(reached, what)});
  }

  // Adds a step inside the closing bracket: " (through procedure w.p)" loses its last character
  // and becomes " (through procedure w.p, view w.v)".
  static std::string Through(const Reached& reached, const std::string& what) {
    if (reached.through.empty()) return fmt::format(" (through {})", what);
    return fmt::format("{}, {})", reached.through.substr(0, reached.through.size() - 1), what);
  }

  // Builds messages such as "trigger t on x calls procedure w.p, whose body the account cannot
  // read".
  std::string Unseen(std::string_view how, const SqlName& name, std::string_view part,
                     const Reached& reached) const {
    return fmt::format("trigger {} on {}{} {} {}, whose {} the account cannot read: the preview "
                       "cannot see whether it writes to a table that cannot roll back, and counts "
                       "it as writing there, so no preview is made",
                       trigger_.name, trigger_.table, reached.through, how, Shown(name), part);
  }

  // An unqualified name belongs to the schema of the body that gives it, not to the session's: log
  // inside procedure w.p is w.log.
  static SqlName Resolved(const SqlName& name, const Reached& reached) {
    return name.schema.empty() ? SqlName{reached.schema, name.name} : name;
  }

  const Catalog& catalog_;
  const DestinationTrigger& trigger_;
  std::deque<Reached> queue_;
  std::set<std::string> visited_;
};

}  // namespace

// One reading of the catalog serves all the triggers, and the first refusal ends the loop. An
// error means that the question could not be answered, and must not be taken for "no refusal".
platform::Result<std::optional<std::string>> RefuseWritesOutside(
    MYSQL* connection, const std::vector<DestinationTrigger>& triggers) {
  Catalog catalog;
  if (auto read = catalog.Read(connection); !read) return std::unexpected(read.error());
  // A DestinationTrigger carries no schema, so the unqualified names in its body are resolved in
  // the session's current one.
  const auto schema = QueryColumn(connection, "SELECT DATABASE()");
  if (!schema) return std::unexpected(schema.error());
  const std::string current = Lower(schema->empty() ? "" : schema->front());
  for (const DestinationTrigger& trigger : triggers) {
    if (auto refusal = Walk(catalog, trigger, current).Refusal()) return refusal;
  }
  return std::optional<std::string>();
}

}  // namespace valdrith::preview
