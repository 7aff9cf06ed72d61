#include "cmd/valdrith-preview/help.h"

#include "internal/db/mysql/settings_help.h"

namespace valdrith::preview {

platform::CommandHelp PreviewHelp(std::string_view envFile) {
  platform::CommandHelp help;
  help.synopsis = "-filename <list> [-tier <n>] [-out <page>]";
  help.description =
      "Runs every row of the item list exactly as valdrith would, on one connection inside\n"
      "one transaction, reads what it staged back, and rolls it all back: nothing is ever\n"
      "committed, also when the preview is killed. Writes valdrith's log lines to standard\n"
      "error, then its findings (unread headers, missing source items, repeated entries,\n"
      "destination tables and privileges, the row that would end the run, rows that would\n"
      "fail and why), one line each as <list>:<line>: <finding>, and an HTML page with the\n"
      "findings on top and the rows as the report shows them. Prints the page's full path\n"
      "on standard output. Refuses destination tables that cannot roll back (MyISAM).";
  help.exitStatuses = {
      {"0", "every row would be stored and the run would reach its end"},
      {"1", "some row would not be stored, or the run would end early, or the server\n"
            "rolled the preview back (the rows after that one are not previewed); also\n"
            "-filename missing, the database unreachable, or the page not written"},
      {"2", "bad flags, a list that cannot be opened or parsed, an -out that names the list,\n"
            "or a destination table that cannot roll back"},
  };
  db::mysql::AddConnectionSettings(help, envFile);
  return help;
}

}  // namespace valdrith::preview
