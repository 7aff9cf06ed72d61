// The report page, written as its rows come: the rows' sections wait in a temporary file until
// the summary and the charts, which open the page, are known.

#include "internal/report/page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

#include "internal/report/chart.h"
#include "internal/report/chart_points.h"
#include "internal/report/entry_list.h"
#include "internal/report/html.h"
#include "internal/report/item_view.h"
#include "internal/report/page_style.h"
#include "internal/report/row_html.h"
#include "internal/report/spell_uses.h"

namespace valdrith::report {

namespace {

using db::mysql::DbItem;
using pass::RowState;

// The most rows a shared spell copy's note names.
constexpr size_t kRowsNamed = 3;

// The summary's line of the stored items outside the list that carry a copy of the pass.
std::string_view OutsideTitle(const PageInfo& info) {
  // The preview is tested first, so its wording holds whatever rowOutcomes says. The same words
  // head the summary's line and the list below it.
  if (info.passKind == PassKind::kPreview) {
    return "Items outside the list whose spell copy the run would rewrite";
  }
  return info.rowOutcomes ? "Items outside the list whose spell copy this run rewrote"
                          : "Items outside the list that carry a spell copy of the list's rows";
}

// "line 5 (2000005)" where the row's line in the list is known, else "row 5 (2000005)".
std::string RowLabel(const RowRef& row) {
  if (row.line != 0) return fmt::format("line {} ({})", row.line, row.entry);
  return fmt::format("row {} ({})", row.number, row.entry);
}

}  // namespace

struct PageWriter::State {
  PageInfo info;
  // tmpfile can return null; CloseSection then writes nothing, and CopyRows turns it into an error
  // that Finish returns.
  std::FILE* rows = std::tmpfile();  // the rows' sections, until the page is written
  size_t count = 0;
  // By the rows' outcomes (with them), or by what the database holds (without).
  size_t stored = 0;
  NamedRows failed, skipped, notProcessed, notStored, notTold, unread, lower;
  NamedRows unknownFate, answerLost;  // rows whose commit's answer was lost
  NamedRows contradicted, changedCopies, outsideUses;
  std::string runEnd;
  SampledPoints weapons, armor;
  SpellCopyUses spellUses{kRowsNamed};
  // The open section.
  std::string section;
  size_t sectionFirst = 0;
  int64_t firstEntry = 0, lastEntry = 0;
  size_t sectionNotStored = 0, sectionLower = 0;

  void Tally(const ReportRow& row, size_t number);
  void CloseSection();
  std::string Summary() const;
  std::string Charts() const;
  std::string SharedNote(int64_t newId) const;
  platform::Status CopyRows(std::FILE* out) const;
};

// Sorts one row into the counts and lists of the page; a row can enter several, such as `failed`
// and `lower`. Names and log text are escaped here, so what these lists hold is HTML.
void PageWriter::State::Tally(const ReportRow& row, size_t number) {
  const std::string named = fmt::format("{} {}", row.entry, Escape(row.listedName));
  const auto why = [&] {
    return row.outcome && !row.outcome->lines.empty()
               ? fmt::format("{}: {}", named, Escape(row.outcome->lines.front()))
               : named;
  };
  // A contradicted row is not counted as stored, even when its outcome says so; the switch below
  // still files it by that outcome.
  if (row.contradiction) {
    contradicted.Add(fmt::format("{}: {}: {}", named, Escape(row.contradiction->state),
                                 Escape(fmt::format("{}", fmt::join(row.contradiction->details, "; ")))));
  } else if (row.Stored()) {
    ++stored;
  }
  if (row.outcome) {
    switch (row.outcome->state) {
      case RowState::kStored:
        if (row.lostCommit == LostCommit::kStored) answerLost.Add(named);
        break;
      // A failed row whose commit has an unknown result may be in the tables all the same, so it
      // goes to unknownFate and stays out of the failed count.
      case RowState::kFailed:
        (row.lostCommit == LostCommit::kUnknown ? unknownFate : failed).Add(why());
        break;
      case RowState::kSkipped: skipped.Add(why()); break;
      case RowState::kNotProcessed:
        notProcessed.Add(named);
        // The fatal line comes last, after the failure lines of the row that ended the run.
        if (runEnd.empty() && !row.outcome->lines.empty()) runEnd = row.outcome->lines.back();
        break;
    }
  } else if (info.rowOutcomes) {
    notTold.Add(named);
  }
  // Without an outcome, the staged row is what there is to judge by; with one, the switch above
  // has already filed the row.
  if (!row.outcome && row.NotStaged()) notStored.Add(named);
  if (!row.readError.empty()) unread.Add(fmt::format("{}: {}", row.entry, Escape(row.readError)));
  const std::vector<std::string> lowerValues = LowerValues(row.source, row.staged);
  if (!lowerValues.empty()) {
    lower.Add(fmt::format("{}: {}", named, Escape(fmt::format("{}", fmt::join(lowerValues, ", ")))));
  }
  if (auto point = PointOf(row, IsWeapon, Dps)) weapons.Add(*point);
  if (auto point = PointOf(row, IsArmorPiece, ArmorValue)) armor.Add(*point);
  spellUses.Add(row, number);
  sectionNotStored += row.Stored() && !row.contradiction ? 0 : 1;
  sectionLower += lowerValues.empty() ? 0 : 1;
}

// Wraps the gathered rows in a collapsible table and moves them to the temporary file. Add calls
// it after each full hundred and Finish for the rest; the empty check keeps a list of exactly 200
// rows from getting a third, empty section.
void PageWriter::State::CloseSection() {
  if (section.empty()) return;
  std::string notes;
  if (sectionNotStored > 0) notes += fmt::format(" · {} not stored", sectionNotStored);
  if (sectionLower > 0) notes += fmt::format(" · {} with a lower value", sectionLower);
  // `count` is the number of the last row added, so this must run before the next row is counted:
  // with 250 rows the last head reads Rows 201–250. The first section starts out open.
  const std::string head = fmt::format(
      "<details{}><summary>Rows {}–{}: entries {} to {}{}</summary><table class=\"rows\">{}\n",
      sectionFirst == 1 ? " open" : "", sectionFirst, count, firstEntry, lastEntry, notes,
      RowHeader());
  if (rows != nullptr) {
    std::fputs(head.c_str(), rows);
    std::fwrite(section.data(), 1, section.size(), rows);
    std::fputs("</table></details>\n", rows);
  }
  section.clear();
  sectionNotStored = sectionLower = 0;
}

std::string PageWriter::State::Summary() const {
  const auto line = [](std::string_view name, size_t value, bool bad = false) {
    return fmt::format("<tr><td>{}</td><td{}>{}</td></tr>", name, bad && value > 0 ? " class=\"bad\"" : "",
                       value);
  };
  std::string out = "<h2>Summary</h2>";
  if (!info.rowOutcomes) {
    out += "<p class=\"note\">Without the run's log (-log) this page cannot tell what this run stored "
           "from what an earlier run left under the same entries: it shows what the database holds, "
           "and calls a row stored when a new item stands under its entry.</p>";
  }
  out += "<table class=\"summary\">" + line("Rows in the list", count);
  if (info.rowOutcomes) {
    out += line(StoredWordsOf(info.passKind).summary, stored) +
           line("Rows failed", failed.count, true) +
           line("Rows skipped", skipped.count, true) +
           line("Rows not processed", notProcessed.count, true);
    if (unknownFate.count > 0) {
      out += line("Rows of unknown fate: the commit's answer was lost", unknownFate.count, true);
    }
    if (answerLost.count > 0) {
      out += line("Rows stored whose commit's answer was lost", answerLost.count);
    }
    if (notTold.count > 0) out += line("Rows the log does not tell", notTold.count, true);
    if (info.passKind == PassKind::kRun) {
      out += line("Rows the tables contradict", contradicted.count, true);
    }
    if (changedCopies.count > 0) {
      out += line("Spell copies changed since this run", changedCopies.count, true);
    }
  } else {
    out += line("Rows stored", stored) + line("Rows not stored", notStored.count, true);
  }
  if (unread.count > 0) out += line("Rows not read in full", unread.count, true);
  out += line("Rows with a value lower than the source's", lower.count, true);
  out += line("Spell copies shared by several rows", spellUses.Shared());
  out += line(OutsideTitle(info), outsideUses.count, true);
  out += "</table>";
  out += EntryList(failed, "Failed");
  out += EntryList(skipped, "Skipped");
  out += EntryList(notProcessed, "Not processed",
                   runEnd.empty() ? ""
                                  : fmt::format("<div class=\"why\">The run ended before these "
                                                "rows: {}</div>",
                                                Escape(runEnd)));
  out += EntryList(unknownFate, "Unknown: the tables hold a row under the entry");
  out += EntryList(answerLost, "Stored: the tables hold this run's values; the commit's answer was lost");
  out += EntryList(notTold, "Not told by the log");
  out += EntryList(contradicted, "Contradicted by the tables");
  out += EntryList(changedCopies, "Spell copies changed since this run");
  out += EntryList(notStored, "Not stored");
  out += EntryList(unread, "Not read in full");
  out += EntryList(lower, "Lower than the source's");
  NamedRows sharedList;
  // Built here and not in Tally, as the number of rows that share a copy, and the row that holds
  // it, can change until the last row is in.
  for (const auto& [id, use] : spellUses.ByCopy()) {
    if (use.rows > 1) sharedList.Add(fmt::format("{} {}: {}", id, Escape(use.name), SharedNote(id)));
  }
  out += EntryList(sharedList, "Spell copies shared by several rows");
  out += EntryList(outsideUses, OutsideTitle(info),
                   "<div class=\"note\">A spell copy serves every stored item that carries its "
                   "source spell, whatever the list and the tier: these items carry the values "
                   "that this list's rows give the copy.</div>");
  return out;
}

std::string PageWriter::State::Charts() const {
  return fmt::format(
      "<h2>Old and new values by item level</h2><div class=\"charts\">{}{}</div>",
      RenderChart("Weapons: damage per second", "DPS", weapons.Points(), weapons.Seen()),
      RenderChart("Armor pieces: armor", "armor", armor.Points(), armor.Seen()));
}

// Gives plain text, or an empty string for an unknown copy or one that a single row uses. With 5
// rows of which 3 are named, the names are followed by "and 2 more". Summary and CopyRows both
// take their text from here, so the list and the rows agree.
std::string PageWriter::State::SharedNote(int64_t newId) const {
  const auto found = spellUses.ByCopy().find(newId);
  if (found == spellUses.ByCopy().end() || found->second.rows < 2) return "";
  const SpellCopyUse& use = found->second;
  std::vector<std::string> named;
  for (const RowRef& row : use.named) named.push_back(RowLabel(row));
  std::string rows = fmt::format("{}", fmt::join(named, ", "));
  if (use.rows > use.named.size()) rows += fmt::format(" and {} more", use.rows - use.named.size());
  const std::string holder =
      use.holder ? fmt::format("holds the scaling of {}, {}", RowLabel(*use.holder),
                               info.rowOutcomes ? StoredWordsOf(info.passKind).last
                                                : "the last stored")
                 : std::string("no row of this run stored it");
  return fmt::format("shared by {} rows: {}; {}", use.rows, rows, holder);
}

// Sends the kept rows to `out`, putting a copy's note where the row's HTML holds a mark. The notes
// could not be written along with the rows, since later rows may share the same copy.
platform::Status PageWriter::State::CopyRows(std::FILE* out) const {
  // The flush comes first so that ferror also sees a failure in writing out the last buffer; the
  // writes in CloseSection are not checked one by one. The seek goes back to the start and lets
  // the stream change from writing to reading.
  if (rows == nullptr || std::fflush(rows) != 0 || std::ferror(rows) != 0 ||
      std::fseek(rows, 0, SEEK_SET) != 0) {
    return platform::Fail("keeping the page's rows in a temporary file failed");
  }
  // getline allocates this buffer and grows it as needed, so one buffer serves the whole loop and
  // is freed once after it.
  char* line = nullptr;
  size_t capacity = 0;
  for (ssize_t length; (length = getline(&line, &capacity, rows)) > 0;) {
    std::string_view text(line, static_cast<size_t>(length));
    // Text before the mark is copied, the mark with its ID is replaced by the note or by nothing,
    // and the search goes on behind it. A mark is one character, which open + 1 and close + 1 step
    // over, and both marks of a pair must stand on one line, as the file is read by lines.
    for (size_t open; (open = text.find(kMarkOpen)) != std::string_view::npos;) {
      std::fwrite(text.data(), 1, open, out);
      const size_t close = text.find(kMarkClose, open);
      if (close == std::string_view::npos) {  // never so: a mark is written whole
        text.remove_prefix(open + 1);
        break;
      }
      const std::string id(text.substr(open + 1, close - open - 1));
      const std::string note = SharedNote(std::strtoll(id.c_str(), nullptr, 10));
      if (!note.empty()) std::fprintf(out, "\n↔ %s", note.c_str());
      text.remove_prefix(close + 1);
    }
    std::fwrite(text.data(), 1, text.size(), out);
  }
  std::free(line);
  return {};
}

PageWriter::PageWriter(PageInfo info) : state_(std::make_unique<State>()) {
  state_->info = std::move(info);
}

// Defined here, where State is complete, as unique_ptr needs that to delete it. Closing a tmpfile
// also removes it; fclose must not be given a null pointer.
PageWriter::~PageWriter() {
  if (state_->rows != nullptr) std::fclose(state_->rows);
}

// Rows are numbered from 1 in the order of the calls. Their HTML is held in memory for one section
// of at most 100 rows, then goes to the temporary file, while Tally keeps what the summary and the
// charts need.
void PageWriter::Add(const ReportRow& row) {
  State& s = *state_;
  if (s.section.empty()) {
    s.sectionFirst = s.count + 1;
    s.firstEntry = row.entry;
  }
  ++s.count;
  s.lastEntry = row.entry;
  s.Tally(row, s.count);
  s.section += RenderRow(row, s.count, s.info.passKind);
  if (s.count % kRowsPerSection == 0) s.CloseSection();
}

void PageWriter::AddFinding(std::string text) { state_->info.findings.push_back(std::move(text)); }

// Goes into the page as it is, so the caller must have escaped its text; the texts given to
// AddFinding are escaped in Finish.
void PageWriter::AddFindingsHtml(std::string_view html) { state_->info.findingsHtml += html; }

// Escaped on the way in, as Tally does, because the list entries are held as HTML.
void PageWriter::AddOutsideUses(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) state_->outsideUses.Add(Escape(text));
}

void PageWriter::AddChangedCopies(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) state_->changedCopies.Add(Escape(text));
}

// Call it after the last row and finding: the head is built from what the state holds now. The
// page goes out as head, summary and charts, then the rows from the temporary file.
platform::Status PageWriter::Finish(std::FILE* out) {
  State& s = *state_;
  // The last section can be short of 100 rows and still in memory, while CopyRows reads from the
  // file alone.
  s.CloseSection();
  const PageInfo& info = s.info;
  std::string head = fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\">"
      "<title>valdrith report: {}</title><style>{}</style></head><body>\n",
      Escape(info.listPath), kPageStyle);
  if (info.mark) {
    head += fmt::format("<div class=\"mark\">{} · {}</div>", Escape(info.mark->heading),
                        Escape(info.mark->detail));
  }
  std::string meta = fmt::format("List {} · database {}", Escape(info.listPath), Escape(info.database));
  if (!info.logPath.empty()) meta += fmt::format(" · log {}", Escape(info.logPath));
  if (info.tier) meta += fmt::format(" · tier {}", *info.tier);
  head += fmt::format("<h1>Generated items</h1><div class=\"meta\">{} · read {}</div>\n", meta,
                      Escape(info.writtenAt));
  head += info.findingsHtml;
  if (!info.findings.empty()) {
    head += "<ul class=\"findings\">";
    for (const std::string& finding : info.findings) head += fmt::format("<li>{}</li>", Escape(finding));
    head += "</ul>\n";
  }
  head += s.Summary() + "\n" + s.Charts() + "\n<h2>Rows</h2>";
  std::fwrite(head.data(), 1, head.size(), out);
  // On an error the head is already in `out`, so the caller is left with part of a page.
  if (auto copied = s.CopyRows(out); !copied) return copied;
  std::fputs("</body></html>\n", out);
  // One check covers the writes above, because the stream's error flag stays set once one of them
  // has failed.
  if (std::ferror(out) != 0) return platform::Fail("writing the page failed");
  return {};
}

std::string RenderPage(std::span<const ReportRow> rows, const PageInfo& info) {
  PageWriter writer(info);
  for (const ReportRow& row : rows) writer.Add(row);
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return "";
  (void)writer.Finish(out);
  // open_memstream brings `text` and `size` up to date when the stream is flushed or closed, so
  // the page is copied after fclose. The buffer is malloc'ed and stays ours to free.
  std::fclose(out);
  std::string page(text, size);
  std::free(text);
  return page;
}

}  // namespace valdrith::report
