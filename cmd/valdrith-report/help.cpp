// valdrith-report's help: what it reads, writes and answers.

#include "cmd/valdrith-report/help.h"

#include "internal/db/mysql/commands.h"

namespace valdrith::report {

// Covers two modes in one text, since ParseSettings asks for it before any flag is parsed: Run
// either returns what ShipRun gives for -sql or goes on to write the page.
platform::CommandHelp ReportHelp(std::string_view envFile) {
  platform::CommandHelp help;
  // The -tier bracket sits inside that of -log because Run aborts on a tier without a log; a tier
  // of 0 counts as not given. The space that ends the first literal keeps the two joined halves
  // apart.
  help.synopsis =
      "-filename <list> [-log <file> [-tier <n>]] [-out <page> | -sql <patch> [-undo <undo>] "
      "[-sql-tables <items>,<spells>]]";
  // The last run is found by SkipToLastRun, which moves the log stream before AddRunRows reads on
  // from it. Without -log, AddRunRows gets a null stream.
  help.description =
      "Reads back, for every row of the item list of a valdrith run, the generated item\n"
      "in item_template_new_vendor and its spells in spells_new_vendor beside the stored\n"
      "item and spells they were made from, and writes one HTML page that stands alone.\n"
      "With -log, the run's standard error says what became of each row: stored by this\n"
      "run, failed (and why), skipped, or not processed; without it the page cannot tell\n"
      "this run from an earlier one. A log that several runs appended to is read from\n"
      "its last run. A row that the log calls stored but no table holds is \"not in the\n"
      "tables\" (a preview's log, say); with -tier, the run's tier, a stored row or spell\n"
      "copy that no longer holds what the pass computes from the stored item and spells\n"
      "is \"changed since this run\", and a row whose commit's answer was lost is judged\n"
      "by what the tables hold. The page names the stored items outside the list\n"
      "that carry a spell copy this run wrote (one copy serves every item with its source\n"
      "spell). Prints the page's full path on standard output. It only reads (SELECT),\n"
      "and never writes over the list or the log. With -sql it writes, instead of the page,\n"
      "an SQL file that puts the rows this run stored and the tables still hold as it left\n"
      "them into the live world's tables in one transaction, and with -undo the file that\n"
      "takes them out again.";
  // In page mode an incomplete read or a contradiction is judged only after WritePage: a complete
  // read with 2 contradictions exits with 1, its page already written and its path printed.
  help.exitStatuses = {
      {"0", "the page is written (with -sql, the files)"},
      {"1", "-filename is missing, the database cannot be reached, the page cannot be\n"
            "written, a row could not be read in full, the log does not belong to the\n"
            "list, the tables contradict the log, or a row whose commit's answer was\n"
            "lost stands in the tables and no -tier tells whose (the page is still written)"},
      {"2", "bad flags, a list or log that cannot be opened or parsed, -tier without\n"
            "-log, -sql without -log or -tier, -undo or -sql-tables without -sql, or an\n"
            "-out, -sql or -undo that names the list or the log"},
  };
  // The preview's help calls this same function, so a change to it shows in both tools.
  db::mysql::AddConnectionSettings(help, envFile);
  return help;
}

}  // namespace valdrith::report
