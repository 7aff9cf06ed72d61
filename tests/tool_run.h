#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace valdrith::testing {

// The built programs.
inline const std::string kToolBinary = VALDRITH_BINARY;
inline const std::string kReportBinary = VALDRITH_REPORT_BINARY;
inline const std::string kPreviewBinary = VALDRITH_PREVIEW_BINARY;

struct ToolRun {
  int exitCode = -1;
  std::string standardOutput;
  std::string standardError;
  // The message part of each log line (after "<date> <time> <file>:<line>: ").
  std::vector<std::string> messages;
  // The tool was still running at the time limit and was killed then.
  bool timedOut = false;
};

// Bounds on one run of the tool; none by default.
struct ToolLimits {
  std::optional<std::chrono::milliseconds> time;  // killed when still running after this
  std::optional<rlim_t> addressSpace;             // the process's RLIMIT_AS, in bytes
};

// The argument and environment vectors for executing a built program (the tool unless told):
// the environment given, plus the sanitizer settings of the test process, if any.
class ToolCommand {
 public:
  ToolCommand(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& environment,
              const std::string& binary = kToolBinary);
  char* const* Argv() { return argv_.data(); }
  char* const* Envp() { return envp_.data(); }

 private:
  std::vector<std::string> argStorage_;
  std::vector<std::string> envStorage_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Starts the built tool with the arguments in `workDir` with exactly `environment`, its
// standard input and output on /dev/null and its standard error into `errorPath`, within
// `limits.addressSpace`; gives its process id.
pid_t StartTool(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment, const std::string& workDir,
                const std::string& errorPath, const ToolLimits& limits = {});

// The tool started in the background, like RunTool but without waiting for it; killed when
// it is still running at the end of the test.
class BackgroundTool {
 public:
  BackgroundTool(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& environment, const std::string& workDir,
                 const std::string& binary = kToolBinary);
  ~BackgroundTool();
  BackgroundTool(const BackgroundTool&) = delete;
  BackgroundTool& operator=(const BackgroundTool&) = delete;

  std::string StandardError() const;
  pid_t Pid() const { return pid_; }
  void Pause() const;
  void Resume() const;
  // Sends `signal` to the tool.
  void Signal(int signal) const;
  void Kill();
  bool Finished();
  // The exit status, or nullopt when the tool has not ended by the deadline (it is killed then).
  std::optional<int> Wait(std::chrono::seconds limit);

 private:
  std::string errorPath_;
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// The exit status that a wait status stands for (128 + the signal for a killed process).
int ExitCodeOf(int waitStatus);

// Runs the built tool with the arguments in `workDir` with exactly `environment`, within
// `limits`.
ToolRun RunTool(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment, const std::string& workDir,
                const ToolLimits& limits = {});

// The same for any built program, keeping its standard output too.
ToolRun RunProgram(const std::string& binary, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& environment,
                   const std::string& workDir, const ToolLimits& limits = {});

// A fresh empty directory, three levels deep below a temporary folder, so that "../../.env"
// from it lies inside that folder.
std::string MakeWorkDir();

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// The message part of each log line of a standard error text.
std::vector<std::string> LogMessages(const std::string& standardError);

}  // namespace valdrith::testing
