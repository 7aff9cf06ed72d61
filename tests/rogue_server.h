#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace valdrith::testing {

// A server on 127.0.0.1 that speaks only the start of the login: its greeting, TLS when it is
// given a certificate, then an authentication switch to the plugin asking for the password in
// clear text. It keeps every byte that the client sent in the account's authentication data
// and closes the connection; one client, served within a few seconds.
class RogueServer {
 public:
  // `certificate` and `key`: PEM files for TLS; empty for a server without TLS.
  RogueServer(const std::string& certificate = "", const std::string& key = "");
  ~RogueServer();
  RogueServer(const RogueServer&) = delete;
  RogueServer& operator=(const RogueServer&) = delete;

  unsigned int Port() const { return port_; }
  // Everything the client sent after the greeting, once it has gone.
  std::string Received();

 private:
  void Serve();

  int listener_ = -1;
  unsigned int port_ = 0;
  SSL_CTX* tls_ = nullptr;
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

}  // namespace valdrith::testing
