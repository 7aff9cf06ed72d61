// The reads of a row's stored item: by its entry, and the merge of the list row onto it.

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/mysql/reads/read_retry.h"
#include "internal/db/mysql/reads/read_statements.h"
#include "internal/db/mysql/reads/row_reads.h"
#include "internal/db/mysql/records/item_columns.h"
#include "internal/db/mysql/records/item_constants.h"
#include "internal/db/mysql/records/merged_row.h"
#include "internal/db/mysql/statements/record_fetch.h"
#include "internal/platform/log.h"
#include "internal/platform/numbers.h"

namespace valdrith::db::mysql {

using platform::Fail;
using platform::Result;

const std::string& GetItemStatement() {
  static const std::string text =
      fmt::format("SELECT {} FROM item_template WHERE entry = ?", GetItemFields(""));
  return text;
}

std::string GetItemsStatement(size_t keys) {
  const std::vector<std::string_view> marks(keys, "?");
  return fmt::format("SELECT {} FROM item_template WHERE entry IN ({})", GetItemFields(""),
                     fmt::join(marks, ", "));
}

namespace {

// Whether the merge may go on to its next lookup: the read found no row, or none it could use.
// A read that the server or the connection failed fails the merge.
bool FoundNothing(const platform::Error& error) { return error.Code() == 0; }

}  // namespace

Result<DbItem> RowReads::GetItem(int64_t entry) {
  if (entry == 0) return Fail("entry cannot be 0");
  if (const Result<DbItem>* readAhead = ItemReadAhead(entry)) return *readAhead;
  if (prefetchedItem_) {
    auto [prefetchedEntry, item] = std::move(*prefetchedItem_);
    prefetchedItem_.reset();
    // A read ahead that lost a lock is read again below.
    if (prefetchedEntry == entry && (item || !LostALock(item.error()))) return item;
  }
  const std::array<Param, 1> params{entry};
  auto item = ReadInsisting([&] {
    return FetchRecord<DbItem>(statements_, GetItemStatement(), params, Reuse::kKeep,
                               DbItemFields());
  });
  lastItemRead_.reset();
  if (item) lastItemRead_.emplace(entry, *item);
  return item;
}

Result<DbItem> RowReads::ConvertCsvToDbItem(const DbItemCsv& csv) {
  const int64_t lookupEntry = platform::WrappingSub(csv.Entry, ItemEntryOffset);
  // Each failed lookup logs its line; one that the server or the connection failed then fails
  // the merge, with no further lookup and no fallback.
  Result<DbItem> found = GetItem(lookupEntry);
  if (!found) {
    VLOG("Error finding original item with entry {}: {}", lookupEntry, found.error().Message());
    if (!FoundNothing(found.error())) return found;
    found = GetItem(csv.Entry);
    if (!found) {
      VLOG("Error finding item with direct entry {}: {}", csv.Entry, found.error().Message());
      if (!FoundNothing(found.error())) return found;
      DbItem fallback;
      fallback.Entry = csv.Entry;
      fallback.Name = csv.Name;
      fallback.DisplayId = csv.DisplayId;
      found = std::move(fallback);
    }
  }
  return MergeListedRow(std::move(*found), csv);
}

}  // namespace valdrith::db::mysql
