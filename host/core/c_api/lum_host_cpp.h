#pragma once

#include "host.h"
#include "lum_host.h"

// The Host inside a valid handle, for C++ code beside the core (the platform
// handler registration). The handle keeps ownership.
lum::Host& lum_host_cpp(lum_host* handle);
