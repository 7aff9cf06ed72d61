// The findings on the terminal and on the page, kind by kind, heaviest first.
#include "internal/preview/findings_layout.h"

#include <fmt/format.h>

#include <vector>

#include "internal/report/html.h"

namespace valdrith::preview {

namespace {

// "1 would end the run · 0 would refuse the list · …"
std::string Counts(const Findings& findings) {
  const auto counts = CountByKind(findings);
  std::vector<std::string> parts;
  for (const KindTitle& kind : kKindTitles) {
    parts.push_back(fmt::format("{} {}", counts[static_cast<size_t>(kind.kind)], kind.title));
  }
  return fmt::format("{}", fmt::join(parts, " · "));
}

// "Would end the run"
std::string Capitalized(std::string_view title) {
  std::string text(title);
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// "Would end the run (3)"
std::string Heading(const KindTitle& kind, size_t count) {
  return fmt::format("{} ({})", Capitalized(kind.title), count);
}

}  // namespace

std::string FindingsText(const Findings& findings, const std::string& listPath,
                         const std::string& pagePath) {
  if (findings.empty()) return "";
  // The slices taken below rely on this order: the findings of a kind lie side by side, and the
  // kinds follow each other as in kKindTitles.
  const Findings ordered = ByKind(findings);
  const auto counts = CountByKind(ordered);
  std::string text = fmt::format("Findings: {}\n", Counts(ordered));
  // Where the current kind begins in `ordered`. With counts 1, 0, 12, 0, 2 it is 0 for the first
  // kind, 1 for the third and 13 for the last.
  size_t at = 0;
  for (const KindTitle& kind : kKindTitles) {
    const size_t count = counts[static_cast<size_t>(kind.kind)];
    if (count == 0) continue;
    text += Heading(kind, count) + ":\n";
    for (size_t shown = 0; shown < count && shown < kFindingsShownPerKind; ++shown) {
      text += FindingLine(listPath, ordered[at + shown]) + "\n";
    }
    // With 12 findings ten lines are written and this one tells of 2 more; with exactly 10 it is
    // left out.
    if (count > kFindingsShownPerKind) {
      text += fmt::format("  … and {} more on the page ({})\n", count - kFindingsShownPerKind,
                          pagePath);
    }
    // Moves on by the full count, not by the lines shown, or the next kind would begin with
    // findings of this one.
    at += count;
  }
  return text;
}

std::string FindingsHtml(const Findings& findings, const std::string& listPath) {
  if (findings.empty()) return "";
  const Findings ordered = ByKind(findings);
  const auto counts = CountByKind(ordered);
  std::string html = "<h2>Findings</h2><table class=\"kinds\">";
  for (const KindTitle& kind : kKindTitles) {
    const size_t count = counts[static_cast<size_t>(kind.kind)];
    // Kinds without findings get a row too, but are not marked as bad; information is not marked
    // whatever its count.
    html += fmt::format("<tr><td>{}</td><td{}>{}</td></tr>", Capitalized(kind.title),
                        count > 0 && kind.kind != Kind::kInformation ? " class=\"bad\"" : "",
                        count);
  }
  html += "</table>\n";
  size_t at = 0;
  for (const KindTitle& kind : kKindTitles) {
    const size_t count = counts[static_cast<size_t>(kind.kind)];
    if (count == 0) continue;
    const char* itemClass = kind.kind == Kind::kEndsRun ? " class=\"ends\"" : "";
    html += fmt::format("<h3>{}</h3><ul class=\"findings\">", report::Escape(Heading(kind, count)));
    // No limit applies here, as the terminal text sends its reader to the page for the rest.
    for (size_t index = at; index < at + count; ++index) {
      // The path and the finding's text may hold characters that mean something in HTML, so the
      // whole line goes through Escape.
      html += fmt::format("<li{}>{}</li>", itemClass,
                          report::Escape(FindingLine(listPath, ordered[index])));
    }
    html += "</ul>\n";
    at += count;
  }
  return html;
}

}  // namespace valdrith::preview
