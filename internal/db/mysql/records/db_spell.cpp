// The spell's fields bound to the spell_dbc columns.

#include "internal/db/mysql/records/db_spell.h"

#include <array>

namespace valdrith::db::mysql {

namespace {

using F = Field<DbSpell>;

constexpr std::array kDbSpellFields{
    F{"ID", "ID", &DbSpell::ID},
    F{"Name", "Name_Lang_enUS", &DbSpell::Name},
    F{"Description", "Description_Lang_enUS", &DbSpell::Description},
    F{"AuraDescription", "AuraDescription_Lang_enUS", &DbSpell::AuraDescription},
    F{"ProcChance", "ProcChance", &DbSpell::ProcChance},
    F{"SpellLevel", "SpellLevel", &DbSpell::SpellLevel},
    F{"Effect1", "Effect_1", &DbSpell::Effect1},
    F{"Effect2", "Effect_2", &DbSpell::Effect2},
    F{"Effect3", "Effect_3", &DbSpell::Effect3},
    F{"EffectDieSides1", "EffectDieSides_1", &DbSpell::EffectDieSides1},
    F{"EffectDieSides2", "EffectDieSides_2", &DbSpell::EffectDieSides2},
    F{"EffectDieSides3", "EffectDieSides_3", &DbSpell::EffectDieSides3},
    F{"EffectRealPointsPerLevel1", "EffectRealPointsPerLevel_1", &DbSpell::EffectRealPointsPerLevel1},
    F{"EffectRealPointsPerLevel2", "EffectRealPointsPerLevel_2", &DbSpell::EffectRealPointsPerLevel2},
    F{"EffectRealPointsPerLevel3", "EffectRealPointsPerLevel_3", &DbSpell::EffectRealPointsPerLevel3},
    F{"EffectBasePoints1", "EffectBasePoints_1", &DbSpell::EffectBasePoints1},
    F{"EffectBasePoints2", "EffectBasePoints_2", &DbSpell::EffectBasePoints2},
    F{"EffectBasePoints3", "EffectBasePoints_3", &DbSpell::EffectBasePoints3},
    F{"EffectAura1", "EffectAura_1", &DbSpell::EffectAura1},
    F{"EffectAura2", "EffectAura_2", &DbSpell::EffectAura2},
    F{"EffectAura3", "EffectAura_3", &DbSpell::EffectAura3},
    F{"EffectBonusMultiplier1", "EffectBonusMultiplier_1", &DbSpell::EffectBonusMultiplier1},
    F{"EffectBonusMultiplier2", "EffectBonusMultiplier_2", &DbSpell::EffectBonusMultiplier2},
    F{"EffectBonusMultiplier3", "EffectBonusMultiplier_3", &DbSpell::EffectBonusMultiplier3},
};
static_assert(kDbSpellFields.size() == 24);

}  // namespace

std::span<const Field<DbSpell>> DbSpellFields() { return kDbSpellFields; }

}  // namespace valdrith::db::mysql
