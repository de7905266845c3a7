// libcurl stands in for WinHTTP here: redirects followed (also to other hosts),
// the same user agent, the final status and length, 64 KiB reads. The multi
// interface lets the loop look at the cancel flag every 100 ms even while the
// server sends nothing, which a blocking easy transfer cannot.
#include "project/http_download.h"

#include <curl/curl.h>

#include <climits>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/job.h"
#include "core/platform.h"
#include "core/text.h"
#include "project/capped_download.h"

namespace kvl {
namespace {

constexpr long chunk_size = 65536;
constexpr int poll_ms = 100;

// libcurl's global set-up is not safe to race; once per process.
CURLcode global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

// Scheme and host of an address; false when it is not a usable http(s) one.
bool split_address(const std::string& url, std::string* host) {
  CURLU* parts = curl_url();
  if (!parts) return false;
  bool ok = false;
  char* scheme = nullptr;
  char* name = nullptr;
  if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_HOST, &name, 0) == CURLUE_OK) {
    std::string s = scheme;
    ok = (s == "http" || s == "https") && name[0] != '\0';
    if (ok && host) *host = name;
  }
  curl_free(scheme);
  curl_free(name);
  curl_url_cleanup(parts);
  return ok;
}

enum class Stop { None, Cancelled, Status, CannotWrite, TooBig };

struct Transfer {
  CURL* easy = nullptr;
  const DownloadControl* control = nullptr;
  std::filesystem::path file;
  std::FILE* out = nullptr;
  std::uint64_t expected = 0;
  std::uint64_t received = 0;
  long last_percent = -1;
  long status = 0;
  Stop stop = Stop::None;

  bool cancelled() const { return control->cancelled && control->cancelled->load(); }

  // The first body byte (or the end of an empty body) fixes the status, the
  // expected total and the file; redirect bodies never get here.
  bool begin_body() {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      stop = Stop::Status;
      return false;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0) {
      expected = static_cast<std::uint64_t>(length);
      if (expected > control->max_bytes) {
        stop = Stop::TooBig;
        return false;
      }
    } else {
      expected = control->size_without_length;
    }
    // "e": close-on-exec, so no child started meanwhile inherits the file.
    out = std::fopen(file.c_str(), "wbe");
    if (!out) {
      stop = Stop::CannotWrite;
      return false;
    }
    return true;
  }

  bool take(const char* data, std::size_t size) {
    if (!out && !begin_body()) return false;
    if (cancelled()) {
      stop = Stop::Cancelled;
      return false;
    }
    if (size > control->max_bytes - received) {
      stop = Stop::TooBig;
      return false;
    }
    // A failed write is not reported here: the caller's checksum catches it.
    std::fwrite(data, 1, size, out);
    received += size;
    std::uint64_t percent = expected ? received * 100 / expected : 0;
    long p = percent > LONG_MAX ? LONG_MAX : static_cast<long>(percent);
    if (p != last_percent) {
      last_percent = p;
      if (control->on_progress) control->on_progress(p > INT_MAX ? INT_MAX : static_cast<int>(p));
    }
    return true;
  }
};

std::size_t on_body(char* data, std::size_t, std::size_t size, void* user) {
  // Returning less than size ends the transfer with a write error.
  return static_cast<Transfer*>(user)->take(data, size) ? size : 0;
}

struct Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  bool added = false;
  ~Handles() {
    if (added) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

std::u16string curl_text(CURLcode code, const char* buffer) {
  return utf8_to_wide(buffer[0] ? buffer : curl_easy_strerror(code));
}

bool is_connect_error(CURLcode code) {
  return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT ||
         code == CURLE_COULDNT_RESOLVE_PROXY;
}

}  // namespace

bool http_download(const std::u16string& url, const std::filesystem::path& file,
                   const DownloadControl& control, std::u16string* error) {
  const std::string address = wide_to_utf8(url);
  std::string host;
  if (!split_address(address, &host)) {
    *error = u"cannot read the download address: " + url;
    return false;
  }
  if (CURLcode init = global_init(); init != CURLE_OK) {
    *error = u"libcurl could not start: " + utf8_to_wide(curl_easy_strerror(init));
    return false;
  }
  // Declared before the handles, which may still touch them while closing.
  char message[CURL_ERROR_SIZE] = {0};
  Transfer t;
  t.control = &control;
  t.file = file;
  Handles h;
  h.easy = curl_easy_init();
  h.multi = curl_multi_init();
  if (!h.easy || !h.multi) {
    *error = u"libcurl could not start: " + utf8_to_wide(curl_easy_strerror(CURLE_FAILED_INIT));
    return false;
  }
  t.easy = h.easy;
  curl_easy_setopt(h.easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h.easy, CURLOPT_USERAGENT, "KazvelLauncher");
  curl_easy_setopt(h.easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h.easy, CURLOPT_MAXREDIRS, 10L);
  // Neither the address nor a redirect may lead to file:// or another scheme.
  curl_easy_setopt(h.easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h.easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h.easy, CURLOPT_BUFFERSIZE, chunk_size);
  curl_easy_setopt(h.easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h.easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h.easy, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(h.easy, CURLOPT_NOSIGNAL, 1L);
  // WinHTTP's own 60 s to connect, and the stall rule of every download, so
  // that a dead or trickling server ends the step instead of hanging it.
  curl_easy_setopt(h.easy, CURLOPT_CONNECTTIMEOUT, 60L);
  curl_easy_setopt(h.easy, CURLOPT_LOW_SPEED_LIMIT, long(kStallBytesPerSecond));
  curl_easy_setopt(h.easy, CURLOPT_LOW_SPEED_TIME, long(kStallSeconds));
  if (curl_multi_add_handle(h.multi, h.easy) != CURLM_OK) {
    *error = u"libcurl could not start: " + utf8_to_wide(curl_easy_strerror(CURLE_FAILED_INIT));
    return false;
  }
  h.added = true;

  CURLcode result = CURLE_OK;
  int running = 1;
  while (true) {
    if (t.cancelled()) {
      t.stop = Stop::Cancelled;
      break;
    }
    CURLMcode mc = curl_multi_perform(h.multi, &running);
    if (mc == CURLM_OK && running) mc = curl_multi_poll(h.multi, nullptr, 0, poll_ms, nullptr);
    if (mc != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      std::snprintf(message, sizeof message, "%s", curl_multi_strerror(mc));
      break;
    }
    if (!running) {
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(h.multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      }
      break;
    }
  }
  // An empty body never called the write function: settle it now.
  if (t.stop == Stop::None && result == CURLE_OK && !t.out) t.begin_body();
  if (t.out) std::fclose(t.out);

  switch (t.stop) {
    case Stop::Cancelled:
      *error = u"cancelled";
      return false;
    case Stop::Status:
      *error = format(u"the server answered %lu for %ls", static_cast<unsigned long>(t.status), url);
      return false;
    case Stop::CannotWrite:
      *error = u"cannot write " + path_text(file);
      return false;
    case Stop::TooBig: {
      std::error_code ec;
      std::filesystem::remove(file, ec);
      *error = too_big_text(control.max_bytes);
      return false;
    }
    case Stop::None:
      break;
  }
  if (result != CURLE_OK) {
    long last_status = 0;
    curl_easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &last_status);
    if (t.out || (last_status == 200 && !is_connect_error(result))) {
      *error = u"the download stopped early: " + curl_text(result, message);
    } else if (is_connect_error(result)) {
      char* last = nullptr;
      curl_easy_getinfo(h.easy, CURLINFO_EFFECTIVE_URL, &last);
      if (last) split_address(last, &host);
      *error = u"cannot reach " + utf8_to_wide(host) + u": " + curl_text(result, message);
    } else {
      *error = u"the download did not start: " + curl_text(result, message);
    }
    return false;
  }
  if (t.received != t.expected) {
    *error = format(u"the download is %llu bytes, not %llu",
                    static_cast<unsigned long long>(t.received),
                    static_cast<unsigned long long>(t.expected));
    return false;
  }
  return true;
}

bool http_download(Job& job, const std::u16string& url, const std::filesystem::path& file,
                   std::u16string* error) {
  DownloadControl control;
  control.cancelled = &job.cancelled;
  control.on_progress = [&job](int percent) { job.progress(percent); };
  return http_download(url, file, control, error);
}

}  // namespace kvl
