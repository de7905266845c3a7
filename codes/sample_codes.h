// The five codes a render check shows on the Codes page, filled in as they
// are (their text is not translated), so a picture needs no project.
#pragma once

#include <vector>

#include "codes/code_lists.h"

namespace kvl {

std::vector<GeckoCode> sample_gecko_codes();

}  // namespace kvl
