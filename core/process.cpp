// The platform-free half of child processes: quoting, line cutting and the
// child environment provider.
#include <cstring>
#include <mutex>

#include "core/process.h"
#include "core/text.h"

namespace kvl {

namespace {

// Function-local statics, so the lock and the provider slot exist before first use whenever a
// caller reaches them.
std::mutex& provider_lock() {
  static std::mutex lock;
  return lock;
}

EnvironmentProvider& provider_slot() {
  static EnvironmentProvider provider;
  return provider;
}

}  // namespace

ProcessArg::ProcessArg(std::u16string_view text) : bytes(wide_to_utf8(text)) {}

// The prefix becomes UTF-8 and the path's native bytes follow unchanged, so a non-UTF-8 file name
// reaches the child as it is.
ProcessArg::ProcessArg(std::u16string_view prefix, const std::filesystem::path& path)
    : bytes(wide_to_utf8(prefix) + path.native()) {}

std::u16string ProcessArg::text() const { return utf8_to_wide(bytes); }

std::vector<std::u16string> ProcessArgs::texts() const {
  std::vector<std::u16string> out;
  out.reserve(items.size());
  for (const ProcessArg& arg : items) out.push_back(arg.text());
  return out;
}

void set_child_environment_provider(EnvironmentProvider provider) {
  std::lock_guard<std::mutex> guard(provider_lock());
  provider_slot() = std::move(provider);
}

std::vector<std::string> child_environment() {
  EnvironmentProvider provider;
  {
    std::lock_guard<std::mutex> guard(provider_lock());
    // Only the copy is made under the lock; the provider is called outside it, so a slow provider
    // never blocks set_child_environment_provider, and replacing the provider cannot destroy one
    // that is still running.
    provider = provider_slot();
  }
  return provider ? provider() : own_environment();
}

std::u16string quote_arg(std::u16string_view arg) {
  // An empty argument is never left bare: it becomes "" so that it still counts as an argument.
  if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) return std::u16string(arg);
  std::u16string out;
  out.reserve(arg.size() + 2);
  out.push_back(u'"');
  size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    out.push_back(c);
    backslashes = 0;
  }
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

std::u16string build_command_line(std::u16string_view program, const std::vector<std::u16string>& args) {
  std::u16string line = quote_arg(program);
  for (const std::u16string& arg : args) {
    line.push_back(u' ');
    line += quote_arg(arg);
  }
  return line;
}

void LineCutter::emit(std::string_view bytes, std::uint64_t cut, const LineCallback& on_piece) {
  if (bytes.size() > kLongestKept) {
    cut += bytes.size() - kLongestKept;
    bytes = bytes.substr(0, kLongestKept);
  }
  // Once bytes have been cut, the kept start may end inside a character. The loop steps back over
  // at most three continuation bytes to the lead byte. For example, an ending of E2 82 finds lead
  // E2, which needs 3 bytes where only 2 are present, so both bytes are dropped and 2 is added to
  // cut.
  if (cut > 0) {
    // A character split by the cut goes whole, so the kept start decodes clean.
    size_t lead = bytes.size(), continuation = 0;
    while (lead > 0 && continuation < 3 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) {
      --lead;
      ++continuation;
    }
    if (lead > 0) {
      const auto first = static_cast<unsigned char>(bytes[lead - 1]);
      const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
      if (length > continuation + 1) {
        cut += bytes.size() - (lead - 1);
        bytes = bytes.substr(0, lead - 1);
      }
    }
  }
  // Resizing from the last piece's length zero-fills only the difference.
  piece_.resize(bytes.size() + 1);
  size_t n = decode_utf8(bytes, piece_.data());
  piece_.resize(n);
  if (cut > 0) piece_ += format(u" \u2026 [%llu more bytes cut]", static_cast<unsigned long long>(cut));
  piece_.push_back(u'\n');
  if (on_piece) on_piece(piece_);
}

void LineCutter::hold(std::string_view part) {
  if (part.empty()) return;
  // After a cut the buffer is full, so room is 0. Every later nonempty part therefore lands here
  // and updates cut_ends_in_cr_ with its own last byte.
  const size_t room = buffer_.size() < kLongestKept ? kLongestKept - buffer_.size() : 0;
  if (part.size() <= room) {
    buffer_.append(part);
    return;
  }
  buffer_.append(part.substr(0, room));
  cut_ += part.size() - room;
  cut_ends_in_cr_ = part.back() == '\r';
}

void LineCutter::feed(std::string_view bytes, const LineCallback& on_piece) {
  // Lines that lie whole in `bytes` are decoded straight from it; only a line
  // that began in an earlier feed goes through the buffer.
  size_t pos = 0;
  while (pos < bytes.size()) {
    const void* hit = std::memchr(bytes.data() + pos, '\n', bytes.size() - pos);
    if (!hit) {
      hold(bytes.substr(pos));
      return;
    }
    const size_t nl = static_cast<const char*>(hit) - bytes.data();
    std::string_view line = bytes.substr(pos, nl - pos);
    pos = nl + 1;
    std::uint64_t cut = 0;
    // Only the first line of a feed can have started earlier. The rest is appended to the buffer,
    // and the line is emitted from it.
    if (!buffer_.empty() || cut_ > 0) {
      hold(line);
      line = buffer_;
      cut = cut_;
    }
    // The carriage return before the line feed goes, kept or counted.
    if (cut > 0 && (nl == 0 ? cut_ends_in_cr_ : bytes[nl - 1] == '\r')) {
      --cut;
    } else if (cut == 0 && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    emit(line, cut, on_piece);
    // State is reset after every line, so the next line starts with no buffer, no count and no
    // flag.
    buffer_.clear();
    cut_ = 0;
    cut_ends_in_cr_ = false;
  }
}

void LineCutter::finish(const LineCallback& on_piece) {
  // Output that ended on a line feed gives no extra empty line. A trailing unfinished line keeps
  // its carriage return, since emit does not strip it.
  if (buffer_.empty() && cut_ == 0) return;
  emit(buffer_, cut_, on_piece);
  buffer_.clear();
  cut_ = 0;
  cut_ends_in_cr_ = false;
}

}  // namespace kvl
