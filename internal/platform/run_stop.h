#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// How a run is asked to end before its list does: by SIGINT, SIGTERM or SIGHUP, or by a log
// that cannot be written. The rows read the stop between their steps: once it is asked for, no
// new row is taken up and no row begins its writes. A second signal, or kHurryAfter without the
// rows in flight having ended, hurries the stop: the action set with OnHurry then ends every
// row that has not sent its commit.

namespace valdrith::platform {

inline constexpr std::chrono::seconds kHurryAfter{10};

// Takes over SIGINT, SIGTERM and SIGHUP for the whole process (they are blocked in every
// thread and waited for by one of their own, so that no system call of a row is interrupted),
// and ignores SIGPIPE, so that a write to a closed pipe fails with EPIPE instead of ending the
// process. Call it before any other thread starts.
void TakeOverStopSignals();

// Whether the run has been asked to end.
bool StopRequested();
// The signal that asked for it, if one did.
std::optional<int> StopSignal();
// The errno of the failed write to the log, if one failed. In a program that took over the stop
// signals (a run, whose log is the record of what it stored) the run then ends as on a signal;
// another program only keeps the error.
std::optional<int> LogFailure();
void StopForLogFailure(int error);

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N" for another.
std::string SignalName(int signal);

// What hurrying the stop does (run on the signals' thread); empty: nothing.
void OnHurry(std::function<void()> action);

}  // namespace valdrith::platform
