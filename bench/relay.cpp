// A loopback TCP relay between the tool and the database server that counts what the client
// sends: request packets that start a command (sequence id 0) and round trips (a burst of
// client data sent after the server has answered). Optionally delays every client burst, to
// show what a distant server would cost.
//
//   valdrith_relay <listen port> <server port> <counts file> [delay ms]
//
// Serves each client connection on a thread of its own, side by side, until it receives SIGTERM,
// then writes "commands <n>\nround_trips <n>\nconnections <n>\n" (summed over the
// connections) to the counts file.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t stopping = 0;
void OnTerm(int) { stopping = 1; }

int Listen(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
    std::perror("relay: listen");
    std::exit(1);
  }
  return fd;
}

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool WriteAll(int fd, const unsigned char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, static_cast<size_t>(size));
    if (written <= 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Follows the client's byte stream packet by packet: 3-byte length, 1-byte sequence id.
struct PacketCounter {
  unsigned char header[4];
  int headerBytes = 0;
  uint64_t bodyLeft = 0;
  uint64_t commands = 0;

  void Feed(const unsigned char* data, ssize_t size) {
    for (ssize_t i = 0; i < size;) {
      if (bodyLeft > 0) {
        const uint64_t take = std::min<uint64_t>(bodyLeft, static_cast<uint64_t>(size - i));
        bodyLeft -= take;
        i += static_cast<ssize_t>(take);
        continue;
      }
      header[headerBytes++] = data[i++];
      if (headerBytes == 4) {
        bodyLeft = header[0] | (header[1] << 8) | (uint64_t{header[2]} << 16);
        if (header[3] == 0) ++commands;
        headerBytes = 0;
      }
    }
  }
};

// What all connections sent.
std::atomic<uint64_t> commands{0};
std::atomic<uint64_t> roundTrips{0};
// The round trips of the connection that made the most: a run's own, apart from the looks of
// a watching connection, which come only while a statement is slow.
std::atomic<uint64_t> busiestTrips{0};

// Relays one client connection until either side closes it.
void Relay(int client, int server, int delayMs) {
  PacketCounter counter;
  uint64_t trips = 0;
  unsigned char buffer[1 << 16];
  bool serverSpokeLast = true;  // the server greets first; the client's answer is a round trip
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  while (!stopping) {
    if (poll(fds, 2, 200) <= 0) continue;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      if (serverSpokeLast) {
        ++roundTrips;
        ++trips;
        serverSpokeLast = false;
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      }
      counter.Feed(buffer, got);
      if (!WriteAll(server, buffer, got)) break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = read(server, buffer, sizeof buffer);
      if (got <= 0) break;
      serverSpokeLast = true;
      if (!WriteAll(client, buffer, got)) break;
    }
  }
  commands += counter.commands;
  for (uint64_t busiest = busiestTrips; trips > busiest;) {
    if (busiestTrips.compare_exchange_weak(busiest, trips)) break;
  }
  close(client);
  close(server);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <listen port> <server port> <counts file> [delay ms]\n", argv[0]);
    return 2;
  }
  const int listenPort = std::atoi(argv[1]);
  const int serverPort = std::atoi(argv[2]);
  const char* countsPath = argv[3];
  const int delayMs = argc > 4 ? std::atoi(argv[4]) : 0;
  signal(SIGTERM, OnTerm);
  signal(SIGPIPE, SIG_IGN);

  const int listener = Listen(listenPort);
  uint64_t connections = 0;
  std::vector<std::thread> relays;

  while (!stopping) {
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, 200) <= 0) continue;
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    const int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int server = ConnectTo(serverPort);
    if (server < 0) {
      close(client);
      continue;
    }
    ++connections;
    relays.emplace_back(Relay, client, server, delayMs);
  }
  for (std::thread& relay : relays) relay.join();
  if (std::FILE* counts = std::fopen(countsPath, "w")) {
    std::fprintf(counts, "commands %llu\nround_trips %llu\nconnections %llu\nbusiest %llu\n",
                 static_cast<unsigned long long>(commands.load()),
                 static_cast<unsigned long long>(roundTrips.load()),
                 static_cast<unsigned long long>(connections),
                 static_cast<unsigned long long>(busiestTrips.load()));
    std::fclose(counts);
  }
  return 0;
}
