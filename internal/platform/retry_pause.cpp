/*
 * Puts the calling thread to sleep for a random whole number of milliseconds, both bounds
 * included.
 */
#include "internal/platform/retry_pause.h"

#include <chrono>
#include <random>
#include <thread>

namespace valdrith::platform {

namespace {

constexpr int kLeastPauseMs = 10;
constexpr int kMostPauseMs = 100;

}  // namespace

void PauseBeforeAnotherAttempt() {
  // Seeded once per thread, so drawing needs no lock.
  thread_local std::minstd_rand random(std::random_device{}());
  std::uniform_int_distribution<int> pause(kLeastPauseMs, kMostPauseMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
}

}  // namespace valdrith::platform
