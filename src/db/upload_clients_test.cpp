#include "db/upload_clients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db/migrate.h"
#include "db/repository.h"
#include "db/test_util.h"

namespace pomex::db {
namespace {

using testutil::kCtx;
using testutil::TestDB;

api::ClientInjection answer(std::string state, std::string hash, std::string message = "") {
  api::ClientInjection a;
  a.Client = "qb";
  a.State = std::move(state);
  a.ClientState = a.State == "seeding" ? "stalledUP" : "checkingUP";
  a.SavePath = "/media/";
  a.HashCheck = true;
  a.Message = std::move(message);
  a.Hash = std::move(hash);
  return a;
}

int64_t record(TestDB& db, const std::string& path, const std::string& tracker, const std::string& status,
               int hour) {
  auto id = db.repo->CreateUploadRecord(kCtx, {tracker, status, Time::Date(2026, 12, 1, hour, 0, 0), path, false, ""});
  EXPECT_TRUE(id) << id.error().Message();
  return id ? *id : 0;
}

std::vector<std::string> listed(TestDB& db, const std::string& path) {
  auto got = ListUploadClientAnswers(kCtx, *db.repo, path);
  EXPECT_TRUE(got) << got.error().Message();
  std::vector<std::string> out;
  if (!got) return out;
  for (const auto& s : *got) {
    std::string line = s.SourcePath + " " + s.Tracker + " " + s.Status;
    for (const auto& c : s.Clients) line += " " + c.Client + ":" + c.State + ":" + c.Hash;
    out.push_back(line);
  }
  return out;
}

// A database from before the clients were kept opens, and its uploads read as before (the
// clients' words inside their reason), with no answers to ask a client about.
TEST(UploadClientsTest, RecordsFromBeforeTheAnswersWereKeptHaveNone) {
  TestDB db(false);
  std::vector<migrationStep> older = migrationRegistry();
  // Every step from the clients' one on is what the older build lacked.
  auto clients = std::ranges::find(older, std::string("2026_12_add_upload_record_clients"), &migrationStep::id);
  ASSERT_NE(clients, older.end());
  older.erase(clients, older.end());
  ASSERT_TRUE(migrateContextWithRegistry(kCtx, db.repo->RawDB().get(), older));
  db.Exec("INSERT INTO upload_records (tracker, status, created_at, source_path, reason) VALUES "
          "('BLU', 'uploaded-with-warnings', '2026-12-01T08:00:00Z', '/r', 'qb did not take it')");
  ASSERT_TRUE(db.repo->Migrate());
  auto history = db.repo->ListUploadHistoryByPath(kCtx, "/r");
  ASSERT_TRUE(history) << history.error().Message();
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ((*history)[0].Status, "uploaded-with-warnings");
  EXPECT_EQ((*history)[0].Reason, "qb did not take it");
  EXPECT_EQ(db.QueryText("SELECT clients FROM upload_records"), "");
  EXPECT_TRUE(listed(db, "/r").empty());
  EXPECT_TRUE(listed(db, "").empty());
}

TEST(UploadClientsTest, AnswersRoundTripOnTheLatestUploadOfEachTracker) {
  TestDB db;
  const std::string a(40, 'a'), b(40, 'b');
  const int64_t blu = record(db, "/r", "BLU", "uploaded", 8);
  const int64_t ldu = record(db, "/r", "LDU", "uploaded-with-warnings", 8);
  const std::vector<api::ClientInjection> both = {answer("seeding", a),
                                                  answer("error", a, "qBittorrent cannot find the files")};
  ASSERT_TRUE(SaveUploadRecordClients(kCtx, *db.repo, blu, both));
  ASSERT_TRUE(SaveUploadRecordClients(kCtx, *db.repo, ldu, {answer("checking", b)}));
  auto got = ListUploadClientAnswers(kCtx, *db.repo, "/r");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].RecordID, blu);
  EXPECT_EQ((*got)[0].Clients, both) << "every field comes back";

  const std::string bluLine = "/r BLU uploaded qb:seeding:" + a + " qb:error:" + a;
  int64_t laterFailed = 0;
  const std::string lduLine = "/r LDU uploaded-with-warnings qb:checking:" + b;
  struct Case {
    std::string name;
    std::function<void()> change;
    std::string path;
    std::vector<std::string> want;
  } cases[] = {
      {"as saved", [] {}, "/r", {bluLine, lduLine}},
      {"another release is not this one's",
       [&] {
         const int64_t other = record(db, "/s", "BLU", "uploaded", 9);
         ASSERT_TRUE(SaveUploadRecordClients(kCtx, *db.repo, other, {answer("seeding", b)}));
       },
       "/r",
       {bluLine, lduLine}},
      {"every release when no path is given", [] {}, "", {bluLine, lduLine, "/s BLU uploaded qb:seeding:" + b}},
      // What the site holds is followed: a later record that sent nothing leaves it standing.
      {"a later left-out keeps the upload followed", [&] { record(db, "/r", "BLU", "left-out", 10); }, "/r",
       {bluLine, lduLine}},
      {"a later refusal before sending keeps it followed", [&] { laterFailed = record(db, "/r", "BLU", "failed", 11); },
       "/r", {bluLine, lduLine}},
      {"a later attempt that may have reached the site takes its place",
       [&] { ASSERT_TRUE(db.repo->MarkUploadRecordRequestSent(kCtx, laterFailed)); }, "/r", {lduLine}},
      {"answers saved empty are none",
       [&] { ASSERT_TRUE(SaveUploadRecordClients(kCtx, *db.repo, ldu, {})); },
       "/r",
       {}},
      {"answers that do not decode are none",
       [&] { db.Exec("UPDATE upload_records SET clients = '{\"Client\":' WHERE id = ?", {blu}); },
       "",
       {"/s BLU uploaded qb:seeding:" + b}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(listed(db, c.path), c.want);
  }
  auto missing = SaveUploadRecordClients(kCtx, *db.repo, 9999, both);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errors::Is(missing.error(), ErrNotFound));
  EXPECT_FALSE(SaveUploadRecordClients(kCtx, *db.repo, 0, both));
}

// The clients' words and a record's own warning are kept apart and read joined: what the clients
// say later rewrites their part only, so the site's warning outlives a client's recovery.
TEST(UploadClientsTest, TheClientsPartIsWrittenApartFromTheRecordsOwnWarning) {
  TestDB db;
  const std::string page404 = "torrent page answered 404";
  const std::string missing = "qBittorrent cannot find the files at /m: it is not seeding";
  const int64_t ptp = record(db, "/r", "PTP", "pending", 8);
  const int64_t blu = record(db, "/r", "BLU", "pending", 8);
  // The sites answer; then no client seeds either torrent.
  ASSERT_TRUE(db.repo->UpdateUploadRecordOutcome(kCtx, ptp, {"uploaded-with-warnings", false, page404}));
  ASSERT_TRUE(db.repo->UpdateUploadRecordOutcome(kCtx, blu, {"uploaded", false, ""}));
  for (int64_t id : {ptp, blu}) {
    ASSERT_TRUE(db.repo->UpdateUploadRecordOutcome(kCtx, id, {"uploaded-with-warnings", false, missing, true}));
    ASSERT_TRUE(SaveUploadRecordClients(kCtx, *db.repo, id, {answer("error", std::string(40, 'a'), missing)}));
  }
  auto read = [&](int64_t id) {
    auto history = db.repo->ListUploadHistoryByPath(kCtx, "/r");
    EXPECT_TRUE(history) << history.error().Message();
    for (const api::UploadRecord& u : history ? *history : std::vector<api::UploadRecord>{})
      if (u.ID == id) return u.Status + "|" + u.Reason;
    return std::string("none");
  };
  EXPECT_EQ(read(ptp), "uploaded-with-warnings|" + page404 + "; " + missing);
  EXPECT_EQ(read(blu), "uploaded-with-warnings|" + missing);

  auto kept = ListUploadClientAnswers(kCtx, *db.repo, "/r");
  ASSERT_TRUE(kept) << kept.error().Message();
  ASSERT_EQ(kept->size(), 2u);
  const StoredClientAnswers& ptpRead = (*kept)[0].RecordID == ptp ? (*kept)[0] : (*kept)[1];
  EXPECT_EQ(ptpRead.Reason, page404);
  EXPECT_EQ(ptpRead.ClientReason, missing);
  // The client seeds again: its part goes, the site's stays.
  auto followed = FollowUploadRecordClients(kCtx, *db.repo, ptpRead, {answer("seeding", std::string(40, 'a'))},
                                            FollowedClientsOutcome{"uploaded-with-warnings", page404, ""});
  ASSERT_TRUE(followed) << followed.error().Message();
  EXPECT_TRUE(*followed);
  EXPECT_EQ(read(ptp), "uploaded-with-warnings|" + page404);
  // A write over the record as it read before is refused: the newer write stands.
  auto stale = FollowUploadRecordClients(kCtx, *db.repo, ptpRead, {answer("error", std::string(40, 'a'), missing)},
                                         FollowedClientsOutcome{"uploaded-with-warnings", page404, missing});
  ASSERT_TRUE(stale) << stale.error().Message();
  EXPECT_FALSE(*stale);
  EXPECT_EQ(read(ptp), "uploaded-with-warnings|" + page404);

  // A hand-over again that the client took clears the clients' part: plainly uploaded only where
  // the record has no warning of its own.
  ASSERT_TRUE(db.repo->UpdateUploadRecordOutcome(kCtx, ptp, {"uploaded-with-warnings", false, missing, true}));
  for (int64_t id : {ptp, blu}) ASSERT_TRUE(db.repo->UpdateUploadRecordOutcome(kCtx, id, {"uploaded", false, "", true}));
  EXPECT_EQ(read(ptp), "uploaded-with-warnings|" + page404);
  EXPECT_EQ(read(blu), "uploaded|");
}

// The torrent file handed to the clients is kept with the record, so that a later program can hand
// it to them again; a save that names none keeps the one kept. The record whose torrent that is
// must still stand for its tracker's site.
TEST(UploadClientsTest, TheTorrentFileHandedOverIsKeptWithTheStandingRecord) {
  TestDB db;
  const std::string a(40, 'a');
  const int64_t blu = record(db, "/r", "BLU", "uploaded-with-warnings", 8);
  const int64_t ldu = record(db, "/r", "LDU", "uploaded", 8);
  auto torrentOf = [&](int64_t id) {
    auto got = StandingUploadClientAnswers(kCtx, *db.repo, id);
    return got ? got->TorrentPath + (got->TorrentURL.empty() ? "" : " " + got->TorrentURL)
               : "error: " + got.error().Message();
  };
  struct Case {
    std::string name;
    std::function<void()> change;
    std::string want;
  } cases[] = {
      {"saved with the answers", [&] { ASSERT_TRUE(SaveUploadRecordClients(kCtx, *db.repo, blu, {answer("error", a)}, "/tmp/[BLU].torrent")); },
       "/tmp/[BLU].torrent"},
      {"answers saved again without one keep it",
       [&] { ASSERT_TRUE(SaveUploadRecordClients(kCtx, *db.repo, blu, {answer("seeding", a)})); }, "/tmp/[BLU].torrent"},
      {"a later torrent replaces it",
       [&] { ASSERT_TRUE(SaveUploadRecordClients(kCtx, *db.repo, blu, {answer("error", a)}, "/tmp/[BLU].2.torrent")); },
       "/tmp/[BLU].2.torrent"},
      {"the site's address beside it",
       [&] { ASSERT_TRUE(SaveUploadRecordClients(kCtx, *db.repo, blu, {answer("error", a)}, "", "https://b/dl/1")); },
       "/tmp/[BLU].2.torrent https://b/dl/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(torrentOf(blu), c.want);
  }
  auto listed = ListUploadClientAnswers(kCtx, *db.repo, "/r");
  ASSERT_TRUE(listed) << listed.error().Message();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].TorrentPath, "/tmp/[BLU].2.torrent");
  EXPECT_EQ((*listed)[0].TorrentURL, "https://b/dl/1");
  // Not standing: no answers kept, an unknown record, one a later attempt that may have reached
  // the site stands in place of.
  EXPECT_EQ(torrentOf(ldu), "error: not found");
  EXPECT_EQ(torrentOf(4242), "error: not found");
  const int64_t later = record(db, "/r", "BLU", "failed", 9);
  EXPECT_EQ(torrentOf(blu), "/tmp/[BLU].2.torrent https://b/dl/1") << "a later refusal before sending leaves it standing";
  ASSERT_TRUE(db.repo->MarkUploadRecordRequestSent(kCtx, later));
  EXPECT_EQ(torrentOf(blu), "error: not found");
  EXPECT_FALSE(StandingUploadClientAnswers(kCtx, *db.repo, 0));
}

}  // namespace
}  // namespace pomex::db
