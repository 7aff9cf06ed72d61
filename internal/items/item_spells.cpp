#include <array>

#include "internal/db/mysql/connection.h"
#include "internal/items/item.h"
#include "internal/platform/log.h"

namespace valdrith::items {

namespace {

// The item's three spell slots, by slot number 1, 2 and 3.
constexpr std::array<std::optional<int64_t> db::mysql::DbItem::*, 3> kSpellSlots{
    &db::mysql::DbItem::SpellId1, &db::mysql::DbItem::SpellId2, &db::mysql::DbItem::SpellId3};

// 0 and -1 name no spell, and neither does a slot without a value.
bool NamesSpell(const std::optional<int64_t>& slot) { return slot && *slot != 0 && *slot != -1; }

}  // namespace

std::vector<int64_t> Item::NamedSpellIds() const {
  std::vector<int64_t> named;
  for (const auto slotField : kSpellSlots) {
    if (NamesSpell(this->*slotField)) named.push_back(*(this->*slotField));
  }
  return named;
}

platform::Result<std::vector<spells::Spell>> Item::GetSpells() {
  if (!Spells.empty()) return Spells;
  // The reads go out together, and are answered one by one below.
  const std::vector<int64_t> named = NamedSpellIds();
  if (!named.empty()) {
    if (auto db = db::mysql::GetDb()) (*db)->PrefetchSpells(named);
  }
  std::vector<spells::Spell> loaded;
  for (size_t index = 0; index < kSpellSlots.size(); ++index) {
    const std::optional<int64_t>& slot = this->*kSpellSlots[index];
    if (!NamesSpell(slot)) continue;
    auto db = db::mysql::GetDb();
    if (!db) return std::unexpected(db.error());
    auto row = (*db)->GetSpell(*slot);
    // A spell that is not stored, or not readable as a spell, is passed over; a read that the
    // server or the connection failed fails the list, after the same line, since the item would
    // otherwise be stored pointing at the unscaled spell.
    if (!row) {
      VLOG("failed to get the spell: {} error: {}", *slot, row.error().Message());
      if (row.error().Code() != 0) return std::unexpected(row.error());
      continue;
    }
    spells::Spell spell;
    static_cast<db::mysql::DbSpell&>(spell) = std::move(*row);
    spell.ItemSpellSlot = static_cast<int64_t>(index) + 1;
    loaded.push_back(std::move(spell));
  }
  Spells = loaded;
  return loaded;
}

bool Item::UpdateSpellID(int64_t oldSpellId, int64_t newSpellId) {
  bool updated = false;
  for (const auto slotField : kSpellSlots) {
    std::optional<int64_t>& slot = this->*slotField;
    if (slot && *slot == oldSpellId) {
      slot = newSpellId;
      updated = true;
    }
  }
  if (updated) Spells.clear();
  return updated;
}

}  // namespace valdrith::items
