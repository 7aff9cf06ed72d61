// The writes of a row's item: the copy of its stored row and the upsert of its new values.

#include <string>
#include <vector>

#include "internal/db/mysql/records/item_columns.h"
#include "internal/db/mysql/writes/row_copy.h"
#include "internal/db/mysql/writes/row_operations.h"
#include "internal/db/mysql/writes/upsert.h"

namespace valdrith::db::mysql {

namespace {

// The marker count is taken from ItemColumnOrder, while ItemValues supplies the values from
// ItemFieldsInColumnOrder. Binding goes by position, so the two must agree in length and order.
std::string WriteItemStatement(std::string_view table) {
  return UpsertStatement(table, GetItemFields(""), ItemColumnOrder().size(), ItemUpsertColumns());
}

std::vector<Cell> ItemValues(const DbItem& item) {
  std::vector<Cell> values;
  values.reserve(ItemFieldsInColumnOrder()->size());
  // A field's member is a variant of member pointers, so the visit picks the one held and reads it
  // from the item.
  for (const Field<DbItem>* field : *ItemFieldsInColumnOrder()) {
    values.push_back(std::visit([&](auto member) { return CellOf(item.*member); }, field->member));
  }
  return values;
}

}  // namespace

std::unique_ptr<Operation> CopyItemOperation(std::string_view sourceTable,
                                                      std::string_view destTable,
                                                      int64_t itemEntry, int64_t newEntry) {
  // With itemEntry 100 and newEntry 0 the row keeps entry 100; kItemCopy's REPLACE overwrites a
  // row already there.
  return RowCopy(kItemCopy, sourceTable, destTable, itemEntry, newEntry);
}

std::unique_ptr<Operation> WriteItemOperation(std::string_view table,
                                                       const DbItem& item) {
  // Static because UpsertOperation keeps a view of the statement's text, which must outlive the
  // call.
  static StatementsByTable upserts;
  return UpsertOperation(upserts.Get(table, WriteItemStatement), ItemValues(item), "item", table);
}

}  // namespace valdrith::db::mysql
