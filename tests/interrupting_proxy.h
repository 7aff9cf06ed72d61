#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace valdrith::testing {

// A relay on 127.0.0.1 in front of a server, for clients that speak to it without TLS. It
// answers chosen statements itself, as a server does whose KILL QUERY landed on a statement
// just as it started: error 1317, and the statement never runs. Everything else passes both
// ways unchanged.
class InterruptingProxy {
 public:
  // `interruptions`: how many times each statement text (a whole query, as the client sends
  // it) is answered with the error before it is let through.
  InterruptingProxy(const std::string& serverHost, unsigned int serverPort,
                    std::map<std::string, int> interruptions);
  ~InterruptingProxy();
  InterruptingProxy(const InterruptingProxy&) = delete;
  InterruptingProxy& operator=(const InterruptingProxy&) = delete;

  unsigned int Port() const { return port_; }
  // How many statements it has answered with the error so far.
  int Interrupted() const { return interrupted_; }

 private:
  void Accept();
  void Relay(int client);
  // Whether the client's command packet `payload` is one to answer with the error, counting
  // it if so.
  bool Interrupts(const std::string& payload);

  std::string serverHost_;
  unsigned int serverPort_;
  int listener_ = -1;
  unsigned int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<int> interrupted_ = 0;
  std::mutex mutex_;
  std::map<std::string, int> interruptions_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace valdrith::testing
