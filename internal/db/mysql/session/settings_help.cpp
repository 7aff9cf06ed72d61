// The database settings in a companion command's help.

#include "internal/db/mysql/session/settings_help.h"

#include <fmt/format.h>

namespace valdrith::db::mysql {

// Fills the help with fixed text about the connection variables and a note that names the caller's
// environment file; it reads no variable and opens no file itself.
void AddConnectionSettings(platform::CommandHelp& help, std::string_view envFile) {
  // The assignment replaces whatever list the help held, so settings of the command's own have to
  // be added after this call.
  help.settings = {
      {"DB_HOST", "host or host:port of the server (port 3306 when left out, 127.0.0.1 when\n"
                  "empty; an IPv6 address in brackets), or several separated by commas,\n"
                  "tried in order; always over TCP"},
      {"DB_USER", "the account; may not be empty"},
      {"DB_PASSWORD", "its password (never logged)"},
      {"DB_NAME", "the world database"},
      {"DB_SSL_MODE", "DISABLED, PREFERRED (when unset), REQUIRED, VERIFY_CA or VERIFY_IDENTITY"},
      {"DB_SSL_CA", "PEM file of the CA certificates that the VERIFY modes trust"},
      {"DB_SERVER_PUBLIC_KEY", "PEM file of the server's RSA public key: without TLS, the\n"
                               "password is sent encrypted to it, never to a key the server sends"},
  };
  // Also replaces an earlier note. The name is copied into the text, so `envFile` need only live
  // through the call: ".env" gives "applies the file .env (from the working".
  help.settingsNote = fmt::format(
      "Before reading them the command applies the file {} (from the working\n"
      "directory): NAME=value lines that set the variables which are not set, never\n"
      "one that is, even to empty text. A missing or faulty file applies nothing.",
      envFile);
}

}  // namespace valdrith::db::mysql
