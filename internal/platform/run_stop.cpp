// The run's stop: the signals that ask for it, a failed log write, and hurrying it.
#include "internal/platform/run_stop.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <thread>

namespace valdrith::platform {

namespace {

constexpr int kNoSignal = 0;
constexpr int kNoError = 0;
// How often the signals' thread looks at the clock and at a failed log write.
constexpr long kWatchNanoseconds = 100'000'000;

std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{kNoSignal};
std::atomic<int> logFailure{kNoError};
std::atomic<bool> hurried{false};
std::atomic<bool> takenOver{false};  // whether this program's runs stop (TakeOverStopSignals)

std::mutex hurryMutex;
std::function<void()> hurryAction;

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

void Hurry() {
  if (hurried.exchange(true)) return;
  std::function<void()> action;
  {
    const std::lock_guard lock(hurryMutex);
    action = hurryAction;
  }
  if (action) action();
}

// Waits for the stop signals; hurries the stop at the second, or kHurryAfter after the first
// stop of either kind.
void WatchSignals(sigset_t signals) {
  std::optional<std::chrono::steady_clock::time_point> stoppedAt;
  const timespec interval{0, kWatchNanoseconds};
  for (;;) {
    const int signal = sigtimedwait(&signals, nullptr, &interval);
    const auto now = std::chrono::steady_clock::now();
    if (signal > 0) {
      if (stopSignal.load() != kNoSignal || stopRequested.load()) {
        Hurry();
      } else {
        stopSignal.store(signal);
      }
      stopRequested.store(true);
    }
    if (stopRequested.load() && !stoppedAt) stoppedAt = now;
    if (stoppedAt && now - *stoppedAt >= kHurryAfter) Hurry();
  }
}

}  // namespace

void TakeOverStopSignals() {
  takenOver.store(true);
  std::signal(SIGPIPE, SIG_IGN);
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(WatchSignals, signals).detach();
}

bool StopRequested() { return stopRequested.load(); }

std::optional<int> StopSignal() {
  const int signal = stopSignal.load();
  if (signal == kNoSignal) return std::nullopt;
  return signal;
}

std::optional<int> LogFailure() {
  const int error = logFailure.load();
  if (error == kNoError) return std::nullopt;
  return error;
}

void StopForLogFailure(int error) {
  int none = kNoError;
  logFailure.compare_exchange_strong(none, error == kNoError ? EIO : error);
  if (takenOver.load()) stopRequested.store(true);
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

void OnHurry(std::function<void()> action) {
  const std::lock_guard lock(hurryMutex);
  hurryAction = std::move(action);
}

}  // namespace valdrith::platform
