// What the application object shares with the program's other front ends: the cache hand-over
// interfaces of the core.
#pragma once

#include "api/services.h"

namespace pomex::guishared {

using PreparedMetaExporter = api::PreparedMetaExporter;
using PreparedMetaImporter = api::PreparedMetaImporter;

}  // namespace pomex::guishared
