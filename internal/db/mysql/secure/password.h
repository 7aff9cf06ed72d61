#pragma once

// The account's password, held in one place for the whole run: every connection, reconnect
// and watch reads it from there, and it is wiped when the last of them is gone.

#include <mysql.h>

#include <string>

namespace valdrith::db::mysql {

class Password {
 public:
  // Takes the text, wiping the given string.
  explicit Password(std::string& text);
  ~Password();
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;

  const char* CStr() const { return text_.c_str(); }

 private:
  std::string text_;
};

// Wipes the copy of the password that the client library keeps on a connection, once the
// login is over (the run never logs in again on a connection: it opens a new one).
void ForgetPassword(MYSQL* connection);

// Wipes a string's characters before it goes.
void Wipe(std::string& text);

}  // namespace valdrith::db::mysql
