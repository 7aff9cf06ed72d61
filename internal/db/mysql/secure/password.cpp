// The run's one copy of the password.

#include "internal/db/mysql/secure/password.h"

#include <string.h>

#include "internal/db/mysql/secure/core_dumps.h"

namespace valdrith::db::mysql {

void Wipe(std::string& text) {
  explicit_bzero(text.data(), text.size());
  text.clear();
}

Password::Password(std::string& text) {
  // A core dump would hold the password: the process makes none once it holds one.
  TurnOffCoreDumps();
  text_.reserve(text.size());  // one buffer, never moved
  text_.assign(text);
  Wipe(text);
}

Password::~Password() { explicit_bzero(text_.data(), text_.size()); }

void ForgetPassword(MYSQL* connection) {
  if (connection != nullptr && connection->passwd != nullptr) {
    explicit_bzero(connection->passwd, strlen(connection->passwd));
  }
}

}  // namespace valdrith::db::mysql
