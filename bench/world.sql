-- A synthetic world for the benchmark: 2,000 spells and 10,000 items (armor, weapons with one
-- and with two damage ranges, other items) carrying 0 to 3 spells each.
INSERT INTO spell_dbc (ID, name_lang_enUS, Description_Lang_enUS, AuraDescription_Lang_enUS,
  ProcChance, SpellLevel, Effect_1, EffectAura_1, EffectBasePoints_1, Effect_2, EffectAura_2,
  EffectBasePoints_2, Category)
SELECT 10000 + seq, CONCAT('Bench Spell ', seq, ' of ', seq % 90 + 2),
  ELT(seq % 4 + 1, 'Increases attack power.', 'Restores mana every 5 sec.', 'Deals damage.', NULL),
  '', seq % 3 * 25, 60, ELT(seq % 5 + 1, 2, 6, 35, 30, 6), ELT(seq % 5 + 1, 0, 3, 0, 0, 15),
  seq % 90 + 1, IF(seq % 2 = 0, 6, 0), IF(seq % 2 = 0, 8, 0), IF(seq % 2 = 0, seq % 40 + 1, 0), seq
FROM seq_1_to_2000;

INSERT INTO item_template (entry, name, displayid, class, subclass, Quality, itemlevel, requiredLevel,
  armor, material, delay, dmg_min1, dmg_max1, dmg_min2, dmg_max2, statsCount, stat_type1,
  stat_value1, stat_type2, stat_value2, spellid_1, spellid_2, spellid_3, description)
SELECT seq, CONCAT('Bench Item ', seq), seq,
  ELT(seq % 3 + 1, 4, 2, 15),
  CASE seq % 3 WHEN 0 THEN ELT(seq % 5 + 1, 1, 2, 3, 4, 6) WHEN 1 THEN ELT(seq % 6 + 1, 0, 1, 2, 4, 15, 10) ELSE 0 END,
  seq % 5, 100 + seq % 150, 60,
  IF(seq % 3 = 0, 100 + seq % 500, 0), 1,
  IF(seq % 3 = 1, 2000 + seq % 1000, 0),
  IF(seq % 3 = 1, 50 + seq % 50, 0), IF(seq % 3 = 1, 100 + seq % 50, 0),
  IF(seq % 6 = 1, 10 + seq % 10, 0), IF(seq % 6 = 1, 20 + seq % 10, 0),
  2, 7, 10 + seq % 40, 4, 5 + seq % 30,
  IF(seq % 4 >= 1, 10001 + seq % 2000, 0),
  IF(seq % 4 >= 2, 10001 + (seq * 7) % 2000, 0),
  IF(seq % 4 >= 3, 10001 + (seq * 13) % 2000, 0),
  'bench'
FROM seq_1_to_10000;
