#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace valdrith::testing {

// What the relay does instead of passing a statement on.
enum class Fault {
  kInterrupt,  // answers error 1317, as after a KILL QUERY that landed as the statement started
  kDeadlock,   // answers error 1213, as a cluster node does to the next statement of a
               // transaction that it aborted in favour of a replicated write
  kCut,        // closes the connection both ways, as a dying server or network would
  kCutForGood, // closes it, and every connection after it at once: the server is gone
  kLoseAnswer, // passes the statement on, then closes the client's side at once: the server
               // runs it, and its answer is lost
  kSilence,    // passes the statement on, then nothing more either way, both sides left open:
               // a link gone silent
};

// A statement text, or the start of one, and what the relay does the first `times` that a
// statement beginning with it is sent, as a query or to be prepared.
struct StatementFault {
  std::string start;
  Fault fault;
  int times = 1;
  // Only every `every`th statement that matches gets the fault; with `anywhere`, a statement
  // matches that holds `start` anywhere in its text (the COMMIT at the end of a batch).
  int every = 1;
  bool anywhere = false;
  int seen = 0;
};

// A relay on 127.0.0.1 in front of a server, for clients that speak to it without TLS. It
// answers chosen statements itself, as a server does whose KILL QUERY landed on a statement
// just as it started: error 1317, and the statement never runs (or answers another fault).
// Everything else passes both ways unchanged.
class InterruptingProxy {
 public:
  // `interruptions`: how many times each statement text (a whole query, as the client sends
  // it) is answered with the error before it is let through.
  InterruptingProxy(const std::string& serverHost, unsigned int serverPort,
                    std::map<std::string, int> interruptions);
  // `faults`: statements by their start, each with its fault.
  InterruptingProxy(const std::string& serverHost, unsigned int serverPort,
                    std::vector<StatementFault> faults);
  ~InterruptingProxy();
  InterruptingProxy(const InterruptingProxy&) = delete;
  InterruptingProxy& operator=(const InterruptingProxy&) = delete;

  unsigned int Port() const { return port_; }
  // How many statements it has answered with the error so far.
  int Interrupted() const { return interrupted_; }

 private:
  void Accept();
  void Relay(int client);
  // The fault for the client's command packet `payload`, if it is one to answer, counting it
  // if so.
  std::optional<Fault> FaultFor(const std::string& payload);

  std::string serverHost_;
  unsigned int serverPort_;
  int listener_ = -1;
  unsigned int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> gone_ = false;  // after a kCutForGood
  std::atomic<int> interrupted_ = 0;
  std::mutex mutex_;
  std::map<std::string, int> interruptions_;
  std::vector<StatementFault> faults_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace valdrith::testing
