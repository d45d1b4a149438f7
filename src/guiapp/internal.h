// Shared by the method files of the application object.
#pragma once

#include "base/context.h"
#include "base/error.h"

namespace pomex::guiapp {

const Error& errAppNotInitialized();

}  // namespace pomex::guiapp
