#include "guiapp/upload_client_answers_internal.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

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

// A stored upload offers its torrent to the clients again only where that may mend what they hold:
// the site took it, a client does not seed it, and not every such client holds it under another
// tracker (there the row says what to do instead); and only with the torrent file it was handed
// over with still there.
TEST(UploadClientAnswersTest, AStoredUploadOffersAHandOverWhereItMayMendTheClient) {
  pomex::testing::TempDir dir;
  const std::string torrent = dir.WriteFile("[BLU].Rel.torrent", "d4:infod4:name3:Relee").string();
  const std::string missing = "qBittorrent cannot find the files at /m: it is not seeding";
  const api::ClientInjection held = said("held", "not seeded on BLU: qBittorrent holds this torrent for PTP only");
  struct Case {
    std::string name;
    std::string status;
    std::vector<api::ClientInjection> clients;
    std::string torrent;
    bool can;
    std::optional<StoredHandOverRefusal> why;
    bool mend;
    std::string url{};
  } cases[] = {
      {"the client cannot find the files", "uploaded-with-warnings", {said("error", missing)}, torrent, true, std::nullopt, false},
      {"the client could not be reached", "uploaded-with-warnings", {said("error", "login refused")}, torrent, true, std::nullopt, false},
      {"one client seeds, another lacks it", "uploaded-with-warnings", {said("seeding"), said("error", missing)}, torrent, true, std::nullopt, false},
      {"one holds it elsewhere, another lacks it", "uploaded-with-warnings", {held, said("error", missing)}, torrent, true, std::nullopt, false},
      {"every client that lacks it holds it under another tracker", "uploaded-with-warnings", {held}, torrent, false,
       StoredHandOverRefusal::kNothingToMend, true},
      {"seeding", "uploaded", {said("seeding")}, torrent, false, StoredHandOverRefusal::kNothingToMend, false},
      {"a warning of the site's own, the client seeding", "uploaded-with-warnings", {said("seeding")}, torrent, false,
       StoredHandOverRefusal::kNothingToMend, false},
      {"the site did not take it", "failed", {said("error", missing)}, torrent, false, StoredHandOverRefusal::kNotStanding, false},
      {"no answers kept", "uploaded-with-warnings", {}, torrent, false, StoredHandOverRefusal::kNotStanding, false},
      {"no torrent file kept", "uploaded-with-warnings", {said("error", missing)}, "", false,
       StoredHandOverRefusal::kNoTorrentFile, false},
      {"the torrent file gone", "uploaded-with-warnings", {said("error", missing)}, dir.Join("gone.torrent").string(),
       false, StoredHandOverRefusal::kTorrentFileGone, false},
      {"a folder where the file was", "uploaded-with-warnings", {said("error", missing)}, dir.Path().string(), false,
       StoredHandOverRefusal::kTorrentFileGone, false},
      // Handed over by the site's address, which is kept for it.
      {"only the site's address kept", "uploaded-with-warnings", {said("error", missing)}, "", true, std::nullopt,
       false, "https://blu.example/dl/1"},
      {"the file gone, the site's address kept", "uploaded-with-warnings", {said("error", missing)},
       dir.Join("gone.torrent").string(), true, std::nullopt, false, "https://blu.example/dl/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db::StoredClientAnswers s;
    s.RecordID = 1;
    s.Tracker = "blu";
    s.Status = c.status;
    s.Clients = c.clients;
    s.TorrentPath = c.torrent;
    s.TorrentURL = c.url;
    StoredHandOverOffer got = storedHandOverOffer(s);
    EXPECT_EQ(got.can, c.can);
    EXPECT_EQ(got.why, c.why);
    EXPECT_EQ(got.mend, c.mend ? handOverMendWords("BLU") : "");
    EXPECT_EQ(storedTorrentFile(s), c.torrent == torrent ? torrent : "");
  }
}

}  // namespace
}  // namespace pomex::guiapp::internal
