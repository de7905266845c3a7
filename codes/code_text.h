// The two rules every reader of outside code text keeps (code lists, pasted
// text, guides): where a line ends, and what a code name may hold. A name is
// shown, stored in the settings, found again after a restart and written into
// the runtime's code file; it must be the same name in every one of them.
#pragma once

#include <string>
#include <string_view>

namespace kvl {

// CR LF and a lone CR become LF: pages and lists written on any system read
// as the same lines.
std::u16string unify_line_ends(std::u16string_view text);

// A code name as read from outside: every control character (C0, DEL, C1)
// becomes a blank, then blanks at both ends go. A name never carries a line
// end into a file, nor the settings' list separator into the settings.
std::u16string clean_code_name(std::u16string_view name);
// The same appended to `out`, without a string of its own: the list writer
// writes tens of thousands of names in one go.
void append_clean_code_name(std::u16string& out, std::u16string_view name);

// The same cut as trim() (U+0009 to U+000D and U+0020 at both ends), as a view
// into the text: the readers of long lists cut every line and copy none.
std::u16string_view trim_view(std::u16string_view text);

}  // namespace kvl
