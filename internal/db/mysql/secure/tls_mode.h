#pragma once

// The TLS modes of DB_SSL_MODE and what each asks of a connection.

#include <mysql.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "internal/db/mysql/secure/peer_certificate.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// What one DB_SSL_MODE asks of the connection to the world database.
struct TlsMode {
  std::string_view name;
  bool offerTls;     // ask for TLS whenever the server offers it
  bool requireTls;   // never send the account's secrets without it
  bool verifyChain;  // the server's certificate must chain to the CA file (DB_SSL_CA)
  bool verifyHost;   // and must name the host of DB_HOST, an IP address included
};

// How the password itself (not a proof of it) may leave on a session.
enum class PasswordWay {
  kAsIs,        // over TLS whose certificate was checked
  kToPinnedKey, // without TLS, encrypted to the pinned DB_SERVER_PUBLIC_KEY
  kNever,
};

// The TLS settings of one connection: the mode, for the verifying modes the CA file, and the
// pinned public key of the server, if any.
class TlsSettings {
 public:
  // `mode` names a mode in any letter case; unset means PREFERRED. Fails, naming the
  // variable, when the mode is unknown, when a verifying mode lacks a CA file, or when another
  // mode is given one (it would verify nothing). An empty CA file or key file setting is none.
  static platform::Result<TlsSettings> Parse(const std::optional<std::string>& mode,
                                             const std::string& caFile,
                                             const std::string& publicKeyFile = {});

  const TlsMode& Mode() const { return mode_; }

  // The CA file can be read ("open ca.pem: no such file or directory" when not) and holds
  // certificates, which are loaded now, and the public key file holds an RSA public key,
  // which is read now.
  platform::Status CheckFiles();

  // For the verifying modes, before the client library connects to `ip`, an address of
  // `peerName` (the host of DB_HOST): checks the server's certificate over a TLS handshake of
  // this client's own (peer_certificate.h), its chain and for VERIFY_IDENTITY its name, and
  // keeps its fingerprint, to which Apply then pins the library's connection. Fails naming what
  // failed: "the server's certificate does not chain to a CA of DB_SSL_CA (…)", "… does not
  // name <host>", no TLS, a failed handshake, or (with the client library's code) no answer.
  // Does nothing in the other modes.
  platform::Status CheckPeer(const std::string& peerName, const std::string& ip, unsigned int port,
                             std::chrono::seconds limit);

  // The settings of a connection that Apply set up, or nullptr.
  static TlsSettings* Of(MYSQL* connection);

  // During the login: how the password itself may go to this server, if at all.
  PasswordWay WayForPassword(MYSQL* connection) const;
  // The PEM text of the pinned key; empty when none is pinned.
  const std::string& PinnedKey() const { return pinnedKey_; }

  // Sets the client's TLS options on a connection that is not open yet, which connects to
  // the address that CheckPeer checked: in the verifying modes the library takes only the
  // certificate that CheckPeer checked (its fingerprint pinned), and fails the handshake with
  // any other, before anything of the login leaves. Keeps a pointer to this object on the
  // connection, so it must outlive the connect call.
  platform::Status Apply(MYSQL* connection);

  // During or after the login: the session has TLS whose certificate was checked as the mode
  // asks (its chain, and for VERIFY_IDENTITY its name): the one that CheckPeer checked.
  bool PeerChecked(MYSQL* connection) const;
  // Called by the TLS guard once it has checked the certificate's name: lets the account's
  // own authentication run.
  platform::Status NotePeerChecked(MYSQL* connection);
  // "the server's certificate does not name <host>, which DB_SSL_MODE … needs".
  platform::Error NameMismatch() const;

  // After mysql_real_connect: the reason to give when it failed because the server offered
  // no TLS to a mode that needs it, or asked for a plugin that may send the password in clear
  // text to a server whose certificate was not checked; or nullopt.
  std::optional<platform::Error> RefusalOfFailedConnect(MYSQL* connection) const;

  // After a successful connect: fails when the mode needs TLS and the session has none.
  platform::Status CheckSession(MYSQL* connection) const;

  // Called by this client's authentication plugins when they stop a login: the reason that
  // the failed connect then gives.
  void NoteRefusal(platform::Error reason) { refusal_ = std::move(reason); }
  // "the server does not offer TLS, which DB_SSL_MODE … needs".
  platform::Error NoTlsError() const;

 private:
  TlsSettings(TlsMode mode, std::string caFile, std::string publicKeyFile)
      : mode_(mode), caFile_(std::move(caFile)), publicKeyFile_(std::move(publicKeyFile)) {}

  TlsMode mode_;
  std::string caFile_;
  std::string publicKeyFile_;
  std::string pinnedKey_;
  TrustedCas cas_;
  std::string peerName_;
  std::string checkedFingerprint_;  // of the certificate that CheckPeer checked
  bool peerChecked_ = false;
  std::optional<platform::Error> refusal_;
};

}  // namespace valdrith::db::mysql
