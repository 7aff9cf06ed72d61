// Reads as much of the list as has a meaning, naming every line at which a run would refuse it.
#include "internal/preview/list_shape.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "internal/pass/item_list_file.h"
#include "internal/platform/csv.h"
#include "internal/platform/text.h"

namespace valdrith::preview {

namespace {

// How many rows with a cell that is no integer are left out one by one; past that the list is
// refused as a run refuses it. (Each costs one more reading of the list.)
constexpr size_t kMostCellFaults = 200;

// The number that follows `label` in a fault's text: "record 5, column 3: …" gives 5 for
// "record ", "parse error on line 7, …" 7 for "line ".
std::optional<int64_t> NumberAfter(std::string_view text, std::string_view label) {
  const size_t at = text.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = text.data() + at + label.size();
  int64_t number = 0;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), number);
  if (error != std::errc() || end == begin) return std::nullopt;
  return number;
}

// The content with some of its lines left out, and cut before a line; empty lines keep the
// other lines' numbers.
class LinesLeftOut {
 public:
  explicit LinesLeftOut(std::string_view content) : content_(content) {
    starts_.push_back(0);
    for (size_t at = content.find('\n'); at != std::string_view::npos;
         at = content.find('\n', at + 1)) {
      starts_.push_back(at + 1);
    }
    out_.assign(starts_.size() + 1, false);
  }

  int64_t LastLine() const { return static_cast<int64_t>(starts_.size()); }
  void LeaveOut(int64_t first, int64_t last) {
    for (int64_t line = std::max<int64_t>(first, 1); line <= last && line <= LastLine(); ++line) {
      out_[static_cast<size_t>(line)] = true;
    }
  }
  void CutBefore(int64_t line) { cut_ = std::min(cut_, line); }

  std::string Text() const {
    std::string text;
    text.reserve(content_.size());
    for (int64_t line = 1; line <= LastLine() && line < cut_; ++line) {
      const size_t start = starts_[static_cast<size_t>(line - 1)];
      const size_t end = line < LastLine() ? starts_[static_cast<size_t>(line)] : content_.size();
      if (out_[static_cast<size_t>(line)]) {
        if (end > start && content_[end - 1] == '\n') text.push_back('\n');
        continue;
      }
      text.append(content_.substr(start, end - start));
    }
    return text;
  }

 private:
  std::string_view content_;
  std::vector<size_t> starts_;  // where each line begins
  std::vector<bool> out_;       // by line number, from 1
  int64_t cut_ = INT64_MAX;
};

bool AllBlank(std::span<const std::string_view> fields) {
  return std::all_of(fields.begin(), fields.end(), [](std::string_view field) {
    return field.find_first_not_of(" \t\r\v\f") == std::string_view::npos;
  });
}

Finding ShapeRefusal(const platform::CsvShapeFault& fault) {
  const size_t fields = fault.record.fields.size();
  const std::string what = AllBlank(fault.record.fields)
                               ? std::string("a line of blanks")
                               : fmt::format("{} field{}", fields, fields == 1 ? "" : "s");
  return {fault.record.line,
          fmt::format("a run would refuse the list here (record on line {}: wrong number of "
                      "fields): {}, where the header has {}; the preview leaves it out and reads on",
                      fault.record.line, what, fault.expectedFields),
          Kind::kRefusesList};
}

}  // namespace

platform::Result<ReadableList> ReadWhatCanBeRead(std::string_view content) {
  auto whole = pass::ParseItemList(content);
  if (whole) return ReadableList{std::move(*whole), {}};

  // A run's reading ends at the first fault: every one is found here, in one reading.
  ReadableList readable;
  LinesLeftOut kept(content);
  std::vector<int64_t> recordLines;  // where each record that is kept begins
  const platform::Status read = platform::ReadCsv(
      content,
      [&](const platform::CsvRecord& record) -> platform::Status {
        recordLines.push_back(record.line);
        return {};
      },
      [&](const platform::CsvShapeFault& fault) {
        kept.LeaveOut(fault.record.line, fault.lastLine);
        readable.refusals.push_back(ShapeRefusal(fault));
        return true;
      });
  if (!read) {
    // After a fault in the quoting (a quote that never closes, say) nothing has a sure meaning.
    const std::string message = read.error().Message();
    const int64_t line = NumberAfter(message, "line ").value_or(1);
    kept.CutBefore(line);
    readable.refusals.push_back(
        {line,
         fmt::format("a run would refuse the list here ({}): nothing after it has a sure "
                     "meaning, so the preview reads no further",
                     message),
         Kind::kRefusesList});
  }
  for (size_t cellFaults = 0;; ++cellFaults) {
    auto list = pass::ParseItemList(kept.Text());
    // Where nothing can be read (a fault in the header), the run's own reason is given.
    if (list) {
      readable.list = std::move(*list);
      std::stable_sort(readable.refusals.begin(), readable.refusals.end(),
                       [](const Finding& a, const Finding& b) { return a.line < b.line; });
      return readable;
    }
    // A cell that is no integer: its row is left out, and the reading goes on.
    const std::string message = list.error().Message();
    const auto record = NumberAfter(message, "record ");
    if (!record || *record < 2 || static_cast<size_t>(*record) > recordLines.size() ||
        cellFaults == kMostCellFaults) {
      // Nothing can be read (a fault in the header, say): the run's own reason is given.
      return std::unexpected(whole.error());
    }
    const auto index = static_cast<size_t>(*record - 1);
    const int64_t first = recordLines[index];
    const int64_t last = index + 1 < recordLines.size() ? recordLines[index + 1] - 1 : kept.LastLine();
    kept.LeaveOut(first, last);
    recordLines.erase(recordLines.begin() + static_cast<std::ptrdiff_t>(index));
    // ("record 2, column 3: …" counts the records that are left; the line says where it is.)
    const size_t column = message.find("column ");
    readable.refusals.push_back(
        {first,
         fmt::format("a run would refuse the list here ({}): the preview leaves the row out and "
                     "reads on",
                     column == std::string::npos ? message : message.substr(column)),
         Kind::kRefusesList});
  }
}

platform::Result<ReadableList> ReadListFile(const std::string& path) {
  auto file = pass::OpenItemList(path);
  if (!file) return std::unexpected(file.error());
  std::string content;
  bool failed = false;
  int error = 0;
  bool outOfMemory = false;
  try {
    std::vector<char> chunk(size_t{1} << 20);
    size_t read = 0;
    while ((read = std::fread(chunk.data(), 1, chunk.size(), *file)) > 0) content.append(chunk.data(), read);
    failed = std::ferror(*file) != 0;
    error = errno;
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  } catch (const std::length_error&) {
    outOfMemory = true;
  }
  std::fclose(*file);
  if (outOfMemory) return platform::Fail(fmt::format("read {}: out of memory", path));
  if (failed) return platform::Fail(fmt::format("read {}: {}", path, platform::SystemMessage(error)));
  return ReadWhatCanBeRead(content);
}

}  // namespace valdrith::preview
