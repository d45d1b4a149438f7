/*
 * Checks what the tracker homes put into the duplicate-search registry. One test builds the
 * handlers and runs each listed site's search on an empty record, expecting a skip note and no
 * error; the other compares the filter rules of chosen trackers with a table. Registration has to
 * come before the handlers are built or the rules are read, so both tests start with it and either
 * can run alone.
 */
#include <gtest/gtest.h>

#include "api/logger.h"
#include "guishared/tracker_registry.h"
#include "httpclient/client.h"
#include "trackers/dupechecking/handler.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::guishared {
namespace {

using trackers::dupechecking::HandlerDeps;

// The trackers' homes register their searches: every site has its own.
TEST(SiteSearchRegistry, EveryCookieAndJSONSiteHasItsSearch) {
  RegisterTrackerHomes();
  HandlerDeps deps;
  deps.logger = std::make_shared<api::NopLogger>();
  // A real client is supplied, but the searches are expected to stop before they use it.
  deps.http = std::make_shared<httpclient::Client>();
  auto handlers = trackers::dupechecking::buildHandlers(deps);
  for (const char* id :
       {"RTF", "CZT", "AR", "ASC", "THR", "PTS", "IS", "AZ", "CZ", "PHD", "BJS", "BT", "FF", "FL", "HDS", "HDT"}) {
    SCOPED_TRACE(id);
    auto it = handlers.find(id);
    // Stops the test for an unregistered site, because the next line reads through the iterator.
    ASSERT_NE(it, handlers.end());
    ASSERT_NE(it->second, nullptr);
    // Without settings each search stops before any request with its own skip note.
    auto r = it->second->Search(Context::Background(), api::PreparedMetadata{}, id);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    ASSERT_EQ(r->notes.size(), 1u);
    EXPECT_EQ(r->notes[0].rfind("skip: ", 0), 0u) << r->notes[0];
  }
}

// The homes register the filter rules of their trackers with their searches.
TEST(SiteSearchRegistry, TrackersFilterRules) {
  RegisterTrackerHomes();
  // The rows below fill these fields by position, so the order here must match them. Two swapped
  // flags would still compile. In the BLU row the sixth value is true, which is dvdAgainstHD.
  struct Case {
    const char* id;
    bool containment, size, exactName, sdAgainstHD, dvdByGroup, dvdAgainstHD, dvIsHDR, episodeResolution, larger,
        byGroup, trumpable;
  };
  const std::vector<Case> cases = {
      {"MTV", true, false, true, false, false, true, false, false, false, false, false},
      {"AR", true, false, false, false, false, true, false, false, false, false, false},
      {"RTF", true, false, false, false, false, true, false, false, false, false, false},
      {"BHD", false, true, true, true, false, false, false, false, true, false, false},
      {"ANT", false, false, false, false, false, true, true, false, false, false, false},
      {"AITHER", false, false, false, true, true, true, false, false, true, false, true},
      {"LST", false, false, false, false, true, true, false, false, false, false, true},
      {"OE", false, false, false, false, false, true, false, false, true, false, false},
      {"ULCX", false, false, false, false, false, true, false, false, true, false, false},
      {"RF", false, false, false, false, false, true, false, false, false, true, false},
      {"OTW", false, false, false, false, false, true, false, true, false, false, false},
      {"BLU", false, false, false, false, false, true, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    trackers::dupechecking::FilterRules r = trackers::dupechecking::Searches().FilterRulesOf(c.id);
    EXPECT_EQ(r.filesByContainment, c.containment);
    EXPECT_EQ(r.sizeIsDupe, c.size);
    // The rule is a callable, so the table records just whether one is set. MTV and BHD have one,
    // and their results are checked after the loop.
    EXPECT_EQ(static_cast<bool>(r.exactName), c.exactName);
    EXPECT_EQ(r.sdAgainstHD, c.sdAgainstHD);
    EXPECT_EQ(r.dvdByGroup, c.dvdByGroup);
    EXPECT_EQ(r.dvdAgainstHD, c.dvdAgainstHD);
    EXPECT_EQ(r.dvIsHDR, c.dvIsHDR);
    EXPECT_EQ(r.episodeResolution, c.episodeResolution);
    EXPECT_EQ(r.largerEncode, c.larger);
    EXPECT_EQ(r.singleByGroup, c.byGroup);
    EXPECT_EQ(r.trumpable, c.trumpable);
  }
  api::PreparedMetadata m;
  m.ReleaseName = "Movie 2020 DD+ 5.1";
  // Both trackers turn "DD+" into "DDP". MTV also joins it to the channels and puts dots for
  // spaces, while BHD keeps the spaces.
  EXPECT_EQ(trackers::dupechecking::Searches().FilterRulesOf("MTV").exactName(m), "Movie.2020.DDP5.1");
  EXPECT_EQ(trackers::dupechecking::Searches().FilterRulesOf("BHD").exactName(m), "Movie 2020 DDP 5.1");
}

}  // namespace
}  // namespace pomex::guishared
