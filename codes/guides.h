// The online code guides: the built-in table of the discs that have one, the
// lookup by disc ID, and the readers that turn a fetched Markdown file or HTML
// page into assessed codes. Pure functions: no files, no network, no state.
#pragma once

#include "codes/code_lists.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

enum class GuideKind : std::int32_t { Markdown = 0, Html = 1 };

struct CodeGuide {
  std::u16string url;
  std::u16string label;  // short name shown to the user
  GuideKind kind = GuideKind::Markdown;
};

struct CodeGuideRow {
  const char16_t* disc_id;
  const char16_t* url;
  const char16_t* label;
  GuideKind kind;
};

extern const std::array<CodeGuideRow, 4> code_guide_table;

// True when the disc (any case) has a guide; `guide`, when given, is then filled.
bool find_code_guide(const std::u16string& disc_id, CodeGuide* guide);

// The text of every exact "<code>" element, tags removed and the common
// entities decoded, each followed by "\n".
std::u16string html_code_blocks(const std::u16string& page);

// One trimmed line of exactly two eight-digit hex words separated by blanks.
bool is_gecko_code_line(const std::u16string& line);

// Name lines followed by code lines, as html_code_blocks gives them.
std::vector<GeckoCode> parse_guide_text(const std::u16string& text);

// "## " or "### " headings naming the next accepted fenced block.
std::vector<GeckoCode> parse_guide_markdown(const std::u16string& text);

// HTML pages through html_code_blocks and parse_guide_text, anything else as Markdown.
std::vector<GeckoCode> parse_guide(const std::u16string& text, GuideKind kind);

}  // namespace kvl
