#pragma once
// Reaches a higher layer around its include root: the build must refuse it.
#include "../plist/value.h"
