// The client asks each tracker by the lookup its home registers.
#include "trackers/trackerdata/test_lookup_homes.h"

namespace pomex::trackers::trackerdata {
namespace {

[[maybe_unused]] ::testing::Environment* const kHomes = AddLookupHomesEnvironment();

}  // namespace
}  // namespace pomex::trackers::trackerdata
