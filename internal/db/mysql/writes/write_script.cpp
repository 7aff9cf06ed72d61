// The write script: which statements travel together, and how their results reach the operations.

#include "internal/db/mysql/writes/write_script.h"

#include <mysqld_error.h>

#include "internal/db/mysql/statements/sql_literal.h"
#include "internal/db/mysql/statements/statements.h"

namespace valdrith::db::mysql {

using platform::Status;

namespace {

// An operation of one step, pending until it has its outcome.
class OneStep : public Operation {
 public:
  explicit OneStep(Step step) : step_(std::move(step)) {}
  std::span<const Step> Pending() const override {
    // The span points at the member itself, so it holds as long as the operation lives. An empty
    // span tells the script that the operation is done.
    return outcome_ ? std::span<const Step>() : std::span<const Step>(&step_, 1);
  }
  bool Failing() const override { return outcome_ && !*outcome_; }
  Status Outcome() const override { return outcome_.value_or(Status()); }

 protected:
  Step step_;
  std::optional<Status> outcome_;
};

class Single final : public OneStep {
 public:
  Single(Step step, std::function<Status(Status)> finish)
      : OneStep(std::move(step)), finish_(std::move(finish)) {}
  // The finish function has the last word: it may reword a failure or even turn it into success.
  void Take(const Status& result) override { outcome_ = finish_ ? finish_(result) : result; }

 private:
  std::function<Status(Status)> finish_;
};

class Insistent final : public OneStep {
 public:
  Insistent(Step step, int moreAttempts) : OneStep(std::move(step)), attemptsLeft_(moreAttempts) {}
  void Take(const Status& result) override {
    // Leaving outcome_ unset keeps the step pending, so the script's next pass sends it again.
    // With moreAttempts 2 the statement goes out at most three times; another error ends it at
    // once.
    if (!result && result.error().Code() == ER_QUERY_INTERRUPTED && attemptsLeft_ > 0) {
      --attemptsLeft_;
      return;
    }
    outcome_ = result;
  }

 private:
  int attemptsLeft_;
};

// Having no steps, a check is finished as soon as it reaches the front of the script, when the
// operations before it are done. StepsToSend stops in front of it until then.
class Check final : public Operation {
 public:
  explicit Check(std::function<Status()> check) : check_(std::move(check)) {}
  std::span<const Step> Pending() const override { return {}; }
  void Take(const Status&) override {}
  bool Failing() const override { return false; }
  Status Outcome() const override {
    // The answer is kept, so check_ runs once however often the outcome is asked for.
    if (!outcome_) outcome_ = check_();
    return *outcome_;
  }
  bool AwaitsEarlierResults() const override { return true; }

 private:
  std::function<Status()> check_;
  mutable std::optional<Status> outcome_;
};

// Forwards the whole Operation interface, also the methods that have a default: without its
// override, Changed would drop the row count and AwaitsEarlierResults would let a check's
// followers be sent early.
class Noted final : public Operation {
 public:
  Noted(std::unique_ptr<Operation> inner, std::function<void()> sent)
      : inner_(std::move(inner)), sent_(std::move(sent)) {}
  std::span<const Step> Pending() const override { return inner_->Pending(); }
  void Take(const Status& result) override { inner_->Take(result); }
  bool Failing() const override { return inner_->Failing(); }
  Status Outcome() const override { return inner_->Outcome(); }
  bool AwaitsEarlierResults() const override { return inner_->AwaitsEarlierResults(); }
  void Changed(uint64_t rows) override { inner_->Changed(rows); }
  // Called for each step that goes out, so an operation with four steps in one batch calls sent_
  // four times; the callback must bear repeats.
  void Sent() override {
    inner_->Sent();
    sent_();
  }

 private:
  std::unique_ptr<Operation> inner_;
  std::function<void()> sent_;
};

// A step's values as parameters to bind.
std::vector<Param> ParamsOf(const Step& step) {
  std::vector<Param> params;
  params.reserve(step.values.size());
  for (const Cell& value : step.values) {
    params.push_back(std::visit(
        [](const auto& held) -> Param {
          using Held = std::decay_t<decltype(held)>;
          // A string is passed as a view into the step's own value, so the step must outlive the
          // parameters.
          if constexpr (std::is_same_v<Held, std::string>) return std::string_view(held);
          else return held;
        },
        value));
  }
  return params;
}

// A step alone, its values bound as parameters.
Status RunBound(Statements& statements, const Step& step) {
  const std::vector<Param> params = ParamsOf(step);
  if (params.empty()) return statements.Query(step.text);
  return statements.Execute(step.text, params, Reuse::kKeep);
}

}  // namespace

std::unique_ptr<Operation> SingleStatement(Step step, std::function<Status(Status)> finish) {
  return std::make_unique<Single>(std::move(step), std::move(finish));
}

std::unique_ptr<Operation> SentAgainWhileInterrupted(Step step, int moreAttempts) {
  return std::make_unique<Insistent>(std::move(step), moreAttempts);
}

std::unique_ptr<Operation> NotedWhenSent(std::unique_ptr<Operation> operation,
                                         std::function<void()> sent) {
  return std::make_unique<Noted>(std::move(operation), std::move(sent));
}

std::unique_ptr<Operation> CheckAfterEarlierResults(std::function<Status()> check) {
  return std::make_unique<Check>(std::move(check));
}

void WriteScript::Add(std::unique_ptr<Operation> operation, Report report,
                      std::optional<WriteScript> onFailure) {
  // The failure path is held by pointer because an entry cannot contain a whole WriteScript, the
  // type that holds the entries.
  entries_.push_back({std::move(operation), std::move(report),
                      onFailure ? std::make_shared<WriteScript>(std::move(*onFailure)) : nullptr});
}

std::vector<WriteScript::Outgoing> WriteScript::StepsToSend(Batching batching) const {
  std::vector<Outgoing> steps;
  for (const Entry& entry : entries_) {
    // The front entry is exempt, since everything before it already has its result; without that,
    // a waiting operation would never be sent.
    if (&entry != &entries_.front() && entry.operation->AwaitsEarlierResults()) break;
    for (const Step& step : entry.operation->Pending()) {
      // These pointers refer to the operations' own steps, so they serve until results are handed
      // back; Run collects them anew on each pass.
      steps.push_back({&step, entry.operation.get()});
      if (batching == Batching::kOnePerRoundTrip) return steps;
    }
    // What follows a failing operation with a failure path is not known yet.
    if (entry.onFailure && entry.operation->Failing()) break;
  }
  return steps;
}

void WriteScript::Take(const Status& result) {
  // Results arrive in sending order and go to the front operation. If A has two steps and B one,
  // the first two results go to A, which is then removed, and the third to B.
  entries_.front().operation->Take(result);
  if (entries_.front().operation->Pending().empty()) Finish();
}

void WriteScript::TakeBound(MYSQL* connection, Statements& statements, const Step& step) {
  const Status result = RunBound(statements, step);
  // The count is read straight after the query, before another statement on the connection
  // replaces it. After an error it would not be a row count.
  if (result && step.values.empty()) {
    entries_.front().operation->Changed(mysql_affected_rows(connection));
  }
  Take(result);
}

void WriteScript::Finish() {
  Entry& entry = entries_.front();
  const Status outcome = entry.operation->Outcome();
  if (entry.report) entry.report(outcome);
  // Taken out before pop_front destroys the entry, which the reference above must not be used
  // after.
  std::shared_ptr<WriteScript> onFailure = outcome ? nullptr : entry.onFailure;
  entries_.pop_front();
  // The path takes the place of what is left: if A fails with path X while B and C wait, the
  // script goes on with X alone.
  if (onFailure) entries_ = std::move(onFailure->entries_);
}

void WriteScript::Run(MYSQL* connection, Statements& statements, Batching batching) {
  while (!entries_.empty()) {
    // An operation with nothing left to send is finished at once.
    if (entries_.front().operation->Pending().empty()) {
      Finish();
      continue;
    }
    // Not empty here, because the front operation has a pending step and is exempt from waiting;
    // the front() calls below rely on that.
    const std::vector<Outgoing> steps = StepsToSend(batching);
    if (batching == Batching::kOnePerRoundTrip) {
      steps.front().operation->Sent();
      TakeBound(connection, statements, *steps.front().step);
      continue;
    }
    // Written into the text, a value may take twice its bytes: a statement that no longer fits
    // in a packet goes alone, bound, and the batch ends before it.
    std::vector<std::string> texts;
    texts.reserve(steps.size());
    for (const Outgoing& outgoing : steps) {
      std::string text = WithValuesWritten(connection, outgoing.step->text, outgoing.step->values);
      // If the second of three texts is too long, the first goes as a batch. On the next pass the
      // second comes first, leaves texts empty and is run bound; the third follows after it.
      if (text.size() > statements.PacketLimit()) break;
      texts.push_back(std::move(text));
    }
    if (texts.empty()) {
      steps.front().operation->Sent();
      TakeBound(connection, statements, *steps.front().step);
      continue;
    }
    // Each statement's operation hears that it goes, before any answer can be lost.
    for (size_t i = 0; i < texts.size(); ++i) steps[i].operation->Sent();
    BatchRun run = statements.RunBatch(texts);
    for (const BatchResult& result : run.results) {
      // The count must come before Take, which may finish the operation and remove it from the
      // front.
      entries_.front().operation->Changed(result.changedRows);
      Take(Status());
    }
    // The failure belongs to the step after the last success: with two results and a failure, the
    // third step failed. Steps without a result stay pending, and the loop decides afresh what to
    // send.
    if (run.failure) Take(std::unexpected(std::move(*run.failure)));
  }
}

}  // namespace valdrith::db::mysql
