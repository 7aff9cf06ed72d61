#pragma once

#include <mysql.h>

#include <optional>
#include <string>
#include <string_view>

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

// The TLS settings of one connection: the mode and, for the verifying modes, the CA file.
class TlsSettings {
 public:
  // `mode` names a mode in any letter case; unset means PREFERRED. Fails, naming the
  // variable, when the mode is unknown, when a verifying mode lacks a CA file, or when another
  // mode is given one (it would verify nothing). An empty CA file setting is none.
  static platform::Result<TlsSettings> Parse(const std::optional<std::string>& mode,
                                             const std::string& caFile);

  const TlsMode& Mode() const { return mode_; }

  // The CA file can be read ("open ca.pem: no such file or directory" when not).
  platform::Status CheckCaFile() const;

  // Sets the client's TLS options on a connection that is not open yet. Keeps a pointer to
  // this object on the connection, so it must outlive the connect call.
  platform::Status Apply(MYSQL* connection);

  // After mysql_real_connect: the reason to give when it failed because the server offered
  // no TLS to a mode that needs it, or asked for a plugin that may send the password in clear
  // text to a server whose certificate was not checked; or nullopt.
  std::optional<platform::Error> RefusalOfFailedConnect(MYSQL* connection) const;

  // After a successful connect: fails when the mode needs TLS and the session has none.
  platform::Status CheckSession(MYSQL* connection) const;

  // Called by the TLS guard (tls_mode.cpp) when the server offered no TLS.
  void NoteRefusal() { refused_ = true; }

 private:
  TlsSettings(TlsMode mode, std::string caFile) : mode_(mode), caFile_(std::move(caFile)) {}
  platform::Error NoTls() const;

  TlsMode mode_;
  std::string caFile_;
  bool refused_ = false;
};

}  // namespace valdrith::db::mysql
