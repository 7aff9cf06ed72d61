// The item's fields bound to the item_template columns.

#include "internal/db/mysql/records/db_item.h"

#include <array>

namespace valdrith::db::mysql {

namespace {

using F = Field<DbItem>;

// Each entry ties a field name and a column name to the member that holds the value. The two names
// can differ by more than case: Durability is stored in MaxDurability, and MinDmg1 in dmg_min1.
// The entries follow the declaration order of DbItem, which the header promises to callers, so a
// new member goes at the same place in both. The compiler cannot notice a wrong pairing between
// members of one type: exchanging &DbItem::StatType1 and &DbItem::StatValue1 still builds, and
// would put each value in the other's column.
constexpr std::array kDbItemFields{
    F{"Entry", "entry", &DbItem::Entry},
    F{"Name", "name", &DbItem::Name},
    F{"DisplayId", "displayid", &DbItem::DisplayId},
    F{"Quality", "quality", &DbItem::Quality},
    F{"ItemLevel", "ItemLevel", &DbItem::ItemLevel},
    F{"Class", "class", &DbItem::Class},
    F{"Subclass", "subclass", &DbItem::Subclass},
    F{"Armor", "armor", &DbItem::Armor},
    F{"Material", "material", &DbItem::Material},
    F{"InventoryType", "inventoryType", &DbItem::InventoryType},
    F{"AllowableClass", "allowableClass", &DbItem::AllowableClass},
    F{"AllowableRace", "allowableRace", &DbItem::AllowableRace},
    F{"RequiredSkill", "requiredSkill", &DbItem::RequiredSkill},
    F{"RequiredLevel", "requiredLevel", &DbItem::RequiredLevel},
    F{"Durability", "MaxDurability", &DbItem::Durability},
    F{"MinDmg1", "dmg_min1", &DbItem::MinDmg1},
    F{"MaxDmg1", "dmg_max1", &DbItem::MaxDmg1},
    F{"MinDmg2", "dmg_min2", &DbItem::MinDmg2},
    F{"MaxDmg2", "dmg_max2", &DbItem::MaxDmg2},
    F{"DmgType1", "dmg_type1", &DbItem::DmgType1},
    F{"DmgType2", "dmg_type2", &DbItem::DmgType2},
    F{"Delay", "delay", &DbItem::Delay},
    F{"Sheath", "sheath", &DbItem::Sheath},
    F{"StatsCount", "statsCount", &DbItem::StatsCount},
    F{"StatType1", "stat_type1", &DbItem::StatType1},
    F{"StatValue1", "stat_value1", &DbItem::StatValue1},
    F{"StatType2", "stat_type2", &DbItem::StatType2},
    F{"StatValue2", "stat_value2", &DbItem::StatValue2},
    F{"StatType3", "stat_type3", &DbItem::StatType3},
    F{"StatValue3", "stat_value3", &DbItem::StatValue3},
    F{"StatType4", "stat_type4", &DbItem::StatType4},
    F{"StatValue4", "stat_value4", &DbItem::StatValue4},
    F{"StatType5", "stat_type5", &DbItem::StatType5},
    F{"StatValue5", "stat_value5", &DbItem::StatValue5},
    F{"StatType6", "stat_type6", &DbItem::StatType6},
    F{"StatValue6", "stat_value6", &DbItem::StatValue6},
    F{"StatType7", "stat_type7", &DbItem::StatType7},
    F{"StatValue7", "stat_value7", &DbItem::StatValue7},
    F{"StatType8", "stat_type8", &DbItem::StatType8},
    F{"StatValue8", "stat_value8", &DbItem::StatValue8},
    F{"StatType9", "stat_type9", &DbItem::StatType9},
    F{"StatValue9", "stat_value9", &DbItem::StatValue9},
    F{"StatType10", "stat_type10", &DbItem::StatType10},
    F{"StatValue10", "stat_value10", &DbItem::StatValue10},
    F{"HolyRes", "holy_res", &DbItem::HolyRes},
    F{"FireRes", "fire_res", &DbItem::FireRes},
    F{"NatureRes", "nature_res", &DbItem::NatureRes},
    F{"FrostRes", "frost_res", &DbItem::FrostRes},
    F{"ShadowRes", "shadow_res", &DbItem::ShadowRes},
    F{"ArcaneRes", "arcane_res", &DbItem::ArcaneRes},
    F{"SpellId1", "spellid_1", &DbItem::SpellId1},
    F{"SpellId2", "spellid_2", &DbItem::SpellId2},
    F{"SpellId3", "spellid_3", &DbItem::SpellId3},
    F{"SpellTrigger1", "spelltrigger_1", &DbItem::SpellTrigger1},
    F{"SpellTrigger2", "spelltrigger_2", &DbItem::SpellTrigger2},
    F{"SpellTrigger3", "spelltrigger_3", &DbItem::SpellTrigger3},
    F{"SocketColor1", "socketColor_1", &DbItem::SocketColor1},
    F{"SocketContent1", "socketContent_1", &DbItem::SocketContent1},
    F{"SocketColor2", "socketColor_2", &DbItem::SocketColor2},
    F{"SocketContent2", "socketContent_2", &DbItem::SocketContent2},
    F{"SocketColor3", "socketColor_3", &DbItem::SocketColor3},
    F{"SocketContent3", "socketContent_3", &DbItem::SocketContent3},
    F{"SocketBonus", "socketBonus", &DbItem::SocketBonus},
    F{"GemProperties", "GemProperties", &DbItem::GemProperties},
};
// The array takes its size from its entries, so without this line a dropped or doubled entry would
// build unnoticed. It counts entries and not members: a member added to DbItem without an entry
// above leaves the count at 64 and passes, and the field is then absent from the table.
static_assert(kDbItemFields.size() == 64);

}  // namespace

// The span points at the constant array above and copies nothing. The array lives as long as the
// program, so callers may keep the span.
std::span<const Field<DbItem>> DbItemFields() { return kDbItemFields; }

}  // namespace valdrith::db::mysql
