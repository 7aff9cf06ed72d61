#pragma once

#include <string_view>

#include "internal/platform/error.h"

namespace valdrith::platform {

// "<operation> <path>: <system message>" for the errno value `error`, the message starting in
// lower case: "open items.csv: no such file or directory".
Error SystemError(std::string_view operation, std::string_view path, int error);

}  // namespace valdrith::platform
