#pragma once

// A row's writes as a script of operations, each of statements, sent as many to a round trip
// as their outcomes allow.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/db/mysql/records/cells.h"
#include "internal/db/mysql/statements/statements.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// One statement: its text, with "?" where a value goes, and the values.
struct Step {
  std::string text;
  std::vector<Cell> values;
};

// A write made of steps that run in order. It sees each step's result and may change the steps
// still to come (a failed copy step leaves only the drop of its temporary table).
class Operation {
 public:
  virtual ~Operation() = default;
  // The steps still to send, expecting each to succeed.
  virtual std::span<const Step> Pending() const = 0;
  // The result of the first pending step.
  virtual void Take(const platform::Status& result) = 0;
  // How many rows the first pending step changed, told before its result where the server
  // says (a statement without values that succeeded).
  virtual void Changed(uint64_t /*rows*/) {}
  // Whether the outcome is already a failure, though steps may still be pending.
  virtual bool Failing() const = 0;
  // How it went, once nothing is pending.
  virtual platform::Status Outcome() const = 0;
  // Whether its steps wait until every operation before it has its result, rather than
  // travel with theirs.
  virtual bool AwaitsEarlierResults() const { return false; }
  // Its pending steps have been handed to the server (their answers may still be lost).
  virtual void Sent() {}
};

// An operation of one statement; `finish` turns its result into the outcome (and may log).
std::unique_ptr<Operation> SingleStatement(
    Step step, std::function<platform::Status(platform::Status)> finish = {});

// An operation of one statement that is sent again, up to `moreAttempts` times, while the
// server answers that a KILL QUERY interrupted it (which may land on a statement just as it
// starts, before it has done anything); the last answer is its outcome.
std::unique_ptr<Operation> SentAgainWhileInterrupted(Step step, int moreAttempts);

// The operation, with `sent` called when its steps go out.
std::unique_ptr<Operation> NotedWhenSent(std::unique_ptr<Operation> operation,
                                         std::function<void()> sent);

// An operation without a statement, decided once every operation before it has its result:
// `check` gives its outcome then. Nothing after it is sent before.
std::unique_ptr<Operation> CheckAfterEarlierResults(std::function<platform::Status()> check);

// Operations that run one after another. When one ends in failure and was added with a
// failure path, that path replaces every operation after it. Statements are sent ahead as far
// as the outcome of each operation is known or expected to be success; after a failing step,
// nothing beyond an operation whose failure path is still undecided is sent.
class WriteScript {
 public:
  using Report = std::function<void(const platform::Status&)>;

  void Add(std::unique_ptr<Operation> operation, Report report = {},
           std::optional<WriteScript> onFailure = std::nullopt);
  bool Empty() const { return entries_.empty(); }

  // Runs every operation; the script is empty afterwards.
  void Run(MYSQL* connection, Statements& statements, Batching batching);

 private:
  struct Entry {
    std::unique_ptr<Operation> operation;
    Report report;
    std::shared_ptr<WriteScript> onFailure;
  };
  struct Outgoing {
    const Step* step;
    Operation* operation;
  };
  std::vector<Outgoing> StepsToSend(Batching batching) const;
  // Hands one result to the first operation; finishes it when nothing of it is pending.
  void Take(const platform::Status& result);
  // Runs the first pending step alone, its values bound, and hands its result on.
  void TakeBound(MYSQL* connection, Statements& statements, const Step& step);
  // Reports the first operation's outcome and goes on after it, or on its failure path.
  void Finish();

  std::deque<Entry> entries_;
};

}  // namespace valdrith::db::mysql
