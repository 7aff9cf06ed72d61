/*
 * Finds a Chromium binary and runs it once on a page as a child process. The child's output goes
 * to files in a fresh work folder instead of pipes, so the parent can poll for the exit without
 * having to drain anything. The browser leads its own process group, which is killed in every run
 * before the files are read back into the result.
 */
#include "tests/chromium.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/test_world.h"

namespace valdrith::testing {

namespace fs = std::filesystem;

std::optional<std::string> FindChromium() {
  // An empty variable counts as unset; a set one is returned as it is, without the X_OK check that
  // the PATH search makes.
  if (const char* set = std::getenv("VALDRITH_CHROMIUM"); set != nullptr && *set != '\0') {
    return std::string(set);
  }
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path == nullptr ? "/usr/bin:/bin" : path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry means the current directory: "/a::/b" tries /a, then ".", then /b.
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / "chromium";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

BrowserRun RunChromium(const std::string& chromium, const std::string& url,
                       const std::vector<std::string>& args) {
  const std::string work = MakeWorkDir();
  std::vector<std::string> argStorage{chromium,
                                      "--headless",
                                      "--disable-gpu",
                                      "--disable-quic",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--user-data-dir=" + work + "/profile"};
  // The browser's sandbox refuses to run as root.
  if (geteuid() == 0) argStorage.push_back("--no-sandbox");
  argStorage.insert(argStorage.end(), args.begin(), args.end());
  argStorage.push_back(url);
  std::vector<char*> argv;
  // These pointers lead into argStorage's strings, so argStorage must not change or go away before
  // execv.
  for (std::string& arg : argStorage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const std::string outputPath = work + "/stdout";
  const std::string errorPath = work + "/stderr";
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);  // the browser and the helpers it starts, to stop them together
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  // Set on both sides of the fork, so the group exists whichever process runs first.
  setpgid(child, child);
  BrowserRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the browser did not finish within a minute";
      kill(-child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-child, SIGKILL);  // any helper of the browser's that outlived it
  run.exitCode = ExitCodeOf(status);
  run.output = ReadFile(outputPath);
  run.errors = ReadFile(errorPath);
  return run;
}

}  // namespace valdrith::testing
