// The units' start-up and shutdown under their earlier path; they now live in logging/api/.
#pragma once

#include "logging/api/LogLibraryUnits.h"
