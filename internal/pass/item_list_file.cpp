/*
 * Opens the item list in binary mode and parses it through ReadItemList. OpenItemList hands an
 * open handle to its caller, who must close it; ReadItemListFile does so whether the parsing
 * succeeded or not.
 */
#include "internal/pass/item_list_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "internal/platform/text.h"

namespace valdrith::pass {

using platform::SystemError;

platform::Result<std::FILE*> OpenItemList(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return platform::Fail(SystemError("open", path, errno));
  // Opening a directory for reading can succeed on POSIX systems, so it is turned away here,
  // before any read.
  struct stat status{};
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    return platform::Fail(SystemError("open", path, EISDIR));
  }
  return file;
}

platform::Result<ItemList> ReadItemListFile(const std::string& path) {
  auto file = OpenItemList(path);
  if (!file) return std::unexpected(file.error());
  auto list = ReadItemList(*file, path);
  std::fclose(*file);
  return list;
}

}  // namespace valdrith::pass
