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

// A stored upload follows its clients' answers: their words replace the words they had, and a
// warning of another kind (the site's) stays beside them.
TEST(UploadClientAnswersTest, AStoredOutcomeFollowsTheClientsAndKeepsOtherWarnings) {
  const std::string missing = "qBittorrent cannot find the files at /m: it is not seeding";
  const std::string site = "save torrent: disk full";
  struct Case {
    std::string name;
    std::string status, reason;
    std::vector<api::ClientInjection> was, now;
    std::optional<std::string> want;  // "status|reason", nullopt for no change
  } cases[] = {
      {"seeding, then the files gone", "uploaded", "", {said("seeding")}, {said("error", missing)},
       "uploaded-with-warnings|" + missing},
      {"gone, then seeding", "uploaded-with-warnings", missing, {said("error", missing)}, {said("seeding")},
       "uploaded|"},
      {"the same words", "uploaded-with-warnings", missing, {said("error", missing)}, {said("error", missing)},
       std::nullopt},
      {"checking, then seeding", "uploaded", "", {said("checking")}, {said("seeding")}, std::nullopt},
      {"the site's warning stays beside the client's words", "uploaded-with-warnings", site, {said("seeding")},
       {said("error", missing)}, "uploaded-with-warnings|" + site + "; " + missing},
      {"and once the client seeds, alone", "uploaded-with-warnings", site + "; " + missing, {said("error", missing)},
       {said("seeding")}, "uploaded-with-warnings|" + site},
      {"a reason the hand-over spelt otherwise is the clients' own", "uploaded-with-warnings",
       "qb did not take the torrent: login refused", {said("error", missing)}, {said("seeding")}, "uploaded|"},
      {"an upload the site did not take is not the clients' to change", "failed", "refused", {said("seeding")},
       {said("error", missing)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<api::UploadRecordOutcome> got = followedUploadOutcome(c.status, c.reason, c.was, c.now);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->Status + "|" + got->Reason, *c.want);
      EXPECT_FALSE(got->RequestSent) << "the site answered";
    }
  }
}

}  // namespace
}  // namespace pomex::guiapp::internal
