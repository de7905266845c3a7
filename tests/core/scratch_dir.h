// The core tests' temporary folder: the shared one under the name they use.
#pragma once

#include "support/temp_dir.h"

namespace kvl::test {

using ScratchDir = TempDir;

}  // namespace kvl::test
