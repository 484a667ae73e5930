// The facade's header under its earlier path; it now lives in logging/api/.
#pragma once

#include "logging/api/LogLibrary.h"
