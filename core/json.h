// A small JSON reader for downloaded catalogs and release answers: wide text
// in, a tree of JsonValue out, one value per call. It is lenient in a few
// fixed ways (numbers are kept as their source text, literals are matched by
// their letters only, control characters may stand in strings) and refuses
// nesting deeper than 64 levels. Errors read "<what> at character <n>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

enum class JsonKind : std::int32_t { null = 0, boolean = 1, number = 2, string = 3, array = 4, object = 5 };

struct JsonMember;

struct JsonValue {
  JsonKind kind = JsonKind::null;
  bool boolean = false;
  std::u16string text;  // a string's characters, or a number as written
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // in source order, duplicates kept
};

struct JsonMember {
  std::u16string key;
  JsonValue value;
};

class JsonReader {
 public:
  static constexpr int max_depth = 64;

  // The text is not copied and must outlive the reader.
  explicit JsonReader(std::u16string_view text) : text_(text) {}

  // Skips white space and reads one value into `out` (a new value), leaving
  // the position right behind it. On failure `out` may hold a part of the
  // value, to be discarded, and error() says what and where.
  bool parse_value(JsonValue& out, int depth);
  // Reads one quoted string at the position, without skipping white space.
  bool parse_string(std::u16string& out);

  const std::u16string& error() const { return error_; }
  std::size_t position() const { return position_; }

 private:
  bool parse_object(JsonValue& out, int depth);
  bool parse_array(JsonValue& out, int depth);
  bool parse_number(JsonValue& out);
  bool parse_hex_unit(char16_t& unit);
  void skip_white_space();
  bool at_end() const { return position_ >= text_.size(); }
  bool fail(std::u16string_view message);

  std::u16string_view text_;
  std::size_t position_ = 0;
  std::u16string error_;
};

// The string of the first member named exactly `key`; the fallback when that
// member is not a string or there is none (and for any value not an object).
std::u16string json_string_member(const JsonValue& object, std::u16string_view key,
                                  std::u16string_view fallback);

}  // namespace kvl
