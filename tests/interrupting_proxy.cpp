/*
 * Stands between a MySQL client and its server on a loopback port and spoils chosen statements.
 * One thread accepts connections and gives each its own relay thread, which passes server bytes on
 * untouched but cuts the client's bytes into protocol packets. The first packet of each command
 * goes through FaultFor, which decides under a mutex whether a fault is due; the relay then
 * forwards the packet, answers it with an error itself, or breaks the connection. The threads poll
 * with a short timeout so that they notice the stop flag the destructor sets before it joins them.
 */
#include "tests/interrupting_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace valdrith::testing {
namespace {

constexpr int kPollMs = 50;
constexpr size_t kHeader = 4;               // length (3 bytes, little-endian) and sequence
constexpr size_t kLongestPayload = 0xFFFFFF;  // a packet this long continues in the next
constexpr char kQueryCommand = 0x03;
constexpr char kPrepareCommand = 0x16;

// send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a closed
// peer into a false return, where SIGPIPE would end the test program.
bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// A server's error packet answering a command.
std::string ErrorPacket(uint16_t code, std::string_view stateAndMessage) {
  std::string payload = "\xff";
  // The code goes low byte first: 1213 is 0x04BD, sent as BD 04.
  payload += static_cast<char>(code & 0xff);
  payload += static_cast<char>(code >> 8);
  payload += stateAndMessage;
  std::string packet;
  packet += static_cast<char>(payload.size() & 0xff);
  packet += static_cast<char>((payload.size() >> 8) & 0xff);
  packet += static_cast<char>(payload.size() >> 16);
  packet += '\x01';  // the answer to a command's packet 0
  return packet + payload;
}

// Small packets go at once both ways, as between a client and its server.
void SendAtOnce(int socket) {
  const int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The host must be a numeric IPv4 address, since inet_pton looks up no names. Returns -1 when the
// connection fails, with the socket already closed.
int ConnectTo(const std::string& host, unsigned int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  SendAtOnce(socket);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(socket);
    return -1;
  }
  return socket;
}

// Reads what the server sends until it closes the connection or a few seconds pass, so that
// it runs what it was sent to the end while nobody hears the answer.
void DrainUntilClosed(int server) {
  // Counts every quiet poll, not only those in a row: 100 polls of 50 ms give about five seconds
  // of silence in all.
  for (int quiet = 0; quiet < 100;) {
    pollfd waiting{server, POLLIN, 0};
    if (poll(&waiting, 1, kPollMs) <= 0) {
      ++quiet;
      continue;
    }
    char buffer[4096];
    if (recv(server, buffer, sizeof buffer, 0) <= 0) return;
  }
}

// Only the faults answered with an error packet come here; Relay handles the cuts, the lost answer
// and the silence before it.
std::string AnswerOf(Fault fault) {
  if (fault == Fault::kDeadlock) {
    return ErrorPacket(1213, "#40001Deadlock found when trying to get lock; try restarting "
                             "transaction");
  }
  return ErrorPacket(1317, "#70100Query execution was interrupted");
}

}  // namespace

InterruptingProxy::InterruptingProxy(const std::string& serverHost, unsigned int serverPort,
                                     std::vector<StatementFault> faults)
    : InterruptingProxy(serverHost, serverPort, std::map<std::string, int>{}) {
  // The delegated constructor has already started the accepting thread, so a relay could be
  // reading the faults: they are set under the lock.
  const std::lock_guard<std::mutex> hold(mutex_);
  faults_ = std::move(faults);
}

InterruptingProxy::InterruptingProxy(const std::string& serverHost, unsigned int serverPort,
                                     std::map<std::string, int> interruptions)
    : serverHost_(serverHost), serverPort_(serverPort), interruptions_(std::move(interruptions)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port is left at zero, so the system picks a free one, and getsockname reads it back for
  // port_.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      listen(listener_, 8) == 0 &&
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
  // Started last, because the thread uses the listener and the members set above.
  acceptor_ = std::thread([this] { Accept(); });
}

InterruptingProxy::~InterruptingProxy() {
  stop_ = true;
  // The acceptor is joined first: it alone adds to relays_, so after this the vector no longer
  // changes and can be walked without a lock.
  acceptor_.join();
  for (std::thread& relay : relays_) relay.join();
  close(listener_);
}

void InterruptingProxy::Accept() {
  while (!stop_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, kPollMs) <= 0) continue;
    const int client = accept(listener_, nullptr, nullptr);
    // After a cut for good, new clients are accepted and closed at once, while relays already
    // running carry on.
    if (client >= 0 && gone_) {
      close(client);
    } else if (client >= 0) {
      SendAtOnce(client);
      relays_.emplace_back([this, client] { Relay(client); });
    }
  }
}

std::optional<Fault> InterruptingProxy::FaultFor(const std::string& payload) {
  if (payload.empty() || (payload[0] != kQueryCommand && payload[0] != kPrepareCommand)) {
    return std::nullopt;
  }
  const std::string_view statement = std::string_view(payload).substr(1);
  // Each connection has its own relay thread, and they all share these counters.
  const std::lock_guard<std::mutex> hold(mutex_);
  for (StatementFault& fault : faults_) {
    const bool matches = fault.anywhere ? statement.find(fault.start) != std::string_view::npos
                                        : statement.starts_with(fault.start);
    if (fault.times == 0 || !matches) continue;
    // Only matching statements count. With every = 3 and times = 2, the third and the sixth match
    // are hit, and then the fault is spent. A match that is not due still lets the later faults in
    // the list look at the statement.
    if (++fault.seen % std::max(fault.every, 1) != 0) continue;
    --fault.times;
    ++interrupted_;
    return fault.fault;
  }
  // The map of interruptions applies to plain queries only, and the whole text must match;
  // prepared statements are reached through the fault list alone.
  if (payload[0] != kQueryCommand) return std::nullopt;
  const auto found = interruptions_.find(std::string(statement));
  if (found == interruptions_.end() || found->second == 0) return std::nullopt;
  --found->second;
  ++interrupted_;
  return Fault::kInterrupt;
}

void InterruptingProxy::Relay(int client) {
  const int server = ConnectTo(serverHost_, serverPort_);
  std::string fromClient;  // bytes of a packet not yet whole
  // Without a server the loop is skipped and the client is just closed.
  bool open = server >= 0;
  while (open && !stop_) {
    pollfd sockets[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (poll(sockets, 2, kPollMs) <= 0) continue;
    char buffer[65536];
    if (sockets[1].revents != 0) {
      const ssize_t got = recv(server, buffer, sizeof buffer, 0);
      open = got > 0 && SendAll(client, std::string_view(buffer, static_cast<size_t>(got)));
    }
    if (!open || sockets[0].revents == 0) continue;
    const ssize_t got = recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    fromClient.append(buffer, static_cast<size_t>(got));
    // Whole packets go on, or are answered here: only a command's first packet (sequence 0)
    // that is not continued is a statement to look at.
    while (open && fromClient.size() >= kHeader) {
      const auto byte = [&](size_t n) { return static_cast<size_t>(static_cast<uint8_t>(fromClient[n])); };
      const size_t length = byte(0) | (byte(1) << 8) | (byte(2) << 16);
      // The rest of the packet has not arrived yet; the bytes stay in fromClient until a later
      // read completes it.
      if (fromClient.size() < kHeader + length) break;
      const bool statement = byte(3) == 0 && length < kLongestPayload;
      const std::string packet = fromClient.substr(0, kHeader + length);
      fromClient.erase(0, kHeader + length);
      const std::optional<Fault> fault =
          statement ? FaultFor(packet.substr(kHeader)) : std::nullopt;
      if (fault == Fault::kCut || fault == Fault::kCutForGood) {
        if (fault == Fault::kCutForGood) gone_ = true;
        // The packet is dropped here, so the server never runs the statement.
        open = false;
      } else if (fault == Fault::kLoseAnswer) {
        SendAll(server, packet);
        // The client loses the connection before the server's answer is read, so it cannot tell
        // whether the statement ran.
        shutdown(client, SHUT_RDWR);
        DrainUntilClosed(server);
        open = false;
      } else if (fault == Fault::kSilence) {
        // The server gets the statement, but nothing is relayed back and the client's connection
        // stays open until the proxy is destroyed.
        SendAll(server, packet);
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        open = false;
      } else if (fault) {
        // The server never sees this statement, so its session goes on unchanged and the
        // connection remains usable for the next command.
        open = SendAll(client, AnswerOf(*fault));
      } else {
        open = SendAll(server, packet);
      }
    }
  }
  if (server >= 0) close(server);
  close(client);
}

}  // namespace valdrith::testing
