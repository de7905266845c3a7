// One release of the launcher as the release lookup reports it.
#pragma once

#include <string>

namespace kvl {

struct ReleaseInfo {
  std::u16string tag;  // without a leading "v"
  std::u16string page_url;
  std::u16string download_url;
  std::u16string asset_name;
};

enum class UpdateState : int { idle = 0, checking = 1, up_to_date = 2, available = 3, failed = 4 };

}  // namespace kvl
