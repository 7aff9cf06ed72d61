// The client's own password plugins, which send the password only where the session allows it.

#include "internal/db/mysql/secure/password_plugins.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <errmsg.h>
#include <memory>
#include <string_view>
#include <vector>

#include "internal/db/mysql/secure/auth_plugin.h"
#include "internal/db/mysql/secure/pinned_key.h"
#include "internal/db/mysql/secure/tls_mode.h"
#include "internal/platform/text.h"

namespace valdrith::db::mysql {

using platform::Error;
using platform::Fail;
using platform::Result;
using platform::Status;

namespace {

constexpr size_t kNonceLength = 20;
constexpr unsigned char kFastLoginDone = 3;        // caching_sha2_password: the cache knew us
constexpr unsigned char kFullLoginWanted = 4;      // caching_sha2_password: send the password

using Nonce = std::array<unsigned char, kNonceLength>;

std::array<unsigned char, SHA256_DIGEST_LENGTH> Sha256(std::string_view first,
                                                       std::string_view second = {}) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  EVP_DigestUpdate(context, first.data(), first.size());
  EVP_DigestUpdate(context, second.data(), second.size());
  EVP_DigestFinal_ex(context, digest.data(), nullptr);
  EVP_MD_CTX_free(context);
  return digest;
}

std::string_view Bytes(const auto& array) {
  return {reinterpret_cast<const char*>(array.data()), array.size()};
}

// caching_sha2_password's proof of the password:
// SHA256(password) XOR SHA256(SHA256(SHA256(password)), nonce).
std::array<unsigned char, SHA256_DIGEST_LENGTH> Scramble(std::string_view password,
                                                         const Nonce& nonce) {
  const auto once = Sha256(password);
  const auto twice = Sha256(Bytes(once));
  auto mixed = Sha256(Bytes(twice), Bytes(nonce));
  for (size_t i = 0; i < mixed.size(); ++i) mixed[i] ^= once[i];
  return mixed;
}

// The password with its terminating NUL, XOR the nonce, RSA-OAEP encrypted to `pem`.
Result<std::vector<unsigned char>> EncryptToKey(std::string_view password, const Nonce& nonce,
                                                std::string_view pem) {
  PublicKey key = ParsePublicKey(pem);
  if (!key) return Fail("DB_SERVER_PUBLIC_KEY holds no RSA public key");
  std::vector<unsigned char> plain(password.begin(), password.end());
  plain.push_back(0);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= nonce[i % nonce.size()];
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new(key.get(), nullptr), &EVP_PKEY_CTX_free);
  size_t length = 0;
  const bool ready = context && EVP_PKEY_encrypt_init(context.get()) == 1 &&
                     EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
                     EVP_PKEY_encrypt(context.get(), nullptr, &length, plain.data(), plain.size()) == 1;
  std::vector<unsigned char> sealed(length);
  const bool sealedOk = ready && EVP_PKEY_encrypt(context.get(), sealed.data(), &length,
                                                  plain.data(), plain.size()) == 1;
  OPENSSL_cleanse(plain.data(), plain.size());
  if (!sealedOk) return Fail("the password is too long for the RSA key of DB_SERVER_PUBLIC_KEY");
  sealed.resize(length);
  return sealed;
}

// Stops the login with `reason`, which the connect failure then reports.
int Refuse(MYSQL* mysql, Error reason) {
  if (TlsSettings* settings = TlsSettings::Of(mysql)) settings->NoteRefusal(std::move(reason));
  return CR_ERROR;
}

Error PasswordRefusal(std::string_view what, const TlsSettings* settings, bool tls) {
  const std::string mode(settings != nullptr ? settings->Mode().name : "unknown");
  if (tls) {
    return Error(fmt::format(
        "the server asks for the password itself ({}) over TLS whose certificate was not "
        "checked: only DB_SSL_MODE=VERIFY_CA or VERIFY_IDENTITY with DB_SSL_CA allows that (a "
        "pinned DB_SERVER_PUBLIC_KEY serves only without TLS); DB_SSL_MODE is {}",
        what, mode));
  }
  return Error(fmt::format(
      "the server asks for the password itself ({}) without TLS: only a pinned "
      "DB_SERVER_PUBLIC_KEY allows that, or DB_SSL_MODE=VERIFY_CA or VERIFY_IDENTITY with "
      "DB_SSL_CA; DB_SSL_MODE is {}",
      what, mode));
}

// Sends the password itself the one way this session allows, or stops the login.
int SendPassword(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql, const Nonce& nonce, std::string_view what) {
  const TlsSettings* settings = TlsSettings::Of(mysql);
  const bool tls = mysql_get_ssl_cipher(mysql) != nullptr;
  const std::string_view password = mysql->passwd == nullptr ? "" : mysql->passwd;
  switch (settings == nullptr ? PasswordWay::kNever : settings->WayForPassword(mysql)) {
    case PasswordWay::kAsIs:
      return vio->write_packet(vio, reinterpret_cast<const unsigned char*>(password.data()),
                               static_cast<int>(password.size() + 1)) == 0
                 ? CR_OK
                 : CR_ERROR;
    case PasswordWay::kToPinnedKey: {
      auto sealed = EncryptToKey(password, nonce, settings->PinnedKey());
      if (!sealed) return Refuse(mysql, sealed.error());
      return vio->write_packet(vio, sealed->data(), static_cast<int>(sealed->size())) == 0
                 ? CR_OK
                 : CR_ERROR;
    }
    case PasswordWay::kNever:
      break;
  }
  return Refuse(mysql, PasswordRefusal(what, settings, tls));
}

// The nonce that opens both exchanges: 20 bytes, which servers follow with a NUL.
bool ReadNonce(MYSQL_PLUGIN_VIO* vio, Nonce& nonce) {
  unsigned char* packet = nullptr;
  const int length = vio->read_packet(vio, &packet);
  if (length != static_cast<int>(kNonceLength) && length != static_cast<int>(kNonceLength + 1)) {
    return false;
  }
  std::memcpy(nonce.data(), packet, kNonceLength);
  return true;
}

bool SendEmpty(MYSQL_PLUGIN_VIO* vio) { return vio->write_packet(vio, nullptr, 0) == 0; }

int CachingSha2Password(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  Nonce nonce{};
  if (!ReadNonce(vio, nonce)) return CR_SERVER_HANDSHAKE_ERR;
  const std::string_view password = mysql->passwd == nullptr ? "" : mysql->passwd;
  if (password.empty()) return SendEmpty(vio) ? CR_OK : CR_ERROR;
  const auto proof = Scramble(password, nonce);
  if (vio->write_packet(vio, proof.data(), static_cast<int>(proof.size())) != 0) return CR_ERROR;
  unsigned char* answer = nullptr;
  const int length = vio->read_packet(vio, &answer);
  if (length < 0) return CR_ERROR;  // the server's error stands
  if (length == 1 && answer[0] == kFastLoginDone) return CR_OK;
  if (length == 1 && answer[0] == kFullLoginWanted) {
    return SendPassword(vio, mysql, nonce, "caching_sha2_password's full authentication");
  }
  return CR_SERVER_HANDSHAKE_ERR;
}

int Sha256Password(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  Nonce nonce{};
  if (!ReadNonce(vio, nonce)) return CR_SERVER_HANDSHAKE_ERR;
  if (mysql->passwd == nullptr || mysql->passwd[0] == '\0') return SendEmpty(vio) ? CR_OK : CR_ERROR;
  return SendPassword(vio, mysql, nonce, "sha256_password");
}

AuthenticationPlugin cachingSha2Plugin = MakeAuthenticationPlugin(
    "caching_sha2_password", "sends the password itself only to a checked peer",
    CachingSha2Password);
AuthenticationPlugin sha256Plugin = MakeAuthenticationPlugin(
    "sha256_password", "sends the password itself only to a checked peer", Sha256Password);

Status Register(MYSQL* connection, AuthenticationPlugin& plugin) {
  auto* ours = reinterpret_cast<st_mysql_client_plugin*>(&plugin);
  if (mysql_client_register_plugin(connection, ours) != ours) {
    return Fail(fmt::format("the client library has loaded its own {} (LIBMYSQL_PLUGINS?), which "
                            "may send the password to a server whose certificate was not checked",
                            plugin.name));
  }
  return {};
}

}  // namespace

Status RegisterPasswordPlugins(MYSQL* connection) {
  static const Status registered = [connection]() -> Status {
    if (auto done = Register(connection, cachingSha2Plugin); !done) return done;
    return Register(connection, sha256Plugin);
  }();
  return registered;
}

}  // namespace valdrith::db::mysql
