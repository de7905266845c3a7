// One HTTP(S) GET streamed into a file in 64 KiB chunks, with whole-percent
// progress and a cancel that also works while the server stalls. Runs inside a
// job step; it logs nothing itself, the caller logs the error text.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace kvl {

class Job;

// The length assumed when the server gives none: the tools package's size.
inline constexpr std::uint64_t download_size_without_length = 164972090;

// The most a download may take, checked as the bytes arrive: far above the
// package, and a server that announces or sends more is stopped there.
inline constexpr std::uint64_t download_max_bytes = 512ull << 20;

// What a transfer reads and reports. The Job form fills it from the job; the
// size without a length is a seam for tests that cannot send 157 MiB.
struct DownloadControl {
  const std::atomic<bool>* cancelled = nullptr;
  std::function<void(int)> on_progress;
  std::uint64_t size_without_length = download_size_without_length;
  std::uint64_t max_bytes = download_max_bytes;
};

// True when the whole body arrived and its length matches the expected total.
// On false *error (never null) holds the reason. A non-200 answer leaves the
// file untouched; a body past the cap is stopped and its file removed; any
// other later failure leaves what was received in it.
bool http_download(const std::u16string& url, const std::filesystem::path& file,
                   const DownloadControl& control, std::u16string* error);
bool http_download(Job& job, const std::u16string& url, const std::filesystem::path& file,
                   std::u16string* error);

}  // namespace kvl
