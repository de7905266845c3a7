// One release of the launcher as the release lookup reports it, the result of
// one lookup, and the states of the update controller.
#pragma once

#include <cstdint>
#include <string>

namespace kvl {

struct ReleaseInfo {
  std::u16string tag;  // without a leading "v"; only [0-9A-Za-z._+-]
  std::u16string page_url;
  std::u16string download_url;  // the asset chosen for this platform; may be empty
  std::u16string asset_name;    // the part of download_url after the last "/"
};

// What the downloaded archive is checked against before it is unpacked: the
// asset's published SHA-256 (lower-case hex) or, without one, the address of
// a "<asset>.sha256" asset of the same release. Both empty: the release
// publishes no checksum and the launcher does not install it.
struct ReleaseChecksum {
  std::u16string sha256;
  std::u16string url;

  bool empty() const { return sha256.empty() && url.empty(); }
};

struct ReleaseCheck {
  std::int32_t status = 0;  // 0 failed, 1 up to date, 2 a newer release exists
  ReleaseInfo release;
  ReleaseChecksum checksum;
  std::u16string error;  // with status 0 only
};

enum class UpdateState : int { idle = 0, checking = 1, up_to_date = 2, available = 3, failed = 4 };

}  // namespace kvl
