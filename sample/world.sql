-- A small sample world: armor of several subclasses and qualities, weapons with one and two
-- damage ranges, items carrying one, two and three spells (two of them sharing one), a slot
-- naming a spell that does not exist, and spell names that show their values.

INSERT INTO item_template (entry, name, displayid, class, subclass, Quality, itemlevel, requiredLevel,
  armor, material, delay, dmg_min1, dmg_max1, dmg_min2, dmg_max2, statsCount,
  stat_type1, stat_value1, stat_type2, stat_value2, spellid_1, spellid_2, spellid_3,
  spelltrigger_1, BuyPrice, description) VALUES
(1001, 'Ironbark Helm',        7001, 4, 4, 3, 200, 70,  800, 6, 0,    0,   0,   0,  0, 2, 4, 30, 7, 40, 0, 0, 0, 0, 52000, 'Grown, not forged.'),
(1002, 'Duskweave Robe',       7002, 4, 1, 4, 180, 68,  120, 7, 0,    0,   0,   0,  0, 2, 5, 25, 12, 10, 5001, 0, 0, 1, 61000, 'Smells faintly of rain.'),
(1003, 'Thornhide Boots',      7003, 4, 2, 2, 150, 60,  200, 8, 0,    0,   0,   0,  0, 1, 3, 18, 0, 0, 0, 0, 0, 0, 23000, ''),
(1004, 'Emberlink Vest',       7004, 4, 3, 4, 200, 70,  700, 5, 0,    0,   0,   0,  0, 1, 7, 45, 0, 0, 5002, 5003, 0, 1, 78000, 'Warm to the touch.'),
(1005, 'Glimmer Pendant',      7005, 4, 0, 4, 200, 70,    0, 0, 0,    0,   0,   0,  0, 1, 5, 20, 0, 0, 5001, 5004, 5005, 1, 90000, ''),
(1006, 'Oakheart Shield',      7006, 4, 6, 3, 190, 68, 2000, 6, 0,    0,   0,   0,  0, 1, 7, 30, 0, 0, 0, 0, 0, 0, 48000, ''),
(1101, 'Stormcleaver Axe',     7101, 2, 1, 4, 200, 70,    0, 1, 2600, 100, 150, 0,  0, 2, 4, 40, 7, 35, 5006, 0, 0, 2, 120000, 'Hums before a storm.'),
(1102, 'Whisperfang Dagger',   7102, 2, 15, 3, 150, 60,   0, 1, 1500, 50,  80,  10, 20, 1, 3, 22, 0, 0, 0, 0, 0, 0, 40000, ''),
(1103, 'Sunspire Staff',       7103, 2, 10, 5, 220, 80,   0, 2, 3000, 200, 300, 0,  0, 2, 5, 50, 6, 30, 5007, 0, 0, 1, 250000, ''),
(1104, 'Ravencall Bow',        7104, 2, 2, 2, 100, 40,    0, 2, 2800, 40,  60,  0,  0, 1, 3, 12, 0, 0, 5999, 0, 0, 1, 15000, 'The string was never found.'),
(1201, 'Lantern of Ash',       7201, 4, 0, 4, 200, 70,    0, 0, 0,    0,   0,   0,  0, 0, 0, 0, 0, 0, 5008, 0, 0, 1, 70000, '');

INSERT INTO spell_dbc (ID, name_lang_enUS, Description_Lang_enUS, AuraDescription_Lang_enUS, ProcChance,
  SpellLevel, Effect_1, Effect_2, EffectAura_1, EffectAura_2, EffectBasePoints_1, EffectBasePoints_2,
  EffectDieSides_1, Category, ManaCost) VALUES
(5001, 'Arcane Insight +25', 'Increases spell power by 25.', NULL, 0, 60, 6, 0, 13, 0, 24, 0, 1, 11, 0),
(5002, 'Flame Ward 40', 'Increases fire resistance by 40.', 'Fire resistance increased.', 0, 60, 6, 0, 22, 0, 39, 0, 1, 12, 0),
(5003, 'Mending Touch 120', 'Heals 120 healing every 5 sec.', '', 0, 60, 6, 0, 8, 0, 119, 0, 1, 13, 0),
(5004, 'Swiftness 15', 'Increases speed by 15%.', NULL, 0, 60, 6, 0, 31, 0, 14, 0, 1, 14, 0),
(5005, 'Stamina Surge 30', 'Increases stamina by 30.', NULL, 0, 60, 35, 0, 0, 0, 29, 0, 1, 15, 0),
(5006, 'Thunderclap 250', 'Deals 250 nature damage to the target.', NULL, 20, 60, 2, 0, 0, 0, 249, 0, 1, 16, 0),
(5007, 'Mana Spring 12', 'Restores 12 mana every 5 sec.', NULL, 0, 60, 30, 0, 0, 0, 11, 0, 1, 17, 0),
(5008, 'Battle Focus 60 and 5', 'Increases attack power by 60 and critical strike by 5.', NULL, 0, 60, 6, 6, 99, 85, 59, 4, 1, 18, 0);
