/*
 * Builds the text that the preview tool's -h shows beside its flags. ParseSettings in main.cpp
 * hands the result to FlagSet::Describe before it registers or parses a flag, so the text cannot
 * depend on the arguments. The wording is kept in step with Run by hand: a change there to
 * staging, refusals or return values needs the same change here.
 */
#include "cmd/valdrith-preview/help.h"

#include "internal/db/mysql/commands.h"

namespace valdrith::preview {

platform::CommandHelp PreviewHelp(std::string_view envFile) {
  platform::CommandHelp help;
  help.synopsis = "-filename <list> [-tier <n>] [-out <page>]";
  // The adjacent literals join into one string, so each line carries its own newline. A comma
  // between two of them would end the assignment there and drop the rest of the text.
  help.description =
      "Runs every row of the item list exactly as valdrith would, on one connection, writing\n"
      "only to private copies of the destination tables (temporary tables of the same names,\n"
      "seeded with the rows the list touches): each row runs in its own transaction, as in a\n"
      "run, and nothing reaches the tables themselves. Destinations with triggers are staged\n"
      "in place instead, in one transaction rolled back at the end, so that the triggers fire;\n"
      "a trigger that would write to a table that cannot roll back, itself or through the\n"
      "routines, views and triggers it reaches, or that reaches what the account cannot read,\n"
      "is refused. Writes valdrith's log lines to standard error (a run-ending row's fatal line\n"
      "included; the rows after it are not processed, but previewed as a run would run them\n"
      "without the rows that end it, so every such row is found), then its findings in kinds\n"
      "by weight (would end the run, would refuse the list, would fail a row, would store\n"
      "something odd, for your information): the counts per kind, then the first few of each\n"
      "kind, one line each as <list>:<line>: <finding>. A list that a run would refuse is\n"
      "read on where its shape allows, each line at fault named, its readable rows previewed.\n"
      "Writes an HTML page with every finding on top and the rows as the report shows them,\n"
      "and prints the page's full path on standard output. Refuses destination tables that\n"
      "cannot roll back (MyISAM).";
  // Status 2 wins over 1, because Run tests the list's refusals before AllStored(): a list with
  // one refused line whose other rows would all be stored still exits with 2.
  help.exitStatuses = {
      {"0", "every row would be stored and the run would reach its end"},
      {"1", "some row would not be stored, or the run would end early, or the server\n"
            "rolled the preview back (the rows after that one are not previewed); also\n"
            "-filename missing, the database unreachable, or the page not written"},
      {"2", "bad flags, a list that cannot be opened or that a run would refuse (its\n"
            "readable rows are still previewed), an -out that names the list, or a\n"
            "destination table that cannot roll back or whose trigger would write to one"},
  };
  // Run loads the same constant path that arrives here as envFile, so the help names the file that
  // is really applied.
  db::mysql::AddConnectionSettings(help, envFile);
  return help;
}

}  // namespace valdrith::preview
