/*
 * Opens a list file, turns folders away and closes the handle on each path out.
 */
#include "cmd/valdrith/item_list_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "internal/platform/system_error.h"

namespace valdrith::cmd {

using platform::SystemError;

platform::Result<ItemList> ReadItemListFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::unexpected(SystemError("open", path, errno));
  struct stat status{};
  // On Linux a folder can be opened for reading, so it is caught here; fstat succeeded, so errno
  // says nothing and EISDIR is given outright.
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    return std::unexpected(SystemError("read", path, EISDIR));
  }
  auto list = ReadItemList(file);
  std::fclose(file);
  return list;
}

}  // namespace valdrith::cmd
