/*
 * Checks the comparison of release contents and the choice of earlier uploads against real files
 * in a temporary folder. Real files are needed because the comparison reads sizes from disk as
 * well as from the stored totals. The first test runs a table of content pairs; the second builds
 * stored releases with upload records and checks which trackers are named.
 */
#include "core/same_content.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pomex::core {
namespace {

namespace fs = std::filesystem;

class SameContentTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X characters in the string's own buffer, so root_ can be set only after
  // the call.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "same-content-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Returns the full path of a file of exactly the given number of bytes. The stream is a
  // temporary that closes at the end of its statement, so the size is on disk before the path is
  // returned.
  std::string write(const std::string& rel, size_t bytes) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
    return p.string();
  }

  fs::path root_;
};

// The time is in Unix seconds, so a larger number is a newer record. A record counts as not sent
// unless the caller says otherwise.
api::UploadRecord record(std::string tracker, std::string status, std::string path, int64_t at, bool sent = false) {
  api::UploadRecord r;
  r.Tracker = std::move(tracker);
  r.Status = std::move(status);
  r.SourcePath = std::move(path);
  r.CreatedAt = Time::FromUnix(at, 0);
  r.RequestSent = sent;
  return r;
}

TEST_F(SameContentTest, AReleaseHoldsTheSameFilesByNameAndSizeWhateverItsPath) {
  const std::string film = write("Film.2021/Film.2021.mkv", 64);
  const std::string copy = write("elsewhere/Film.2021.mkv", 64);
  const std::string longer = write("longer/Film.2021.mkv", 65);
  const std::string other = write("other/Other.mkv", 64);
  const std::string sample = write("Film.2021/Sample.mkv", 8);
  struct Case {
    const char* name;
    ReleaseContent a, b;
    bool same;
  };
  // Stored totals are chosen to single out a rule. The 65-byte file is first listed with a total
  // of 64, so only its size on disk can reject it; the folder with the extra sample has 72 on both
  // sides, so only the number of names can. The moved file was never written, so name and total
  // alone must carry the match.
  const Case cases[] = {
      // The file opened first, then its folder: one file, the same on disk.
      {"a file and the folder that holds it", {film, {film}, 64}, {root_ / "Film.2021", {film}, 64}, true},
      {"a copy at another path", {film, {film}, 64}, {copy, {copy}, 64}, true},
      {"a file moved away from the path stored", {root_ / "gone/Film.2021.mkv", {(root_ / "gone/Film.2021.mkv").string()}, 64}, {film, {film}, 64}, true},
      {"the same name, another size on disk", {film, {film}, 64}, {longer, {longer}, 64}, false},
      {"the same name, another size in all", {film, {film}, 64}, {longer, {longer}, 65}, false},
      {"another name", {film, {film}, 64}, {other, {other}, 64}, false},
      {"a folder with one more file", {film, {film}, 72}, {root_ / "Film.2021", {film, sample}, 72}, false},
      {"no file listed (a disc)", {root_ / "disc", {}, 64}, {root_ / "disc2", {}, 64}, false},
      {"no size stored", {film, {film}, 0}, {copy, {copy}, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(sameReleaseContent(c.a, c.b), c.same) << c.name;
}

TEST_F(SameContentTest, TheUploadsOfTheSameFilesThatMayHaveReachedASiteAreNamed) {
  const std::string film = write("Film.2021/Film.2021.mkv", 64);
  const std::string other = write("other/Other.mkv", 64);
  const ReleaseContent now{(root_ / "Film.2021").string(), {film}, 64};
  // AITHER's failed try at 300 sent nothing, so it must not hide the upload at 100, whose
  // lower-case tracker belongs to the same site. HUNO's release agrees in size but not in name,
  // and ULCX's is skipped for its path although it is the newest of all.
  const std::vector<StoredReleaseUploads> stored = {
      // The file uploaded to AITHER, then to LDU and left out of BLU; a later try at AITHER sent nothing.
      {{film, {film}, 64},
       {record("AITHER", "failed", film, 300), record("BLU", "left-out", film, 250), record("LDU", "pending", film, 200, true),
        record("aither", "uploaded", film, 100)}},
      // Another film of the same size went to HUNO.
      {{other, {other}, 64}, {record("HUNO", "uploaded", other, 400)}},
      // This release's own records are its own path's to say.
      {now, {record("ULCX", "uploaded", now.Path, 500)}},
  };
  // All five trackers are asked for, so the three that are absent from the result were dropped by
  // the rules and not by the list.
  std::vector<ContentUpload> got = sameContentUploads(now, stored, {"AITHER", "BLU", "HUNO", "LDU", "ULCX"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Tracker, "AITHER");
  EXPECT_EQ(got[0].Record.SourcePath, film);
  EXPECT_EQ(got[0].Record.CreatedAt, Time::FromUnix(100, 0));
  EXPECT_TRUE(got[0].Took);
  EXPECT_EQ(got[1].Tracker, "LDU");
  // LDU's request went out but its record is still pending, so the site may hold the release
  // without being known to have taken it.
  EXPECT_FALSE(got[1].Took);
  // Only the trackers chosen.
  EXPECT_TRUE(sameContentUploads(now, stored, {"BLU", "HUNO"}).empty());
}

}  // namespace
}  // namespace pomex::core
