#include "guiapp/upload_client_answers_internal.h"

#include <gtest/gtest.h>

namespace pomex::guiapp::internal {
namespace {

api::ClientInjection said(std::string state, std::string message = "") {
  api::ClientInjection a;
  a.Client = "qb";
  a.State = std::move(state);
  a.Message = std::move(message);
  a.Hash = std::string(40, 'a');
  return a;
}

// A stored upload follows its clients' answers: their part of its words is theirs alone, and a
// warning of the record's own (the site's) stays whatever the clients say.
TEST(UploadClientAnswersTest, AStoredOutcomeFollowsTheClientsAndKeepsItsOwnWarnings) {
  const std::string missing = "qBittorrent cannot find the files at /m: it is not seeding";
  const std::string site = "save torrent: disk full";
  const std::string page404 = "torrent page answered 404";
  struct Case {
    std::string name;
    std::string status, reason, clientReason;
    std::vector<api::ClientInjection> was, now;
    std::optional<std::string> want;  // "status|reason|client reason", nullopt for no change
  } cases[] = {
      {"seeding, then the files gone", "uploaded", "", "", {said("seeding")}, {said("error", missing)},
       "uploaded-with-warnings||" + missing},
      {"gone, then seeding", "uploaded-with-warnings", "", missing, {said("error", missing)}, {said("seeding")},
       "uploaded||"},
      {"the same words", "uploaded-with-warnings", "", missing, {said("error", missing)}, {said("error", missing)},
       std::nullopt},
      {"checking, then seeding", "uploaded", "", "", {said("checking")}, {said("seeding")}, std::nullopt},
      {"the site's warning stays beside the client's words", "uploaded-with-warnings", site, "", {said("seeding")},
       {said("error", missing)}, "uploaded-with-warnings|" + site + "|" + missing},
      {"and once the client seeds, alone", "uploaded-with-warnings", site, missing, {said("error", missing)},
       {said("seeding")}, "uploaded-with-warnings|" + site + "|"},
      // The hand-over's words need not be the clients' answers verbatim: the record's own stays.
      {"the site's 404 stays when the client recovers", "uploaded-with-warnings", page404,
       "qb did not take the torrent: login refused", {said("error", missing)}, {said("seeding")},
       "uploaded-with-warnings|" + page404 + "|"},
      {"an upload the site did not take is not the clients' to change", "failed", "refused", "", {said("seeding")},
       {said("error", missing)}, std::nullopt},
      // Records stored before the parts were kept apart hold the clients' words in their reason.
      {"an older record's client words inside its reason", "uploaded-with-warnings", site + "; " + missing, "",
       {said("error", missing)}, {said("seeding")}, "uploaded-with-warnings|" + site + "|"},
      {"an older record's reason the hand-over spelt otherwise was the clients'", "uploaded-with-warnings",
       "qb did not take the torrent: login refused", "", {said("error", missing)}, {said("seeding")}, "uploaded||"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<db::FollowedClientsOutcome> got =
        followedUploadOutcome(c.status, c.reason, c.clientReason, c.was, c.now);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->Status + "|" + got->Reason + "|" + got->ClientReason, *c.want);
    }
  }
}

}  // namespace
}  // namespace pomex::guiapp::internal
