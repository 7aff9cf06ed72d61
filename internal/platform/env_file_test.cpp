/*
 * Checks the environment file parser on text held in memory, then the loader on real files. The
 * parser tests are tables of content and expected outcome: ExpectAll runs the ones that must
 * parse, while the error and size tables have their own loops. The loader tests use a fixture that
 * provides a directory and unset variables; they write a file, load it, and read the result back
 * from the process environment or from the note. Environment and working directory belong to the
 * whole process, so a test has to put back what it changes, or the next one starts from the wrong
 * state.
 */
#include "internal/platform/env_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace valdrith::platform {
namespace {

// One input that must parse, with the exact pairs expected. The comparison covers order and
// repeats, so a name set twice needs two pairs here.
struct ParseCase {
  std::string content;
  EnvAssignments assignments;
};

// Taking the array by reference lets the compiler deduce N, so a table can grow without a count to
// maintain. The function returns void because ASSERT_TRUE leaves it with a plain return: the first
// content that fails to parse ends the table, while a wrong value is reported and the loop goes
// on.
template <std::size_t N>
void ExpectAll(const ParseCase (&cases)[N]) {
  for (const auto& c : cases) {
    const auto parsed = ParseEnvFile(c.content);
    // The streamed text is evaluated only when the assertion fails, which is what makes error()
    // valid here: a parsed result holds no error to read.
    ASSERT_TRUE(parsed.has_value()) << c.content << "\n-> " << parsed.error().Message();
    EXPECT_EQ(*parsed, c.assignments) << c.content;
  }
}

// "export" is a prefix only when white space and a name follow it; before "=", or as the start of
// a longer name, it is an ordinary name. White space around a name is trimmed, including the UTF-8
// bytes c2 a0 (U+00A0) and c2 85 (U+0085), but inside a name it stays, as in "MY VAR".
TEST(ParseEnvFile, StatementsNamesAndSeparators) {
  const ParseCase cases[] = {
      {"", {}},
      {"\n \t\n", {}},
      {"A=1", {{"A", "1"}}},
      {"A=1\nB=2\n", {{"A", "1"}, {"B", "2"}}},
      {"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"\n\n  \t A=1\n\n\nB=2", {{"A", "1"}, {"B", "2"}}},
      {"# heading\nA=1\n   # indented = comment\n#B=2", {{"A", "1"}}},
      {"A:1\nB : 2", {{"A", "1"}, {"B", "2"}}},
      {"export A=1", {{"A", "1"}}},
      {"export\t  A = 1", {{"A", "1"}}},
      {"export\u00a0A=1", {{"A", "1"}}},
      {"export=1\nexport = 2\nexported=3\nexport.x=4",
       {{"export", "1"}, {"export", "2"}, {"exported", "3"}, {"export.x", "4"}}},
      {"a.b_C9=x", {{"a.b_C9", "x"}}},
      {"MY VAR=1", {{"MY VAR", "1"}}},
      {"A \t\v\f\r=1", {{"A", "1"}}},
      {"A\xc2\xa0\xc2\x85=1", {{"A", "1"}}},
      {"A\u00a0B=1", {{"A\u00a0B", "1"}}},
      {"A=1\nA=2", {{"A", "1"}, {"A", "2"}}},
      {"A=x=y:z", {{"A", "x=y:z"}}},
  };
  ExpectAll(cases);
}

// A "#" starts a comment only after white space, and the search runs from the right. In "x #a #b"
// the last "#" qualifies, leaving "x #a"; in "a #b#c" the last one follows "b" and does not, so
// the cut falls at "#b" and leaves "a". In "A=#x" nothing precedes the "#", so it belongs to the
// value. Backslashes and inner quotes stay as written.
TEST(ParseEnvFile, UnquotedValues) {
  const ParseCase cases[] = {
      {"A=", {{"A", ""}}},
      {"A=\nB=2", {{"A", ""}, {"B", "2"}}},
      {"A=   spaced out \t", {{"A", "spaced out"}}},
      {"A=\xc2\xa0x\xc2\x85", {{"A", "x"}}},
      {"A=x # comment", {{"A", "x"}}},
      {"A=x\t#comment", {{"A", "x"}}},
      {"A=x\xc2\xa0#comment", {{"A", "x"}}},
      {"A=x#y", {{"A", "x#y"}}},
      {"A=#x", {{"A", "#x"}}},
      {"A= # only a comment", {{"A", ""}}},
      {"A=x #a #b", {{"A", "x #a"}}},  // only the rightmost comment is cut
      {"A=url#frag #c", {{"A", "url#frag"}}},
      {"A=a #b#c", {{"A", "a"}}},
      {R"(A=C:\dir\new\t)", {{"A", R"(C:\dir\new\t)"}}},
      {R"(A=it's "so")", {{"A", R"(it's "so")"}}},
      {"A=x\ry", {{"A", "x\ry"}}},  // a lone carriage return is part of the line
  };
  ExpectAll(cases);
}

// Double quotes process escapes: \n and \r become control characters, and before another character
// the backslash is dropped, so \t gives a plain "t" and a doubled backslash gives one. Single
// quotes keep backslashes and "$" as written, yet a backslash before the quote still stops it from
// closing, so 'it\'s' yields it\'s with its backslash. A CRLF inside quotes becomes a single
// newline.
TEST(ParseEnvFile, QuotedValues) {
  const ParseCase cases[] = {
      {R"(A="x y")", {{"A", "x y"}}},
      {R"(A='x y')", {{"A", "x y"}}},
      {R"(A="  padded  ")", {{"A", "  padded  "}}},
      {R"(A="")", {{"A", ""}}},
      {"A=\"first\nsecond\"\nB=2", {{"A", "first\nsecond"}, {"B", "2"}}},
      {"A='first\r\nsecond'", {{"A", "first\nsecond"}}},
      {R"(A="a \"b\" c")", {{"A", R"(a "b" c)"}}},
      {R"(A="a\\b")", {{"A", R"(a\b)"}}},
      {R"(A="\n|\r|\t|\x|\\|\'")", {{"A", "\n|\r|t|x|\\|'"}}},
      {R"(A='it\'s')", {{"A", R"(it\'s)"}}},
      {R"(A='\n $B \$B')", {{"A", R"(\n $B \$B)"}}},
      {R"(A="# not a comment")", {{"A", "# not a comment"}}},
      {R"(A="x" # comment)", {{"A", "x"}}},
      {"A=\"x\"   \nB=2", {{"A", "x"}, {"B", "2"}}},
      // The closing quote ends the statement; the next one may follow on the same line.
      {R"(X="a" DB_NAME="w")", {{"X", "a"}, {"DB_NAME", "w"}}},
      {"A='x'\tB=y # c\nC=3", {{"A", "x"}, {"B", "y"}, {"C", "3"}}},
      {"A=\"x\ny\" export B='z'", {{"A", "x\ny"}, {"B", "z"}}},
      {R"(A=  "x")", {{"A", "x"}}},
      {"A=\"caf\xc3\xa9\"", {{"A", "caf\xc3\xa9"}}},
  };
  ExpectAll(cases);
}

// A reference name is made of upper-case letters, digits and underscores, so $Xy reads X and then
// a literal "y", and $5 is an undefined name that gives an empty value. A reference takes the
// value as it stands at that point: after A=1, the statement A=$A$A gives 11. Quoting changes the
// order of unescaping: for two backslashes before $A, the unquoted value drops one and keeps $A as
// text, while the double-quoted value reduces them to one and then expands A.
TEST(ParseEnvFile, ReferencesSeeOnlyEarlierStatementsOfTheFile) {
  const ParseCase cases[] = {
      {"A=1\nB=$A-${A}", {{"A", "1"}, {"B", "1-1"}}},
      {"A=1\nB=\"[$A] [${A}]\"", {{"A", "1"}, {"B", "[1] [1]"}}},
      {"B=$A\nA=1", {{"B", ""}, {"A", "1"}}},
      {"A=1\nA=2\nB=$A", {{"A", "1"}, {"A", "2"}, {"B", "2"}}},
      {"A=1\nA=$A$A", {{"A", "1"}, {"A", "11"}}},
      {"X=1\nB=$Xy ${X}Y", {{"X", "1"}, {"B", "1y 1Y"}}},
      {"A_1=v\nB=$A_1", {{"A_1", "v"}, {"B", "v"}}},
      {"a=1\nB=$a ${a}", {{"a", "1"}, {"B", "$a ${a}"}}},  // lower case is no reference
      {"A=1\nB=${A", {{"A", "1"}, {"B", "${A"}}},
      {"B=$ ${} $", {{"B", "$ ${} $"}}},
      {"A=1\nB='$A'", {{"A", "1"}, {"B", "$A"}}},
      {"A=1\nB=\\$A \\${A}", {{"A", "1"}, {"B", "$A ${A}"}}},
      {"A=1\nB=\"\\$A \\${A} \\$\"", {{"A", "1"}, {"B", "$A ${A} \\$"}}},
      // A backslash is dropped before a "$" only where a reference follows, defined or not.
      {R"(B=x\$NAME y\${NAME})", {{"B", "x$NAME y${NAME}"}}},
      {R"(B=a\$-b \$a \${A \$)", {{"B", R"(a\$-b \$a \${A \$)"}}},
      {R"(B="a\$ b")", {{"B", R"(a\$ b)"}}},
      {"A=1\nB=\\\\$A", {{"A", "1"}, {"B", "\\$A"}}},
      {"A=1\nB=\"\\\\$A\"", {{"A", "1"}, {"B", "\\1"}}},
      {"A=x # c\nB=$A", {{"A", "x"}, {"B", "x"}}},
      {"A=\"a b\"\nexport B = ${A}!", {{"A", "a b"}, {"B", "a b!"}}},
      {"D=$5", {{"D", ""}}},
  };
  ExpectAll(cases);
}

// The "near" excerpt begins at the faulty statement and stops at the end of its line, so "C=3" is
// absent from the second message. A name that runs to the end of the input is reported as if a
// newline followed, as "A B" shows, and a multi-byte character is quoted whole.
TEST(ParseEnvFile, SyntaxErrorsNameTheFault) {
  const struct {
    // Must be a std::string: the NUL cases pass an explicit length, since construction from a bare
    // literal would stop at the NUL. In the first of them the name and "=" take 12 bytes and "ab"
    // two more, which puts the NUL at offset 14 of 17.
    std::string content;
    std::string message;
  } cases[] = {
      {"A-B=1", R"(unexpected character "-" in variable name near "A-B=1")"},
      {"OK=1\nbad$=2\nC=3", R"(unexpected character "$" in variable name near "bad$=2")"},
      {"export A-B=1", R"(unexpected character "-" in variable name near "export A-B=1")"},
      {"A\nB=1", R"(unexpected character "\n" in variable name near "A")"},
      {"A B", R"(unexpected character "\n" in variable name near "A B")"},
      {"A\r\n", R"(unexpected character "\n" in variable name near "A")"},
      {"=1", R"(unexpected character "=" in variable name near "=1")"},
      {"  : x", R"(unexpected character ":" in variable name near ": x")"},
      {"\xc3\x84=1", "unexpected character \"\xc3\x84\" in variable name near \"\xc3\x84=1\""},
      {"\"A\"=1", R"(unexpected character "\"" in variable name near "\"A\"=1")"},
      // The error names the variable and the quote's line, never the text after the quote: it
      // is the rest of the file, a password with it.
      {"A=\"open", R"(unterminated quoted value of A, opened with " on line 1)"},
      {"A='x\nB=2\n", "unterminated quoted value of A, opened with ' on line 1"},
      {"N=1\nDB_PASSWORD='s3cret\nDB_NAME=world\n",
       "unterminated quoted value of DB_PASSWORD, opened with ' on line 2"},
      {"DB_NAME='w\nDB_PASSWORD=\"s3cret\"\n",
       "unterminated quoted value of DB_NAME, opened with ' on line 1"},
      {R"(A="x\")", R"(unterminated quoted value of A, opened with " on line 1)"},
      // A quote right after a backslash never closes, whatever stands before the backslash.
      {R"(DB_NAME="ab\\")", R"(unterminated quoted value of DB_NAME, opened with " on line 1)"},
      {"A='x\\\\'\nB=2", "unterminated quoted value of A, opened with ' on line 1"},
      // After the closing quote only white space, a comment or a whole statement may follow.
      {R"(DB_NAME="q" junk)", R"(unexpected character "\n" in variable name near "junk")"},
      {R"(DB_NAME='q'ignored)", R"(unexpected character "\n" in variable name near "ignored")"},
      {"A=1\nB=\"x\r\nC='y'\r\n", "unterminated quoted value of B, opened with \" on line 2"},
      {"A='x\"", R"(unterminated quoted value of A, opened with ' on line 1)"},
      // A NUL byte anywhere, in a value, a comment or a name, would cut a value short.
      {std::string("DB_PASSWORD=ab\0cd", 17), "NUL byte at offset 14"},
      {std::string("DB_PASSWORD='ab\0cd'", 19), "NUL byte at offset 15"},
      {std::string("# a\0\nA=1", 8), "NUL byte at offset 3"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseEnvFile(c.content);
    ASSERT_FALSE(parsed.has_value()) << c.content;
    EXPECT_EQ(parsed.error().Message(), c.message) << c.content;
  }
}

// Each statement may double a value through references; a file whose values would grow past
// 1 MiB in all is refused at once, however it gets there, instead of taking the memory.
TEST(ParseEnvFile, ValuesThatGrowPastTheLimitAreRefused) {
  // The limit is on the sum of the values, earlier ones included. After 15 doublings the sum is 16
  // × 65535 = 1048560 bytes, just under 1048576; the 16th passes it. Without a limit, the 40th
  // value alone would need 2^44 bytes.
  std::string doubling = "A=xxxxxxxxxxxxxxxx\n";  // 16 bytes, then 2^k × 16
  // Alternates unquoted and double-quoted statements so that growth is checked through both forms.
  for (int line = 0; line < 40; ++line) doubling += line % 2 == 0 ? "A=$A$A\n" : "A=\"${A}${A}\"\n";
  const std::string quoted(1 << 20, 'q');
  struct Case {
    std::string content;
    bool refused;
  };
  // Names, quotes and newlines do not count, or the exact 1 MiB case would be refused. The last
  // case totals 1000 + 3000 bytes and passes.
  const Case cases[] = {
      {doubling, true},
      {"A='" + quoted + "'\n", false},          // exactly 1 MiB
      {"A='" + quoted + "'\nB=x\n", true},     // one byte more in all
      {"A=" + std::string(1000, 'x') + "\nB=$A$A$A\n", false},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseEnvFile(c.content);
    if (!c.refused) {
      EXPECT_TRUE(parsed.has_value()) << parsed.error().Message();
      continue;
    }
    // The content can exceed 1 MiB, so a failure prints just its first 80 bytes.
    ASSERT_FALSE(parsed.has_value()) << c.content.substr(0, 80);
    EXPECT_EQ(parsed.error().Message(), "values longer than 1048576 bytes in all after expansion");
  }
}

// Writes environment files into a fresh directory and clears the variables the tests use.
class LoadEnvFileTest : public ::testing::Test {
 protected:
  // A variable that a test sets or loads has to be listed here; otherwise it outlives the test and
  // a later load skips it as already present.
  static constexpr const char* kNames[] = {"VALDRITH_ENVTEST_NEW", "VALDRITH_ENVTEST_SET",
                                           "VALDRITH_ENVTEST_EMPTY", "VALDRITH_ENVTEST_TWICE",
                                           "VALDRITH_ENVTEST_REF"};

  // The process id keeps test processes that run at the same time out of each other's directory.
  // Tests within one process share the path and rely on TearDown to empty it.
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("valdrith_env_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
    for (const char* name : kNames) ::unsetenv(name);
  }

  void TearDown() override {
    for (const char* name : kNames) ::unsetenv(name);
    std::filesystem::remove_all(directory_);
  }

  // Replaces any earlier .env. The stream is a temporary, so it is flushed and closed at the end
  // of its statement, before a caller can load the path.
  std::string Write(std::string_view content) {
    const std::string path = (directory_ / ".env").string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Keeps an unset variable (nullopt) apart from one set to "", a difference the tests depend on.
  // The value is copied because a later setenv or unsetenv may invalidate the pointer from getenv.
  static std::optional<std::string> Get(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::filesystem::path directory_;
};

TEST_F(LoadEnvFileTest, SetsOnlyVariablesThatAreNotPresent) {
  ::setenv("VALDRITH_ENVTEST_SET", "from process", 1);
  ::setenv("VALDRITH_ENVTEST_EMPTY", "", 1);
  const std::string path = Write(
      "VALDRITH_ENVTEST_NEW=from file\n"
      "VALDRITH_ENVTEST_SET=from file\n"
      "VALDRITH_ENVTEST_EMPTY=from file\n"
      "VALDRITH_ENVTEST_TWICE=first\n"
      "VALDRITH_ENVTEST_TWICE=second\n");
  ASSERT_TRUE(LoadEnvFile(path).has_value());
  EXPECT_EQ(Get("VALDRITH_ENVTEST_NEW"), "from file");
  EXPECT_EQ(Get("VALDRITH_ENVTEST_SET"), "from process");
  EXPECT_EQ(Get("VALDRITH_ENVTEST_EMPTY"), "");
  // Presence is judged by the environment before the load: the file's own first pair must not
  // block its second.
  EXPECT_EQ(Get("VALDRITH_ENVTEST_TWICE"), "second");
}

TEST_F(LoadEnvFileTest, ReferencesIgnoreTheProcessEnvironment) {
  ::setenv("VALDRITH_ENVTEST_SET", "from process", 1);
  ASSERT_TRUE(LoadEnvFile(Write("VALDRITH_ENVTEST_REF=[$VALDRITH_ENVTEST_SET]")).has_value());
  // The process does hold a value for the referenced name, but the file does not define it, so the
  // reference expands to nothing between the brackets.
  EXPECT_EQ(Get("VALDRITH_ENVTEST_REF"), "[]");
}

TEST_F(LoadEnvFileTest, FaultyFileAppliesNothing) {
  // The fault comes last on purpose: two good statements precede it, so applying pairs while
  // parsing would leave them set.
  const std::string path = Write(
      "VALDRITH_ENVTEST_NEW=1\n"
      "VALDRITH_ENVTEST_TWICE=2\n"
      "broken-name=3\n");
  const auto status = LoadEnvFile(path);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Message(),
            path + R"(: unexpected character "-" in variable name near "broken-name=3")");
  EXPECT_EQ(Get("VALDRITH_ENVTEST_NEW"), std::nullopt);
  EXPECT_EQ(Get("VALDRITH_ENVTEST_TWICE"), std::nullopt);
}

// Only a regular file of at most 1 MiB is read; anything else applies nothing.
TEST_F(LoadEnvFileTest, OnlyARegularFileOfAtMostOneMebibyteApplies) {
  // The trailing "#" turns the padding into a comment, so the file parses at any length and size
  // alone decides the outcome.
  const std::string setting = "VALDRITH_ENVTEST_NEW=set\n#";
  // `size` is the whole file's length and must not be below that of `setting`, or the unsigned
  // subtraction wraps.
  const auto padded = [&](std::size_t size) {
    return setting + std::string(size - setting.size(), 'x');
  };
  const std::string missing = (directory_ / "absent.env").string();
  struct Case {
    std::string path;
    std::string content;  // written to `path` when not empty
    std::string error;    // empty: the file applies
  };
  const Case cases[] = {
      {missing, "", "open " + missing + ": no such file or directory"},
      {directory_.string(), "", "read " + directory_.string() + ": is a directory"},
      {"/dev/null", "", "read /dev/null: not a regular file"},
      {(directory_ / "full.env").string(), padded(1 << 20), ""},
      {(directory_ / "over.env").string(), padded((1 << 20) + 1),
       "read " + (directory_ / "over.env").string() + ": longer than 1048576 bytes"},
  };
  // The variable is cleared each round; otherwise the value applied from full.env would still be
  // there when over.env is expected to set nothing.
  for (const Case& c : cases) {
    ::unsetenv("VALDRITH_ENVTEST_NEW");
    if (!c.content.empty()) std::ofstream(c.path, std::ios::binary) << c.content;
    const auto status = LoadEnvFile(c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(status.has_value()) << c.path << ": " << status.error().Message();
      EXPECT_EQ(Get("VALDRITH_ENVTEST_NEW"), "set") << c.path;
      continue;
    }
    ASSERT_FALSE(status.has_value()) << c.path;
    EXPECT_EQ(status.error().Message(), c.error);
    EXPECT_EQ(Get("VALDRITH_ENVTEST_NEW"), std::nullopt) << c.path;
  }
}

// The note names the file as given and from the working directory, says what came of it and
// shows nothing of its content.
TEST_F(LoadEnvFileTest, NoteNamesTheFileAndItsOutcome) {
  // The temporary directory may be reached through a symbolic link, while the working directory is
  // reported resolved; the expected absolute path is therefore built from the resolved form.
  const std::filesystem::path base = std::filesystem::canonical(directory_);
  std::filesystem::create_directories(base / "list" / "here");
  // Restored at the end, before TearDown deletes the directory the process stands in. The checks
  // between are EXPECTs, so a failed one does not skip that step.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(base / "list" / "here");
  const std::string absolute = (base / ".env").string();
  struct Case {
    std::string content;  // written to <base>/.env; "-" for no file, "/" for a directory
    std::string note;
  };
  const Case cases[] = {
      {"-", "../../.env, that is " + absolute + ", was not found"},
      {"/", "../../.env, that is " + absolute + ", was faulty and applied nothing"},
      {"VALDRITH_ENVTEST_NEW='secret-value", "../../.env, that is " + absolute +
                                                 ", was faulty and applied nothing"},
      {"VALDRITH_ENVTEST_NEW=secret-value\n", "../../.env, that is " + absolute + ", was applied"},
  };
  for (const Case& c : cases) {
    // Clears what the previous round left, which may be a directory: a file could not be written
    // over it.
    std::filesystem::remove_all(base / ".env");
    if (c.content == "/") {
      std::filesystem::create_directory(base / ".env");
    } else if (c.content != "-") {
      Write(c.content);
    }
    (void)LoadEnvFile("../../.env");
    EXPECT_EQ(EnvFileNote(), c.note) << c.content;
  }
  (void)LoadEnvFile(absolute);
  // Given an absolute path, the note does not repeat it after "that is". The last case's file is
  // still in place and its variable already set, so this load changes no value and yet counts as
  // applied.
  EXPECT_EQ(EnvFileNote(), absolute + " was applied");
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace valdrith::platform
