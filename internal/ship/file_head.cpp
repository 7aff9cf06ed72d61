// The shipped files' head of comments and their session settings.

#include "internal/ship/file_head.h"

#include <fmt/format.h>

namespace valdrith::ship {

// Writes the text around the statements of a shipped file: the head of comments, and the session
// settings at its start and end. The undo tables' names come from the run's start time alone, so
// the patch and the way back, written separately, agree on them. WriteSessionStart must come
// before WriteSessionEnd in the same file, because the end reads the user variables that the start
// fills.
UndoTables UndoTablesOf(const std::string& runStart) {
  std::string stamp;
  for (const char c : runStart) {
    // Digits stay, the blank becomes an underscore and the rest is dropped: "2027/01/04 05:12:33"
    // gives 20270104_051233, and so valdrith_undo_20270104_051233_keys.
    if (c >= '0' && c <= '9') stamp.push_back(c);
    if (c == ' ') stamp.push_back('_');
  }
  const std::string base = "valdrith_undo_" + stamp;
  return {base + "_keys", base + "_items", base + "_spells"};
}

void WriteHead(std::ostream& out, std::string_view what, const ShipSource& source,
               const ShipTargets& targets, const UndoTables& undo, const Selection& selection,
               bool listLeftOut) {
  // Each line of the head passes through CommentText, since paths and item names come from
  // outside: a line break in one would otherwise end the comment and leave the rest as SQL.
  const auto line = [&](std::string_view text) { out << "-- " << CommentText(text) << '\n'; };
  line(what);
  line("Apply it with the stock client, which stops at the first error: mariadb <database> < FILE");
  line("(never with --force, which would go on past an error and commit the rest).");
  line(fmt::format("List: {}", source.listPath));
  line(fmt::format("Log: {} (the run that started {})", source.logPath, source.runStart));
  line(fmt::format("Tier: {}", source.tier));
  line(fmt::format("Read from: database {} on {}", source.database, source.host));
  line(fmt::format("Written: {}", source.writtenAt));
  line(fmt::format("Live tables: {} (items), {} (spells)", targets.items, targets.spells));
  line(fmt::format("Kept for the way back in: {}, {}, {}", undo.keys, undo.items, undo.spells));
  line(fmt::format("List rows: {}; stored by the run: {}; shipped: {} items and {} spell copies; "
                   "left out: {} rows, {} of them contradicted by the tables",
                   selection.listRows, selection.storedRows, selection.rows.size(),
                   selection.copies, selection.leftOut.size(), selection.Contradicted()));
  if (listLeftOut && !selection.leftOut.empty()) {
    line("Left out:");
    for (const LeftOutRow& row : selection.leftOut) {
      line(fmt::format("  line {}, entry {} \"{}\": {}", row.line, row.entry, row.name, row.why));
    }
  }
  out << '\n';
}

void WriteSessionStart(std::ostream& out) {
  // The old values are saved before anything is set. NO_AUTO_VALUE_ON_ZERO lets a key of 0 be
  // written as 0 instead of drawing a new number.
  out << "SET @valdrith_sql_mode = @@SESSION.sql_mode, "
         "@valdrith_character_set_client = @@SESSION.character_set_client, "
         "@valdrith_character_set_results = @@SESSION.character_set_results, "
         "@valdrith_collation_connection = @@SESSION.collation_connection;\n"
         "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO,NO_ENGINE_SUBSTITUTION';\n"
         "SET NAMES utf8mb4;\n\n";
}

void WriteSessionEnd(std::ostream& out) {
  // SET NAMES also changed character_set_connection; it has no variable of its own here, because
  // setting collation_connection brings it back.
  out << "\nSET SESSION sql_mode = @valdrith_sql_mode, "
         "character_set_client = @valdrith_character_set_client, "
         "character_set_results = @valdrith_character_set_results, "
         "collation_connection = @valdrith_collation_connection;\n";
}

}  // namespace valdrith::ship
