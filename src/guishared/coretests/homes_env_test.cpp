// The program registers every tracker's home before it reads the settings; so do these tests.
#include "guishared/test_homes.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kHomes = pomex::guishared::AddTrackerHomesTestEnvironment();

}  // namespace
