// The registry of every tracker adapter the program has, built explicitly here (never by
// static initialisers). Ids without an adapter find nothing, and the upload service reports
// them as not implemented.
#pragma once

#include <memory>

#include "base/error.h"
#include "trackers/adapter.h"

namespace pomex::guishared {

// The adapters register in a fixed order: the generic UNIT3D adapter for every UNIT3D id, the
// single adapters, then the AvistaZ family. The first failing registration fails it all.
Result<std::shared_ptr<trackers::Registry>> NewTrackerRegistry();

// Every tracker's home registers its facts into the shared tables, once per process (later calls
// return at once). The composition roots call it before any table is read.
void RegisterTrackerHomes();

}  // namespace pomex::guishared
