#pragma once

// The rows under many keys, read a fixed number of keys to a prepared statement.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "internal/db/mysql/records/field_table.h"
#include "internal/db/mysql/statements/record_fetch.h"
#include "internal/db/mysql/statements/statements.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// Hands the rows under every key to `sink`, `perStatement` keys to a statement; the last
// statement's keys are made up to that many by repeating its last key, so that one prepared
// statement serves all. `send` runs each statement's fetch (given as a callable), and may send
// it again.
template <class Record, class Send, class Sink>
platform::Status FetchByKeys(Statements& statements, const std::string& text, size_t perStatement,
                             std::span<const int64_t> keys, std::span<const Field<Record>> fields,
                             Send send, Sink sink) {
  for (size_t first = 0; first < keys.size(); first += perStatement) {
    const std::span<const int64_t> part =
        keys.subspan(first, std::min(perStatement, keys.size() - first));
    std::vector<Param> params(part.begin(), part.end());
    params.resize(perStatement, Param(part.back()));
    const platform::Status read = send([&] {
      return FetchRecords<Record>(statements, text, params, Reuse::kKeep, fields, sink);
    });
    if (!read) return read;
  }
  return {};
}

}  // namespace valdrith::db::mysql
