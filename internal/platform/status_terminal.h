#pragma once

#include <cstdio>
#include <string_view>

#include "internal/platform/status_line.h"

// Which terminal a run's status line and closing lines go to, given where standard error goes.

namespace valdrith::platform {

// The setting that keeps the status line and the tally off the terminal when standard error
// goes to a file: "off" (or "0", "no", "false").
inline constexpr std::string_view kProgressSetting = "VALDRITH_PROGRESS";

// Where standard error goes, as far as the status line is concerned.
enum class ErrorStream {
  kTerminal,  // a terminal (other than a dumb one): the log and the line share it
  kPipe,      // a pipe or a socket: whatever reads it shows its lines as they are
  kFile,      // anything else: a file, /dev/null, a device
};
ErrorStream StandardErrorKind();

// Whether `setting` (the value of kProgressSetting, if set) turns the status line off.
bool ProgressOff(const char* setting);

// Standard error when it is a terminal; else, when it goes to a file and the setting allows,
// the process's terminal (/dev/tty), apart from the log; else none.
StatusTerminal ChooseStatusTerminal();

// The process's terminal (/dev/tty) while the process is in its foreground, whatever the
// setting: for a line that must reach a person even when the log cannot be written. nullptr
// when there is none.
std::FILE* ForegroundTerminal();

}  // namespace valdrith::platform
