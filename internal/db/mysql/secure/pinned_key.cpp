// Reading and parsing the pinned public key of the server.

#include "internal/db/mysql/secure/pinned_key.h"

#include <openssl/pem.h>

#include <cerrno>
#include <cstdio>

#include "internal/platform/text.h"

namespace valdrith::db::mysql {

using platform::Error;
using platform::Fail;
using platform::Result;

namespace {

// Checks a size-limited PEM file by parsing it once, then returns its text rather than the key
// object, so a later user has to call ParsePublicKey again.
constexpr size_t kLargestKeyFile = 64 * 1024;

}  // namespace

PublicKey ParsePublicKey(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                 &BIO_free);
  PublicKey key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr,
                &EVP_PKEY_free);
  // The PEM reader takes other key types too, such as EC; those are dropped and look the same as
  // unparsable text.
  if (key && EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) key.reset();
  return key;
}

Result<std::string> ReadPinnedKey(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::unexpected(Error(platform::SystemError("open", path, errno)));
  // The extra byte reveals an oversized file: 65536 bytes pass the length check, while anything
  // longer reads as 65537 and is refused.
  std::string text(kLargestKeyFile + 1, '\0');
  const size_t length = std::fread(text.data(), 1, text.size(), file);
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may overwrite errno.
  const int error = errno;
  std::fclose(file);
  if (failed) return std::unexpected(Error(platform::SystemError("read", path, error)));
  text.resize(length);
  if (length > kLargestKeyFile || !ParsePublicKey(text)) {
    return Fail("DB_SERVER_PUBLIC_KEY " + path + " holds no RSA public key in PEM form");
  }
  return text;
}

}  // namespace valdrith::db::mysql
