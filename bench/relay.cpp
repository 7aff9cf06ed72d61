// A loopback TCP relay between the tool and the database server that counts what the client
// sends: request packets that start a command (sequence id 0) and round trips (a burst of
// client data sent after the server has answered). Optionally delays every client burst, to
// show what a distant server would cost.
//
//   valdrith_relay <listen port> <server port> <counts file> [delay ms]
//
// Serves one client connection at a time until it receives SIGTERM, then writes
// "commands <n>\nround_trips <n>\nconnections <n>\n" to the counts file.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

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
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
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
  PacketCounter counter;
  uint64_t roundTrips = 0;
  uint64_t connections = 0;
  unsigned char buffer[1 << 16];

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
    counter.headerBytes = 0;
    counter.bodyLeft = 0;
    bool serverSpokeLast = true;  // the server greets first; the client's answer is a round trip
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!stopping) {
      if (poll(fds, 2, 200) <= 0) continue;
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t got = read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        if (serverSpokeLast) {
          ++roundTrips;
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
    close(client);
    close(server);
  }
  if (std::FILE* counts = std::fopen(countsPath, "w")) {
    std::fprintf(counts, "commands %llu\nround_trips %llu\nconnections %llu\n",
                 static_cast<unsigned long long>(counter.commands),
                 static_cast<unsigned long long>(roundTrips),
                 static_cast<unsigned long long>(connections));
    std::fclose(counts);
  }
  return 0;
}
