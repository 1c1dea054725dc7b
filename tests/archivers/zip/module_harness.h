// Moved to tests/archivers/common/module_harness.h; kept until every module test includes it from there.
#pragma once
#include "../common/module_harness.h"
