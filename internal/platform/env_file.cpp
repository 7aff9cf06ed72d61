#include "internal/platform/env_file.h"

#include <algorithm>
#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "internal/platform/quote.h"
#include "internal/platform/regular_file.h"
#include "internal/platform/text.h"
#include "internal/platform/utf8.h"

namespace valdrith::platform {

namespace {

// Blanks: tab, vertical tab, form feed, carriage return and space, then U+0085 and U+00A0.
constexpr std::string_view kAsciiBlanks = "\t\v\f\r ";

// References can double a value with every statement ("A=$A$A"), so a short file could ask for
// gigabytes. The values of one file may come to this much in all after expansion, which is
// more than a process environment can hold anyway.
constexpr std::size_t kMaxExpandedBytes = std::size_t{1} << 20;
// Only a regular file this long or shorter is read: a FIFO could block the run, and a device
// such as /dev/zero never ends.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

std::unexpected<Error> TooLong() {
  return Fail(fmt::format("values longer than {} bytes in all after expansion", kMaxExpandedBytes));
}
constexpr std::string_view kWideBlanks[] = {"\xc2\x85", "\xc2\xa0"};
constexpr CharacterSet kBlanks{kAsciiBlanks, kWideBlanks};

std::size_t BlankLengthAt(std::string_view text) { return LengthAtStart(text, kBlanks); }
bool EndsWithBlank(std::string_view text) { return LengthAtEnd(text, kBlanks) > 0; }

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsNameCharacter(char c) { return IsAsciiLetterOrDigit(c) || c == '_' || c == '.'; }
bool IsReferenceCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsSeparator(char c) { return c == '=' || c == ':'; }

// A carriage return before a line feed is dropped, and the text ends with a line feed, so that
// the last statement ends like all others.
std::string NormalizeLineEnds(std::string_view content) {
  std::string text;
  text.reserve(content.size() + 1);
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    text += content[i];
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

using Definitions = std::map<std::string, std::string, std::less<>>;

// "$NAME" or "${NAME}" at the start of `text`: the name and the length of the whole reference.
struct Reference {
  std::string_view name;
  std::size_t length;
};

std::optional<Reference> MatchReference(std::string_view text) {
  const bool braced = text.starts_with("${");
  const std::size_t start = braced ? 2 : 1;
  std::size_t end = start;
  while (end < text.size() && IsReferenceCharacter(text[end])) ++end;
  if (end == start) return std::nullopt;
  if (!braced) return Reference{text.substr(start, end - start), end};
  if (end == text.size() || text[end] != '}') return std::nullopt;
  return Reference{text.substr(start, end - start), end + 1};
}

// How a value is written: unquoted, or inside double quotes.
enum class Quoting { kNone, kDouble };

// Whether a backslash at `raw[i]` is dropped: before a reference it always is, so that
// "\$NAME" stays as written less the backslash; before any other "$" it never is; in
// double-quoted text before any other character it is; elsewhere it stays.
bool DropsBackslash(std::string_view raw, std::size_t i, Quoting quoting) {
  if (raw[i] != '\\' || i + 1 == raw.size()) return false;
  if (raw[i + 1] == '$') return MatchReference(raw.substr(i + 1)).has_value();
  return quoting == Quoting::kDouble;
}

// Replaces each reference with the value the file gave that name so far (empty when none),
// and drops backslashes as DropsBackslash says; in double-quoted text "\n" and "\r" become a
// line feed and a carriage return. Fails when the value would take more than `budget` bytes.
Result<std::string> ExpandValue(std::string_view raw, Quoting quoting, const Definitions& defined,
                                std::size_t budget) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    if (DropsBackslash(raw, i, quoting)) {
      const char escaped = raw[i + 1];
      out += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
      i += 2;
      continue;
    }
    const char c = raw[i];
    if (c == '$') {
      if (const auto reference = MatchReference(raw.substr(i))) {
        if (const auto value = defined.find(reference->name); value != defined.end()) {
          if (out.size() + value->second.size() > budget) return TooLong();
          out += value->second;
        }
        i += reference->length;
        continue;
      }
    }
    out += c;
    ++i;
  }
  if (out.size() > budget) return TooLong();
  return out;
}

// Walks the normalized text statement by statement.
class EnvParser {
 public:
  explicit EnvParser(std::string_view text) : text_(text) {}

  Result<EnvAssignments> Run() {
    EnvAssignments assignments;
    while (SkipToStatement()) {
      statementStart_ = position_;
      auto name = ReadName();
      if (!name) return std::unexpected(name.error());
      auto value = ReadValue(*name);
      if (!value) return std::unexpected(value.error());
      expandedBytes_ += value->size();
      defined_[*name] = *value;
      assignments.emplace_back(std::move(*name), std::move(*value));
    }
    return assignments;
  }

 private:
  // Skips blanks, line feeds and comment lines; false at the end of the text.
  bool SkipToStatement() {
    while (position_ < text_.size()) {
      if (text_[position_] == '\n') {
        ++position_;
      } else if (const std::size_t blank = BlankLengthAt(Rest())) {
        position_ += blank;
      } else if (text_[position_] == '#') {
        position_ = LineEnd() + 1;
      } else {
        return true;
      }
    }
    return false;
  }

  // An optional "export" and blank, then the name up to the separator, which is consumed.
  Result<std::string> ReadName() {
    SkipExportWord();
    const std::size_t nameStart = position_;
    while (true) {
      const char c = text_[position_];
      if (IsSeparator(c) && position_ > nameStart) break;
      if (IsNameCharacter(c)) {
        ++position_;
      } else if (const std::size_t blank = BlankLengthAt(Rest())) {
        position_ += blank;
      } else {
        const std::size_t length = DecodeCharacter(Rest()).length;
        return Fail(fmt::format("unexpected character {} in variable name near {}",
                                Quote(text_.substr(position_, length)),
                                Quote(text_.substr(statementStart_, LineEnd() - statementStart_))));
      }
    }
    std::string name(Trim(text_.substr(nameStart, position_ - nameStart), kBlanks));
    ++position_;  // the separator
    return name;
  }

  // "export" is a keyword when a blank and then something other than a separator follow it;
  // "export = 1" defines a variable named "export".
  void SkipExportWord() {
    constexpr std::string_view kExport = "export";
    if (!Rest().starts_with(kExport)) return;
    std::size_t after = position_ + kExport.size();
    if (BlankLengthAt(text_.substr(after)) == 0) return;
    while (const std::size_t blank = BlankLengthAt(text_.substr(after))) after += blank;
    if (!IsSeparator(text_[after])) position_ = after;
  }

  // The value after the separator; afterwards the position is just past the value: at the start
  // of the next line, or right after the closing quote.
  Result<std::string> ReadValue(std::string_view name) {
    const std::size_t afterSeparator = position_;
    while (const std::size_t blank = BlankLengthAt(Rest())) position_ += blank;
    const char first = text_[position_];
    if (first == '"' || first == '\'') return ReadQuotedValue(name, first);

    const std::size_t lineEnd = LineEnd();
    std::string_view line = text_.substr(afterSeparator, lineEnd - afterSeparator);
    position_ = lineEnd + 1;
    for (std::size_t hash = line.rfind('#'); hash != std::string_view::npos && hash > 0;
         hash = line.rfind('#', hash - 1)) {
      if (EndsWithBlank(line.substr(0, hash))) {
        line = line.substr(0, hash);
        break;
      }
    }
    return ExpandValue(Trim(line, kBlanks), Quoting::kNone, defined_, Budget());
  }

  // From the opening quote to the next quote of its kind that no backslash escapes. The closing
  // quote ends the statement: the next one may follow on the same line after white space.
  // Without one, the error names the variable and the line of the quote, and none of the text
  // after it: that is the rest of the file, which may hold a password.
  Result<std::string> ReadQuotedValue(std::string_view name, char quote) {
    const std::size_t opening = position_;
    const std::size_t closing = FindClosingQuote(quote, opening + 1);
    if (closing == std::string_view::npos) {
      const auto line = 1 + std::count(text_.begin(), text_.begin() + opening, '\n');
      return Fail(fmt::format("unterminated quoted value of {}, opened with {} on line {}", name,
                              quote, line));
    }
    const std::string_view inner = text_.substr(opening + 1, closing - opening - 1);
    position_ = closing + 1;
    if (quote == '\'') {
      if (inner.size() > Budget()) return TooLong();
      return std::string(inner);
    }
    return ExpandValue(inner, Quoting::kDouble, defined_, Budget());
  }

  // A quote right after a backslash never closes the value, whatever stands before that
  // backslash. The character before `from` is the opening quote.
  std::size_t FindClosingQuote(char quote, std::size_t from) const {
    std::size_t i = text_.find(quote, from);
    while (i != std::string_view::npos && text_[i - 1] == '\\') i = text_.find(quote, i + 1);
    return i;
  }

  std::string_view Rest() const { return text_.substr(position_); }
  // The position of the line feed that ends the current line (every line has one).
  std::size_t LineEnd() const { return text_.find('\n', position_); }

  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t statementStart_ = 0;
  // What the values read so far leave of kMaxExpandedBytes.
  std::size_t Budget() const {
    return expandedBytes_ >= kMaxExpandedBytes ? 0 : kMaxExpandedBytes - expandedBytes_;
  }

  Definitions defined_;  // the values given so far, for references
  std::size_t expandedBytes_ = 0;
};

}  // namespace

Result<EnvAssignments> ParseEnvFile(std::string_view content) {
  // A NUL byte would cut a value short where the environment takes it (a password "ab\0cd"
  // would reach the server as "ab"), so a file holding one is faulty.
  if (const auto nul = content.find('\0'); nul != std::string_view::npos) {
    return Fail(fmt::format("NUL byte at offset {}", nul));
  }
  const std::string text = NormalizeLineEnds(content);
  return EnvParser(text).Run();
}

namespace {

std::string& LastNote() {
  static std::string note;
  return note;
}

// The path as given, and where that is from the working directory when it is relative.
std::string NamePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
  if (error || absolute == path) return path;
  return fmt::format("{}, that is {},", path, absolute.string());
}

bool IsMissing(const std::string& path) {
  std::error_code error;
  return std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found;
}

Status ApplyEnvFile(const std::string& path) {
  const auto content = ReadRegularFile(path, kMaxFileBytes);
  if (!content) return std::unexpected(content.error());
  const auto assignments = ParseEnvFile(*content);
  if (!assignments) return Wrapped(path, assignments.error());

  // Presence is judged before anything is set, so that of a name defined twice the later value
  // is the one applied.
  std::set<std::string, std::less<>> present;
  for (const auto& [name, value] : *assignments) {
    if (std::getenv(name.c_str()) != nullptr) present.insert(name);
  }
  for (const auto& [name, value] : *assignments) {
    if (present.contains(name)) continue;
    if (setenv(name.c_str(), value.c_str(), /*overwrite=*/1) != 0) {
      return Fail(fmt::format("setenv {}: {}", name, SystemMessage(errno)));
    }
  }
  return {};
}

}  // namespace

Status LoadEnvFile(const std::string& path) {
  Status applied = ApplyEnvFile(path);
  const char* outcome = applied           ? "was applied"
                        : IsMissing(path) ? "was not found"
                                          : "was faulty and applied nothing";
  LastNote() = fmt::format("{} {}", NamePath(path), outcome);
  return applied;
}

std::string EnvFileNote() { return LastNote(); }

}  // namespace valdrith::platform
