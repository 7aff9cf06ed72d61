// Reads stored SQL as a run of words, names and marks, and picks out what it writes and calls.
#include "internal/preview/trigger_sql.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <optional>

namespace valdrith::preview {

namespace {

struct Token {
  std::string text;     // lower case; a quoted name without its backticks
  bool word = false;    // a word or a name, rather than a mark such as "(" or "."
};

bool IsWordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The SQL's tokens, without its comments and string literals.
std::vector<Token> Tokenize(std::string_view sql) {
  std::vector<Token> tokens;
  size_t at = 0;
  while (at < sql.size()) {
    const char c = sql[at];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++at;
    } else if (sql.substr(at, 2) == "--" || c == '#') {
      at = std::min(sql.find('\n', at), sql.size());
    } else if (sql.substr(at, 2) == "/*") {
      const size_t end = sql.find("*/", at + 2);
      at = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '\'' || c == '"') {
      // A string literal, with its escaped and doubled quotes.
      for (++at; at < sql.size(); ++at) {
        if (sql[at] == '\\') {
          ++at;
        } else if (sql[at] == c) {
          if (at + 1 < sql.size() && sql[at + 1] == c) {
            ++at;
          } else {
            break;
          }
        }
      }
      ++at;
      tokens.push_back({"''", false});
    } else if (c == '`') {
      std::string name;
      for (++at; at < sql.size(); ++at) {
        if (sql[at] == '`') {
          if (at + 1 < sql.size() && sql[at + 1] == '`') {
            ++at;
          } else {
            break;
          }
        }
        name.push_back(Lower(sql[at]));
      }
      ++at;
      tokens.push_back({std::move(name), true});
    } else if (IsWordCharacter(c)) {
      std::string word;
      while (at < sql.size() && IsWordCharacter(sql[at])) word.push_back(Lower(sql[at++]));
      tokens.push_back({std::move(word), true});
    } else {
      tokens.push_back({std::string(1, c), false});
      ++at;
    }
  }
  return tokens;
}

bool Is(const std::vector<Token>& tokens, size_t at, std::string_view text) {
  return at < tokens.size() && tokens[at].text == text;
}

bool IsAnyOf(const std::vector<Token>& tokens, size_t at,
             std::initializer_list<std::string_view> texts) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](std::string_view text) { return Is(tokens, at, text); });
}

// The name at `at` ("t" or "s.t"), and the place after it; none when there is no word there.
std::optional<SqlName> NameAt(const std::vector<Token>& tokens, size_t& at) {
  if (at >= tokens.size() || !tokens[at].word) return std::nullopt;
  SqlName name{"", tokens[at].text};
  if (Is(tokens, at + 1, ".") && at + 2 < tokens.size() && tokens[at + 2].word) {
    name = {tokens[at].text, tokens[at + 2].text};
    at += 3;
  } else {
    at += 1;
  }
  return name;
}

// Words that may stand between a writing statement's first word and its table.
bool IsWriteModifier(const std::vector<Token>& tokens, size_t at) {
  return IsAnyOf(tokens, at, {"low_priority", "delayed", "high_priority", "ignore", "quick", "into"});
}

// The tables of UPDATE's or DELETE's table list, from `at` to the word that ends it.
void TableList(const std::vector<Token>& tokens, size_t at,
               std::initializer_list<std::string_view> ends, std::vector<SqlName>& written) {
  while (at < tokens.size() && !IsAnyOf(tokens, at, ends) && !Is(tokens, at, ";")) {
    if (const auto name = NameAt(tokens, at)) {
      written.push_back(*name);
    } else {
      ++at;
    }
  }
}

}  // namespace

SqlReach ReadSqlReach(std::string_view sql) {
  const std::vector<Token> tokens = Tokenize(sql);
  SqlReach reach;
  for (size_t at = 0; at < tokens.size(); ++at) {
    const Token& token = tokens[at];
    if (!token.word) continue;
    const bool asFunction = Is(tokens, at + 1, "(");
    const bool afterDot = at > 0 && Is(tokens, at - 1, ".");
    if (asFunction && !afterDot) {
      size_t from = at;
      if (const auto name = NameAt(tokens, from)) reach.functions.push_back(*name);
      continue;  // INSERT( and REPLACE( are string functions
    }
    if (Is(tokens, at + 1, ".") && Is(tokens, at + 3, "(") && !afterDot) {
      size_t from = at;
      if (const auto name = NameAt(tokens, from)) reach.functions.push_back(*name);
      at += 2;
      continue;
    }
    if (afterDot) continue;
    if (token.text == "prepare" || token.text == "execute") reach.dynamic = true;
    if (token.text == "call") {
      size_t from = at + 1;
      if (const auto name = NameAt(tokens, from)) reach.called.push_back(*name);
      continue;
    }
    if (token.text == "insert" || token.text == "replace") {
      size_t from = at + 1;
      while (IsWriteModifier(tokens, from)) ++from;
      if (const auto name = NameAt(tokens, from)) reach.written.push_back(*name);
      continue;
    }
    // Not ON DUPLICATE KEY UPDATE, nor SELECT … FOR UPDATE.
    if (token.text == "update" && !Is(tokens, at - 1, "key") && !Is(tokens, at - 1, "for")) {
      TableList(tokens, at + 1, {"set"}, reach.written);
      continue;
    }
    if (token.text == "delete") {
      TableList(tokens, at + 1, {"where", "limit", "order", "returning"}, reach.written);
      continue;
    }
    size_t from = at;
    if (const auto name = NameAt(tokens, from)) {
      reach.named.push_back(*name);
      at = from - 1;
    }
  }
  return reach;
}

}  // namespace valdrith::preview
