// Running the built tool on a pseudo-terminal, and what the terminal shows.
#include "tests/terminal.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string_view>

namespace valdrith::testing {

// The tool's output and errors share one terminal, so both land in standardError in the order
// written. The terminal is read to its end before waitpid: a tool blocked on a full terminal
// buffer would never exit if the wait came first. This loop has no deadline.
ToolRun RunOnTerminal(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& environment,
                      const std::string& workDir) {
  ToolCommand command(args, environment);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    // _exit skips the exit handlers and stdio buffers that the child inherited from the test
    // process. 127 is the shell's status for a command that could not be run.
    if (chdir(workDir.c_str()) != 0) _exit(127);
    execve(command.Argv()[0], command.Argv(), command.Envp());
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
  // Log messages are taken from the lines left on the screen, so text that was overwritten or
  // cleared does not count as a message.
  for (const std::string& line : ScreenLines(run.standardError)) screen += line + "\n";
  run.messages = LogMessages(screen);
  return run;
}

// Replays the bytes on one editable line. For "50%\r\x1b[Kdone\n", the cursor goes from 3 back to
// 0, the clear empties the line, and "done" is stored. Without the clear, a shorter text leaves a
// tail: "abc\rX" shows "Xbc".
std::vector<std::string> ScreenLines(const std::string& text) {
  constexpr std::string_view kClearToEnd = "\x1b[K";
  std::vector<std::string> lines;
  std::string line;
  size_t cursor = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (std::string_view(text).substr(i).starts_with(kClearToEnd)) {
      // The cursor never passes the end of the line, so this only shortens it.
      line.resize(std::min(line.size(), cursor));
      // The loop's own ++i steps over the third byte of the sequence.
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

namespace valdrith::testing {

namespace {

// Reads `fd` into `into` when it has bytes; false once it has ended.
bool Drain(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    into.append(buffer, static_cast<size_t>(got));
    return true;
  }
  // An interrupted read leaves the stream open for another try. A result of 0 (a pipe without
  // writers) or another error, such as EIO from the terminal, ends it.
  return got < 0 && errno == EINTR;
}

}  // namespace

TerminalRun RunWithTerminal(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& environment,
                            const std::string& workDir, ErrorTo errorTo, bool background) {
  ToolCommand command(args, environment);
  int errorPipe[2] = {-1, -1};
  const bool piped = errorTo == ErrorTo::kPipe || errorTo == ErrorTo::kClosedPipe;
  if (piped && pipe(errorPipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  // Closed before the fork, so that no process holds a reading end and the tool's writes to the
  // pipe cannot succeed.
  if (errorTo == ErrorTo::kClosedPipe) close(errorPipe[0]);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    if (chdir(workDir.c_str()) != 0) _exit(127);
    // Opened after chdir, so that "run.log" lands in workDir, where the parent reads it back.
    int error = -1;
    switch (errorTo) {
      case ErrorTo::kFile: error = open("run.log", O_WRONLY | O_CREAT | O_TRUNC, 0600); break;
      case ErrorTo::kFullDevice: error = open("/dev/full", O_WRONLY); break;
      case ErrorTo::kPipe:
      case ErrorTo::kClosedPipe: error = errorPipe[1]; break;
    }
    if (error < 0 || dup2(error, STDERR_FILENO) < 0) _exit(127);
    if (piped) close(errorPipe[1]);
    if (errorTo == ErrorTo::kPipe) close(errorPipe[0]);
    if (!background) {
      execve(command.Argv()[0], command.Argv(), command.Envp());
      _exit(127);
    }
    // The terminal's session leader stays in the foreground and starts the tool as a job of
    // its own; a job stopped for writing to the terminal is killed, and exits with 126.
    termios settings{};
    tcgetattr(STDIN_FILENO, &settings);
    settings.c_lflag |= TOSTOP;
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    const pid_t job = fork();
    if (job == 0) {
      // The job leaves the leader's group before execve, so that even the tool's first write comes
      // from the background.
      setpgid(0, 0);
      execve(command.Argv()[0], command.Argv(), command.Envp());
      _exit(127);
    }
    int jobStatus = 0;
    // WUNTRACED also returns for a stopped job. Without it the leader would wait on a job that
    // nobody resumes, until the parent's deadline.
    waitpid(job, &jobStatus, WUNTRACED);
    if (WIFSTOPPED(jobStatus)) {
      kill(job, SIGKILL);
      waitpid(job, &jobStatus, 0);
      _exit(126);
    }
    // The parent waits for the leader only, so the leader passes the job's exit code on as its
    // own.
    _exit(ExitCodeOf(jobStatus));
  }
  TerminalRun run;
  // The parent's copy of the writing end must go, or the pipe would never report its end and
  // errorOpen would hold the loop until the deadline.
  if (piped) close(errorPipe[1]);
  if (child < 0) {
    ADD_FAILURE() << "forkpty failed";
    return run;
  }
  const int errorRead = errorTo == ErrorTo::kPipe ? errorPipe[0] : -1;
  bool terminalOpen = true;
  bool errorOpen = errorRead >= 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  bool exited = false;
  while ((terminalOpen || errorOpen || !exited) && std::chrono::steady_clock::now() < deadline) {
    // poll skips negative descriptors. A stream that has ended is masked this way, as its hang-up
    // would otherwise wake poll at once on each pass.
    pollfd fds[2] = {{terminal, POLLIN, 0}, {errorRead, POLLIN, 0}};
    if (!terminalOpen) fds[0].fd = -1;
    if (!errorOpen) fds[1].fd = -1;
    // The 100 ms limit lets the loop look for the child's exit and the deadline while both streams
    // are silent.
    poll(fds, 2, 100);
    if (terminalOpen && fds[0].revents != 0) terminalOpen = Drain(terminal, run.terminal);
    if (errorOpen && fds[1].revents != 0) errorOpen = Drain(errorRead, run.errorStream);
    // A background job stopped for writing would never end: that counts as a hang.
    if (!exited && waitpid(child, &status, WNOHANG) == child) exited = true;
    // The terminal stays open for as long as the test holds it; once the tool is gone, what
    // it wrote has arrived.
    if (exited && !errorOpen) break;
  }
  if (!exited) {
    ADD_FAILURE() << "the tool did not end; the terminal received: " << run.terminal;
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  // Collects what is still buffered after the exit. The zero timeout stops the loop as soon as
  // nothing is waiting.
  while (terminalOpen) {
    pollfd fd{terminal, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) break;
    terminalOpen = Drain(terminal, run.terminal);
  }
  close(terminal);
  if (errorRead >= 0) close(errorRead);
  // For kFullDevice and kClosedPipe, errorStream stays empty.
  if (errorTo == ErrorTo::kFile) run.errorStream = ReadFile(workDir + "/run.log");
  run.exitCode = ExitCodeOf(status);
  return run;
}

}  // namespace valdrith::testing
