/*
 * Leaves the new item unchanged, since the stage's body is empty.
 */
#include "cmd/valdrith/scaling_stage.h"

namespace valdrith::cmd {

void RunItemScalingStage(items::Item&, const db::mysql::DbItemCsv&, const db::mysql::DbItem&,
                         int64_t) {}

}  // namespace valdrith::cmd
