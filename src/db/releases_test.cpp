#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/strings.h"
#include "db/migrate.h"
#include "db/test_util.h"
#include "db/time_text.h"

#include "api/helpers.h"

namespace pomex::db {
namespace {

using testutil::TestDB;

using testutil::kCtx;

Time At(const char* text) { return *Time::ParseRFC3339(text); }

api::UploadRecord Rec(std::string tracker, std::string status, Time at, std::string path) {
  api::UploadRecord r;
  r.Tracker = std::move(tracker);
  r.Status = std::move(status);
  r.CreatedAt = at;
  r.SourcePath = std::move(path);
  return r;
}

// Leaves the database as a build before the named migrations left it, then migrates it.
// A build before a step had none of the steps after it either.
void MigrateFromBefore(TestDB& db, const std::vector<std::string>& migrations,
                       const std::vector<std::string>& statements) {
  std::vector<std::string> dropped;
  for (const auto& step : migrationRegistry()) {
    if (!dropped.empty() || std::ranges::find(migrations, step.id) != migrations.end()) dropped.push_back(step.id);
  }
  db.Exec("DELETE FROM schema_migrations WHERE id IN ('" + strings::Join(dropped, "', '") + "')");
  for (const auto& sql : statements) db.Exec(sql);
  auto migrated = db.repo->Migrate();
  ASSERT_TRUE(migrated) << migrated.error().Message();
}

TEST(SnapshotTest, SaveAndReadBack) {
  TestDB db;
  auto& repo = *db.repo;
  api::FileMetadata m;
  m.Path = "/rel/A ";
  m.Title = "Title";
  m.Category = "film";
  m.UpdatedAt = At("2024-05-06T07:08:09.123456789+02:00");
  m.Codec = {"x264"};
  m.FileList = {"a.mkv", "b.srt"};
  m.Scene = true;
  m.SourceSize = int64_t{1} << 40;
  m.Edition = {"Open.Matte"};
  m.Other = {"REPACK"};
  m.Cut = {"Directors.Cut"};
  ASSERT_TRUE(repo.Save(kCtx, m));
  auto got = repo.GetByPath(kCtx, "/rel/A ");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->Category.value, "MOVIE");
  EXPECT_EQ(got->UpdatedAt.OffsetSeconds(), 7200);
  EXPECT_EQ(got->UpdatedAt.Nanosecond(), 123456789);
  EXPECT_EQ(got->FileList, m.FileList);
  EXPECT_TRUE(got->Scene);
  EXPECT_EQ(got->SourceSize, m.SourceSize);
  EXPECT_EQ(got->Edition, m.Edition);
  EXPECT_EQ(got->Other, m.Other);
  EXPECT_EQ(got->Cut, m.Cut);
  EXPECT_EQ(db.QueryText("SELECT release_audio FROM file_metadata"), "[]");
  EXPECT_EQ(db.QueryText("SELECT release_cut FROM file_metadata"), R"(["Directors.Cut"])");

  EXPECT_EQ(repo.GetByPath(kCtx, "/rel/A").error(), ErrNotFound);
  EXPECT_EQ(repo.GetByPath(kCtx, "  ").error(), ErrInvalidInput);

  // Saving replaces the whole row.
  m.Title.clear();
  m.UpdatedAt = Time();
  ASSERT_TRUE(repo.Save(kCtx, m));
  got = repo.GetByPath(kCtx, "/rel/A ");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Title, "");
  EXPECT_EQ(db.QueryText("SELECT substr(updated_at, -1) FROM file_metadata"), "Z");

  // Lists that do not decode read as empty; a list with trailing words keeps its first value.
  db.Exec("UPDATE file_metadata SET file_list = '[\"a\"] junk', release_codec = '[\"a\"] junk', "
          "release_hdr = 'word'");
  got = repo.GetByPath(kCtx, "/rel/A ");
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->FileList.empty());
  EXPECT_EQ(got->Codec, std::vector<std::string>{"a"});
  EXPECT_TRUE(got->HDR.empty());
}

// A failure's reason is a diagnostic: the key of a download address and raw control bytes never
// reach the file, whatever the caller handed over.
TEST(UploadRecordTest, ReasonsAreStoredMaskedWithControlBytesEscaped) {
  using namespace std::string_literals;
  const std::string key24 = "abcDEF0123456789abcdeF01", key40 = "Zq0123456789abcdefABCDEF0123456789abcdXY";
  std::string file;
  {
    TestDB db;
    auto& repo = *db.repo;
    api::UploadRecord rec = Rec("AITHER", "failed", At("2024-01-01T09:00:00Z"), "/r");
    rec.Reason = "Get \"https://a.example/torrent/download/12345." + key24 + "\": EOF\0tail"s;
    auto id = repo.CreateUploadRecord(kCtx, rec);
    ASSERT_TRUE(id);
    auto second = repo.CreateUploadRecord(kCtx, Rec("AITHER", "pending", At("2024-01-01T10:00:00Z"), "/r"));
    ASSERT_TRUE(second);
    api::UploadRecordOutcome outcome{"failed", false, "fetch https://a.example/torrent/download/7." + key40 + " \x1b[2J"};
    ASSERT_TRUE(repo.UpdateUploadRecordOutcome(kCtx, *second, outcome));
    EXPECT_EQ(db.QueryText("SELECT reason FROM upload_records WHERE id = ?", {*id}),
              "Get \"https://a.example/torrent/download/12345.[REDACTED]\": EOF\\x00tail");
    EXPECT_EQ(db.QueryText("SELECT reason FROM upload_records WHERE id = ?", {*second}),
              "fetch https://a.example/torrent/download/7.[REDACTED] \\x1b[2J");
    ASSERT_TRUE(repo.Close());
    for (const char* name : {"db.sqlite", "db.sqlite-wal"}) {
      if (std::filesystem::exists(db.dir.Join(name))) file += db.dir.ReadFile(name);
    }
    db.repo.reset();
  }
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.find(key24), std::string::npos);
  EXPECT_EQ(file.find(key40), std::string::npos);
  EXPECT_NE(file.find("12345.[REDACTED]"), std::string::npos);
}

TEST(UploadRecordTest, LatestRecordFollowsInstantsAcrossZones) {
  TestDB db;
  auto& repo = *db.repo;
  // 10:00+02:00 is 08:00Z: earlier than 09:00Z although its text sorts after it.
  ASSERT_TRUE(repo.CreateUploadRecord(kCtx, Rec("PTP", "", At("2024-01-01T09:00:00Z"), "/r")));
  ASSERT_TRUE(repo.CreateUploadRecord(kCtx, Rec("PTP", " uploaded ", At("2024-01-01T10:00:00+02:00"), "/r")));
  EXPECT_EQ(db.QueryText("SELECT status FROM upload_records WHERE id = 1"), "pending");
  EXPECT_EQ(db.QueryText("SELECT status FROM upload_records WHERE id = 2"), "uploaded");

  ASSERT_TRUE(repo.UpdateLatestUploadRecordStatus(kCtx, "/r", "PTP", "failed"));
  EXPECT_EQ(db.QueryText("SELECT status FROM upload_records WHERE id = 1"), "failed");
  EXPECT_EQ(repo.UpdateLatestUploadRecordStatus(kCtx, "/r", "ptp", "failed").error(), ErrNotFound);
  EXPECT_EQ(repo.UpdateLatestUploadRecordStatus(kCtx, "/r", "PTP", " ").error(), ErrInvalidInput);

  auto history = repo.ListUploadHistoryByPath(kCtx, "/r");
  ASSERT_TRUE(history.has_value());
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].Status, "failed");

  // Equal times: the later insert is the latest; a fraction sorts after the whole second.
  ASSERT_TRUE(repo.CreateUploadRecord(kCtx, Rec("BTN", "pending", At("2024-01-02T00:00:00Z"), "/r")));
  ASSERT_TRUE(repo.CreateUploadRecord(kCtx, Rec("BTN", "pending", At("2024-01-02T00:00:00Z"), "/r")));
  ASSERT_TRUE(repo.UpdateLatestUploadRecordStatus(kCtx, "/r", "BTN", "canceled"));
  EXPECT_EQ(db.QueryText("SELECT status FROM upload_records WHERE id = 4"), "canceled");
  EXPECT_EQ(db.QueryText("SELECT status FROM upload_records WHERE id = 3"), "pending");
  ASSERT_TRUE(repo.CreateUploadRecord(kCtx, Rec("BTN", "Pending", At("2024-01-02T00:00:00.5Z"), "/r")));
  ASSERT_TRUE(repo.UpdateLatestUploadRecordStatus(kCtx, "/r", "BTN", "uploaded"));
  EXPECT_EQ(db.QueryText("SELECT status FROM upload_records WHERE id = 5"), "uploaded");

  auto pending = repo.ListPendingUploads(kCtx);
  ASSERT_TRUE(pending.has_value());
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ((*pending)[0].Tracker, "BTN");
}

TEST(UploadRecordTest, RequestSentAndOutcomeOnTheAttemptsOwnRecord) {
  TestDB db;
  auto& repo = *db.repo;
  auto older = repo.CreateUploadRecord(kCtx, Rec("PTP", "failed", At("2024-01-01T09:00:00Z"), "/r"));
  auto attempt = repo.CreateUploadRecord(kCtx, Rec("PTP", "pending", At("2024-01-01T10:00:00Z"), "/r"));
  ASSERT_TRUE(older && attempt);
  EXPECT_EQ(*older, 1);
  EXPECT_EQ(*attempt, 2);
  // The mark goes on the attempt's record alone, and stands by itself: the status stays pending.
  ASSERT_TRUE(repo.MarkUploadRecordRequestSent(kCtx, *attempt));
  EXPECT_EQ(db.QueryInt("SELECT request_sent FROM upload_records WHERE id = 2"), 1);
  EXPECT_EQ(db.QueryInt("SELECT request_sent FROM upload_records WHERE id = 1"), 0);
  EXPECT_EQ(db.QueryText("SELECT status FROM upload_records WHERE id = 2"), "pending");
  // A status written alone keeps the mark (a stop settles the record as canceled).
  ASSERT_TRUE(repo.UpdateUploadRecordStatus(kCtx, *attempt, " canceled "));
  auto history = repo.ListUploadHistoryByPath(kCtx, "/r");
  ASSERT_TRUE(history.has_value()) << history.error().Message();
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].Status, "canceled");
  EXPECT_TRUE((*history)[0].RequestSent);
  EXPECT_FALSE((*history)[1].RequestSent);

  // The answer came: status and reason are written together, and the request stays marked as
  // gone out; the record no longer awaits an answer.
  ASSERT_TRUE(repo.UpdateUploadRecordOutcome(kCtx, *attempt, {" failed ", false, "PTP refused: dupe"}));
  history = repo.ListUploadHistoryByPath(kCtx, "/r");
  ASSERT_TRUE(history.has_value());
  EXPECT_EQ((*history)[0].Status, "failed");
  EXPECT_FALSE((*history)[0].RequestSent);
  EXPECT_EQ((*history)[0].Reason, "PTP refused: dupe");
  EXPECT_EQ(db.QueryInt("SELECT request_sent FROM upload_records WHERE id = 2"), 1);
  EXPECT_EQ(db.QueryInt("SELECT answered FROM upload_records WHERE id = 2"), 1);
  ASSERT_TRUE(repo.UpdateUploadRecordOutcome(kCtx, *attempt, {"canceled", true, ""}));
  auto pending = repo.ListPendingUploads(kCtx);
  ASSERT_TRUE(pending.has_value());
  EXPECT_TRUE(pending->empty());
  EXPECT_EQ(db.QueryInt("SELECT request_sent FROM upload_records WHERE id = 2"), 1);
  EXPECT_EQ(db.QueryInt("SELECT answered FROM upload_records WHERE id = 2"), 0);
  EXPECT_EQ(db.QueryText("SELECT reason FROM upload_records WHERE id = 2"), "");
  EXPECT_EQ(db.QueryText("SELECT status FROM upload_records WHERE id = 1"), "failed");

  EXPECT_EQ(repo.MarkUploadRecordRequestSent(kCtx, 99).error(), ErrNotFound);
  EXPECT_EQ(repo.MarkUploadRecordRequestSent(kCtx, 0).error(), ErrInvalidInput);
  EXPECT_EQ(repo.UpdateUploadRecordOutcome(kCtx, 99, {"failed", false, ""}).error(), ErrNotFound);
  EXPECT_EQ(repo.UpdateUploadRecordOutcome(kCtx, *attempt, {" ", false, ""}).error(), ErrInvalidInput);
  EXPECT_EQ(repo.UpdateUploadRecordStatus(kCtx, -1, "failed").error(), ErrInvalidInput);
  EXPECT_EQ(repo.UpdateUploadRecordStatus(kCtx, 99, "failed").error(), ErrNotFound);
}

// Two live attempts of one release and tracker: each one's mark and outcome land on its own
// record, whichever of them is the latest and in whatever order they end.
TEST(UploadRecordTest, TwoLiveAttemptsEachEndOnTheirOwnRecord) {
  TestDB db;
  auto& repo = *db.repo;
  auto first = repo.CreateUploadRecord(kCtx, Rec("AITHER", "pending", At("2024-01-01T09:00:00Z"), "/r"));
  auto second = repo.CreateUploadRecord(kCtx, Rec("AITHER", "pending", At("2024-01-01T09:00:05Z"), "/r"));
  ASSERT_TRUE(first && second);
  ASSERT_NE(*first, *second);
  // The first went out and its site holds the answer; the second is refused first.
  ASSERT_TRUE(repo.MarkUploadRecordRequestSent(kCtx, *first));
  ASSERT_TRUE(repo.UpdateUploadRecordOutcome(kCtx, *second, {"failed", false, "AITHER: dupe"}));
  ASSERT_TRUE(repo.UpdateUploadRecordOutcome(kCtx, *first, {"uploaded", false, ""}));
  auto history = repo.ListUploadHistoryByPath(kCtx, "/r");
  ASSERT_TRUE(history.has_value()) << history.error().Message();
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].Status, "failed");
  EXPECT_EQ((*history)[0].Reason, "AITHER: dupe");
  EXPECT_FALSE((*history)[0].RequestSent);
  EXPECT_EQ((*history)[1].Status, "uploaded");
  EXPECT_FALSE((*history)[1].RequestSent);
  // The settled upload still says its request went out; the refused one never sent any.
  EXPECT_EQ(db.QueryInt("SELECT request_sent FROM upload_records WHERE id = ?", {*first}), 1);
  EXPECT_EQ(db.QueryInt("SELECT request_sent FROM upload_records WHERE id = ?", {*second}), 0);
  auto entries = repo.ListHistoryEntries(kCtx);
  ASSERT_TRUE(entries.has_value());
  for (const auto& e : *entries) EXPECT_TRUE(e.UnansweredTrackers.empty()) << e.SourcePath;
}

// An upload that went out and got no answer stays unanswered in the history until a later record
// of its tracker may have reached the site: a tracker left out later, or refused before sending or
// by the site, does not hide it; an upload the site took does.
TEST(UploadRecordTest, ARecordThatSentNothingDoesNotHideAnUnansweredOne) {
  struct Later {
    std::string name, status;
    bool sent, answered;
    std::vector<std::string> unanswered;
  } cases[] = {
      {"left out", "left-out", false, false, {"AITHER"}},
      {"refused before sending", "failed", false, false, {"AITHER"}},
      {"refused by the site", "failed", true, true, {"AITHER"}},
      {"taken by the site", "uploaded", true, true, {}},
      {"cut after sending again", "failed", true, false, {"AITHER"}},
  };
  for (const Later& c : cases) {
    SCOPED_TRACE(c.name);
    TestDB db;
    api::FileMetadata m;
    m.Path = "/r";
    m.Title = "R";
    ASSERT_TRUE(db.repo->Save(kCtx, m));
    auto cut = db.repo->CreateUploadRecord(kCtx, Rec("AITHER", "pending", At("2024-01-01T09:00:00Z"), "/r"));
    ASSERT_TRUE(cut);
    ASSERT_TRUE(db.repo->UpdateUploadRecordOutcome(kCtx, *cut, {"failed", true, "AITHER: timed out"}));
    auto other = db.repo->CreateUploadRecord(kCtx, Rec("LDU", "uploaded", At("2024-01-01T10:00:00Z"), "/r"));
    auto later = db.repo->CreateUploadRecord(kCtx, Rec("AITHER", c.status, At("2024-01-01T10:00:01Z"), "/r"));
    ASSERT_TRUE(other && later);
    if (c.sent) {
      ASSERT_TRUE(db.repo->MarkUploadRecordRequestSent(kCtx, *later));
    }
    if (c.answered) {
      ASSERT_TRUE(db.repo->UpdateUploadRecordOutcome(kCtx, *later, {c.status, false, ""}));
    }
    auto entries = db.repo->ListHistoryEntries(kCtx);
    ASSERT_TRUE(entries.has_value() && entries->size() == 1u);
    EXPECT_EQ((*entries)[0].UnansweredTrackers, c.unanswered);
    // The release's state is what its sites hold: LDU took it, whatever came last.
    EXPECT_EQ((*entries)[0].LatestUploadStatus, "uploaded");
  }
}

// The history's summary follows the standings: a tracker left out of a later upload, or a later
// upload cut by the program's stop, does not turn what a site took into anything else.
TEST(HistoryTest, SummaryFollowsWhatTheSitesHold) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> records;  // tracker, status; oldest first
    std::string want;
  } cases[] = {
      {"left out after an upload", {{"AITHER", "uploaded"}, {"AITHER", "left-out"}}, "uploaded"},
      {"refused before sending after an upload", {{"AITHER", "uploaded"}, {"AITHER", "failed"}}, "uploaded"},
      {"a later success after a failure", {{"LDU", "failed"}, {"LDU", "uploaded"}}, "uploaded"},
      {"nothing taken", {{"LDU", "canceled"}, {"AITHER", "failed"}}, "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDB db;
    api::FileMetadata m;
    m.Path = "/r";
    m.Title = "R";
    ASSERT_TRUE(db.repo->Save(kCtx, m));
    int second = 0;
    for (const auto& [tracker, status] : c.records) {
      ASSERT_TRUE(db.repo->CreateUploadRecord(
          kCtx, Rec(tracker, status, Time::Date(2024, 1, 1, 9, 0, second++), "/r")));
    }
    auto entries = db.repo->ListHistoryEntries(kCtx);
    ASSERT_TRUE(entries.has_value() && entries->size() == 1u);
    EXPECT_EQ((*entries)[0].LatestUploadStatus, c.want);
  }
}

// After a restart (a repository opened anew over the file) a record left pending reads as what
// it is: "not-sent" when its request never went out, "stopped" with its mark when it did (the
// program stopped while the request was out: the site may have it). The program that runs an
// attempt reads it pending, unanswered or not.
TEST(UploadRecordTest, ARecordLeftPendingReadsByWhetherItsRequestLeft) {
  TestDB db;
  api::FileMetadata m;
  m.Path = "/r";
  m.Title = "R";
  ASSERT_TRUE(db.repo->Save(kCtx, m));
  auto unsent = db.repo->CreateUploadRecord(kCtx, Rec("LDU", "pending-internal", At("2024-01-01T09:00:00Z"), "/r"));
  auto sent = db.repo->CreateUploadRecord(kCtx, Rec("AITHER", "pending", At("2024-01-01T09:00:01Z"), "/r"));
  ASSERT_TRUE(unsent && sent);
  ASSERT_TRUE(db.repo->MarkUploadRecordRequestSent(kCtx, *sent));
  auto statuses = [](SQLiteRepository& repo) {
    std::map<std::string, std::string> out;
    auto history = repo.ListUploadHistoryByPath(kCtx, "/r");
    EXPECT_TRUE(history.has_value());
    for (const auto& r : history.value_or(std::vector<api::UploadRecord>{}))
      out[r.Tracker] = r.Status + (r.RequestSent ? " sent" : "");
    return out;
  };
  using Statuses = std::map<std::string, std::string>;
  EXPECT_EQ(statuses(*db.repo), (Statuses{{"AITHER", "pending sent"}, {"LDU", "pending-internal"}}));
  auto entries = db.repo->ListHistoryEntries(kCtx);
  ASSERT_TRUE(entries.has_value() && entries->size() == 1u);
  EXPECT_EQ((*entries)[0].LatestUploadStatus, "pending");
  EXPECT_TRUE((*entries)[0].UnansweredTrackers.empty()) << "its answer is still awaited";

  auto reopened = OpenContext(kCtx, db.path);
  ASSERT_TRUE(reopened) << reopened.error().Message();
  SQLiteRepository& after = **reopened;
  EXPECT_EQ(statuses(after), (Statuses{{"AITHER", "stopped sent"}, {"LDU", "not-sent"}}));
  entries = after.ListHistoryEntries(kCtx);
  ASSERT_TRUE(entries.has_value() && entries->size() == 1u);
  EXPECT_EQ((*entries)[0].LatestUploadStatus, "stopped");
  EXPECT_EQ(api::HistoryStatusLabel((*entries)[0].LatestUploadStatus, 0), "Stopped with the program");
  EXPECT_EQ((*entries)[0].UnansweredTrackers, std::vector<std::string>{"AITHER"});
  // Nothing is rewritten: the file keeps what the attempts wrote.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM upload_records WHERE status LIKE 'pending%'"), 2);

  // The latest record of the release is the unsent one: the history reads it so.
  auto newest = db.repo->CreateUploadRecord(kCtx, Rec("BLU", "pending", At("2024-01-01T09:00:02Z"), "/r"));
  ASSERT_TRUE(newest);
  entries = after.ListHistoryEntries(kCtx);
  ASSERT_TRUE(entries.has_value() && entries->size() == 1u);
  EXPECT_EQ((*entries)[0].LatestUploadStatus, "not-sent");
  EXPECT_EQ(api::HistoryStatusLabel((*entries)[0].LatestUploadStatus, 0), "Not sent");
  // An attempt that ended is read as it ended, by every program.
  ASSERT_TRUE(db.repo->UpdateUploadRecordOutcome(kCtx, *newest, {"uploaded", false, ""}));
  EXPECT_EQ(statuses(after)["BLU"], "uploaded");
  EXPECT_EQ(statuses(*db.repo)["BLU"], "uploaded");
  (void)after.Close();
}

// Records written before the answer was kept apart kept request_sent only while unanswered: after
// the migration they read as they did.
TEST(UploadRecordTest, RecordsFromBeforeTheAnswerWasKeptReadAsTheyDid) {
  TestDB db;
  // A database of then had none of the migrations that came after it either.
  MigrateFromBefore(db,
                    {"2026_12_add_upload_record_answered", "2026_12_add_release_step_results",
                     "2026_12_add_file_metadata_release_cut", "2026_12_add_release_step_inputs"},
                    {"DROP TABLE release_step_results", "ALTER TABLE upload_records DROP COLUMN answered",
                     "INSERT INTO upload_records (tracker, status, created_at, source_path, request_sent, reason) "
                     "VALUES ('PTP', 'failed', '2024-01-01T09:00:00Z', '/r', 1, 'timed out'), "
                     "('BLU', 'uploaded', '2024-01-01T09:00:01Z', '/r', 0, '')"});
  auto history = db.repo->ListUploadHistoryByPath(kCtx, "/r");
  ASSERT_TRUE(history.has_value()) << history.error().Message();
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].Tracker, "BLU");
  EXPECT_FALSE((*history)[0].RequestSent);
  EXPECT_EQ((*history)[1].Tracker, "PTP");
  EXPECT_TRUE((*history)[1].RequestSent) << "the site may have it";
}

TEST(HistoryTest, EntriesCountsAndOrder) {
  TestDB db;
  auto& repo = *db.repo;
  api::FileMetadata only_hash;
  only_hash.Path = "/hash";
  only_hash.InfoHash = "abc";
  ASSERT_TRUE(repo.Save(kCtx, only_hash));
  api::FileMetadata a;
  a.Path = "/b";
  a.Title = "B";
  a.UpdatedAt = At("2024-01-01T10:00:00+02:00");
  ASSERT_TRUE(repo.Save(kCtx, a));
  a.Path = "/a";
  a.UpdatedAt = At("2024-01-01T09:00:00Z");
  ASSERT_TRUE(repo.Save(kCtx, a));
  a.Path = "/c";
  ASSERT_TRUE(repo.Save(kCtx, a));
  ASSERT_TRUE(repo.CreateUploadRecord(kCtx, Rec("PTP", "failed", At("2024-02-01T00:00:00Z"), "/a")));
  ASSERT_TRUE(repo.CreateUploadRecord(kCtx, Rec("BTN", "uploaded", At("2024-02-02T00:00:00Z"), "/a")));
  db.Exec("INSERT INTO tracker_rule_failures (source_path, tracker, rule, severity, created_at) VALUES "
          "('/a', 'PTP', 'r1', 'blocking', 't'), ('/a', 'PTP', 'r2', 'Warning', 't'), "
          "('/a', 'PTP', 'r3', 'warning', 't')");

  auto entries = repo.ListHistoryEntries(kCtx);
  ASSERT_TRUE(entries.has_value()) << entries.error().Message();
  ASSERT_EQ(entries->size(), 3u);
  // /a and /c share the latest instant; /b was written earlier in another zone.
  EXPECT_EQ((*entries)[0].SourcePath, "/a");
  EXPECT_EQ((*entries)[1].SourcePath, "/c");
  EXPECT_EQ((*entries)[2].SourcePath, "/b");
  EXPECT_EQ((*entries)[0].LatestUploadStatus, "uploaded");
  EXPECT_EQ((*entries)[0].RuleFailureCount, 2);
  EXPECT_EQ((*entries)[0].RuleWarningCount, 1);
  EXPECT_EQ((*entries)[1].LatestUploadStatus, "");
  EXPECT_TRUE((*entries)[1].LatestUploadAt.IsZero());
  EXPECT_TRUE((*entries)[0].UnansweredTrackers.empty());

  // A tracker whose latest upload went out unanswered is named, whichever tracker's record is
  // the latest of the release; an older unanswered one that a later attempt settled is not.
  ASSERT_TRUE(repo.MarkUploadRecordRequestSent(kCtx, 1));
  auto lst = repo.CreateUploadRecord(kCtx, Rec("LST", "canceled", At("2024-02-03T00:00:00Z"), "/a"));
  ASSERT_TRUE(lst);
  ASSERT_TRUE(repo.MarkUploadRecordRequestSent(kCtx, *lst));
  ASSERT_TRUE(repo.CreateUploadRecord(kCtx, Rec("LST", "uploaded", At("2024-02-04T00:00:00Z"), "/a")));
  entries = repo.ListHistoryEntries(kCtx);
  ASSERT_TRUE(entries.has_value()) << entries.error().Message();
  EXPECT_EQ((*entries)[0].LatestUploadStatus, "uploaded");
  EXPECT_EQ((*entries)[0].UnansweredTrackers, std::vector<std::string>{"PTP"});
  EXPECT_TRUE((*entries)[1].UnansweredTrackers.empty());
}

// Snapshots of one title read apart by their group, their edition and repack tags and their cuts.
TEST(HistoryTest, EntriesCarryWhatTellsReleasesApart) {
  TestDB db;
  auto& repo = *db.repo;
  api::FileMetadata m;
  m.Path = "/r/Long.Harbour.1080p.BluRay-GRP";
  m.Title = "Long Harbour";
  m.Group = "GRP";
  m.Edition = {"Open.Matte"};
  m.Other = {"REPACK", "REMASTERED"};
  m.Cut = {"Extended.Cut"};
  m.UpdatedAt = At("2024-01-03T00:00:00Z");
  ASSERT_TRUE(repo.Save(kCtx, m));
  // The same group, differing only by cut.
  m.Path = "/r/Long.Harbour.Directors.Cut.1080p.BluRay-GRP";
  m.Edition.clear();
  m.Other.clear();
  m.Cut = {"Directors.Cut", "Uncut"};
  m.UpdatedAt = At("2024-01-02T00:00:00Z");
  ASSERT_TRUE(repo.Save(kCtx, m));
  m.Path = "/r/Long.Harbour.1080p.BluRay-KITE";
  m.Group = "KITE";
  m.Cut.clear();
  m.UpdatedAt = At("2024-01-01T00:00:00Z");
  ASSERT_TRUE(repo.Save(kCtx, m));
  auto entries = repo.ListHistoryEntries(kCtx);
  ASSERT_TRUE(entries.has_value()) << entries.error().Message();
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].ReleaseGroup, "GRP");
  EXPECT_EQ((*entries)[0].ReleaseEdition, std::vector<std::string>{"Open.Matte"});
  EXPECT_EQ((*entries)[0].ReleaseOther, (std::vector<std::string>{"REPACK", "REMASTERED"}));
  EXPECT_EQ((*entries)[0].ReleaseCut, std::vector<std::string>{"Extended.Cut"});
  EXPECT_EQ((*entries)[1].ReleaseGroup, "GRP");
  EXPECT_TRUE((*entries)[1].ReleaseEdition.empty());
  EXPECT_EQ((*entries)[1].ReleaseCut, (std::vector<std::string>{"Directors.Cut", "Uncut"}));
  EXPECT_EQ((*entries)[2].ReleaseGroup, "KITE");
  EXPECT_TRUE((*entries)[2].ReleaseEdition.empty());
  EXPECT_TRUE((*entries)[2].ReleaseOther.empty());
  EXPECT_TRUE((*entries)[2].ReleaseCut.empty());
  // The front end reads them by these keys.
  json::Value j = (*entries)[0].ToJSON();
  EXPECT_EQ(json::GetString(j, "ReleaseGroup"), "GRP");
  EXPECT_EQ(json::GetStringList(j, "ReleaseOther").size(), 2u);
  EXPECT_EQ(json::GetStringList((*entries)[1].ToJSON(), "ReleaseCut"),
            (std::vector<std::string>{"Directors.Cut", "Uncut"}));
}

// Releases stored before cuts were kept read with none, and take theirs on the next save.
TEST(HistoryTest, ReleasesStoredBeforeCutsWereKeptHaveNone) {
  TestDB db;
  MigrateFromBefore(db, {"2026_12_add_file_metadata_release_cut", "2026_12_add_release_step_inputs"},
                    {"ALTER TABLE file_metadata DROP COLUMN release_cut",
                     "INSERT INTO file_metadata (path, updated_at, release_title, release_group, release_edition) "
                     "VALUES ('/r/Harbour.Lights.2019.Extended.720p.BluRay-GRP', '2024-01-01T00:00:00Z', "
                     "'Harbour Lights', 'GRP', '[\"Open.Matte\"]')"});
  auto got = db.repo->GetByPath(kCtx, "/r/Harbour.Lights.2019.Extended.720p.BluRay-GRP");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->Edition, std::vector<std::string>{"Open.Matte"});
  EXPECT_TRUE(got->Cut.empty());
  auto entries = db.repo->ListHistoryEntries(kCtx);
  ASSERT_TRUE(entries.has_value() && entries->size() == 1u);
  EXPECT_EQ((*entries)[0].ReleaseGroup, "GRP");
  EXPECT_TRUE((*entries)[0].ReleaseCut.empty());

  got->Cut = {"Extended.Cut"};
  ASSERT_TRUE(db.repo->Save(kCtx, *got));
  entries = db.repo->ListHistoryEntries(kCtx);
  ASSERT_TRUE(entries.has_value() && entries->size() == 1u);
  EXPECT_EQ((*entries)[0].ReleaseCut, std::vector<std::string>{"Extended.Cut"});
}

TEST(ListTextTest, Decoders) {
  EXPECT_EQ(encodeStringList({}), "[]");
  EXPECT_EQ(encodeStringList({"a", "b"}), R"(["a","b"])");
  EXPECT_TRUE(decodeFileList("null")->empty());
  EXPECT_TRUE(decodeStringList(" null ")->empty());
  EXPECT_FALSE(decodeFileList("[1]").has_value());
  EXPECT_EQ(decodeStringList(R"(["a]b"] more)")->front(), "a]b");
  EXPECT_EQ(decodeFileList("word").error().Message().rfind("db: decode file list: ", 0), 0u);
}

// A step's row keeps its result's own key and the inputs it ran with; rows of a database from
// before the inputs were kept read with none.
TEST(StepResultTest, RowsKeepTheirResultKeyAndInputs) {
  TestDB db;
  StepResultRow row;
  row.SourcePath = "/r/Film";
  row.Step = "metadata";
  row.InputKey = "src=a;ids=b";
  row.ResultKey = "c0ffee";
  row.Trackers = {"AITHER", "LDU"};
  row.Inputs = R"({"IDs":{"TMDBID":603}})";
  row.Note = "Built";
  ASSERT_TRUE(db.repo->SaveStepResult(kCtx, row));
  auto rows = db.repo->ListStepResults(kCtx, "/r/Film");
  ASSERT_TRUE(rows.has_value()) << rows.error().Message();
  ASSERT_TRUE(rows->contains("metadata"));
  const StepResultRow& got = rows->at("metadata");
  EXPECT_EQ(got.ResultKey, "c0ffee");
  EXPECT_EQ(got.Inputs, row.Inputs);
  EXPECT_EQ(got.Trackers, row.Trackers);

  MigrateFromBefore(db, {"2026_12_add_release_step_inputs"},
                    {"ALTER TABLE release_step_results DROP COLUMN inputs"});
  rows = db.repo->ListStepResults(kCtx, "/r/Film");
  ASSERT_TRUE(rows.has_value()) << rows.error().Message();
  EXPECT_EQ(rows->at("metadata").Inputs, "");
  EXPECT_EQ(rows->at("metadata").ResultKey, "c0ffee");
}

}  // namespace
}  // namespace pomex::db
