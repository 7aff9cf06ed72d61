// The TLS modes of DB_SSL_MODE and what each asks of a connection before the password leaves.

#include "internal/db/mysql/secure/tls_mode.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <errmsg.h>

#include "internal/db/mysql/secure/auth_plugin.h"
#include "internal/db/mysql/secure/pinned_key.h"
#include "internal/db/mysql/secure/tls_request.h"
#include "internal/platform/quote.h"
#include "internal/platform/text.h"

namespace valdrith::db::mysql {

using platform::Error;
using platform::Fail;
using platform::Result;
using platform::Status;

namespace {

// DB_SSL_MODE, named after the stock clients' --ssl-mode.
constexpr std::array<TlsMode, 5> kTlsModes{{
    //  name               offer  require verifyChain verifyHost
    {"DISABLED",           false, false,  false,      false},
    {"PREFERRED",          true,  false,  false,      false},
    {"REQUIRED",           true,  true,   false,      false},
    {"VERIFY_CA",          true,  true,   true,       false},
    {"VERIFY_IDENTITY",    true,  true,   true,       true},
}};
constexpr std::string_view kDefaultMode = "PREFERRED";

bool SameLetters(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (c != upper[i]) return false;
  }
  return true;
}

std::string ModeNames() {
  std::string names;
  for (const TlsMode& mode : kTlsModes) {
    if (!names.empty()) names += mode.name == kTlsModes.back().name ? " or " : ", ";
    names += mode.name;
  }
  return names;
}

Error SystemError(std::string_view operation, const std::string& path, int error) {
  return Error(platform::SystemError(operation, path, error));
}

// The authentication plugins that never hand the password itself to a server whose
// certificate was not checked: a challenge answered, or (this client's own caching_sha2_password
// and sha256_password, password_plugins.h) the password sent only where the session allows it.
// The others (mysql_clear_password, dialog and any the client does not know) may send it as it
// is, which only a server whose certificate was checked may see: the verifying modes allow
// every plugin, the others only these.
constexpr std::string_view kPluginsWithoutClearPassword =
    "mysql_native_password,client_ed25519,caching_sha2_password,sha256_password,parsec,"
    "auth_gssapi_client,valdrith_tls_guard";

// The TLS guard: a client authentication step that runs before the account's own one and
// sends nothing secret. Its empty first packet makes the client library start TLS, when the
// server offers it, and then carries the account and database names but no password data.
// The guard then checks that the session is encrypted and stops the login when it is not;
// otherwise the server, which does not know the guard, switches to the account's own
// authentication, which now runs over TLS.
//
// The client library on its own does not refuse a server without TLS before the login; the
// guard does. For VERIFY_IDENTITY the guard also checks that the session's TLS is pinned to the
// certificate whose name CheckPeer checked, and only then lets the account's authentication
// run (Apply allows no other plugin before).
constexpr const char* kGuardName = "valdrith_tls_guard";
// What VERIFY_IDENTITY allows once the guard has seen the checked certificate: the plugins
// above and those that send the password as it is.
const std::string kPluginsOfACheckedPeer =
    std::string(kPluginsWithoutClearPassword) + ",mysql_clear_password,dialog,mysql_old_password";
constexpr const char* kSettingsKey = "valdrith_tls_settings";

int GuardAuthenticate(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  if (vio->write_packet(vio, nullptr, 0) != 0) return CR_ERROR;  // the client's error stands
  TlsSettings* settings = TlsSettings::Of(mysql);
  if (settings == nullptr) return CR_ERROR;
  if (mysql_get_ssl_cipher(mysql) == nullptr) {
    settings->NoteRefusal(settings->NoTlsError());
    return CR_ERROR;
  }
  if (!settings->Mode().verifyHost) return CR_OK;
  if (!settings->PeerChecked(mysql)) {
    settings->NoteRefusal(settings->NameMismatch());
    return CR_ERROR;
  }
  return settings->NotePeerChecked(mysql) ? CR_OK : CR_ERROR;
}

AuthenticationPlugin guardPlugin =
    MakeAuthenticationPlugin(kGuardName, "refuses to authenticate without TLS", GuardAuthenticate);

bool RegisterGuard(MYSQL* connection) {
  static const bool registered =
      mysql_client_register_plugin(connection,
                                   reinterpret_cast<st_mysql_client_plugin*>(&guardPlugin)) != nullptr;
  return registered;
}

Result<TlsMode> ParseTlsMode(const std::optional<std::string>& setting) {
  const std::string_view wanted = setting ? std::string_view(*setting) : kDefaultMode;
  for (const TlsMode& mode : kTlsModes) {
    if (SameLetters(wanted, mode.name)) return mode;
  }
  return Fail("DB_SSL_MODE " + platform::Quote(wanted) + " is none of " + ModeNames());
}

}  // namespace

Result<TlsSettings> TlsSettings::Parse(const std::optional<std::string>& mode,
                                       const std::string& caFile,
                                       const std::string& publicKeyFile) {
  auto parsed = ParseTlsMode(mode);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->verifyChain && caFile.empty()) {
    return Fail("DB_SSL_MODE " + std::string(parsed->name) +
                " needs DB_SSL_CA, a PEM file of the CA certificates to trust");
  }
  if (!parsed->verifyChain && !caFile.empty()) {
    return Fail("DB_SSL_CA is used only by DB_SSL_MODE VERIFY_CA and VERIFY_IDENTITY, not by " +
                std::string(parsed->name));
  }
  return TlsSettings(*parsed, caFile, publicKeyFile);
}

Status TlsSettings::CheckFiles() {
  if (!publicKeyFile_.empty()) {
    auto key = ReadPinnedKey(publicKeyFile_);
    if (!key) return std::unexpected(key.error());
    pinnedKey_ = std::move(*key);
  }
  if (caFile_.empty()) return {};
  std::FILE* file = std::fopen(caFile_.c_str(), "rb");
  if (file == nullptr) return std::unexpected(SystemError("open", caFile_, errno));
  std::fgetc(file);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) return std::unexpected(SystemError("read", caFile_, error));
  auto cas = LoadTrustedCas(caFile_);
  if (!cas) return std::unexpected(cas.error());
  cas_ = std::move(*cas);
  return {};
}

Status TlsSettings::CheckPeer(const std::string& peerName, const std::string& ip,
                              unsigned int port, std::chrono::seconds limit) {
  peerName_ = peerName;
  checkedFingerprint_.clear();
  if (!mode_.verifyChain) return {};
  auto socket = RequestTls(ip, port, limit);
  if (!socket) {
    if (OffersNoTls(socket.error())) return std::unexpected(NoTlsError());
    return std::unexpected(socket.error());
  }
  const std::optional<std::string> name =
      mode_.verifyHost ? std::optional<std::string>(peerName) : std::nullopt;
  auto checked = CheckPeerCertificate(*socket, cas_, name);
  if (!checked) {
    const std::string mode(mode_.name);
    switch (checked.error().what) {
      case PeerCheckFailure::What::kHandshake:
        return Fail("the TLS handshake with the server failed (" + checked.error().detail +
                    "), which DB_SSL_MODE " + mode + " needs");
      case PeerCheckFailure::What::kChain:
        return Fail("the server's certificate does not chain to a CA of DB_SSL_CA (" +
                    checked.error().detail + "), which DB_SSL_MODE " + mode + " needs");
      case PeerCheckFailure::What::kName:
        return std::unexpected(NameMismatch());
    }
  }
  checkedFingerprint_ = std::move(*checked);
  return {};
}

Status TlsSettings::Apply(MYSQL* connection) {
  // The client library's "enforce" only asks for TLS: without the guard it still logs in
  // when the server has none. The library itself checks no certificate: how it does so, and
  // whether a failed check fails the handshake, differs between its versions. The verifying
  // modes pin it instead to the certificate that CheckPeer checked, which every version
  // enforces during the handshake.
  peerChecked_ = false;
  refusal_.reset();
  const my_bool offer = mode_.offerTls;
  const my_bool libraryVerifies = 0;
  bool failed = mysql_optionsv(connection, MYSQL_OPT_SSL_ENFORCE, &offer) != 0 ||
                mysql_optionsv(connection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &libraryVerifies) != 0;
  if (!failed && mode_.verifyChain) {
    failed = checkedFingerprint_.empty() ||
             mysql_optionsv(connection, MARIADB_OPT_TLS_PEER_FP, checkedFingerprint_.c_str()) != 0;
  }
  // Until the guard has checked the certificate's name, VERIFY_IDENTITY lets no plugin but
  // the guard run: a server that cannot start with it (one without plugin authentication)
  // gets nothing, not even a proof of the password.
  const std::string allowed = !mode_.verifyChain ? std::string(kPluginsWithoutClearPassword)
                              : mode_.verifyHost ? std::string(kGuardName)
                                                 : std::string();
  if (!failed && !allowed.empty()) {
    failed = mysql_optionsv(connection, MARIADB_OPT_RESTRICTED_AUTH, allowed.c_str()) != 0;
  }
  if (!failed) {
    failed = mysql_optionsv(connection, MARIADB_OPT_USERDATA, kSettingsKey, this) != 0;
  }
  if (!failed && mode_.requireTls) {
    failed = !RegisterGuard(connection) ||
             mysql_optionsv(connection, MYSQL_DEFAULT_AUTH, kGuardName) != 0;
  }
  if (failed) {
    return Fail("the client library cannot set up DB_SSL_MODE " + std::string(mode_.name));
  }
  return {};
}

bool TlsSettings::PeerChecked(MYSQL* connection) const {
  return mode_.verifyChain && !checkedFingerprint_.empty() &&
         mysql_get_ssl_cipher(connection) != nullptr;
}

Status TlsSettings::NotePeerChecked(MYSQL* connection) {
  peerChecked_ = true;
  if (mysql_optionsv(connection, MARIADB_OPT_RESTRICTED_AUTH, kPluginsOfACheckedPeer.c_str()) != 0) {
    return Fail("the client library cannot set up DB_SSL_MODE " + std::string(mode_.name));
  }
  return {};
}

Error TlsSettings::NameMismatch() const {
  return Error("the server's certificate does not name " + peerName_ + ", which DB_SSL_MODE " +
               std::string(mode_.name) + " needs");
}

TlsSettings* TlsSettings::Of(MYSQL* connection) {
  TlsSettings* settings = nullptr;
  mysql_get_optionv(connection, MARIADB_OPT_USERDATA, const_cast<char*>(kSettingsKey), &settings);
  return settings;
}

PasswordWay TlsSettings::WayForPassword(MYSQL* connection) const {
  const bool tls = mysql_get_ssl_cipher(connection) != nullptr;
  if (tls && PeerChecked(connection)) return PasswordWay::kAsIs;
  if (!tls && !pinnedKey_.empty()) return PasswordWay::kToPinnedKey;
  return PasswordWay::kNever;
}

std::optional<Error> TlsSettings::RefusalOfFailedConnect(MYSQL* connection) const {
  if (refusal_) return *refusal_;
  // The client library's own message for this refusal does not name the plugin reliably.
  if (mysql_errno(connection) != CR_PLUGIN_NOT_ALLOWED) return std::nullopt;
  if (mode_.verifyHost && !peerChecked_) {
    return Error("the server does not start the login with this client's check of its "
                 "certificate's name (it offers no plugin authentication), which DB_SSL_MODE " +
                     std::string(mode_.name) + " needs",
                 mysql_errno(connection));
  }
  return Error("the server asks for an authentication plugin that may send the password in "
                   "clear text (mysql_clear_password, dialog or one this client does not know): "
                   "only DB_SSL_MODE VERIFY_CA or VERIFY_IDENTITY allows it, DB_SSL_MODE is " +
                   std::string(mode_.name),
               mysql_errno(connection));
}

Status TlsSettings::CheckSession(MYSQL* connection) const {
  // Also covers a server too old to switch authentications, where the guard never runs.
  if (mode_.requireTls && mysql_get_ssl_cipher(connection) == nullptr) {
    return std::unexpected(NoTlsError());
  }
  if (mode_.verifyHost && !PeerChecked(connection)) return std::unexpected(NameMismatch());
  return {};
}

Error TlsSettings::NoTlsError() const {
  return Error("the server does not offer TLS, which DB_SSL_MODE " + std::string(mode_.name) +
               " needs");
}

}  // namespace valdrith::db::mysql
