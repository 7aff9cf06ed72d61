// The -sql and -undo files from the request to the files in place.

#include "internal/ship/ship_run.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "internal/pass/row_log.h"
#include "internal/platform/log.h"
#include "internal/platform/text.h"
#include "internal/report/page_file.h"
#include "internal/ship/patch_file.h"
#include "internal/ship/row_selection.h"

namespace valdrith::ship {

namespace {

// An empty text keeps the defaults of ShipTargets. Otherwise exactly one comma with text on both
// sides is needed: "a,b" gives a and b, while "a", ",b", "a," and "a,b,c" are errors.
platform::Result<ShipTargets> ParseTargets(const std::string& tables) {
  if (tables.empty()) return ShipTargets{};
  const size_t comma = tables.find(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 == tables.size() ||
      tables.find(',', comma + 1) != std::string::npos) {
    return platform::Fail(fmt::format(
        "-sql-tables {} does not name two tables: give ITEMS,SPELLS, the live item table and "
        "the live spell table",
        tables));
  }
  return ShipTargets{tables.substr(0, comma), tables.substr(comma + 1)};
}

// Compares the files themselves rather than their names, so another spelling or a link to the same
// file is caught. A path where nothing exists yet gives false, and there is nothing to write over.
void RefuseSamePlace(const std::string& flag, const std::string& out, const std::string& path,
                     std::string_view what) {
  std::error_code ignored;
  if (out.empty() || path.empty() || !std::filesystem::equivalent(out, path, ignored)) return;
  platform::Abort(fmt::format("{} {} is {}: the file would write over it", flag, out, what));
}

// The date and time of the log's next line ("2027/01/04 05:12:33"), the log left where it was;
// empty when the line has none, or when the log cannot be read twice.
std::string RunStart(std::ifstream& log, const std::string& logPath) {
  // Reading a line from a pipe would take it away from the row reader for good, so only a regular
  // file is looked into.
  if (!std::filesystem::is_regular_file(logPath)) return {};
  const std::streampos start = log.tellg();
  std::string line;
  std::getline(log, line);
  // A log that ends within this line leaves the stream in an end or failed state, and a seek on a
  // failed stream does nothing; the state is cleared first.
  log.clear();
  log.seekg(start);
  static const std::regex kStamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})");
  std::smatch match;
  return std::regex_search(line, match, kStamp) ? match.str() : std::string();
}

// Writes a file through a temporary beside it, so that a failure leaves nothing at `path`.
platform::Status WriteFile(const std::string& path,
                           const std::function<platform::Status(std::ostream&)>& write) {
  // Beside the target, so that the rename stays within one directory. A file already at `path`
  // keeps its content until that rename replaces it.
  const std::string partial = path + ".part";
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out) return platform::Fail(platform::SystemError("create", partial, errno));
  platform::Status written = write(out);
  // Closing flushes what is still buffered, so a full disk may show only now; the stream is
  // therefore tested after it and before the rename.
  out.close();
  if (written && !out) written = platform::Fail(platform::SystemError("write", partial, errno));
  std::error_code error;
  if (written) std::filesystem::rename(partial, path, error);
  if (written && error) written = platform::Fail(fmt::format("rename {}: {}", partial, error.message()));
  // Reached after a failed write or a failed rename. The removal's own error is dropped, so the
  // caller gets the first failure.
  if (!written) std::filesystem::remove(partial, error);
  return written;
}

// An unset variable reads as empty, because building a string from a null pointer is undefined.
std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

// Meant to run only when Wanted() holds: a request with none of the three flags would also end at
// the first check. ShipRun relies on the table names having passed here, as it takes the parsed
// targets without a test.
void CheckShipRequest(const ShipRequest& request) {
  if (request.sqlPath.empty()) {
    platform::Abort("-undo and -sql-tables go with -sql: give -sql FILE too");
  }
  if (request.logPath.empty() || request.tier == 0) {
    platform::Abort(
        "-sql ships the rows that the run's log says it stored and that still hold what the run "
        "computed at its tier: give -log and -tier too");
  }
  if (auto targets = ParseTargets(request.tables); !targets) {
    platform::Abort(targets.error().Message());
  }
  for (const auto& [flag, path] : {std::pair{"-sql", request.sqlPath}, {"-undo", request.undoPath}}) {
    RefuseSamePlace(flag, path, request.listPath, "the item list file");
    RefuseSamePlace(flag, path, request.logPath, "the log");
  }
  // The texts are compared because two files that do not exist yet cannot be compared on disk. The
  // check after this one covers the other case, one existing file under two spellings.
  if (request.sqlPath == request.undoPath) {
    platform::Abort(fmt::format("-sql and -undo name the same file {}", request.sqlPath));
  }
  RefuseSamePlace("-undo", request.undoPath, request.sqlPath, "the -sql file");
}

int ShipRun(const ShipRequest& request, db::mysql::MySqlDb& db, const pass::ItemList& list,
            std::ifstream& log) {
  const ShipTargets targets = *ParseTargets(request.tables);
  // A log read from a pipe cannot be read twice: it is taken as the log of one run.
  if (std::filesystem::is_regular_file(request.logPath)) {
    // The search moves through the log, so the stream is cleared and set back to the start of the
    // last run, where both RunStart and the selection expect it.
    const pass::LogRuns runs = pass::FindLastRun(log);
    log.clear();
    log.seekg(runs.lastStart);
    if (runs.count > 1) {
      VLOG("The log {} holds {} runs: the rows shipped are those of the last, from line {}",
           request.logPath, runs.count, runs.lastLine);
    }
  }
  // Built after the seek, since RunStart takes its stamp from the line at the log's current
  // position and puts the position back for the selection.
  ShipSource source{.listPath = request.listPath,
                    .logPath = request.logPath,
                    .tier = request.tier,
                    .database = EnvironmentValue("DB_NAME"),
                    .host = EnvironmentValue("DB_HOST"),
                    .writtenAt = report::LocalTimeNow(),
                    .runStart = RunStart(log, request.logPath)};
  // A log from a pipe, or a line without a stamp, gives no start; the time of writing stands in
  // for it.
  if (source.runStart.empty()) source.runStart = source.writtenAt;

  // One snapshot for the selection and the rows written: a row changed meanwhile cannot slip
  // in between the check and the file.
  if (auto snapshot = db.Query(
          "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
      !snapshot) {
    VLOG("Cannot ship the run of {}: {}", request.logPath, snapshot.error().Message());
    return 1;
  }
  auto selection = SelectShippedRows(db, list, log, request.tier);
  if (!selection) {
    VLOG("Cannot ship the run of {}: {}", request.logPath, selection.error().Message());
    return 1;
  }
  // Reads the rows through the connection that opened the snapshot, so it sees what the selection
  // saw. The transaction must stay open until this is done.
  auto patch = WriteFile(request.sqlPath, [&](std::ostream& out) {
    return WritePatch(out, db.Connection(), *selection, source, targets);
  });
  if (!patch) {
    VLOG("Cannot write {}: {}", request.sqlPath, patch.error().Message());
    return 1;
  }
  (void)db.Query("COMMIT");
  if (!request.undoPath.empty()) {
    // Built from the selection and the names alone, with no connection passed, so it can follow
    // the end of the snapshot.
    auto undo = WriteFile(request.undoPath, [&](std::ostream& out) -> platform::Status {
      WriteUndo(out, *selection, source, targets);
      return {};
    });
    if (!undo) {
      VLOG("Cannot write {}: {}", request.undoPath, undo.error().Message());
      std::error_code ignored;
      // The patch is already in place by now; it is taken away again so that it does not stand
      // without the undo file that was asked for.
      std::filesystem::remove(request.sqlPath, ignored);
      return 1;
    }
  }
  VLOG("Shipped {} items and {} spell copies to {}; {} list rows left out, {} of them "
       "contradicted by the tables (the file's head names each)",
       selection->rows.size(), selection->copies, request.sqlPath, selection->leftOut.size(),
       selection->Contradicted());
  std::error_code ignored;
  for (const std::string& path : {request.sqlPath, request.undoPath}) {
    if (!path.empty()) std::printf("%s\n", std::filesystem::absolute(path, ignored).c_str());
  }
  // Status 1 here does not mean that the files are missing: they are written, without the
  // contradicted rows.
  return selection->Contradicted() == 0 ? 0 : 1;
}

}  // namespace valdrith::ship
