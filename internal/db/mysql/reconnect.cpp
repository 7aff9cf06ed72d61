// A lost connection opened anew between rows.

#include "internal/db/mysql/reconnect.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/reads/row_reads.h"
#include "internal/db/mysql/statements/statements.h"
#include "internal/platform/log.h"
#include "internal/platform/run_stop.h"

namespace valdrith::db::mysql {

namespace {

// The pause between two rounds of attempts.
constexpr std::chrono::milliseconds kPause{250};

}  // namespace

void MySqlDb::Adopt(OpenedSession session) {
  connection_ = session.connection;
  address_ = session.address;
  SessionWatch::Opener watch;
  if (openWatch_) {
    watch = [open = openWatch_, address = session.address] { return open(address); };
  }
  StartStatements(std::move(watch));
  // The server's packet limit bounds every statement and batch; it is read once, now.
  (void)statements_->PacketLimit();
}

void MySqlDb::StartStatements(SessionWatch::Opener watch) {
  reads_.reset();
  statements_ = std::make_unique<Statements>(connection_, std::move(watch));
  reads_ = std::make_unique<RowReads>(connection_, *statements_, batching_);
}

void MySqlDb::CloseLost(const platform::Error& loss) {
  reads_.reset();
  statements_.reset();
  mysql_close(connection_);
  connection_ = mysql_init(nullptr);
  StartStatements({});
  statements_->MarkLost(loss);
}

bool MySqlDb::Lost() const { return statements_->Lost(); }

platform::Status MySqlDb::RestoreIfLost() {
  if (!statements_->Lost()) return {};
  const platform::Error loss = *statements_->Loss();
  VLOG(kConnectionLostLine, loss.Message(), kReconnectWindow.count());
  // A session given up here may still be running on the server: it is ended once a new
  // connection can say so, and closing this one tells a server that is only waiting.
  // (A session's ID is never 0.)
  const unsigned long givenUp = statements_->GivenUp() ? mysql_thread_id(connection_) : 0;
  // Closed first: an account allowed one connection has no room for the new one otherwise.
  CloseLost(loss);
  if (!reopen_) return std::unexpected(loss);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + kReconnectWindow;
  platform::Error last = loss;
  const LostSession lost{address_, loss};
  while (true) {
    auto opened = reopen_(&lost);
    if (opened) {
      const OpenedSession session = *opened;
      reads_.reset();
      statements_.reset();
      mysql_close(connection_);
      Adopt(session);
      if (givenUp != 0) (void)statements_->Query(fmt::format("KILL CONNECTION {}", givenUp));
      const std::chrono::duration<double> waited = Clock::now() - start;
      VLOG(kConnectionBackLine, session.address.host, session.address.port, waited.count());
      return {};
    }
    last = opened.error();
    const auto now = Clock::now();
    // A stopped run waits for no connection.
    if (now >= deadline || platform::StopRequested()) break;
    // The last attempt comes at the end of the window.
    std::this_thread::sleep_for(std::min<Clock::duration>(kPause, deadline - now));
  }
  statements_->MarkLost(last);
  return std::unexpected(last);
}

}  // namespace valdrith::db::mysql
