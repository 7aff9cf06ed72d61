#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/test_world.h"

namespace valdrith::testing {

// Runs the built tool with a terminal as its standard streams. `standardError` holds the bytes
// that the terminal received; `messages` are the log messages of the lines left on the screen.
ToolRun RunOnTerminal(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& environment,
                      const std::string& workDir);

// The lines that a terminal shows once it has received `text`: a carriage return moves to the
// start of the line, a line feed to a new line, "\x1b[K" clears from the cursor to the end of
// the line, and every other byte is written at the cursor. A last line without a line feed
// counts when anything is left on it.
std::vector<std::string> ScreenLines(const std::string& text);

}  // namespace valdrith::testing
