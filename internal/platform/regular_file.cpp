#include "internal/platform/regular_file.h"

#include "internal/platform/text.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace valdrith::platform {

namespace {

// Closes the descriptor when the reading ends, whichever way.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::unexpected<Error> Failed(std::string_view operation, const std::string& path,
                              std::string_view message) {
  return Fail(fmt::format("{} {}: {}", operation, path, message));
}

}  // namespace

Result<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes) {
  // Without O_NONBLOCK, opening a FIFO waits until some process opens it for writing.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return Failed("open", path, SystemMessage(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return Failed("stat", path, SystemMessage(errno));
  if (S_ISDIR(status.st_mode)) return Failed("read", path, SystemMessage(EISDIR));
  if (!S_ISREG(status.st_mode)) return Failed("read", path, "not a regular file");

  // The size may change while the file is read, so the bytes read are what count.
  std::string content;
  char buffer[1 << 16];
  while (content.size() <= maxBytes) {
    const std::size_t wanted = std::min(sizeof buffer, maxBytes + 1 - content.size());
    const ssize_t count = ::read(file.get(), buffer, wanted);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Failed("read", path, SystemMessage(errno));
    if (count == 0) break;
    content.append(buffer, static_cast<std::size_t>(count));
  }
  if (content.size() > maxBytes) {
    return Failed("read", path, fmt::format("longer than {} bytes", maxBytes));
  }
  return content;
}

}  // namespace valdrith::platform
