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
  piece_.clear();
  append_utf8_to_wide(piece_, bytes);
  if (add_line_feed) piece_.push_back(u'\n');
  if (on_piece) on_piece(piece_);
}

void LineCutter::feed(std::string_view bytes, const LineCallback& on_piece) {
  // Only the new bytes can hold a line feed: the old ones had none.
  size_t scan = buffer_.size();
  buffer_.append(bytes);
  size_t pos = 0;
  while (scan < buffer_.size()) {
    const void* hit = std::memchr(buffer_.data() + scan, '\n', buffer_.size() - scan);
    if (!hit) break;
    size_t nl = static_cast<const char*>(hit) - buffer_.data();
    size_t end = nl;
    if (end > pos && buffer_[end - 1] == '\r') --end;
    emit(std::string_view(buffer_).substr(pos, end - pos), true, on_piece);
    pos = nl + 1;
    scan = pos;
  }
  buffer_.erase(0, pos);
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
