#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace valdrith::testing {

// How the rogue server runs the login after the client's first answer.
struct RogueLogin {
  // The authentication plugin that the server switches to: mysql_clear_password, dialog,
  // sha256_password, caching_sha2_password, mysql_native_password or client_ed25519.
  std::string plugin = "mysql_clear_password";
  // caching_sha2_password: answer the proof with "perform full authentication" instead of
  // taking it on the fast path.
  bool fullAuthentication = true;
  // The account's password: the server takes a proof or a password only when it matches this
  // one, and then answers OK; empty, it takes none. Native and ed25519 answers are taken as
  // they are.
  std::string password;
  // Whether the greeting offers plugin authentication; a server without it cannot be asked to
  // run the client's first plugin, and the client answers its greeting with the native proof.
  bool pluginAuthentication = true;
  // PEM files of the certificate shown from the second connection on, as a server on the path
  // that lets a first connection through to the real one would; empty: the same throughout.
  std::string laterCertificate = {};
  std::string laterKey = {};
};

// A server on 127.0.0.1 that speaks only the login: its greeting, TLS when it is given a
// certificate, then an authentication switch to the plugin of `login`. Asked for its RSA key,
// it hands over its own and decrypts what comes back. It keeps every byte that the client sent
// in the account's authentication data (and the plain text of what was encrypted to its key),
// answers OK when the login is right and closes the connection; one login, served within a
// few seconds (a connection that only checks the certificate over TLS comes before it).
class RogueServer {
 public:
  // `certificate` and `key`: PEM files for TLS; empty for a server without TLS.
  RogueServer(const std::string& certificate = "", const std::string& key = "",
              RogueLogin login = {});
  ~RogueServer();
  RogueServer(const RogueServer&) = delete;
  RogueServer& operator=(const RogueServer&) = delete;

  unsigned int Port() const { return port_; }
  // The PEM text of the server's RSA public key.
  const std::string& PublicKey() const { return publicKey_; }
  // Everything the client sent after the greeting, once it has gone.
  std::string Received();
  // Whether the server took the login and answered OK, once the client has gone.
  bool LoggedIn();

 private:
  void Serve();

  int listener_ = -1;
  unsigned int port_ = 0;
  SSL_CTX* tls_ = nullptr;
  SSL_CTX* laterTls_ = nullptr;
  RogueLogin login_;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> rsa_{nullptr, &EVP_PKEY_free};
  std::string publicKey_;
  std::mutex mutex_;
  std::string received_;
  bool loggedIn_ = false;
  std::thread thread_;
};

}  // namespace valdrith::testing
