// The platform-free half of child processes: quoting, line cutting and the
// child environment provider.
#include <cstring>
#include <mutex>

#include "core/process.h"
#include "core/text.h"

namespace kvl {

namespace {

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
    provider = provider_slot();
  }
  return provider ? provider() : own_environment();
}

std::u16string quote_arg(std::u16string_view arg) {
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

void LineCutter::emit(std::string_view bytes, bool add_line_feed, const LineCallback& on_piece) {
  // Resizing from the last piece's length zero-fills only the difference.
  piece_.resize(bytes.size() + 1);
  size_t n = decode_utf8(bytes, piece_.data());
  if (add_line_feed) piece_[n++] = u'\n';
  piece_.resize(n);
  if (on_piece) on_piece(piece_);
}

void LineCutter::feed(std::string_view bytes, const LineCallback& on_piece) {
  // Lines that lie whole in `bytes` are decoded straight from it; only a line
  // that began in an earlier feed goes through the buffer.
  size_t pos = 0;
  if (!buffer_.empty()) {
    const void* hit = std::memchr(bytes.data(), '\n', bytes.size());
    if (!hit) {
      buffer_.append(bytes);
      pos = bytes.size();
    } else {
      size_t nl = static_cast<const char*>(hit) - bytes.data();
      buffer_.append(bytes.substr(0, nl));
      std::string_view line = buffer_;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      emit(line, true, on_piece);
      buffer_.clear();
      pos = nl + 1;
    }
  }
  while (pos < bytes.size()) {
    const void* hit = std::memchr(bytes.data() + pos, '\n', bytes.size() - pos);
    if (!hit) {
      buffer_.append(bytes.substr(pos));
      break;
    }
    size_t nl = static_cast<const char*>(hit) - bytes.data();
    std::string_view line = bytes.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    emit(line, true, on_piece);
    pos = nl + 1;
  }
  if (buffer_.size() > kLongestHeldBack) {
    emit(buffer_, false, on_piece);
    buffer_.clear();
  }
}

void LineCutter::finish(const LineCallback& on_piece) {
  if (buffer_.empty()) return;
  emit(buffer_, true, on_piece);
  buffer_.clear();
}

}  // namespace kvl
