#include "cmd/valdrith-report/help.h"

#include "internal/db/mysql/settings_help.h"

namespace valdrith::report {

platform::CommandHelp ReportHelp(std::string_view envFile) {
  platform::CommandHelp help;
  help.synopsis = "-filename <list> [-out <page>]";
  help.description =
      "Reads back, for every row of the item list of a valdrith run, the generated item\n"
      "in item_template_new_vendor and its spells in spells_new_vendor beside the stored\n"
      "item and spells they were made from, and writes one HTML page that stands alone.\n"
      "Prints the page's full path on standard output. It only reads (SELECT).";
  help.exitStatuses = {
      {"0", "the page is written"},
      {"1", "-filename is missing, the database cannot be reached, the page cannot be\n"
            "written, or a row could not be read in full (the page is still written)"},
      {"2", "bad flags, or a list that cannot be opened or parsed"},
  };
  db::mysql::AddConnectionSettings(help, envFile);
  return help;
}

}  // namespace valdrith::report
