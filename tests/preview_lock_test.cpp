// valdrith-preview beside another session that holds a destination locked past the server's
// lock wait timeout: the preview's own statements are tried again as a run's row is, so a lock
// that a run's row would outlast does not end the preview.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/preview_world.h"
#include "tests/private_server.h"
#include "tests/sql_client.h"
#include "tests/test_world.h"
#include "tests/tool_run.h"

namespace valdrith::testing {
namespace {

TEST(PreviewBesideALock, ItsOwnStatementsAreTriedAgainAsARunsRowIs) {
  PrivateServer server;
  ASSERT_TRUE(server.Started());
  LoadWorld(server);
  server.Sql("SET GLOBAL innodb_lock_wait_timeout = 1; SET GLOBAL lock_wait_timeout = 1");
  for (const char* table : {"spells_new_vendor", "item_template_new_vendor"}) {
    SCOPED_TRACE(table);
    SqlClient locker(server.Setting("DB_HOST"), server.Setting("DB_USER"),
                     server.Setting("DB_PASSWORD"), server.Setting("DB_NAME"));
    locker.Sql(std::string("LOCK TABLES ") + table + " WRITE");
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", "entry,name,ItemLevel\n2000011,Hood,150\n2000012,Mantle,160\n");
    BackgroundTool preview({"-filename", "items.csv"}, server.ToolEnvironment(), dir,
                           kPreviewBinary);
    AwaitSession(server, preview,
                 "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE LIKE 'Waiting "
                 "for table metadata lock%' AND INFO LIKE '%valdrith_preview_%'");
    ASSERT_FALSE(preview.Finished()) << preview.StandardError();
    // Waiting in its staging (its checks before have met the lock too): past the first
    // timeout, and before the last attempt gives up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    locker.Sql("UNLOCK TABLES");
    EXPECT_EQ(preview.Wait(std::chrono::seconds(60)), 0) << preview.StandardError();
    for (const char* stored : {"Successfully wrote item 2000011 - Hood to database",
                               "Successfully wrote item 2000012 - Mantle to database"}) {
      EXPECT_NE(preview.StandardError().find(stored), std::string::npos) << preview.StandardError();
    }
    EXPECT_EQ(server.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "0");
    EXPECT_EQ(server.Value("SELECT COUNT(*) FROM spells_new_vendor"), "0");
  }
}

}  // namespace
}  // namespace valdrith::testing
