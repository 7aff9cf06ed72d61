#include "tests/rogue_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <utility>

namespace valdrith::testing {

namespace {

using Clock = std::chrono::steady_clock;
// The wait for a client and the reads after it share this budget: a client that connects after 4 s
// leaves 6 s for its packets.
constexpr auto kServeTime = std::chrono::seconds(10);

// Capabilities: protocol 4.1, long passwords, secure connection, plugin authentication,
// connect with a database, multi-statements and results; TLS when offered.
constexpr uint32_t kCapabilities = 0x00000001 | 0x00000004 | 0x00000008 | 0x00000200 |
                                   0x00002000 | 0x00008000 | 0x00010000 | 0x00020000 | 0x00080000;
constexpr uint32_t kTlsCapability = 0x00000800;
// Also part of kCapabilities; it has a name of its own so that Greeting can mask it out.
constexpr uint32_t kPluginCapability = 0x00080000;

// One connection's byte stream, in clear or over TLS.
struct Stream {
  int fd = -1;
  SSL* tls = nullptr;
  Clock::time_point deadline;

  bool Wait() const {
    // Bytes that TLS has already decrypted no longer show on the socket, so poll alone could wait
    // out the deadline with data at hand.
    if (tls != nullptr && SSL_pending(tls) > 0) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(left.count())) > 0;
  }
  // Appends exactly `count` bytes and takes none beyond them. What follows a clear packet, such as
  // the start of a TLS handshake, must stay in the socket for SSL_accept.
  bool Read(std::string& into, size_t count) {
    while (count > 0) {
      if (!Wait()) return false;
      char buffer[4096];
      const int want = static_cast<int>(std::min(count, sizeof buffer));
      const ssize_t got = tls != nullptr ? SSL_read(tls, buffer, want) : ::read(fd, buffer, want);
      if (got <= 0) return false;
      into.append(buffer, static_cast<size_t>(got));
      count -= static_cast<size_t>(got);
    }
    return true;
  }
  // One packet's payload; `sequence` becomes the number of the answer to it.
  bool ReadPacket(std::string& payload, unsigned char& sequence) {
    std::string header;
    if (!Read(header, 4)) return false;
    // The length is little-endian: a header of 20 00 00 01 (hex) announces 32 bytes and makes the
    // answer's number 2. The outer cast below wraps 255 to 0.
    const size_t length = static_cast<unsigned char>(header[0]) |
                          static_cast<unsigned char>(header[1]) << 8 |
                          static_cast<unsigned char>(header[2]) << 16;
    sequence = static_cast<unsigned char>(static_cast<unsigned char>(header[3]) + 1);
    payload.clear();
    return Read(payload, length);
  }
  // The length field has three bytes, so a payload must stay below 16 MiB. A short write counts as
  // failure.
  bool WritePacket(unsigned char sequence, const std::string& payload) {
    std::string packet{static_cast<char>(payload.size() & 0xff),
                       static_cast<char>((payload.size() >> 8) & 0xff),
                       static_cast<char>((payload.size() >> 16) & 0xff),
                       static_cast<char>(sequence)};
    packet += payload;
    const ssize_t written = tls != nullptr
                                ? SSL_write(tls, packet.data(), static_cast<int>(packet.size()))
                                : ::write(fd, packet.data(), packet.size());
    return written == static_cast<ssize_t>(packet.size());
  }
};

std::string Little(uint32_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xff);
  return text;
}

std::string Greeting(bool offerTls, bool pluginAuthentication) {
  // With plugin authentication and no TLS this gives 0x000ba20d, sent in two halves: 0d a2, and
  // further on 0b 00. Without plugin authentication the upper half is 03 00.
  const uint32_t capabilities = (kCapabilities & ~(pluginAuthentication ? 0 : kPluginCapability)) |
                                (offerTls ? kTlsCapability : 0);
  // The literal is split because "\x0a5" would read the 5 as one more hex digit.
  std::string greeting = "\x0a" "5.5.5-10.11.0-rogue";
  greeting += '\0';
  greeting += Little(7, 4);                  // thread id
  greeting += std::string("abcdefgh") + '\0';  // first part of the scramble
  greeting += Little(capabilities & 0xffff, 2);
  greeting += '\x2d';                        // utf8mb4
  greeting += Little(2, 2);                  // autocommit
  greeting += Little(capabilities >> 16, 2);
  // 21 bytes: 8 in the first part, 12 in the second and the closing NUL.
  greeting += '\x15';                        // scramble length
  greeting += std::string(10, '\0');
  greeting += std::string("ijklmnopqrst") + '\0';
  greeting += std::string("mysql_native_password") + '\0';
  return greeting;
}

// The nonce of the authentication switch.
const std::string kNonce = "abcdefghijklmnopqrst";

std::string Sha256(const std::string& first, const std::string& second = "") {
  unsigned char digest[32];
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  EVP_DigestUpdate(context, first.data(), first.size());
  EVP_DigestUpdate(context, second.data(), second.size());
  EVP_DigestFinal_ex(context, digest, nullptr);
  EVP_MD_CTX_free(context);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// What a caching_sha2_password client proves the password with.
std::string Sha2Proof(const std::string& password) {
  const std::string once = Sha256(password);
  // The inner hash is hashed again together with the nonce, without the NUL that follows it on the
  // wire; the XOR then hides `once` under the result.
  std::string proof = Sha256(Sha256(once), kNonce);
  for (size_t i = 0; i < proof.size(); ++i) proof[i] ^= once[i];
  return proof;
}

std::string WithoutNul(std::string text) {
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The password that the client encrypted to `key`: RSA-OAEP, then XOR the nonce; "" when it
// was encrypted to another key.
std::string Decrypt(EVP_PKEY* key, const std::string& sealed) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
  size_t length = 0;
  std::string plain;
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  // The first decrypt call only asks for an upper bound of the length; the second writes the text
  // and sets the real length, hence the two resizes.
  if (EVP_PKEY_decrypt_init(context) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) == 1 &&
      EVP_PKEY_decrypt(context, nullptr, &length, in, sealed.size()) == 1) {
    plain.resize(length);
    if (EVP_PKEY_decrypt(context, reinterpret_cast<unsigned char*>(plain.data()), &length, in,
                         sealed.size()) == 1) {
      plain.resize(length);
      // The nonce repeats, so byte 20 uses its first letter again. The terminating NUL is masked
      // too and can be dropped only after this step.
      for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= kNonce[i % kNonce.size()];
    } else {
      plain.clear();
    }
  }
  EVP_PKEY_CTX_free(context);
  return WithoutNul(plain);
}

// The explicit length keeps the zero bytes; without it the string would end at the first one.
const std::string kOk("\x00\x00\x00\x02\x00\x00\x00", 7);
const std::string kDenied = std::string("\xff\x15\x04#28000") + "Access denied";

}  // namespace

RogueServer::RogueServer(const std::string& certificate, const std::string& key, RogueLogin login)
    : login_(std::move(login)) {
  // A client that stops the login closes the connection while the server may still write to it:
  // the write fails instead of ending this process.
  std::signal(SIGPIPE, SIG_IGN);
  rsa_.reset(EVP_RSA_gen(2048));
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, rsa_.get());
  char* text = nullptr;
  const long pemLength = BIO_get_mem_data(bio, &text);
  publicKey_.assign(text, static_cast<size_t>(pemLength));
  BIO_free(bio);
  if (!certificate.empty()) {
    tls_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(tls_, certificate.c_str());
    SSL_CTX_use_PrivateKey_file(tls_, key.c_str(), SSL_FILETYPE_PEM);
  }
  if (!login_.laterCertificate.empty()) {
    laterTls_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(laterTls_, login_.laterCertificate.c_str());
    SSL_CTX_use_PrivateKey_file(laterTls_, login_.laterKey.c_str(), SSL_FILETYPE_PEM);
  }
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

RogueServer::~RogueServer() {
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
  if (tls_ != nullptr) SSL_CTX_free(tls_);
  if (laterTls_ != nullptr) SSL_CTX_free(laterTls_);
}

std::string RogueServer::Received() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return received_;
}

bool RogueServer::LoggedIn() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return loggedIn_;
}

void RogueServer::Serve() {
  const auto deadline = Clock::now() + kServeTime;
  Stream stream{-1, nullptr, deadline};
  std::string sent;
  unsigned char sequence = 0;
  std::string payload;
  bool ok = false;
  // A client that closes the connection once TLS is up, before its answer, has only checked
  // the certificate: the login comes on its next connection, which may be shown the later
  // certificate.
  // That next connection comes at once, or not at all.
  constexpr auto kNextConnectionWait = std::chrono::milliseconds(1500);
  for (int served = 0; !ok && served < 2; ++served) {
    if (stream.tls != nullptr) SSL_free(std::exchange(stream.tls, nullptr));
    if (stream.fd >= 0) close(std::exchange(stream.fd, -1));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (served > 0) left = std::min(left, kNextConnectionWait);
    pollfd p{listener_, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
    stream.fd = accept(listener_, nullptr, nullptr);
    if (stream.fd < 0) return;
    sequence = 0;
    ok = stream.WritePacket(0, Greeting(tls_ != nullptr, login_.pluginAuthentication)) &&
         stream.ReadPacket(payload, sequence);
    // A short answer with the TLS capability asks for TLS first.
    if (ok && tls_ != nullptr && payload.size() == 32) {
      stream.tls = SSL_new(served > 0 && laterTls_ != nullptr ? laterTls_ : tls_);
      SSL_set_fd(stream.tls, stream.fd);
      // The request for TLS is none of the account's data.
      payload.clear();
      if (SSL_accept(stream.tls) != 1) break;
      ok = stream.ReadPacket(payload, sequence);
      if (!ok) payload.clear();
    } else if (!ok) {
      break;
    }
  }
  sent += payload;
  const std::string& plugin = login_.plugin;
  // Exchanges one packet each way: writes `packet`, reads the answer into `payload`.
  auto exchange = [&](const std::string& packet) {
    ok = ok && stream.WritePacket(sequence, packet) && stream.ReadPacket(payload, sequence);
    if (ok) sent += payload;
    return ok;
  };
  // Hands over the server's own key when asked (`request`), and reads the password: as it is
  // over TLS, else decrypted with the server's key.
  auto password = [&](const std::string& request) {
    if (payload == request && !exchange("\x01" + publicKey_)) return std::string();
    if (stream.tls != nullptr) return WithoutNul(payload);
    const std::string plain = Decrypt(rsa_.get(), payload);
    sent += plain;
    return plain;
  };
  const auto matches = [&](const std::string& given) {
    return !login_.password.empty() && given == login_.password;
  };
  bool taken = false;
  if (plugin == "client_ed25519") {
    taken = exchange("\xfe" + plugin + '\0' + kNonce + "0123456789ab") &&  // a 32-byte nonce
            !login_.password.empty();
  } else if (plugin == "dialog") {
    taken = exchange("\xfe" + plugin + '\0' + "\x05Password: ") && matches(WithoutNul(payload));
  } else if (exchange("\xfe" + plugin + '\0' + kNonce + '\0')) {
    if (plugin == "mysql_native_password") {
      taken = !login_.password.empty();
    } else if (plugin == "sha256_password") {
      taken = matches(password("\x01"));
    } else if (plugin == "caching_sha2_password" && !login_.fullAuthentication) {
      taken = !login_.password.empty() && payload == Sha2Proof(login_.password) &&
              stream.WritePacket(sequence++, "\x01\x03");
    } else if (plugin == "caching_sha2_password") {
      taken = exchange("\x01\x04") && matches(password("\x02"));
    } else {
      taken = matches(WithoutNul(payload));
    }
  }
  if (ok) stream.WritePacket(sequence, taken ? kOk : kDenied);
  if (stream.tls != nullptr) {
    SSL_shutdown(stream.tls);
    SSL_free(stream.tls);
  }
  close(stream.fd);
  std::lock_guard lock(mutex_);
  received_ = sent;
  loggedIn_ = ok && taken;
}

}  // namespace valdrith::testing
