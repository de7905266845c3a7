// The guide lookup and the readers. Pages come from the network, so every
// reader makes a fixed number of passes over its input and builds each result
// by appending, never by replacing inside a growing string.
#include "codes/guides.h"

#include "codes/code_text.h"
#include "codes/unique_names.h"
#include "core/text.h"

#include <string_view>

namespace kvl {

namespace {

bool starts_with(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Every tag goes, '<' to '>', leaving no blank behind; an unclosed '<' hides
// the rest of the block.
std::u16string strip_tags(std::u16string_view block) {
  std::u16string out;
  out.reserve(block.size());
  bool in_tag = false;
  for (char16_t c : block) {
    if (c == u'<')
      in_tag = true;
    else if (c == u'>')
      in_tag = false;
    else if (!in_tag)
      out.push_back(c);
  }
  return out;
}

// One left-to-right pass; the search resumes after the inserted text.
void replace_all(std::u16string& text, std::u16string_view from, std::u16string_view to) {
  std::size_t hit = text.find(from);
  if (hit == std::u16string::npos) return;
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (; hit != std::u16string::npos; hit = text.find(from, pos)) {
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos);
  text.swap(out);
}

// In this order: "&amp;" first, so an escaped entity is decoded twice.
void decode_entities(std::u16string& text) {
  if (text.find(u'&') == std::u16string::npos) return;
  static constexpr std::u16string_view kEntities[][2] = {
      {u"&amp;", u"&"},   {u"&lt;", u"<"},   {u"&gt;", u">"},
      {u"&quot;", u"\""}, {u"&#039;", u"'"}, {u"&nbsp;", u" "},
  };
  for (const auto& entity : kEntities) replace_all(text, entity[0], entity[1]);
}

// Builds the codes of one reader call, each name unique among them.
class GuideCodes {
 public:
  void add(const std::u16string& name, const std::u16string& lines) {
    GeckoCode code;
    code.name = names_.claim(name);
    code.text = lines;
    code.from_guide = true;
    code.assess();
    codes_.push_back(std::move(code));
  }
  std::vector<GeckoCode> take() { return std::move(codes_); }

 private:
  UniqueNames names_;
  std::vector<GeckoCode> codes_;
};

}  // namespace

bool find_code_guide(const std::u16string& disc_id, CodeGuide* guide) {
  const std::u16string wanted = to_lower(disc_id);
  for (const CodeGuideRow& row : code_guide_table) {
    if (to_lower(row.disc_id) != wanted) continue;
    if (guide) {
      guide->url = row.url;
      guide->label = row.label;
      guide->kind = row.kind;
    }
    return true;
  }
  return false;
}

std::u16string html_code_blocks(const std::u16string& page) {
  static constexpr std::u16string_view kOpen = u"<code>";
  static constexpr std::u16string_view kClose = u"</code>";
  std::u16string result;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = page.find(kOpen, pos);
    if (open == std::u16string::npos) return result;
    const std::size_t close = page.find(kClose, open);
    if (close == std::u16string::npos) return result;
    const std::size_t start = open + kOpen.size();
    std::u16string block = strip_tags(std::u16string_view(page).substr(start, close - start));
    decode_entities(block);
    result += block;
    result += u'\n';
    pos = close + kClose.size();
  }
}

bool is_gecko_code_line(const std::u16string& line) {
  const std::vector<std::u16string> words = split(line, u' ');
  if (words.size() != 2) return false;
  for (const std::u16string& word : words) {
    if (word.size() != 8) return false;
    for (char16_t c : word)
      if (!is_hex_digit(c)) return false;
  }
  return true;
}

std::vector<GeckoCode> parse_guide_text(const std::u16string& text) {
  GuideCodes codes;
  std::u16string name;
  std::u16string lines;
  for (const std::u16string& piece : split(unify_line_ends(text), u'\n')) {
    std::u16string line = trim(piece);
    if (line.empty()) continue;
    if (is_gecko_code_line(line)) {
      if (!name.empty()) {
        lines += line;
        lines += u'\n';
      }
      continue;
    }
    // Any other line ends the code being read and names the next one.
    if (!name.empty() && !lines.empty()) codes.add(name, lines);
    name = clean_code_name(line);
    lines.clear();
  }
  if (!name.empty() && !lines.empty()) codes.add(name, lines);
  return codes.take();
}

std::vector<GeckoCode> parse_guide_markdown(const std::u16string& text) {
  static constexpr std::u16string_view kFence = u"```";
  GuideCodes codes;
  std::u16string name;
  std::u16string lines;
  bool in_fence = false;
  bool accepted = false;
  for (const std::u16string& piece : split(unify_line_ends(text), u'\n')) {
    const std::u16string t = trim(piece);
    if (starts_with(t, kFence)) {
      if (!in_fence) {
        const std::u16string info = trim(t.substr(kFence.size()));
        lines.clear();
        accepted = !name.empty() && (info.empty() || info == u"gecko" || info == u"asm" ||
                                     info == u"c" || info == u"C");
        in_fence = true;
      } else {
        in_fence = false;
        // One heading names one code; a fence that was not taken leaves it.
        if (accepted && !name.empty()) {
          codes.add(name, lines);
          name.clear();
          accepted = false;
        }
      }
    } else if (in_fence) {
      if (accepted) {
        lines += piece;
        lines += u'\n';
      }
    } else if (starts_with(t, u"### ")) {
      name = clean_code_name(t.substr(4));
    } else if (starts_with(t, u"## ")) {
      name = clean_code_name(t.substr(3));
    } else if (starts_with(t, u"# ")) {
      name.clear();
    }
  }
  return codes.take();
}

std::vector<GeckoCode> parse_guide(const std::u16string& text, GuideKind kind) {
  if (kind == GuideKind::Html) return parse_guide_text(html_code_blocks(text));
  return parse_guide_markdown(text);
}

}  // namespace kvl
