#pragma once

// A log that several runs appended to (2>>run.log): where its last run starts.

#include <cstddef>
#include <fstream>
#include <string>

#include "internal/pass/item_list.h"
#include "internal/report/page.h"

namespace valdrith::report {

// A log that several runs appended to is read from the start of its last run; the page says
// so. A run ends with its fatal line, or once each row of `list` has its end line: the next
// run's lines follow.
void SkipToLastRun(std::ifstream& logFile, const std::string& logPath, const pass::ItemList& list,
                   PageWriter& page);

}  // namespace valdrith::report
