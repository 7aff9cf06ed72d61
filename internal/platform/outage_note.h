#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "internal/platform/status_line.h"

namespace valdrith::platform {

// While one is alive, the status line says that a connection is lost and being opened again,
// with the seconds it has taken so far, redrawn every second.
class OutageNote {
 public:
  explicit OutageNote(StatusLine& line);
  ~OutageNote();
  OutageNote(const OutageNote&) = delete;
  OutageNote& operator=(const OutageNote&) = delete;

 private:
  StatusLine& line_;
  std::mutex mutex_;
  std::condition_variable_any over_;
  std::jthread ticker_;
};

}  // namespace valdrith::platform
