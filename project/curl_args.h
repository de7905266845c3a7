// What every curl run of the launcher adds to its own arguments: https only,
// also after a redirect, and a cap on the bytes it takes; and the test that
// an address from outside data may be handed to curl at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// "--proto" "=https" "--proto-redir" "=https" "--max-filesize" N. When local
// addresses are allowed (below), http is allowed too, so tests can use a
// server on 127.0.0.1.
std::vector<std::u16string> curl_guard_args(std::uint64_t max_bytes);

// True for an "https://" address without spaces or control characters, never
// one that curl would read as an option. With KVL_ALLOW_LOCAL_HTTP=1 in the
// environment (tests only), "http://127.0.0.1:" and "http://127.0.0.1/" too.
bool is_download_url(std::u16string_view url);

}  // namespace kvl
