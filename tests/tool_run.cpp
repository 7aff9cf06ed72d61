/*
 * Runs built programs as child processes for the tests and collects what they leave behind.
 * StartProgram does the forking for both styles of use: RunProgram starts a child, waits for it
 * and reads its output files back from the working directory, while BackgroundTool keeps the
 * process id so that a test can poll, signal or kill the child as it runs. A child can be reaped
 * only once, so BackgroundTool notes its end in exitCode_ and asks the system no more after that.
 * Work folders stay until the test program exits.
 */
#include "tests/tool_run.h"

#include "internal/platform/test_log_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace valdrith::testing {

namespace {

// Waits for the child; when it is still running at the time limit, kills it.
int WaitFor(pid_t child, const ToolLimits& limits, bool& timedOut) {
  int status = 0;
  if (!limits.time) {
    waitpid(child, &status, 0);
    return status;
  }
  const auto deadline = std::chrono::steady_clock::now() + *limits.time;
  // With WNOHANG, waitpid gives 0 while the child runs and its id once it is reaped, so the loop
  // ends with status filled in.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // SIGKILL can't be caught, so this blocking wait is short; it also keeps the child from
      // staying a zombie.
      waitpid(child, &status, 0);
      timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

}  // namespace

std::vector<std::string> LogMessages(const std::string& standardError) {
  return platform::testing_support::LogMessages(standardError);
}

ToolCommand::ToolCommand(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment,
                         const std::string& binary) {
  argStorage_.push_back(binary);
  argStorage_.insert(argStorage_.end(), args.begin(), args.end());
  for (const auto& [name, value] : environment) envStorage_.push_back(name + "=" + value);
  // A sanitizer build's settings reach the tool too, so that it reports as the tests do.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    // A value given by the caller wins, and the name is not entered twice.
    if (value != nullptr && !environment.contains(name)) {
      envStorage_.push_back(std::string(name) + "=" + value);
    }
  }
  // The pointers lead into the stored strings, so both storage vectors must be complete by now: a
  // later push_back could move the strings and leave these dangling. execve finds the end of each
  // array by its null entry.
  for (auto& arg : argStorage_) argv_.push_back(arg.data());
  argv_.push_back(nullptr);
  for (auto& entry : envStorage_) envp_.push_back(entry.data());
  envp_.push_back(nullptr);
}

namespace {

pid_t StartProgram(const std::string& binary, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& environment,
                   const std::string& workDir, const std::string& outputPath,
                   const std::string& errorPath, const ToolLimits& limits) {
  // Built before the fork, so that the child need not allocate memory, which could hang if another
  // thread held the allocator's lock.
  ToolCommand command(args, environment, binary);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The output files are already open, so their paths count from the test's directory, but a
    // relative program path would count from workDir. Failures leave by _exit, since exit would
    // run the destructors copied from the test process, and that of workDirs deletes folders.
    if (chdir(workDir.c_str()) != 0) _exit(127);
    // No terminal of its own: a run whose standard error goes to a file would otherwise draw
    // its status line on the terminal of whoever runs the tests.
    setsid();
    if (limits.addressSpace) {
      const rlimit bound{*limits.addressSpace, *limits.addressSpace};
      if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(127);
    }
    execve(command.Argv()[0], command.Argv(), command.Envp());
    _exit(127);
  }
  return child;
}

}  // namespace

pid_t StartTool(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment, const std::string& workDir,
                const std::string& errorPath, const ToolLimits& limits) {
  // Only the address space bound takes effect here; limits.time is left to whoever waits for the
  // child.
  return StartProgram(kToolBinary, args, environment, workDir, "/dev/null", errorPath, limits);
}

int ExitCodeOf(int waitStatus) {
  // An exit with 3 gives 3, and a death by SIGKILL (9) gives 128 + 9 = 137.
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

ToolRun RunTool(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment, const std::string& workDir,
                const ToolLimits& limits) {
  return RunProgram(kToolBinary, args, environment, workDir, limits);
}

ToolRun RunProgram(const std::string& binary, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& environment,
                   const std::string& workDir, const ToolLimits& limits) {
  // Fixed names, so runs that overlap need separate folders; BackgroundTool writes to the same
  // .stderr.
  const std::string outputPath = workDir + "/.stdout";
  const std::string errorPath = workDir + "/.stderr";
  const pid_t child = StartProgram(binary, args, environment, workDir, outputPath, errorPath, limits);
  ToolRun run;
  // The files are read only after the child is reaped, when its own writing is over.
  run.exitCode = ExitCodeOf(WaitFor(child, limits, run.timedOut));
  run.standardOutput = ReadFile(outputPath);
  run.standardError = ReadFile(errorPath);
  std::filesystem::remove(outputPath);
  std::filesystem::remove(errorPath);
  run.messages = LogMessages(run.standardError);
  return run;
}

namespace {

// The folders that MakeWorkDir made, removed when the test program ends.
struct WorkDirs {
  std::vector<std::string> made;
  ~WorkDirs() {
    std::error_code ignored;
    for (const std::string& dir : made) std::filesystem::remove_all(dir, ignored);
  }
};

WorkDirs workDirs;

}  // namespace

std::string MakeWorkDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "valdrith-XXXXXX").string();
  const char* top = mkdtemp(pattern.data());
  // The top folder is noted, not a/b below it, so that the whole tree goes at the end.
  workDirs.made.emplace_back(top);
  const std::string dir = std::string(top) + "/a/b";
  std::filesystem::create_directories(dir);
  return dir;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  // A file that can't be opened reads as an empty string.
  content << in.rdbuf();
  return content.str();
}

BackgroundTool::BackgroundTool(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& environment,
                               const std::string& workDir, const std::string& binary)
    : errorPath_(workDir + "/.stderr") {
  pid_ = StartProgram(binary, args, environment, workDir, "/dev/null", errorPath_, {});
}

BackgroundTool::~BackgroundTool() {
  // Without an exit code the child is not yet reaped, so the id is still its own.
  if (pid_ > 0 && !exitCode_) Kill();
}

std::string BackgroundTool::StandardError() const { return ReadFile(errorPath_); }
// A paused tool still counts as running, as Finished doesn't ask waitpid for stopped children.
void BackgroundTool::Pause() const { kill(pid_, SIGSTOP); }
void BackgroundTool::Resume() const { kill(pid_, SIGCONT); }

void BackgroundTool::Signal(int signal) const { kill(pid_, signal); }

void BackgroundTool::Kill() {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Marks the child as reaped: Finished is true from here on, and the destructor sends nothing.
  exitCode_ = -1;
}

bool BackgroundTool::Finished() {
  int status = 0;
  // A second waitpid for a reaped child would fail and look like a tool still running.
  if (exitCode_) return true;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  exitCode_ = ExitCodeOf(status);
  return true;
}

std::optional<int> BackgroundTool::Wait(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Finished()) {
    if (std::chrono::steady_clock::now() > deadline) {
      // This call gives nullopt, but a later Wait would give the -1 that Kill stores.
      Kill();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitCode_;
}

}  // namespace valdrith::testing
