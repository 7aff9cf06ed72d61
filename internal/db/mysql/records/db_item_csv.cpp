// The list row's fields bound to the list file's columns.

#include "internal/db/mysql/records/db_item_csv.h"

#include <array>

namespace valdrith::db::mysql {

namespace {

using F = Field<DbItemCsv>;

// The members here are a subset of DbItem's under the same names, without armor, damage,
// resistances, spells or sockets. The column names agree with the item table too, except that the
// list spells "Quality" with a capital where the item table has "quality". As there, the order is
// that of the struct, and a wrong pairing of two members of the same type would still build.
constexpr std::array kDbItemCsvFields{
    F{"Entry", "entry", &DbItemCsv::Entry},
    F{"Name", "name", &DbItemCsv::Name},
    F{"DisplayId", "displayid", &DbItemCsv::DisplayId},
    F{"Quality", "Quality", &DbItemCsv::Quality},
    F{"ItemLevel", "ItemLevel", &DbItemCsv::ItemLevel},
    F{"Class", "class", &DbItemCsv::Class},
    F{"Subclass", "subclass", &DbItemCsv::Subclass},
    F{"InventoryType", "inventoryType", &DbItemCsv::InventoryType},
    F{"RequiredLevel", "requiredLevel", &DbItemCsv::RequiredLevel},
    F{"StatsCount", "statsCount", &DbItemCsv::StatsCount},
    F{"StatType1", "stat_type1", &DbItemCsv::StatType1},
    F{"StatValue1", "stat_value1", &DbItemCsv::StatValue1},
    F{"StatType2", "stat_type2", &DbItemCsv::StatType2},
    F{"StatValue2", "stat_value2", &DbItemCsv::StatValue2},
    F{"StatType3", "stat_type3", &DbItemCsv::StatType3},
    F{"StatValue3", "stat_value3", &DbItemCsv::StatValue3},
    F{"StatType4", "stat_type4", &DbItemCsv::StatType4},
    F{"StatValue4", "stat_value4", &DbItemCsv::StatValue4},
    F{"StatType5", "stat_type5", &DbItemCsv::StatType5},
    F{"StatValue5", "stat_value5", &DbItemCsv::StatValue5},
    F{"StatType6", "stat_type6", &DbItemCsv::StatType6},
    F{"StatValue6", "stat_value6", &DbItemCsv::StatValue6},
    F{"StatType7", "stat_type7", &DbItemCsv::StatType7},
    F{"StatValue7", "stat_value7", &DbItemCsv::StatValue7},
    F{"StatType8", "stat_type8", &DbItemCsv::StatType8},
    F{"StatValue8", "stat_value8", &DbItemCsv::StatValue8},
    F{"StatType9", "stat_type9", &DbItemCsv::StatType9},
    F{"StatValue9", "stat_value9", &DbItemCsv::StatValue9},
    F{"StatType10", "stat_type10", &DbItemCsv::StatType10},
    F{"StatValue10", "stat_value10", &DbItemCsv::StatValue10},
};
// Ten general fields and ten pairs of stat type and value make 30. A member added to DbItemCsv
// without an entry does not trip this check.
static_assert(kDbItemCsvFields.size() == 30);

}  // namespace

// A view of the constant array, valid for the whole run.
std::span<const Field<DbItemCsv>> DbItemCsvFields() { return kDbItemCsvFields; }

}  // namespace valdrith::db::mysql
