// The status line's note of a connection being opened again.
#include "internal/platform/outage_note.h"

#include <chrono>

namespace valdrith::platform {

namespace {
constexpr auto kTick = std::chrono::seconds(1);
}  // namespace

OutageNote::OutageNote(StatusLine& line) : line_(line) {
  line_.BeginOutage();
  ticker_ = std::jthread([this](std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!over_.wait_for(lock, stop, kTick, [] { return false; })) {
      if (stop.stop_requested()) return;
      line_.Redraw();
    }
  });
}

OutageNote::~OutageNote() {
  ticker_.request_stop();
  ticker_.join();
  line_.EndOutage();
}

}  // namespace valdrith::platform
