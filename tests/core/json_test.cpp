/*
 * Checks JsonReader against a table of inputs, each paired with either the compact text of what
 * was read or the exact error text with its character position. The read helper runs parse_value
 * at depth 0 and checks that success and an empty error agree. It then renders the value through
 * json_compact::text, so a single string compares both outcomes. Further tests check where the
 * reader stops after a value, that lone surrogates in the input are kept, and how
 * json_string_member picks among members.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "fuzz/json_compact.h"

namespace kvl {
namespace {

// The compact form of what was read, or the reader's error text.
std::string read(const std::u16string& text, std::size_t* position = nullptr) {
  JsonReader reader(text);
  JsonValue value;
  const bool ok = reader.parse_value(value, 0);
  if (position) *position = reader.position();
  // A success that has error text, or a failure with none, becomes a result of its own, so neither
  // case passes unnoticed.
  if (ok != reader.error().empty()) return "ok and error disagree";
  return ok ? json_compact::text(value) : "error: " + wide_to_utf8(reader.error());
}

std::string read(const char* utf8, std::size_t* position = nullptr) {
  // Converts the UTF-8 test text to UTF-16, the reader's input.
  return read(utf8_to_wide(utf8), position);
}

std::string nested(int depth, const std::string& inner) {
  // For example, nested(2, "1") gives "[[1]]".
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonReader, InputToResultOrError) {
  struct Case {
    std::string input, result;
  };
  const Case cases[] = {
      // Values, and the leniencies kept on purpose.
      {" [ \t\r\n] ", "[]"},
      {"{ }", "{}"},
      {"[1, \"a\" ,true,false,null]", "[1,\"a\",true,false,null]"},
      {"-0.5e+3", "-0.5e+3"},
      {"+7", "+7"},
      {"[007,1.2.3,e5,2E-1]", "[007,1.2.3,e5,2E-1]"},
      {"{\"a\":1,\"a\":\"x\",\"b\":{\"c\":[]}}", "{\"a\":1,\"a\":\"x\",\"b\":{\"c\":[]}}"},
      {"\"tab\there\"", "\"tab\\u0009here\""},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\\"\\\\/\\u0008\\u000c\\u000a\\u000d\\u0009\""},
      {"\"\\u0041\\u00e9\\u00E9\\u0000\"", "\"A\xC3\xA9\xC3\xA9\\u0000\""},
      {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
      {"\"\\ud83d\\u0041\"", "\"\\ud83dA\""},
      {"\"\\ud83d\"", "\"\\ud83d\""},
      // Every error, at the character it names.
      {"", "error: the file ends before its JSON does at character 1"},
      {" \t\r\n", "error: the file ends before its JSON does at character 5"},
      {"[1,", "error: the file ends before its JSON does at character 4"},
      {"[1,]", "error: a number was expected at character 4"},
      {"-", "error: a number was expected at character 2"},
      {"[+]", "error: a number was expected at character 3"},
      {"[-.]", "error: a number was expected at character 4"},
      {"x", "error: a number was expected at character 1"},
      {"[1,\f2]", "error: a number was expected at character 4"},
      {"[true1]", "error: an array holds a value that is not followed by ',' or ']' at character 6"},
      {"[1 2]", "error: an array holds a value that is not followed by ',' or ']' at character 4"},
      {"[1", "error: an array is not closed at character 3"},
      {"[1 ", "error: an array is not closed at character 4"},
      {"{\"a\" 1}", "error: an object key has no ':' at character 6"},
      {"{\"a\"", "error: an object key has no ':' at character 5"},
      {"{\"a\":1 \"b\"}", "error: an object holds a key that is not followed by ',' or '}' at character 8"},
      {"{\"a\":1", "error: an object is not closed at character 7"},
      {"{\"a\":1,}", "error: a string was expected at character 8"},
      {"{1:2}", "error: a string was expected at character 2"},
      {"{", "error: a string was expected at character 2"},
      {"\"abc", "error: a string is not closed at character 5"},
      {"\"ab\\", "error: a string ends with a backslash at character 5"},
      {"\"\\x\"", "error: a string holds an escape JSON does not have at character 4"},
      {"\"\\u12\"", "error: a \\u escape is cut short at character 4"},
      {"\"\\u12G4\"", "error: a \\u escape holds something other than hex at character 7"},
      {"\"\\ud83d\\u12", "error: a \\u escape is cut short at character 10"},
      // An error inside a member's value names that place; the object adds nothing.
      {"{\"a\":\"b\\q\"}", "error: a string holds an escape JSON does not have at character 10"},
      {"{\"a\":[1,}", "error: a number was expected at character 9"},
      // Nesting: 64 levels around a number, or an empty container at depth 64, read.
      {nested(64, "1"), nested(64, "1")},
      {nested(65, ""), nested(65, "")},
      {nested(65, "1"), "error: the JSON is nested too deeply at character 66"},
      // An array skips the blanks after "[" itself; a member value's are not yet skipped.
      {nested(65, " 1"), "error: the JSON is nested too deeply at character 67"},
      {nested(66, ""), "error: the JSON is nested too deeply at character 66"},
      {std::string(64, '[') + "{\"k\": 1}" + std::string(64, ']'),
       "error: the JSON is nested too deeply at character 70"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The const char* overload of read converts each case from UTF-8, so the table stays in plain
    // strings.
    EXPECT_EQ(read(c.input.c_str()), c.result);
  }
}

TEST(JsonReader, StopsRightBehindTheValue) {
  std::size_t position = 0;
  // Reading stops after "true" without error; position 4 is the index of the unread "1".
  EXPECT_EQ(read("true1", &position), "true");
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(read(" nullx ", &position), "null");
  EXPECT_EQ(position, 5u);
  // Blanks after a value are not consumed, so position 3 is the trailing space.
  EXPECT_EQ(read("[1] ", &position), "[1]");
  EXPECT_EQ(position, 3u);
}

TEST(JsonReader, LoneSurrogatesInTheTextAreKept) {
  // \xD800 here is a lone high surrogate in the UTF-16 input itself, not an escape.
  const std::u16string text = u"\"a\xD800\"";
  JsonReader reader(text);
  JsonValue value;
  ASSERT_TRUE(reader.parse_value(value, 0));
  EXPECT_EQ(value.kind, JsonKind::string);
  EXPECT_EQ(value.text, u"a\xD800");
}

TEST(JsonReader, StringMember) {
  const std::u16string text = u"{\"a\":1,\"a\":\"second\",\"b\":\"bee\",\"B\":\"big\",\"c\":null}";
  JsonReader reader(text);
  JsonValue object;
  ASSERT_TRUE(reader.parse_value(object, 0));
  // Both "a" members are kept, in the order they appear.
  ASSERT_EQ(object.members.size(), 5u);
  EXPECT_EQ(object.members[1].value.text, u"second");
  EXPECT_EQ(json_string_member(object, u"a", u"dflt"), u"dflt");  // the first "a" is a number
  EXPECT_EQ(json_string_member(object, u"b", u"dflt"), u"bee");
  // Keys match case-sensitively, as "b" and "B" show.
  EXPECT_EQ(json_string_member(object, u"B", u"dflt"), u"big");
  // A null value is not a string, so the default is returned.
  EXPECT_EQ(json_string_member(object, u"c", u"dflt"), u"dflt");
  EXPECT_EQ(json_string_member(object, u"missing", u""), u"");
  // A default JsonValue, which has no members, also gives the default.
  EXPECT_EQ(json_string_member(JsonValue{}, u"a", u"none"), u"none");
}

}  // namespace
}  // namespace kvl
