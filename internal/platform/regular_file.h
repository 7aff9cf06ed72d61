#pragma once

#include <cstddef>
#include <string>

#include "internal/platform/error.h"

namespace valdrith::platform {


// The whole content of a regular file of at most `maxBytes` bytes. Anything else is an error
// without reading further: a directory, a FIFO, a device or a socket (opening one never waits
// for a writer), and a file longer than `maxBytes`, of which at most one byte more is read.
Result<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace valdrith::platform
