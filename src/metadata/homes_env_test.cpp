// The tracker-data step reads what each tracker's home registers about its lookups.
#include "trackers/trackerdata/test_lookup_homes.h"

namespace pomex::metadata {
namespace {

[[maybe_unused]] ::testing::Environment* const kHomes = trackers::trackerdata::AddLookupHomesEnvironment();

}  // namespace
}  // namespace pomex::metadata
