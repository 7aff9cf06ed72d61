// The start of a session as far as the switch to TLS, on a socket of this client's own.

#include "internal/db/mysql/secure/tls_request.h"

#include <arpa/inet.h>
#include <errmsg.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace valdrith::db::mysql {

using platform::Error;
using platform::Result;

namespace {

constexpr uint32_t kLongPassword = 0x1;
constexpr uint32_t kProtocol41 = 0x200;
constexpr uint32_t kSsl = 0x800;
constexpr uint32_t kSecureConnection = 0x8000;
constexpr uint32_t kPluginAuth = 0x80000;
constexpr uint8_t kUtf8mb4 = 45;
constexpr size_t kGreetingLimit = 64 * 1024;
constexpr std::string_view kNoTls = "the server does not offer TLS";

// The client library's own error for an address that takes no connection, so that a failure
// here reads as the library's does ("Error 2002 (HY000): Can't connect to server on '…' (111)").
Error Unreached(const std::string& ip, int error) {
  return Error(fmt::format("Error {} (HY000): Can't connect to server on '{}' ({})",
                           CR_CONNECTION_ERROR, ip, error),
               CR_CONNECTION_ERROR);
}

Error Lost(std::string_view during, int error) {
  return Error(fmt::format("Error {} (HY000): Lost connection to server at '{}', system error: {}",
                           CR_SERVER_LOST, during, error),
               CR_SERVER_LOST);
}

bool ReadExactly(int fd, uint8_t* into, size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, into, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = ECONNRESET;
      return false;
    }
    into += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* from, size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, from, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    from += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

Result<Socket> ConnectTo(const std::string& ip, unsigned int port, std::chrono::seconds limit) {
  sockaddr_storage address{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof(*v4);
  } else if (inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof(*v6);
  } else {
    return std::unexpected(Unreached(ip, EINVAL));
  }
  Socket socket(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.Fd() < 0) return std::unexpected(Unreached(ip, errno));
  // Every read and write waits at most the limit, and so does the connect (Linux applies the
  // send timeout to it).
  const timeval wait{static_cast<time_t>(limit.count()), 0};
  setsockopt(socket.Fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  setsockopt(socket.Fd(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
  while (connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (errno != EINTR) return std::unexpected(Unreached(ip, errno));
  }
  return socket;
}

// The greeting's payload, or the server's error when it greets with one.
Result<std::vector<uint8_t>> ReadGreeting(int fd) {
  std::array<uint8_t, 4> header{};
  if (!ReadExactly(fd, header.data(), header.size())) {
    return std::unexpected(Lost("reading initial communication packet", errno));
  }
  const size_t size = header[0] | (header[1] << 8) | (header[2] << 16);
  if (size == 0 || size > kGreetingLimit) {
    return std::unexpected(Error("the server's greeting is not one of this protocol"));
  }
  std::vector<uint8_t> payload(size);
  if (!ReadExactly(fd, payload.data(), size)) {
    return std::unexpected(Lost("reading initial communication packet", errno));
  }
  if (payload[0] == 0xff && size >= 3) {
    const unsigned int code = payload[1] | (payload[2] << 8);
    size_t text = 3;
    std::string state = "HY000";
    if (size >= 9 && payload[3] == '#') {
      state.assign(payload.begin() + 4, payload.begin() + 9);
      text = 9;
    }
    return std::unexpected(Error(fmt::format("Error {} ({}): {}", code, state,
                                             std::string(payload.begin() + text, payload.end())),
                                 code));
  }
  return payload;
}

// The capability flags of a greeting of protocol 10: after the version byte, the server's
// version text, the session ID (4 bytes), the first 8 bytes of the challenge and a filler byte.
std::optional<uint32_t> GreetingCapabilities(const std::vector<uint8_t>& greeting) {
  if (greeting[0] != 10) return std::nullopt;
  const auto end = std::find(greeting.begin() + 1, greeting.end(), uint8_t{0});
  const size_t flags = static_cast<size_t>(end - greeting.begin()) + 1 + 4 + 8 + 1;
  if (end == greeting.end() || flags + 2 > greeting.size()) return std::nullopt;
  return greeting[flags] | (greeting[flags + 1] << 8);
}

std::array<uint8_t, 36> TlsRequestPacket() {
  std::array<uint8_t, 36> packet{};
  packet[0] = 32;  // the payload's length; then the sequence number
  packet[3] = 1;
  const uint32_t flags = kLongPassword | kProtocol41 | kSsl | kSecureConnection | kPluginAuth;
  for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<uint8_t>(flags >> (8 * i));
  const uint32_t maxPacket = 1U << 24;
  for (int i = 0; i < 4; ++i) packet[8 + i] = static_cast<uint8_t>(maxPacket >> (8 * i));
  packet[12] = kUtf8mb4;
  return packet;  // 23 bytes of zeros follow
}

}  // namespace

Socket::~Socket() {
  if (fd_ >= 0) close(fd_);
}

bool OffersNoTls(const Error& error) { return error.Message() == kNoTls; }

Result<Socket> RequestTls(const std::string& ip, unsigned int port, std::chrono::seconds limit) {
  auto socket = ConnectTo(ip, port, limit);
  if (!socket) return socket;
  auto greeting = ReadGreeting(socket->Fd());
  if (!greeting) return std::unexpected(greeting.error());
  const auto capabilities = GreetingCapabilities(*greeting);
  if (!capabilities) return std::unexpected(Error("the server's greeting is not one of this protocol"));
  if ((*capabilities & kSsl) == 0) return std::unexpected(Error(std::string(kNoTls)));
  const auto request = TlsRequestPacket();
  if (!WriteAll(socket->Fd(), request.data(), request.size())) {
    return std::unexpected(Lost("sending the request for TLS", errno));
  }
  return socket;
}

}  // namespace valdrith::db::mysql
