#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/row_script.h"

namespace valdrith::pass {

// The rows in flight on a run's connections, for a stop that is hurried (run_stop.h): every
// row that has not sent its commit has its connection cut, so that its statements fail at once
// and the server rolls its transaction back; a row whose commit went with its writes has the
// statement that it waits on interrupted from a second connection, so that the server answers
// the batch before its commit runs, and is otherwise left to end. A row
// passes its commit gate (CommitGate) just before the commit is sent; after the stop is
// hurried no row passes it, and its row is rolled back instead.
class InFlightRows {
 public:
  // A row's attempt begins its work (reads or writes) on `connection`, or ends it.
  void Enter(db::mysql::MySqlDb& connection);
  void Leave(db::mysql::MySqlDb& connection);

  // An operation for the row's script, just before its commit: fails once the stop is
  // hurried; else from then on the row's connection is not cut.
  std::unique_ptr<db::mysql::Operation> CommitGate(db::mysql::MySqlDb& connection);

  // Cuts the connection of every row in flight that has not passed its commit gate.
  void CutAll();

 private:
  struct Row {
    int socket = -1;
    bool committing = false;
    std::function<void()> interrupt;  // the session's statement, from a second connection
  };
  std::mutex mutex_;
  std::map<const db::mysql::MySqlDb*, Row> rows_;
  bool cut_ = false;
};

// The rows in flight of the process's run.
InFlightRows& RunInFlight();

// While one is alive, the connection's row is in flight (InFlightRows::Enter and Leave).
class InFlight {
 public:
  explicit InFlight(db::mysql::MySqlDb& connection) : connection_(connection) {
    RunInFlight().Enter(connection_);
  }
  ~InFlight() { RunInFlight().Leave(connection_); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  db::mysql::MySqlDb& connection_;
};

}  // namespace valdrith::pass
