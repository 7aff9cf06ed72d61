#include "cmd/valdrith-preview/help.h"

#include "internal/db/mysql/commands.h"

namespace valdrith::preview {

platform::CommandHelp PreviewHelp(std::string_view envFile) {
  platform::CommandHelp help;
  help.synopsis = "-filename <list> [-tier <n>] [-out <page>]";
  help.description =
      "Runs every row of the item list exactly as valdrith would, on one connection, writing\n"
      "only to private copies of the destination tables (temporary tables of the same names,\n"
      "seeded with the rows the list touches): each row runs in its own transaction, as in a\n"
      "run, and nothing reaches the tables themselves. Destinations with triggers are staged\n"
      "in place instead, in one transaction rolled back at the end, so that the triggers fire;\n"
      "a trigger that names a table that cannot roll back is refused. Writes valdrith's log\n"
      "lines to standard error (a run-ending row's fatal line included; the rows after it are\n"
      "not processed, only checked), then its findings (unread headers, missing source items,\n"
      "repeated entries, levels of 0, missing spells, destination tables and privileges, the\n"
      "row that would end the run, rows that would fail and why, stored items outside the\n"
      "list whose spell copy the run would rewrite), one line each as\n"
      "<list>:<line>: <finding>, and an HTML page with the findings on top and the rows as the\n"
      "report shows them. Prints the page's full path on standard output. Refuses destination\n"
      "tables that cannot roll back (MyISAM).";
  help.exitStatuses = {
      {"0", "every row would be stored and the run would reach its end"},
      {"1", "some row would not be stored, or the run would end early, or the server\n"
            "rolled the preview back (the rows after that one are not previewed); also\n"
            "-filename missing, the database unreachable, or the page not written"},
      {"2", "bad flags, a list that cannot be opened or parsed, an -out that names the list,\n"
            "or a destination table that cannot roll back or whose trigger writes to one"},
  };
  db::mysql::AddConnectionSettings(help, envFile);
  return help;
}

}  // namespace valdrith::preview
