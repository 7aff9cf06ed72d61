#pragma once

// The record of a client authentication plugin.

#include <mysql.h>
#include <mysql/plugin_auth.h>

namespace valdrith::db::mysql {

// The record of a client authentication plugin, as the client library reads it.
// mysql/client_plugin.h declares it, but that header includes one that the client library's
// package does not ship; mysql.h has the common part.
struct AuthenticationPlugin {
  MYSQL_CLIENT_PLUGIN_HEADER
  int (*authenticate_user)(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql);
};

inline constexpr int kAuthenticationPlugin = 2;  // MYSQL_CLIENT_AUTHENTICATION_PLUGIN
inline constexpr unsigned int kAuthenticationVersion = 0x0100;

// An authentication plugin of this client, named `name`.
constexpr AuthenticationPlugin MakeAuthenticationPlugin(const char* name, const char* description,
                                                        int (*authenticate)(MYSQL_PLUGIN_VIO*,
                                                                            MYSQL*)) {
  return {kAuthenticationPlugin, kAuthenticationVersion, name, "valdrith", description,
          {1, 0, 0}, "GPL", nullptr, nullptr, nullptr, nullptr, authenticate};
}

}  // namespace valdrith::db::mysql
