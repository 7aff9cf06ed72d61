// What a statement's error means for the row's transaction and the connection.

#include "internal/db/mysql/statements/transaction_end.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <array>

#include "internal/db/mysql/statements/node_refusal.h"

namespace valdrith::db::mysql {

namespace {

// A node that refuses the run's statements (node_refusal.h) counts as lost too.
constexpr std::array<unsigned int, 5> kLosses{CR_SERVER_GONE_ERROR, CR_SERVER_LOST,
                                              CR_SERVER_LOST_EXTENDED, ER_UNKNOWN_COM_ERROR,
                                              kReadOnlyRefusal};
constexpr std::array<unsigned int, 3> kEnds{ER_LOCK_DEADLOCK, ER_LOCK_WAIT_TIMEOUT,
                                            ER_ERROR_DURING_COMMIT};

}  // namespace

bool LosesConnection(unsigned int code) {
  return std::find(kLosses.begin(), kLosses.end(), code) != kLosses.end();
}

bool EndsTransaction(const platform::Error& error) {
  return LosesConnection(error.Code()) ||
         std::find(kEnds.begin(), kEnds.end(), error.Code()) != kEnds.end();
}

}  // namespace valdrith::db::mysql
