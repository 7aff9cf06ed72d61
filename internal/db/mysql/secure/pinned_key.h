#pragma once

// The server's RSA public key that the user pins (DB_SERVER_PUBLIC_KEY): read from its PEM file
// once, and parsed wherever a password is encrypted to it.

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The RSA public key of the PEM text, or an empty pointer when it holds none.
PublicKey ParsePublicKey(std::string_view pem);

// The PEM text of the RSA public key in `path`, for DB_SERVER_PUBLIC_KEY; fails with
// "open <path>: …" or a line saying that the file holds no RSA public key.
platform::Result<std::string> ReadPinnedKey(const std::string& path);

}  // namespace valdrith::db::mysql
