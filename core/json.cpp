/*
 * Reads JSON by recursive descent over one shared position, which each step leaves just past what
 * it consumed. parse_value skips white space, checks the depth and picks a reader from the next
 * character: braces, brackets, quotes, the three literals, and otherwise a number. Objects and
 * arrays call parse_value back with depth + 1, so nesting is bounded. Every failure goes through
 * fail, which keeps only the first message, so an error raised deep inside is not overwritten as
 * the calls unwind.
 */
#include "core/json.h"

#include "core/text.h"

namespace kvl {
namespace {

bool is_white_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

bool JsonReader::fail(std::u16string_view message) {
  // The position is shown counting from 1: a failure at position_ 0 reads "at character 1".
  if (error_.empty()) error_ = format(u"%ls at character %zu", message, position_ + 1);
  return false;
}

void JsonReader::skip_white_space() {
  while (!at_end() && is_white_space(text_[position_])) ++position_;
}

bool JsonReader::parse_value(JsonValue& out, int depth) {
  // Tested before anything is read. Each enclosing object or array adds one to the caller's
  // starting depth.
  if (depth > max_depth) return fail(u"the JSON is nested too deeply");
  skip_white_space();
  if (at_end()) return fail(u"the file ends before its JSON does");
  const char16_t c = text_[position_];
  if (c == u'{') return parse_object(out, depth);
  if (c == u'[') return parse_array(out, depth);
  if (c == u'"') {
    out.kind = JsonKind::string;
    return parse_string(out.text);
  }
  // Literals are matched as prefixes only: in "trueX" the value is read as true, and the X is left
  // for whoever reads next.
  const std::u16string_view rest = text_.substr(position_);
  if (rest.starts_with(u"true")) {
    out.kind = JsonKind::boolean;
    out.boolean = true;
    position_ += 4;
    return true;
  }
  if (rest.starts_with(u"false")) {
    out.kind = JsonKind::boolean;
    out.boolean = false;
    position_ += 5;
    return true;
  }
  if (rest.starts_with(u"null")) {
    out.kind = JsonKind::null;
    position_ += 4;
    return true;
  }
  // Any other character lands here, so stray text is reported as "a number was expected".
  return parse_number(out);
}

bool JsonReader::parse_object(JsonValue& out, int depth) {
  out.kind = JsonKind::object;
  ++position_;
  skip_white_space();
  // Only an empty object closes here. In {"a":1,} the brace after the comma reaches parse_string
  // and fails there.
  if (!at_end() && text_[position_] == u'}') {
    ++position_;
    return true;
  }
  for (;;) {
    // Needed because parse_string does not skip white space, and a key may follow '{' or ',' after
    // spaces.
    skip_white_space();
    JsonMember member;
    if (!parse_string(member.key)) return false;
    skip_white_space();
    if (at_end() || text_[position_] != u':') return fail(u"an object key has no ':'");
    ++position_;
    if (!parse_value(member.value, depth + 1)) return false;
    out.members.push_back(std::move(member));
    skip_white_space();
    if (at_end()) return fail(u"an object is not closed");
    const char16_t c = text_[position_];
    if (c == u'}') {
      ++position_;
      return true;
    }
    if (c != u',') return fail(u"an object holds a key that is not followed by ',' or '}'");
    ++position_;
  }
}

bool JsonReader::parse_array(JsonValue& out, int depth) {
  out.kind = JsonKind::array;
  ++position_;
  skip_white_space();
  // In [1,] the bracket after the comma reaches parse_value and fails as a number.
  if (!at_end() && text_[position_] == u']') {
    ++position_;
    return true;
  }
  for (;;) {
    JsonValue item;
    if (!parse_value(item, depth + 1)) return false;
    out.items.push_back(std::move(item));
    skip_white_space();
    if (at_end()) return fail(u"an array is not closed");
    const char16_t c = text_[position_];
    if (c == u']') {
      ++position_;
      return true;
    }
    if (c != u',') return fail(u"an array holds a value that is not followed by ',' or ']'");
    ++position_;
  }
}

bool JsonReader::parse_number(JsonValue& out) {
  out.kind = JsonKind::number;
  const std::size_t start = position_;
  // A leading '+' is accepted as well as '-'.
  if (text_[position_] == u'+' || text_[position_] == u'-') {
    ++position_;
    if (at_end()) return fail(u"a number was expected");
  }
  bool digits = false;
  const std::size_t run = position_;
  while (!at_end()) {
    const char16_t c = text_[position_];
    // Looks back only inside the run, so a character before the number never counts as its
    // exponent mark. For example, -1e+5 takes '+' because 'e' comes before it, and keeps "-1e+5"
    // as its text.
    const bool after_exponent =
        position_ > run && (text_[position_ - 1] == u'e' || text_[position_ - 1] == u'E');
    if (is_digit(c)) {
      digits = true;
    } else if (!(c == u'.' || c == u'e' || c == u'E' ||
                 ((c == u'+' || c == u'-') && after_exponent))) {
      break;
    }
    ++position_;
  }
  // Dots and exponent letters are taken in any order, so the only test here is that at least one
  // digit was seen.
  if (!digits) return fail(u"a number was expected");
  out.text.assign(text_.substr(start, position_ - start));
  return true;
}

bool JsonReader::parse_hex_unit(char16_t& unit) {
  // On this failure the position is not moved.
  if (text_.size() - position_ < 4) return fail(u"a \\u escape is cut short");
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit_value(text_[position_++]);
    if (digit < 0) return fail(u"a \\u escape holds something other than hex");
    value = value * 16 + unsigned(digit);
  }
  // Four hex digits give at most 0xFFFF, so the value always fits in one unit.
  unit = static_cast<char16_t>(value);
  return true;
}

bool JsonReader::parse_string(std::u16string& out) {
  if (at_end() || text_[position_] != u'"') return fail(u"a string was expected");
  ++position_;
  out.clear();
  for (;;) {
    // Copy the plain run up to the next quote or backslash in one go.
    const std::size_t stop = text_.find_first_of(u"\"\\", position_);
    if (stop == std::u16string_view::npos) {
      position_ = text_.size();
      return fail(u"a string is not closed");
    }
    out.append(text_.substr(position_, stop - position_));
    // The position moves past the quote or backslash just found.
    position_ = stop + 1;
    if (text_[stop] == u'"') return true;
    // A backslash as the very last character of the text.
    if (at_end()) return fail(u"a string ends with a backslash");
    const char16_t escape = text_[position_++];
    switch (escape) {
      case u'"':
      case u'/':
      case u'\\': out.push_back(escape); break;
      case u'b': out.push_back(u'\b'); break;
      case u'f': out.push_back(u'\f'); break;
      case u'n': out.push_back(u'\n'); break;
      case u'r': out.push_back(u'\r'); break;
      case u't': out.push_back(u'\t'); break;
      case u'u': {
        // Each escape adds its one unit, so a surrogate pair written as two
        // escapes joins up and a lone surrogate stays as it is.
        char16_t unit = 0;
        if (!parse_hex_unit(unit)) return false;
        out.push_back(unit);
        break;
      }
      default: return fail(u"a string holds an escape JSON does not have");
    }
  }
}

std::u16string json_string_member(const JsonValue& object, std::u16string_view key,
                                  std::u16string_view fallback) {
  for (const JsonMember& member : object.members) {
    // Only the first member with a matching key counts; any later duplicate is never looked at.
    if (member.key == key) {
      return member.value.kind == JsonKind::string ? member.value.text : std::u16string(fallback);
    }
  }
  return std::u16string(fallback);
}

}  // namespace kvl
