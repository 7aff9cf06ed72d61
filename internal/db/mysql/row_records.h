#pragma once

// The row records that the rest of the project reads, scales and compares: the item, the spell
// and the list row, their fields bound to columns, the item constants and columns, and the merge
// of a list row onto its stored item.

#include "internal/db/mysql/records/db_item.h"
#include "internal/db/mysql/records/db_item_csv.h"
#include "internal/db/mysql/records/db_spell.h"
#include "internal/db/mysql/records/field_table.h"
#include "internal/db/mysql/records/item_columns.h"
#include "internal/db/mysql/records/item_constants.h"
#include "internal/db/mysql/records/merged_row.h"
