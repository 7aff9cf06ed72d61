/*
 * Copies a database row into a new Item, whose working fields keep their defaults.
 */
#include "internal/items/item.h"

namespace valdrith::items {

Item ItemFromDbItem(const db::mysql::DbItem& dbItem) {
  Item item;
  static_cast<db::mysql::DbItem&>(item) = dbItem;
  return item;
}

}  // namespace valdrith::items
