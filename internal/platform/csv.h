#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "internal/platform/error.h"

namespace valdrith::platform {

// One record as the reader hands it on. The field texts are valid only during the call that
// receives them; a consumer that keeps a field copies it.
struct CsvRecord {
  std::span<const std::string_view> fields;
  int64_t line = 0;  // physical line, from 1, on which the record begins
};

// Called once per record in file order; an error stops the reading and is returned as is.
using CsvRecordHandler = std::function<Status(const CsvRecord&)>;

// A record whose number of fields differs from the first record's, and where it lies.
struct CsvShapeFault {
  CsvRecord record;
  int64_t lastLine = 0;        // the physical line on which the record ends
  size_t expectedFields = 0;   // the first record's number of fields
};

// Told of each such record; returns whether the reading goes on past it (the record is then
// left out, as if it were not there).
using CsvShapeFaultHandler = std::function<bool(const CsvShapeFault&)>;

// Reads comma-separated text with strict RFC 4180 quoting and hands each record to onRecord
// as soon as it is complete, so memory stays flat however many records the text holds.
//
// Records end at a line feed; a carriage return directly before a line feed is dropped, also
// inside a quoted field. A field that begins with a double quote runs to its closing quote and
// may hold commas, line feeds and doubled quotes (one quote each); the closing quote must be
// followed by a comma, a line end or the end of the text. Empty lines are skipped, blanks
// belong to their field, and every record must have as many fields as the first one.
//
// Faults name physical lines from 1 and byte columns from 1: the column of the stray quote for
// a bare or extraneous quote, and the position just past the last byte for an unclosed field.
Status ReadCsv(std::string_view content, const CsvRecordHandler& onRecord);

// The same, but a record of the wrong number of fields goes to onShapeFault, and is a fault
// ("record on line N: wrong number of fields") only when that says not to go on.
Status ReadCsv(std::string_view content, const CsvRecordHandler& onRecord,
               const CsvShapeFaultHandler& onShapeFault);

}  // namespace valdrith::platform
