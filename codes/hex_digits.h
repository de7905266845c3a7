// The one hex digit test the code readers share: ASCII digits and letters
// only, whatever the locale says.
#pragma once

namespace kvl {

inline bool is_hex_digit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace kvl
