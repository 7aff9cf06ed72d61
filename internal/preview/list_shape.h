// The list as the preview reads it: where a run would refuse the list (the first fault ends its
// reading), the preview names every line at fault in one pass and reads on where the list's
// shape allows it, so that the rows it can read are still previewed.
#pragma once

#include <string>
#include <string_view>

#include "internal/pass/item_list.h"
#include "internal/platform/error.h"
#include "internal/preview/findings.h"

namespace valdrith::preview {

struct ReadableList {
  pass::ItemList list;  // the rows that could be read, at their own lines
  // A finding at each line for which a run would refuse the list: a record of the wrong number
  // of fields or a cell that is no integer (each left out, and the reading goes on), or a fault
  // in the quoting (the reading stops there, since nothing after it has a sure meaning).
  Findings refusals;
};

// The list's content read as above. An error only where nothing can be read at all (an empty
// file); the run's own wording is kept for it.
platform::Result<ReadableList> ReadWhatCanBeRead(std::string_view content);

// The file at `path`, opened as a run opens it.
platform::Result<ReadableList> ReadListFile(const std::string& path);

}  // namespace valdrith::preview
