#include <gtest/gtest.h>

#include "api/logger.h"
#include "guishared/tracker_registry.h"
#include "httpclient/client.h"
#include "trackers/dupechecking/handler.h"

namespace pomex::guishared {
namespace {

using trackers::dupechecking::HandlerDeps;

// The trackers' homes register their searches: every site has its own.
TEST(SiteSearchRegistry, EveryCookieAndJSONSiteHasItsSearch) {
  RegisterTrackerHomes();
  HandlerDeps deps;
  deps.logger = std::make_shared<api::NopLogger>();
  deps.http = std::make_shared<httpclient::Client>();
  auto handlers = trackers::dupechecking::buildHandlers(deps);
  for (const char* id :
       {"RTF", "CZT", "AR", "ASC", "THR", "PTS", "IS", "AZ", "CZ", "PHD", "BJS", "BT", "FF", "FL", "HDS", "HDT"}) {
    SCOPED_TRACE(id);
    auto it = handlers.find(id);
    ASSERT_NE(it, handlers.end());
    ASSERT_NE(it->second, nullptr);
    // Without settings each search stops before any request with its own skip note.
    auto r = it->second->Search(Context::Background(), api::PreparedMetadata{}, id);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    ASSERT_EQ(r->notes.size(), 1u);
    EXPECT_EQ(r->notes[0].rfind("skip: ", 0), 0u) << r->notes[0];
  }
}

}  // namespace
}  // namespace pomex::guishared
