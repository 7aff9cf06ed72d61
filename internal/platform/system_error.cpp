/*
 * Formats a failed system call as an Error that joins the operation, the path and the strerror
 * message, its first letter lowered.
 */
#include "internal/platform/system_error.h"

#include <fmt/format.h>

#include <cctype>
#include <cstring>
#include <string>

namespace valdrith::platform {

Error SystemError(std::string_view operation, std::string_view path, int error) {
  std::string message = std::strerror(error);
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(message[0]));
  return Error(fmt::format("{} {}: {}", operation, path, message));
}

}  // namespace valdrith::platform
