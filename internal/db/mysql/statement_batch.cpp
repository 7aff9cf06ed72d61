// Plain statements sent several to a round trip, as one multi-statement text.

#include <charconv>
#include <string>

#include "internal/db/mysql/statements.h"

namespace valdrith::db::mysql {

namespace {

// A statement may end in a comment that runs to the end of its line, so the separator
// begins on a line of its own.
constexpr std::string_view kSeparator = "\n;\n";

// The server's limit before it has been read: its smallest default.
constexpr size_t kDefaultPacketLimit = 1 << 20;
// Room for the command byte and the packet header.
constexpr size_t kPacketHeadroom = 1024;

BatchResult ReadResult(MYSQL_RES* result) {
  BatchResult read;
  const unsigned int count = mysql_num_fields(result);
  const MYSQL_FIELD* fields = mysql_fetch_fields(result);
  for (unsigned int i = 0; i < count; ++i) {
    read.columns.push_back({std::string(fields[i].name, fields[i].name_length), fields[i].type,
                            (fields[i].flags & UNSIGNED_FLAG) != 0});
  }
  if (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    std::vector<std::optional<std::string>> values;
    for (unsigned int i = 0; i < count; ++i) {
      values.push_back(row[i] == nullptr ? std::nullopt
                                         : std::optional<std::string>(std::in_place, row[i], lengths[i]));
    }
    read.firstRow = std::move(values);
  }
  return read;
}

}  // namespace

size_t Statements::PacketLimit() {
  if (packetLimit_ != 0) return packetLimit_;
  packetLimit_ = kDefaultPacketLimit;
  constexpr std::string_view query = "SELECT @@max_allowed_packet";
  if (lost_ || mysql_real_query(connection_, query.data(), query.size()) != 0) {
    (void)ConnectionError();
    return packetLimit_;
  }
  if (MYSQL_RES* result = mysql_store_result(connection_)) {
    MYSQL_ROW row = mysql_fetch_row(result);
    size_t limit = 0;
    if (row != nullptr && row[0] != nullptr) {
      const std::string_view text(row[0]);
      std::from_chars(text.data(), text.data() + text.size(), limit);
    }
    if (limit > kPacketHeadroom * 2) packetLimit_ = limit - kPacketHeadroom;
    mysql_free_result(result);
  }
  return packetLimit_;
}

void Statements::RunOneTrip(std::string_view batch, size_t count, BatchRun& run) {
  if (mysql_real_query(connection_, batch.data(), batch.size()) != 0) {
    run.failure = ConnectionError();
    return;
  }
  for (size_t index = 0; index < count; ++index) {
    if (index > 0) {
      const int next = mysql_next_result(connection_);
      if (next != 0) {
        run.failure = next > 0 ? ConnectionError()
                               : platform::Error("the server ran fewer statements than were sent");
        return;
      }
    }
    MYSQL_RES* result = mysql_store_result(connection_);
    if (result == nullptr) {
      if (mysql_field_count(connection_) != 0) {
        run.failure = ConnectionError();
        return;
      }
      run.results.emplace_back();
      continue;
    }
    run.results.push_back(ReadResult(result));
    mysql_free_result(result);
  }
}

BatchRun Statements::RunBatch(std::span<const std::string> texts) {
  BatchRun run;
  size_t next = 0;
  while (next < texts.size() && !run.failure) {
    if (lost_) {
      run.failure = GoneError();
      break;
    }
    // As many statements as fit in one packet, and always at least one.
    std::string batch = texts[next];
    size_t count = 1;
    while (next + count < texts.size() &&
           batch.size() + kSeparator.size() + texts[next + count].size() <= PacketLimit()) {
      batch += kSeparator;
      batch += texts[next + count];
      ++count;
    }
    RunOneTrip(batch, count, run);
    next += count;
  }
  return run;
}

}  // namespace valdrith::db::mysql
