#pragma once

// The start of a session, as far as the switch to TLS: a TCP connection of this client's own,
// the server's greeting, and the request for TLS that follows it. Nothing of the account is
// sent on it; the certificate check of the verifying modes (peer_certificate.h) runs over it.

#include <chrono>
#include <string>

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// A socket that closes itself.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&&) = delete;
  Socket(const Socket&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// Connects to `ip` (numeric, v4 or v6) at `port`, reads the server's greeting and, when the
// greeting offers TLS, asks for it; the socket is then ready for the TLS handshake. Every
// step waits at most `limit`. Fails with the server's own error when it greets with one (too
// many connections, a blocked host), with "the server does not offer TLS" (code 0) when it
// offers none, and with the system's error when it cannot be reached or hangs up.
platform::Result<Socket> RequestTls(const std::string& ip, unsigned int port,
                                    std::chrono::seconds limit);

// The error RequestTls gives for a server without TLS.
bool OffersNoTls(const platform::Error& error);

}  // namespace valdrith::db::mysql
