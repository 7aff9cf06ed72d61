/*
 * Tells lock losses from other read errors and supplies the pause that ReadInsisting takes before
 * each repeat.
 */
#include "internal/db/mysql/read_retry.h"

#include <mysqld_error.h>

#include <chrono>
#include <random>
#include <thread>

namespace valdrith::db::mysql {

namespace {

constexpr int kLeastPauseMs = 10;
constexpr int kMostPauseMs = 100;

}  // namespace

bool LostALock(const platform::Error& error) {
  return error.Code() == ER_LOCK_DEADLOCK || error.Code() == ER_LOCK_WAIT_TIMEOUT;
}

void PauseBeforeAnotherRead() {
  static std::minstd_rand random(std::random_device{}());
  // Both bounds are included; a random length makes sessions that collided less likely to retry in
  // step.
  std::uniform_int_distribution<int> pause(kLeastPauseMs, kMostPauseMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
}

}  // namespace valdrith::db::mysql
