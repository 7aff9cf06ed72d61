#pragma once

// The two shipped files: the patch that puts a run's rows into the live tables in one
// transaction, and the way back.

#include <ostream>

#include "internal/db/mysql/connection.h"
#include "internal/platform/error.h"
#include "internal/ship/file_head.h"
#include "internal/ship/row_selection.h"

namespace valdrith::ship {

// The patch: the undo tables made (before the transaction: a table's making ends one), then
// in one transaction, for each run of up to kRowsPerRead shipped rows, their spell copies not
// shipped yet and then their items, each table's rows read from the run's tables as they are
// written out. An error when a read fails or the run's tables no longer hold a selected row.
platform::Status WritePatch(std::ostream& out, MYSQL* connection, const Selection& selection,
                            const ShipSource& source, const ShipTargets& targets);

// The way back: in one transaction, the shipped keys removed from the live tables and the
// rows kept at the first application put back; then the undo tables dropped.
void WriteUndo(std::ostream& out, const Selection& selection, const ShipSource& source,
               const ShipTargets& targets);

}  // namespace valdrith::ship
