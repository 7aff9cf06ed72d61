// A server that asks for the password itself (a rogue on the path, a mistyped DB_HOST) gets it
// only when the tool has checked its certificate, or encrypted to the key that the user pinned:
// elsewhere the login stops before anything of the password is sent, with a line that names
// what allows it. Logins that only prove the password go on in every mode.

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

// A self-signed certificate for `names` (127.0.0.1 by default) and its key, in `dir`.
bool MakeCertificate(const std::string& dir, const std::string& names = "IP:127.0.0.1") {
  const std::string command = fmt::format(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=valdrith-rogue "
      "-addext subjectAltName={1} -keyout '{0}/key.pem' -out '{0}/cert.pem' >/dev/null 2>&1",
      dir, names);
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

// A fresh RSA key pair's public half, in `path`.
bool MakePublicKey(const std::string& path) {
  const std::string command = fmt::format(
      "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 2>/dev/null | "
      "openssl pkey -pubout -out '{}' 2>/dev/null",
      path);
  return std::system(command.c_str()) == 0;
}

// How the tool is set up, and whether the rogue offers TLS.
struct ToolSetup {
  const char* mode;
  bool rogueHasTls;
  enum Pin { kNoPin, kRoguesKey, kAnotherKey } pin = kNoPin;
};

// How a plugin treats the password: sends it as it is, sends it as it is or encrypted to an
// RSA key, or only proves it.
enum class Sends { kAsIs, kAsIsOrEncrypted, kProofOnly };

struct Plugin {
  const char* name;
  bool fullAuthentication;
  Sends sends;
  std::string refusal;  // the line's reason when the password may not go
};

TEST(ClearPassword, TheRogueSeesThePasswordOnlyOverCheckedTlsOrEncryptedToThePinnedKey) {
  const std::string dir = MakeWorkDir();
  ASSERT_TRUE(MakeCertificate(dir));
  ASSERT_TRUE(MakePublicKey(dir + "/another-key.pem"));
  const std::string clearText =
      "the server asks for an authentication plugin that may send the password in clear text "
      "(mysql_clear_password, dialog or one this client does not know): only DB_SSL_MODE "
      "VERIFY_CA or VERIFY_IDENTITY allows it, DB_SSL_MODE is ";
  const std::string itself = "the server asks for the password itself ";
  const Plugin plugins[] = {
      {"mysql_clear_password", true, Sends::kAsIs, clearText},
      {"dialog", true, Sends::kAsIs, clearText},
      {"sha256_password", true, Sends::kAsIsOrEncrypted, itself + "(sha256_password)"},
      {"caching_sha2_password", true, Sends::kAsIsOrEncrypted,
       itself + "(caching_sha2_password's full authentication)"},
      {"caching_sha2_password", false, Sends::kProofOnly, ""},
      {"mysql_native_password", false, Sends::kProofOnly, ""},
      {"client_ed25519", false, Sends::kProofOnly, ""},
  };
  const ToolSetup setups[] = {
      {"DISABLED", false},  {"PREFERRED", false}, {"PREFERRED", true},
      {"REQUIRED", true},   {"VERIFY_CA", true},  {"DISABLED", false, ToolSetup::kRoguesKey},
      {"DISABLED", false, ToolSetup::kAnotherKey},    {"PREFERRED", true, ToolSetup::kRoguesKey},
  };
  const std::string withoutTls =
      " without TLS: only a pinned DB_SERVER_PUBLIC_KEY allows that, or DB_SSL_MODE=VERIFY_CA or "
      "VERIFY_IDENTITY with DB_SSL_CA; DB_SSL_MODE is ";
  const std::string overTls =
      " over TLS whose certificate was not checked: only DB_SSL_MODE=VERIFY_CA or "
      "VERIFY_IDENTITY with DB_SSL_CA allows that (a pinned DB_SERVER_PUBLIC_KEY serves only "
      "without TLS); DB_SSL_MODE is ";
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap\n");
  for (const Plugin& plugin : plugins) {
    for (const ToolSetup& setup : setups) {
      SCOPED_TRACE(fmt::format("{}{}, {}, rogue {} TLS, pin {}", plugin.name,
                               plugin.fullAuthentication ? "" : " (fast path)", setup.mode,
                               setup.rogueHasTls ? "with" : "without", static_cast<int>(setup.pin)));
      const RogueLogin login{plugin.name, plugin.fullAuthentication, kPassword};
      auto rogue = setup.rogueHasTls
                       ? std::make_unique<RogueServer>(dir + "/cert.pem", dir + "/key.pem", login)
                       : std::make_unique<RogueServer>("", "", login);
      ASSERT_NE(rogue->Port(), 0u);
      std::map<std::string, std::string> environment{
          {"DB_HOST", fmt::format("127.0.0.1:{}", rogue->Port())}, {"DB_USER", "content"},
          {"DB_PASSWORD", kPassword}, {"DB_NAME", "world"}, {"DB_SSL_MODE", setup.mode},
          {"PATH", "/usr/bin:/bin"}, {"TZ", "UTC"}};
      const bool verified = std::string(setup.mode).starts_with("VERIFY");
      if (verified) environment["DB_SSL_CA"] = dir + "/cert.pem";
      if (setup.pin == ToolSetup::kRoguesKey) {
        WriteFile(dir + "/rogue-key.pem", rogue->PublicKey());
        environment["DB_SERVER_PUBLIC_KEY"] = dir + "/rogue-key.pem";
      } else if (setup.pin == ToolSetup::kAnotherKey) {
        environment["DB_SERVER_PUBLIC_KEY"] = dir + "/another-key.pem";
      }
      const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir,
                                  ToolLimits{std::chrono::seconds(30), std::nullopt});
      const std::string received = rogue->Received();

      // What may happen: the password itself over checked TLS, or encrypted (to the pinned key,
      // without TLS) when the plugin can; only a proof otherwise, or the pinned key encrypts it
      // for a server that is not the rogue; everything else is refused.
      const bool encrypted = plugin.sends == Sends::kAsIsOrEncrypted && !setup.rogueHasTls &&
                             setup.pin != ToolSetup::kNoPin;
      const bool passwordGoes =
          plugin.sends != Sends::kProofOnly && (verified || encrypted);
      const bool seen = passwordGoes && (verified || setup.pin == ToolSetup::kRoguesKey);
      const bool loggedIn = plugin.sends == Sends::kProofOnly || seen;
      EXPECT_EQ(received.find(kPassword) != std::string::npos, seen)
          << "the rogue received: " << received;
      EXPECT_EQ(rogue->LoggedIn(), loggedIn);
      // A login that the rogue took ends at the session's set-up, which meets the connection
      // that the rogue closed; a refused one ends before the password leaves.
      EXPECT_EQ(run.exitCode, 1) << run.standardError;
      if (loggedIn) {
        EXPECT_NE(run.standardError.find("Lost connection to server"), std::string::npos)
            << run.standardError;
      }
      if (plugin.sends != Sends::kProofOnly && !passwordGoes) {
        ASSERT_EQ(run.messages.size(), 1u) << run.standardError;
        const std::string reason =
            plugin.refusal == clearText
                ? clearText + setup.mode
                : plugin.refusal + (setup.rogueHasTls ? overTls : withoutTls) + setup.mode;
        EXPECT_EQ(run.messages[0], "error connecting to database: " + reason);
      } else {
        EXPECT_EQ(run.standardError.find("the server asks for"), std::string::npos)
            << run.standardError;
      }
      EXPECT_EQ(run.standardError.find(kPassword), std::string::npos) << run.standardError;
    }
  }
}

// VERIFY_IDENTITY with a name in DB_HOST connects to the name's address and checks the name on
// the certificate itself: only a certificate that names the host gets the password, and no
// authentication runs before that check, not even the native proof to a server that offers no
// plugin authentication.
TEST(ClearPassword, VerifyIdentityByNameSendsItOnlyToACertificateThatNamesTheHost) {
  struct Case {
    const char* name;
    const char* certificateNames;
    bool pluginAuthentication;
    std::string refusal;  // empty: the password is sent
  };
  const Case cases[] = {
      {"certificate names the host", "DNS:localhost", true, ""},
      {"certificate names another host", "DNS:elsewhere.test,IP:127.0.0.1", true,
       "the server's certificate does not name localhost, which DB_SSL_MODE VERIFY_IDENTITY "
       "needs"},
      {"no plugin authentication", "DNS:localhost", false,
       "the server does not start the login with this client's check of its certificate's name "
       "(it offers no plugin authentication), which DB_SSL_MODE VERIFY_IDENTITY needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeWorkDir();
    ASSERT_TRUE(MakeCertificate(dir, c.certificateNames));
    RogueLogin login{"mysql_clear_password", true, kPassword};
    login.pluginAuthentication = c.pluginAuthentication;
    RogueServer rogue(dir + "/cert.pem", dir + "/key.pem", login);
    ASSERT_NE(rogue.Port(), 0u);
    WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap\n");
    const std::map<std::string, std::string> environment{
        {"DB_HOST", fmt::format("localhost:{}", rogue.Port())}, {"DB_USER", "content"},
        {"DB_PASSWORD", kPassword}, {"DB_NAME", "world"}, {"DB_SSL_MODE", "VERIFY_IDENTITY"},
        {"DB_SSL_CA", dir + "/cert.pem"}, {"PATH", "/usr/bin:/bin"}, {"TZ", "UTC"}};
    const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir,
                                ToolLimits{std::chrono::seconds(30), std::nullopt});
    const std::string received = rogue.Received();
    EXPECT_EQ(received.find(kPassword) != std::string::npos, c.refusal.empty()) << received;
    EXPECT_EQ(rogue.LoggedIn(), c.refusal.empty());
    if (!c.refusal.empty()) {
      EXPECT_EQ(run.exitCode, 1);
      ASSERT_EQ(run.messages.size(), 1u) << run.standardError;
      EXPECT_EQ(run.messages[0], "error connecting to database: " + c.refusal);
    }
    if (!c.pluginAuthentication) {
      EXPECT_EQ(received, "") << "the client answered the greeting";
    }
  }
}

}  // namespace
// A server on the path that shows the trusted certificate to the tool's check of it and its own
// to the login that follows (as one that lets the first connection through to the real server
// would) gets nothing of the password, in either verifying mode: the login is held to the
// certificate that was checked.
TEST(ClearPassword, TheLoginIsHeldToTheCertificateThatWasChecked) {
  const std::string trusted = MakeWorkDir();
  const std::string rogues = MakeWorkDir();
  ASSERT_TRUE(MakeCertificate(trusted, "DNS:localhost,IP:127.0.0.1"));
  ASSERT_TRUE(MakeCertificate(rogues, "DNS:localhost,IP:127.0.0.1"));
  for (const char* mode : {"VERIFY_CA", "VERIFY_IDENTITY"}) {
    for (const bool swapped : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {}", mode, swapped ? "certificate swapped" : "one certificate"));
      RogueLogin login{"mysql_clear_password", true, kPassword};
      if (swapped) {
        login.laterCertificate = rogues + "/cert.pem";
        login.laterKey = rogues + "/key.pem";
      }
      RogueServer rogue(trusted + "/cert.pem", trusted + "/key.pem", login);
      ASSERT_NE(rogue.Port(), 0u);
      WriteFile(trusted + "/items.csv", "entry,name\n2000007,Cap\n");
      const std::map<std::string, std::string> environment{
          {"DB_HOST", fmt::format("localhost:{}", rogue.Port())}, {"DB_USER", "content"},
          {"DB_PASSWORD", kPassword}, {"DB_NAME", "world"}, {"DB_SSL_MODE", mode},
          {"DB_SSL_CA", trusted + "/cert.pem"}, {"PATH", "/usr/bin:/bin"}, {"TZ", "UTC"}};
      const ToolRun run = RunTool({"-filename", "items.csv"}, environment, trusted,
                                  ToolLimits{std::chrono::seconds(30), std::nullopt});
      const std::string received = rogue.Received();
      EXPECT_EQ(received.find(kPassword) != std::string::npos, !swapped) << received;
      EXPECT_EQ(rogue.LoggedIn(), !swapped);
      EXPECT_EQ(run.exitCode, 1) << run.standardError;
      if (swapped) {
        ASSERT_EQ(run.messages.size(), 1u) << run.standardError;
        EXPECT_TRUE(run.messages[0].starts_with(
            "error connecting to database: Error 2026 (HY000): TLS/SSL error: "))
            << run.messages[0];
        EXPECT_EQ(received, "") << "the client answered over the swapped certificate";
      }
    }
  }
}

}  // namespace valdrith::testing
