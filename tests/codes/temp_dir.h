// The codes tests' temporary folder: the shared one.
#pragma once

#include "support/temp_dir.h"
