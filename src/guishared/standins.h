// Stand-ins for the services and package functions whose subsystems are not built yet. Each
// operation answers ErrNotImplemented and nothing else; the wiring replaces a stand-in by the
// real service when its subsystem lands.
#pragma once

#include <memory>

#include "api/services.h"
#include "core/package_functions.h"

namespace pomex::guishared {



}  // namespace pomex::guishared
