// The framework's tests read the facts of the trackers they name from those trackers' homes.
#include <gtest/gtest.h>

#include "trackers/impl/ant/home.h"
#include "trackers/impl/ar/home.h"
#include "trackers/impl/asc/home.h"
#include "trackers/impl/avistaz/home.h"
#include "trackers/impl/bhd/home.h"
#include "trackers/impl/bhdtv/home.h"
#include "trackers/impl/bjs/home.h"
#include "trackers/impl/bt/home.h"
#include "trackers/impl/btn/home.h"
#include "trackers/impl/czt/home.h"
#include "trackers/impl/dc/home.h"
#include "trackers/impl/ff/home.h"
#include "trackers/impl/fl/home.h"
#include "trackers/impl/gpw/home.h"
#include "trackers/impl/hdb/home.h"
#include "trackers/impl/hds/home.h"
#include "trackers/impl/hdt/home.h"
#include "trackers/impl/is/home.h"
#include "trackers/impl/mtv/home.h"
#include "trackers/impl/nbl/home.h"
#include "trackers/impl/ptp/home.h"
#include "trackers/impl/pts/home.h"
#include "trackers/impl/rtf/home.h"
#include "trackers/impl/spd/home.h"
#include "trackers/impl/thr/home.h"
#include "trackers/impl/tl/home.h"
#include "trackers/impl/tvc/home.h"
#include "trackers/impl/unit3d/home.h"
#include "trackers/test_home.h"

namespace pomex::trackers {
namespace {

// These pointers are never read. Each exists so that its initialiser calls the helper during
// static initialisation, which in a gtest binary comes before the tests run. Environments handed
// to GoogleTest belong to it, so nothing here deletes them.
[[maybe_unused]] ::testing::Environment* const kANTHome = AddHomeTestEnvironment(&impl::ant::RegisterHome);
// RegisterHome is passed by address and not called, so the line only says which home is wanted and
// leaves the moment of filling the tables to the helper.
[[maybe_unused]] ::testing::Environment* const kAVISTAZHome = AddHomeTestEnvironment(&impl::avistaz::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kBHDHome = AddHomeTestEnvironment(&impl::bhd::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kBHDTVHome = AddHomeTestEnvironment(&impl::bhdtv::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kBTNHome = AddHomeTestEnvironment(&impl::btn::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kGPWHome = AddHomeTestEnvironment(&impl::gpw::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kHDBHome = AddHomeTestEnvironment(&impl::hdb::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kPTPHome = AddHomeTestEnvironment(&impl::ptp::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kSPDHome = AddHomeTestEnvironment(&impl::spd::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kTHRHome = AddHomeTestEnvironment(&impl::thr::RegisterHome);
// A tracker has either a line of its own or a place in the kCatalogRows list, not both. When a
// test here starts to name a tracker from that list, its home needs to move up to a line like this
// one.
[[maybe_unused]] ::testing::Environment* const kUNIT3DHome = AddHomeTestEnvironment(&impl::unit3d::RegisterHome);

// Initialisers in one source file run from top to bottom, so these follow the group above. The
// language fixes no such order between source files, so a home listed here should not count on
// what another test file registers.
[[maybe_unused]] ::testing::Environment* const kARHome = AddHomeTestEnvironment(&impl::ar::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kBJSHome = AddHomeTestEnvironment(&impl::bjs::RegisterHome);
[[maybe_unused]] ::testing::Environment* const kMTVHome = AddHomeTestEnvironment(&impl::mtv::RegisterHome);
// The last home registered singly; the ones below go through the catalog helper as one list.
[[maybe_unused]] ::testing::Environment* const kNBLHome = AddHomeTestEnvironment(&impl::nbl::RegisterHome);
// The catalog names every tracker, so the homes of the trackers no test here names add their rows.
[[maybe_unused]] ::testing::Environment* const kCatalogRows = AddCatalogTestEnvironment(
    {&impl::asc::RegisterHome, &impl::bt::RegisterHome, &impl::czt::RegisterHome, &impl::dc::RegisterHome,
     &impl::ff::RegisterHome, &impl::fl::RegisterHome, &impl::hds::RegisterHome, &impl::hdt::RegisterHome,
     &impl::is::RegisterHome, &impl::pts::RegisterHome, &impl::rtf::RegisterHome, &impl::tl::RegisterHome,
     &impl::tvc::RegisterHome});
}  // namespace
}  // namespace pomex::trackers
