#include "cmd/valdrith-report/help.h"

#include "internal/db/mysql/settings_help.h"

namespace valdrith::report {

platform::CommandHelp ReportHelp(std::string_view envFile) {
  platform::CommandHelp help;
  help.synopsis = "-filename <list> [-log <file>] [-out <page>]";
  help.description =
      "Reads back, for every row of the item list of a valdrith run, the generated item\n"
      "in item_template_new_vendor and its spells in spells_new_vendor beside the stored\n"
      "item and spells they were made from, and writes one HTML page that stands alone.\n"
      "With -log, the run's standard error says what became of each row: stored by this\n"
      "run, failed (and why), skipped, or not processed; without it the page cannot tell\n"
      "this run from an earlier one. Prints the page's full path on standard output. It\n"
      "only reads (SELECT), and never writes over the list or the log.";
  help.exitStatuses = {
      {"0", "the page is written"},
      {"1", "-filename is missing, the database cannot be reached, the page cannot be\n"
            "written, a row could not be read in full, or the log does not belong to the\n"
            "list (the page is still written)"},
      {"2", "bad flags, a list or log that cannot be opened or parsed, or an -out that\n"
            "names the list or the log"},
  };
  db::mysql::AddConnectionSettings(help, envFile);
  return help;
}

}  // namespace valdrith::report
