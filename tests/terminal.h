#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/test_world.h"

namespace valdrith::testing {

// Runs the built tool with a terminal as its standard streams. `standardError` holds the bytes
// that the terminal received; `messages` are the log messages of the lines left on the screen.
ToolRun RunOnTerminal(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& environment,
                      const std::string& workDir);

// Where the tool's standard error goes while the test's terminal is its controlling terminal.
enum class ErrorTo {
  kFile,        // a file of the work directory ("run.log"), as with 2>run.log
  kFullDevice,  // /dev/full, where every write fails for want of space
  kPipe,        // a pipe that the test reads, as with 2>&1 | tee
  kClosedPipe,  // a pipe whose reading end is closed before the tool starts
};

struct TerminalRun {
  int exitCode = -1;
  std::string terminal;     // the bytes that the terminal received
  std::string errorStream;  // the bytes of standard error, where the test can read them
};

// Runs the built tool with a terminal as its standard input and output and its controlling
// terminal, and standard error sent elsewhere. `background`: the tool runs in a process group
// of its own, which is not the terminal's foreground (a job started with "&"), and the terminal
// stops a background job that writes to it (TOSTOP). Killed when still running after 120 s.
TerminalRun RunWithTerminal(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& environment,
                            const std::string& workDir, ErrorTo errorTo, bool background = false);

// The lines that a terminal shows once it has received `text`: a carriage return moves to the
// start of the line, a line feed to a new line, "\x1b[K" clears from the cursor to the end of
// the line, and every other byte is written at the cursor. A last line without a line feed
// counts when anything is left on it.
std::vector<std::string> ScreenLines(const std::string& text);

}  // namespace valdrith::testing
