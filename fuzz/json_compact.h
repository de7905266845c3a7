// Writes a JsonValue tree back as compact JSON (UTF-8): members in their
// order, numbers as their source text, lone surrogates and control
// characters as \u escapes. Used to show and compare what the reader built:
// by the fuzz target (a written tree must read back the same), the tests and
// the JSON benchmark.
#pragma once

#include <cstdio>
#include <string>

#include "core/json.h"
#include "core/text.h"

namespace kvl::json_compact {

inline void write_string(std::string& out, std::u16string_view text) {
  out.push_back('"');
  std::size_t run = 0;  // start of the units still to be copied as they are
  auto flush = [&](std::size_t end) { out += wide_to_utf8(text.substr(run, end - run)); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;  // a proper pair is copied with its run
      continue;
    }
    if (c != u'"' && c != u'\\' && c >= 0x20 && !surrogate) continue;
    flush(i);
    run = i + 1;
    if (c == u'"' || c == u'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
      out += escape;
    }
  }
  flush(text.size());
  out.push_back('"');
}

inline void write(std::string& out, const JsonValue& value) {
  switch (value.kind) {
    case JsonKind::null: out += "null"; break;
    case JsonKind::boolean: out += value.boolean ? "true" : "false"; break;
    case JsonKind::number: out += wide_to_utf8(value.text); break;
    case JsonKind::string: write_string(out, value.text); break;
    case JsonKind::array:
      out.push_back('[');
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i) out.push_back(',');
        write(out, value.items[i]);
      }
      out.push_back(']');
      break;
    case JsonKind::object:
      out.push_back('{');
      for (std::size_t i = 0; i < value.members.size(); ++i) {
        if (i) out.push_back(',');
        write_string(out, value.members[i].key);
        out.push_back(':');
        write(out, value.members[i].value);
      }
      out.push_back('}');
      break;
  }
}

inline std::string text(const JsonValue& value) {
  std::string out;
  write(out, value);
  return out;
}

}  // namespace kvl::json_compact
