#pragma once

// The lines of a reconnect between rows.

#include <chrono>
#include <string_view>

// The lines of a reconnect between rows (MySqlDb::RestoreIfLost).

namespace valdrith::db::mysql {

// How long the next row waits for a new connection.
inline constexpr std::chrono::seconds kReconnectWindow{60};

// The loss, with the error that showed it, and the window.
inline constexpr std::string_view kConnectionLostLine =
    "The connection to the database is lost ({}); connecting again, for up to {} s";
// The host it is back on, and after how long.
inline constexpr std::string_view kConnectionBackLine =
    "Connected to the database again, at {}:{} after {:.1f} s; the run goes on";

}  // namespace valdrith::db::mysql
