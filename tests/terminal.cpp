/*
 * Runs the tool on a pseudo-terminal and works out what its screen would show. RunOnTerminal
 * forks, reads the terminal until the child's side closes, then reaps the child for its exit
 * status. The raw bytes are kept, but the log messages are taken from their ScreenLines form, so
 * text that was overwritten or cleared does not count.
 */
#include "tests/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace valdrith::testing {

ToolRun RunOnTerminal(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& environment,
                      const std::string& workDir) {
  // Built before the fork, so the child has little left to do but chdir and execve.
  ToolCommand command(args, environment);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (chdir(workDir.c_str()) != 0) _exit(127);
    execve(command.Argv()[0], command.Argv(), command.Envp());
    // Reached only if execve fails; _exit keeps the forked copy from running the test program's
    // exit handlers.
    _exit(127);
  }
  ToolRun run;
  if (child < 0) {
    ADD_FAILURE() << "forkpty failed";
    return run;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      run.standardError.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the tool has exited and closed the terminal
    }
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  run.exitCode = ExitCodeOf(status);
  std::string screen;
  for (const std::string& line : ScreenLines(run.standardError)) screen += line + "\n";
  run.messages = LogMessages(screen);
  return run;
}

std::vector<std::string> ScreenLines(const std::string& text) {
  constexpr std::string_view kClearToEnd = "\x1b[K";
  std::vector<std::string> lines;
  std::string line;
  size_t cursor = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (std::string_view(text).substr(i).starts_with(kClearToEnd)) {
      // After "abc" and a carriage return the cursor is 0, so clearing empties the line; without
      // it, a following "x" would leave "xbc".
      line.resize(std::min(line.size(), cursor));
      i += kClearToEnd.size() - 1;
    } else if (c == '\r') {
      cursor = 0;
    } else if (c == '\n') {
      lines.push_back(line);
      line.clear();
      cursor = 0;
    } else {
      if (cursor < line.size()) {
        line[cursor] = c;
      } else {
        line.push_back(c);
      }
      ++cursor;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace valdrith::testing
