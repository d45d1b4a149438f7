// The logging the database layer needs: the shared logger interface (debug, info and warn lines).
#pragma once

#include "api/logger.h"

namespace pomex::db {

using Logger = api::Logger;
// Discards everything; used when no logger is given.
using nopLogger = api::NopLogger;

}  // namespace pomex::db
