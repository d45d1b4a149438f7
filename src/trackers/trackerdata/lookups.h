// The lookups of the sites' own APIs, for the trackers' homes to register (sources.h).
#pragma once

#include "trackers/trackerdata/sources.h"

namespace pomex::trackers::trackerdata {

// Non-file releases give the empty result; the answer has ids only.
extern const LookupFunc kANTLookup;
extern const LookupFunc kBHDLookup;
// By torrent id only; the answer has ids only.
extern const LookupFunc kBTNLookup;
extern const LookupFunc kHDBLookup;
extern const LookupFunc kPTPLookup;

}  // namespace pomex::trackers::trackerdata
