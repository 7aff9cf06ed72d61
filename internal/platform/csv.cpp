#include "internal/platform/csv.h"

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

namespace valdrith::platform {

namespace {

constexpr std::string_view kWrongFieldCount = "wrong number of fields";
constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kStrayQuote = "extraneous or missing \" in quoted-field";

using ByteSet = std::array<bool, 256>;

constexpr ByteSet MakeByteSet(std::string_view bytes) {
  ByteSet set{};
  for (const char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// The bytes at which a run of plain field text stops.
constexpr ByteSet kUnquotedStops = MakeByteSet(",\n\"");
constexpr ByteSet kQuotedStops = MakeByteSet("\n\"");

// Where a field's text lies: in the content itself, or in the scratch buffer when doubled
// quotes or dropped carriage returns made the text differ from the content.
struct FieldSpan {
  bool inScratch;
  size_t offset;
  size_t size;
};

class CsvReader {
 public:
  explicit CsvReader(std::string_view content) : content_(content) {}

  Status Run(const CsvRecordHandler& onRecord, const CsvShapeFaultHandler& onShapeFault) {
    size_t expectedFields = 0;
    bool firstRecord = true;
    while (pos_ < content_.size()) {
      if (SkipEmptyLine()) continue;
      recordLine_ = line_;
      spans_.clear();
      scratch_.clear();
      if (Status read = ReadRecord(); !read) return read;
      if (firstRecord) {
        expectedFields = spans_.size();
        firstRecord = false;
      } else if (spans_.size() != expectedFields) {
        const bool endedByLineFeed = content_[pos_ - 1] == '\n';
        const CsvShapeFault fault{CsvRecord{ResolveFields(), recordLine_},
                                  endedByLineFeed ? line_ - 1 : line_, expectedFields};
        if (onShapeFault && onShapeFault(fault)) continue;
        return Fail(fmt::format("record on line {}: {}", recordLine_, kWrongFieldCount));
      }
      if (Status handled = onRecord(CsvRecord{ResolveFields(), recordLine_}); !handled) {
        return handled;
      }
    }
    return {};
  }

 private:
  // A line holding nothing, or only a carriage return, is no record.
  bool SkipEmptyLine() {
    size_t next = pos_;
    if (content_[next] == '\r' && next + 1 < content_.size()) ++next;
    if (content_[next] != '\n') return false;
    pos_ = next + 1;
    StartLine(pos_);
    return true;
  }

  Status ReadRecord() {
    for (;;) {
      const bool quoted = pos_ < content_.size() && content_[pos_] == '"';
      if (Status read = quoted ? ReadQuotedField() : ReadUnquotedField(); !read) return read;
      // The field readers stop at a comma, a line feed or the end of the content.
      if (pos_ == content_.size()) return {};
      if (content_[pos_++] == '\n') {
        StartLine(pos_);
        return {};
      }
    }
  }

  Status ReadUnquotedField() {
    const size_t start = pos_;
    pos_ = ScanTo(kUnquotedStops, pos_);
    if (pos_ < content_.size() && content_[pos_] == '"') return Fault(kBareQuote, pos_);
    size_t end = pos_;
    const bool atLineFeed = pos_ < content_.size() && content_[pos_] == '\n';
    if (atLineFeed && end > start && content_[end - 1] == '\r') --end;
    spans_.push_back({false, start, end - start});
    return {};
  }

  Status ReadQuotedField() {
    size_t segment = ++pos_;  // the text not yet copied, after the opening quote
    bool rewritten = false;
    const size_t scratchStart = scratch_.size();
    for (;;) {
      pos_ = ScanTo(kQuotedStops, pos_);
      if (pos_ == content_.size()) return Fault(kStrayQuote, pos_);  // never closed
      if (content_[pos_] == '\n') {
        if (pos_ > segment && content_[pos_ - 1] == '\r') {
          rewritten = true;
          scratch_.append(content_.substr(segment, pos_ - 1 - segment));
          segment = pos_;
        }
        StartLine(++pos_);
        continue;
      }
      if (pos_ + 1 < content_.size() && content_[pos_ + 1] == '"') {  // "" stands for one "
        rewritten = true;
        scratch_.append(content_.substr(segment, pos_ + 1 - segment));
        pos_ += 2;
        segment = pos_;
        continue;
      }
      const size_t closingQuote = pos_++;
      if (content_.substr(pos_, 2) == "\r\n") ++pos_;
      if (pos_ < content_.size() && content_[pos_] != ',' && content_[pos_] != '\n') {
        return Fault(kStrayQuote, closingQuote);
      }
      if (!rewritten) {
        spans_.push_back({false, segment, closingQuote - segment});
        return {};
      }
      scratch_.append(content_.substr(segment, closingQuote - segment));
      spans_.push_back({true, scratchStart, scratch_.size() - scratchStart});
      return {};
    }
  }

  size_t ScanTo(const ByteSet& stops, size_t from) const {
    const char* const data = content_.data();
    const size_t size = content_.size();
    while (from < size && !stops[static_cast<unsigned char>(data[from])]) ++from;
    return from;
  }

  void StartLine(size_t offset) {
    ++line_;
    lineStart_ = offset;
  }

  std::unexpected<Error> Fault(std::string_view cause, size_t offset) const {
    const size_t column = offset - lineStart_ + 1;
    if (recordLine_ != line_) {
      return Fail(fmt::format("record on line {}; parse error on line {}, column {}: {}",
                              recordLine_, line_, column, cause));
    }
    return Fail(fmt::format("parse error on line {}, column {}: {}", line_, column, cause));
  }

  // The scratch buffer may have moved while the record was read, so views are made only now.
  std::span<const std::string_view> ResolveFields() {
    fields_.clear();
    const std::string_view scratch = scratch_;
    for (const FieldSpan& span : spans_) {
      fields_.push_back((span.inScratch ? scratch : content_).substr(span.offset, span.size));
    }
    return fields_;
  }

  std::string_view content_;
  size_t pos_ = 0;
  int64_t line_ = 1;
  size_t lineStart_ = 0;  // offset of the current physical line's first byte
  int64_t recordLine_ = 0;
  std::vector<FieldSpan> spans_;
  std::string scratch_;
  std::vector<std::string_view> fields_;
};

}  // namespace

Status ReadCsv(std::string_view content, const CsvRecordHandler& onRecord) {
  return CsvReader(content).Run(onRecord, {});
}

Status ReadCsv(std::string_view content, const CsvRecordHandler& onRecord,
               const CsvShapeFaultHandler& onShapeFault) {
  return CsvReader(content).Run(onRecord, onShapeFault);
}

}  // namespace valdrith::platform
