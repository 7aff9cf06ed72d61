// valdrith-preview and the destinations' triggers: what a trigger reaches (the routines it
// calls, the views it names) is followed, a trigger that would write to a table that cannot
// roll back, or that reaches what the account cannot see into, is refused, and one that only
// reads such a table is not; nothing stays in that table.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/preview_world.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

// The README's grants, and TRIGGER, so that the account reads the destinations' triggers.
const std::vector<std::string> kReadmeGrantsWithTrigger = {
    "SELECT ON {db}.item_template", "SELECT ON {db}.spell_dbc",
    "SELECT, INSERT, UPDATE, DELETE ON {db}.item_template_new_vendor",
    "SELECT, INSERT, UPDATE ON {db}.spells_new_vendor", "CREATE TEMPORARY TABLES ON {db}.*",
    "TRIGGER ON {db}.*"};

// The cases share one script: build a fresh world, add the two audit tables, install the case's
// triggers and routines, run the preview on two items, then compare exit code, standard error and
// row counts. Names such as keep and note_it recur between cases, which works because a new
// TestWorld is made for each pass of the loop.
TEST(PreviewTriggers, RefusesWhatWouldWriteOutsideATransactionAndNotWhatOnlyReads) {
  struct Case {
    const char* name;
    const char* setup;            // after the tables audit_kept (MyISAM) and audit_undone
    // Used as a format string at run time, so {db} may stand in it more than once and a literal
    // brace would have to be doubled. Whether it is empty also picks the expected exit code: 0
    // when empty, 2 otherwise.
    std::string refusal;          // the whole of standard error, {db} for the database; empty
                                  // for a preview that is made
    bool readmeAccount = false;   // the README's account, with TRIGGER, in place of the world's
  };
  // The third case has the longest chain: a row in spells_new_vendor fires keep, which calls
  // note_fn, which inserts into audit_undone, whose trigger relay inserts into audit_kept. Only
  // that last table is MyISAM, so a check that stopped one step earlier would let it pass. In the
  // case with PREPARE the table name is split into 'audit_' and 'kept', so the routine's text
  // never contains it whole. The last two cases have the same setup and differ only in the
  // account, which shows that the refusal comes from the unreadable body.
  const Case cases[] = {
      {"through a procedure",
       "CREATE PROCEDURE note_it(e INT) INSERT INTO audit_kept VALUES (e); "
       "CREATE TRIGGER keep AFTER INSERT ON item_template_new_vendor FOR EACH ROW "
       "CALL note_it(NEW.entry)",
       "trigger keep on item_template_new_vendor writes (through procedure {db}.note_it) to "
       "{db}.audit_kept, a MyISAM table, which cannot roll back: a preview would leave the "
       "trigger's writes there, so none is made\n"},
      {"through a view",
       "CREATE VIEW kept_view AS SELECT entry FROM audit_kept; "
       "CREATE TRIGGER keep AFTER INSERT ON item_template_new_vendor FOR EACH ROW "
       "INSERT INTO kept_view VALUES (NEW.entry)",
       "trigger keep on item_template_new_vendor writes (through view {db}.kept_view) to "
       "{db}.audit_kept, a MyISAM table, which cannot roll back: a preview would leave the "
       "trigger's writes there, so none is made\n"},
      {"through a function and another table's trigger",
       "CREATE TRIGGER relay AFTER INSERT ON audit_undone FOR EACH ROW "
       "INSERT INTO audit_kept VALUES (NEW.entry); "
       "CREATE FUNCTION note_fn(e INT) RETURNS INT MODIFIES SQL DATA "
       "BEGIN INSERT INTO audit_undone VALUES (e); RETURN e; END; "
       "CREATE TRIGGER keep AFTER INSERT ON spells_new_vendor FOR EACH ROW "
       "SET @noted = note_fn(NEW.ID)",
       "trigger keep on spells_new_vendor writes (through function {db}.note_fn, trigger relay "
       "on {db}.audit_undone) to {db}.audit_kept, a MyISAM table, which cannot roll back: a "
       "preview would leave the trigger's writes there, so none is made\n"},
      {"only reading",
       "CREATE VIEW kept_view AS SELECT entry FROM audit_kept; "
       "CREATE TRIGGER count_kept AFTER INSERT ON item_template_new_vendor FOR EACH ROW "
       "SET @kept = (SELECT COUNT(*) FROM audit_kept) + (SELECT COUNT(*) FROM kept_view)",
       ""},
      {"SQL built as it runs",
       "CREATE PROCEDURE note_it(e INT) BEGIN SET @s = CONCAT('INSERT INTO audit_', 'kept "
       "VALUES (', e, ')'); PREPARE s FROM @s; EXECUTE s; END; "
       "CREATE TRIGGER keep AFTER INSERT ON item_template_new_vendor FOR EACH ROW "
       "CALL note_it(NEW.entry)",
       "trigger keep on item_template_new_vendor (through procedure {db}.note_it) runs SQL that "
       "it builds as it runs (PREPARE, EXECUTE), which the preview cannot see into: it counts as "
       "writing to a table that cannot roll back, so no preview is made\n"},
      {"a procedure the account may not read",
       "CREATE PROCEDURE note_it(e INT) INSERT INTO audit_undone VALUES (e); "
       "CREATE TRIGGER keep AFTER INSERT ON item_template_new_vendor FOR EACH ROW "
       "CALL note_it(NEW.entry)",
       "trigger keep on item_template_new_vendor calls procedure {db}.note_it, whose body the "
       "account cannot read: the preview cannot see whether it writes to a table that cannot "
       "roll back, and counts it as writing there, so no preview is made\n",
       true},
      {"a procedure the account may read, which writes only what rolls back",
       "CREATE PROCEDURE note_it(e INT) INSERT INTO audit_undone VALUES (e); "
       "CREATE TRIGGER keep AFTER INSERT ON item_template_new_vendor FOR EACH ROW "
       "CALL note_it(NEW.entry)",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    LoadWorld(world);
    // The engines make the difference under test: a row written to a MyISAM table stays after
    // ROLLBACK, one written to an InnoDB table goes. Both tables must exist before the setup runs,
    // since its views and the trigger relay are defined on them.
    world.Sql("CREATE TABLE audit_kept (entry INT) ENGINE = MyISAM; "
              "CREATE TABLE audit_undone (entry INT) ENGINE = InnoDB");
    world.Sql(c.setup);
    auto environment = world.ToolEnvironment();
    std::string user;
    if (c.readmeAccount) {
      // None of these grants is on a routine, so the body of note_it stays hidden, while TRIGGER
      // still lets the account read the body of keep that calls it.
      user = AccountWith(world, kReadmeGrantsWithTrigger);
      environment["DB_USER"] = user;
      environment["DB_PASSWORD"] = "pw";
    }
    // The entries are those of LoadWorld plus 2,000,000: 2000011 stands for 11, the Hood, and
    // 2000012 for 12, the Mantle. Both carry spell 5001, so the list concerns spells as well as
    // items, which the trigger on spells_new_vendor needs.
    const std::string dir = MakeWorkDir();
    const ToolRun run =
        Preview(world, dir, "entry,name\n2000011,Hood\n2000012,Mantle\n", {}, environment);
    // Accounts belong to the server and not to one database, so this one has to be dropped by
    // name, and only after the run that logs in with it. The name is empty when the world's own
    // account was used.
    if (!user.empty()) world.Sql(fmt::format("DROP USER '{}'@'127.0.0.1'", user));
    if (c.refusal.empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.standardError;
      // Only a part is looked for, as a preview that is made may log other lines too; a refusal is
      // compared whole, so nothing may be printed beside it.
      EXPECT_NE(run.standardError.find("the destinations have triggers"), std::string::npos)
          << run.standardError;
    } else {
      EXPECT_EQ(run.exitCode, 2) << run.standardError;
      EXPECT_EQ(run.standardError, fmt::format(fmt::runtime(c.refusal), fmt::arg("db", world.Name())));
    }
    // These hold for both outcomes. After a refusal they show that nothing was written; after a
    // preview that was made, that whatever note_it put into audit_undone and the preview into
    // item_template_new_vendor was rolled back.
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM audit_kept"), "0");
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM audit_undone"), "0");
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "0");
  }
}

// The server lists a trigger to an account without TRIGGER, but not its body: the preview
// cannot see into it, and says so.
TEST(PreviewTriggers, ATriggerTheAccountMayNotReadIsRefusedAndNoneIsNotMentioned) {
  TestWorld world;
  LoadWorld(world);
  std::vector<std::string> grants = kReadmeGrantsWithTrigger;
  // Takes away the TRIGGER grant, which therefore has to stay last in kReadmeGrantsWithTrigger.
  grants.pop_back();
  const std::string user = AccountWith(world, grants);
  auto environment = world.ToolEnvironment();
  environment["DB_USER"] = user;
  environment["DB_PASSWORD"] = "pw";
  const std::string list = "entry,name\n2000011,Hood\n";
  // The control run, before any trigger exists: the same account gets its preview, and the word
  // "trigger" is nowhere in the output. The refusal below can then be due only to the trigger
  // created in between.
  const ToolRun without = Preview(world, MakeWorkDir(), list, {}, environment);
  EXPECT_EQ(without.exitCode, 0) << without.standardError;
  EXPECT_EQ(without.standardError.find("trigger"), std::string::npos) << without.standardError;

  // The target is InnoDB, so this trigger would be harmless if it could be read; the refusal rests
  // on the hidden body alone.
  world.Sql("CREATE TABLE audit_undone (entry INT) ENGINE = InnoDB; "
            "CREATE TRIGGER note_entry AFTER INSERT ON item_template_new_vendor FOR EACH ROW "
            "INSERT INTO audit_undone VALUES (NEW.entry)");
  const ToolRun hidden = Preview(world, MakeWorkDir(), list, {}, environment);
  world.Sql(fmt::format("DROP USER '{}'@'127.0.0.1'", user));
  EXPECT_EQ(hidden.exitCode, 2);
  EXPECT_EQ(hidden.standardError,
            "trigger note_entry on item_template_new_vendor: its body is hidden from the account "
            "(that takes the TRIGGER privilege on the table): the preview cannot see whether it "
            "writes to a table that cannot roll back, and counts it as writing there, so no "
            "preview is made\n");
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM audit_undone"), "0");
}

}  // namespace
}  // namespace valdrith::testing
