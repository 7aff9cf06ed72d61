#pragma once

#include <mysql.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "internal/pass/item_list.h"
#include "internal/platform/error.h"

namespace valdrith::preview {

// A stored item that a list row may take its values from.
struct StoredItem {
  std::optional<int64_t> level;
  std::vector<int64_t> spells;  // the spells its slots name, in slot order
};

// What the world holds for a list, read before the pass: the stored items under the list's
// entries and under their source entries (the entry less 2,000,000), and which of the spells
// they name are stored.
struct ListWorld {
  std::vector<int64_t> entries;          // the list's entries, each once
  std::map<int64_t, StoredItem> items;   // item_template rows among those entries
  std::set<int64_t> storedSpells;        // spell_dbc rows among the spells they name
  bool read = false;  // whether the tables could be read; the findings from them need it

  // The IDs that copies of those spells are written under.
  std::set<int64_t> CopyIds() const;
  const StoredItem* Item(int64_t entry) const;
};

platform::Result<ListWorld> ReadListWorld(MYSQL* connection, const pass::ItemList& list);

// `keys` as SQL lists of at most `most` numbers each ("1, 2, 3").
std::vector<std::string> KeyLists(const std::vector<int64_t>& keys, size_t most = 1000);

}  // namespace valdrith::preview
