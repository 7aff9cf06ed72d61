// A server that asks for the password in clear text (a rogue on the path, a mistyped DB_HOST)
// gets it only when the tool has checked its certificate: in the other modes the login stops
// before anything of the password is sent, with a line that names the plugin and the modes
// that allow it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "tests/rogue_server.h"
#include "tests/tool_run.h"

namespace valdrith::testing {
namespace {

const std::string kPassword = "Rogue-Sees-Me-42";

// A self-signed certificate for 127.0.0.1 and its key, in `dir`.
bool MakeCertificate(const std::string& dir) {
  const std::string command = fmt::format(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '{0}/key.pem' -out '{0}/cert.pem' "
      ">/dev/null 2>&1",
      dir);
  return std::system(command.c_str()) == 0;
}

TEST(ClearPassword, OnlyAVerifyingModeSendsItAndOnlyOverCheckedTls) {
  const std::string dir = MakeWorkDir();
  ASSERT_TRUE(MakeCertificate(dir));
  struct Case {
    const char* mode;
    bool rogueHasTls;
    bool passwordSent;
  };
  const Case cases[] = {
      {"DISABLED", false, false},  {"PREFERRED", false, false}, {"PREFERRED", true, false},
      {"REQUIRED", true, false},   {"VERIFY_CA", true, true},
  };
  const std::string refusal =
      "error connecting to database: the server asks for an authentication plugin that may "
      "send the password in clear text (mysql_clear_password, dialog or one this client does "
      "not know): only DB_SSL_MODE VERIFY_CA or VERIFY_IDENTITY allows it, DB_SSL_MODE is ";
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}, rogue {} TLS", c.mode, c.rogueHasTls ? "with" : "without"));
    auto rogue = c.rogueHasTls ? std::make_unique<RogueServer>(dir + "/cert.pem", dir + "/key.pem")
                               : std::make_unique<RogueServer>();
    ASSERT_NE(rogue->Port(), 0u);
    std::map<std::string, std::string> environment{
        {"DB_HOST", fmt::format("127.0.0.1:{}", rogue->Port())}, {"DB_USER", "content"},
        {"DB_PASSWORD", kPassword}, {"DB_NAME", "world"}, {"DB_SSL_MODE", c.mode},
        {"PATH", "/usr/bin:/bin"}, {"TZ", "UTC"}};
    if (std::string(c.mode).starts_with("VERIFY")) environment["DB_SSL_CA"] = dir + "/cert.pem";
    WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap\n");
    const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir,
                                ToolLimits{std::chrono::seconds(30), std::nullopt});
    const std::string received = rogue->Received();
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    EXPECT_EQ(received.find(kPassword) != std::string::npos, c.passwordSent)
        << "the rogue received: " << received;
    if (!c.passwordSent) {
      ASSERT_EQ(run.messages.size(), 1u) << run.standardError;
      EXPECT_EQ(run.messages[0], refusal + c.mode);
    }
    EXPECT_EQ(run.standardError.find(kPassword), std::string::npos) << run.standardError;
  }
}

}  // namespace
}  // namespace valdrith::testing
