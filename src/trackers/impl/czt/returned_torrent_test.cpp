// The returned-torrent store: what is on disk after each outcome, with every step made to fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "authmaterial/crypto.h"
#include "base/files.h"
#include "base/strings.h"
#include "testing/temp_dir.h"
#include "trackers/impl/czt/adapter.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::czt {
namespace {

namespace fs = std::filesystem;

// Fails the named steps with an errno for as long as it lives.
class storeFaults {
 public:
  storeFaults(std::vector<std::string> steps, int err) {
    // The hook owns its copy of the step names, so it does not depend on this object's members. It
    // returns the same errno for each listed step and 0 for the others.
    testing::setReturnedTorrentFault([steps = std::move(steps), err](std::string_view step) {
      for (const std::string& s : steps)
        if (s == step) return err;
      return 0;
    });
  }
  // Clears the process-wide hook so that no fault reaches a later store or test.
  ~storeFaults() { testing::setReturnedTorrentFault(nullptr); }
  // A copy would clear the hook when destroyed while the original was still meant to be active.
  storeFaults(const storeFaults&) = delete;
  storeFaults& operator=(const storeFaults&) = delete;
};

// Gives each test a fresh folder, a request and the path the store will use, with helpers to plant
// an earlier torrent and to see which files remain beside the target.
class ReturnedTorrentStoreTest : public ::testing::Test {
 public:
  void SetUp() override {
    req.AppConfig.MainSettings.DBPath = dir.Join("db.sqlite").string();
    req.Meta.SourcePath = dir.WriteFile("media/Movie.mkv", "x").string();
    req.Meta.ReleaseName = "Movie.2020.1080p.WEB-DL-GRP";
    // Resolved from the same three inputs that persistReturnedTorrent uses, so the tests and the
    // store look at the same file.
    auto path = ResolveReturnedTorrentPath(req.AppConfig.MainSettings.DBPath, kTrackerID, req.Meta);
    ASSERT_TRUE(path) << path.error().Message();
    target = *path;
  }
  persistedTorrent store() { return persistReturnedTorrent(authmaterial::Base64Encode(fresh.bytes), req); }
  void putEarlier() { ASSERT_TRUE(files::WriteFile(target, earlier.bytes, files::kPrivateFileMode)); }
  std::string contentOf(const fs::path& p) { return files::ReadFile(p, 1 << 20).value_or("<unreadable>"); }
  // The store's files in its folder other than the target (staged copies, backups), by name.
  std::vector<std::string> leftovers() {
    const std::string base = fs::path(target).filename().string();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(target).parent_path())) {
      std::string name = entry.path().filename().string();
      // Staged copies and backups are named after the target plus ".tmp-" or ".backup-", so the
      // shared prefix finds both and leaves unrelated files out.
      if (name != base && strings::HasPrefix(name, base)) names.push_back(std::move(name));
    }
    return names;
  }
  void clearStore() {
    // Lets a loop begin each pass with neither a target nor leftovers from the pass before.
    fs::remove_all(target);
    for (const std::string& name : leftovers()) fs::remove(fs::path(target).parent_path() / name);
  }
  std::string backupLeft() {
    for (const std::string& name : leftovers())
      if (strings::Contains(name, ".backup-")) return (fs::path(target).parent_path() / name).string();
    return "";
  }

  pomex::testing::TempDir dir;
  UploadRequest req;
  std::string target;
  // Same file name and same length as the fresh one but other content, so that comparing bytes
  // shows which of the two is on disk.
  testfakes::builtTorrent earlier = testfakes::BuildTorrent("Movie.mkv", std::string(3000, 'e'));
  testfakes::builtTorrent fresh = testfakes::BuildTorrent("Movie.mkv", std::string(3000, 'n'));
};

// The inputs fail one stage after another: blank text, bad base64, a web page, a truncated
// torrent, and a torrent whose info has a number for its name.
TEST_F(ReturnedTorrentStoreTest, WhatIsNotATorrentChangesNothing) {
  struct Case {
    std::string b64, prefix;
  };
  const Case cases[] = {
      {" \n\t ", "empty torrent_b64"},
      {"!!!", "decode torrent_b64: "},
      {authmaterial::Base64Encode("<html>login</html>"), "load returned torrent: "},
      {authmaterial::Base64Encode("d8:announce3:urle"), "load returned torrent: "},
      {authmaterial::Base64Encode("d4:infod4:namei5eee"), "unmarshal returned torrent info: "},
  };
  // Planted once for all cases; since no case may change it, it needs no renewal inside the loop.
  putEarlier();
  for (const Case& c : cases) {
    persistedTorrent got = persistReturnedTorrent(c.b64, req);
    ASSERT_TRUE(got.err) << c.b64;
    EXPECT_TRUE(strings::HasPrefix(got.err.Message(), c.prefix)) << got.err.Message();
    EXPECT_EQ(got.path, "");
    EXPECT_EQ(contentOf(target), earlier.bytes) << c.b64;
    EXPECT_TRUE(leftovers().empty()) << c.b64;
  }
}

TEST_F(ReturnedTorrentStoreTest, StoresTheSitesBytesPrivatelyAndReplacesAnEarlierCopy) {
  // The two passes cover both branches of replaceStagedReturnedTorrent: a free name, and an
  // earlier file that has to be backed up first.
  for (bool withEarlier : {false, true}) {
    clearStore();
    if (withEarlier) putEarlier();
    persistedTorrent got = store();
    ASSERT_FALSE(got.err) << got.err.Message();
    EXPECT_EQ(got.path, target);
    EXPECT_EQ(contentOf(target), fresh.bytes) << "unchanged, byte for byte";
    // Only the owner may read and write. Masking with all compares the complete set of permission
    // bits, so an extra group bit would fail too.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(leftovers().empty()) << "no staged file, no backup";
  }
}

// What every later dry run or upload of CZT writes first (its upload copy) leaves the site's
// torrent alone.
TEST_F(ReturnedTorrentStoreTest, TheUploadCopyOfALaterRunIsAnotherFile) {
  ASSERT_FALSE(store().err);
  // The later run starts from the earlier torrent's bytes, so a copy written over the target would
  // show up in the comparison below.
  req.Meta.TorrentPath = dir.WriteFile("in/Movie.torrent", earlier.bytes).string();
  auto prepared = PrepareTrackerUploadTorrent(req.AppConfig.MainSettings.DBPath, kTrackerID, req.Meta, {});
  ASSERT_TRUE(prepared) << prepared.error().Message();
  EXPECT_NE(prepared->TorrentPath, target);
  EXPECT_EQ(contentOf(target), fresh.bytes);
}

TEST_F(ReturnedTorrentStoreTest, ADirectoryAtTheTargetIsRefused) {
  // A directory takes the target's place, so the store must stop after staging its file and before
  // it moves anything.
  fs::create_directories(target);
  persistedTorrent got = store();
  ASSERT_TRUE(got.err);
  EXPECT_EQ(got.err.Message(), "write returned torrent: " + target + " is a directory");
  EXPECT_EQ(got.path, "");
  // The staged file was already written when the directory was found, so this shows that the guard
  // deleted it.
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(ReturnedTorrentStoreTest, AFailedStepLeavesTheEarlierTorrentInPlace) {
  struct Case {
    std::vector<std::string> steps;
    bool earlier;
    std::string prefix;
  };
  // Each case breaks a single step, listed by stage. "rename" appears twice because the step
  // exists both with an earlier torrent and without one.
  const Case cases[] = {
      {{"create"}, true, "write returned torrent: create temp returned torrent: "},
      {{"chmod"}, true, "write returned torrent: chmod temp returned torrent: "},
      {{"write"}, true, "write returned torrent: write temp returned torrent: "},
      {{"sync"}, true, "write returned torrent: sync temp returned torrent: "},
      {{"close"}, true, "write returned torrent: close temp returned torrent: "},
      {{"stat"}, true, "write returned torrent: stat returned torrent: "},
      {{"reserve"}, true, "write returned torrent: create temp returned torrent backup marker: "},
      {{"reserve-close"}, true, "write returned torrent: close "},
      {{"reserve-remove"}, true, "write returned torrent: remove "},
      {{"backup"}, true, "write returned torrent: backup existing returned torrent: "},
      {{"rename"}, true, "write returned torrent: replace existing returned torrent: "},
      {{"rename"}, false, "write returned torrent: rename staged returned torrent into place: "},
  };
  for (const Case& c : cases) {
    clearStore();
    if (c.earlier) putEarlier();
    persistedTorrent got;
    {
      // The inner block ends the fault right after the store, before the checks and the next pass.
      storeFaults faults(c.steps, EACCES);
      got = store();
    }
    const std::string step = c.steps.front();
    ASSERT_TRUE(got.err) << step;
    EXPECT_TRUE(strings::HasPrefix(got.err.Message(), c.prefix)) << step << ": " << got.err.Message();
    EXPECT_EQ(got.path, "") << step;
    // Callers read this error type as "the new torrent is in place", so a failure before that
    // point must not carry it.
    EXPECT_FALSE(errors::As<returnedTorrentCleanupError>(got.err)) << step;
    if (c.earlier) {
      EXPECT_EQ(contentOf(target), earlier.bytes) << step;
    } else {
      // With nothing to restore, a failed rename must leave the name free and not half filled.
      EXPECT_FALSE(fs::exists(target)) << step;
    }
    // A reservation that could not be deleted is the one file a failure may leave (an empty
    // marker); the torrents themselves are never left under other names.
    for (const std::string& name : leftovers())
      EXPECT_TRUE(step == "reserve-remove" && strings::Contains(name, ".backup-")) << step << ": " << name;
  }
}

TEST_F(ReturnedTorrentStoreTest, AFailedRestoreNamesWhereTheEarlierTorrentIs) {
  putEarlier();
  persistedTorrent got;
  {
    // The backup step still works, so the earlier torrent is moved aside, and then neither the new
    // one nor the old one can be moved to the target.
    storeFaults faults({"rename", "restore"}, EIO);
    got = store();
  }
  ASSERT_TRUE(got.err);
  EXPECT_EQ(got.path, "");
  // Must be looked up on disk because its suffix is random.
  const std::string backup = backupLeft();
  ASSERT_NE(backup, "");
  EXPECT_EQ(contentOf(backup), earlier.bytes);
  EXPECT_FALSE(fs::exists(target));
  const std::string msg = got.err.Message();
  EXPECT_TRUE(strings::HasPrefix(msg, "write returned torrent: rename ")) << msg;
  // The joined errors stand on separate lines, so the restore error starts after a line break; the
  // backup path in it is what lets a user find the file.
  EXPECT_TRUE(strings::Contains(msg, "\nrestore existing returned torrent: rename " + backup)) << msg;
  // Just one file remains, the backup, which contentOf has already matched to the earlier torrent.
  EXPECT_EQ(leftovers().size(), 1u) << "the staged copy is gone";
}

TEST_F(ReturnedTorrentStoreTest, ABackupThatCannotBeDeletedStillGivesTheNewTorrent) {
  putEarlier();
  persistedTorrent got;
  {
    // Fails after the new torrent has been moved into place, so the outcome is an error together
    // with a usable path.
    storeFaults faults({"remove-backup"}, EPERM);
    got = store();
  }
  ASSERT_TRUE(got.err);
  EXPECT_TRUE(strings::HasPrefix(got.err.Message(), "write returned torrent: remove returned torrent backup: "))
      << got.err.Message();
  EXPECT_TRUE(errors::As<returnedTorrentCleanupError>(got.err));
  EXPECT_EQ(got.path, target);
  EXPECT_EQ(contentOf(target), fresh.bytes);
  // The backup still holds the old content: the failure costs a spare file, not data.
  EXPECT_EQ(contentOf(backupLeft()), earlier.bytes);
}

TEST_F(ReturnedTorrentStoreTest, TheReservedBackupNameIsFreeAndLeavesNothing) {
  const std::string folder = fs::path(target).parent_path().string();
  auto a = reserveReturnedTorrentBackupPath(folder, "x.torrent.backup-*");
  // The first marker is already deleted when the second is made, so the two names differ only
  // through their random suffixes.
  auto b = reserveReturnedTorrentBackupPath(folder, "x.torrent.backup-*");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(strings::HasPrefix(fs::path(*a).filename().string(), "x.torrent.backup-"));
  EXPECT_FALSE(fs::exists(*a));
  // In a folder that does not exist the marker cannot be created, which must come back as an error
  // and not as a path.
  EXPECT_FALSE(reserveReturnedTorrentBackupPath((fs::path(folder) / "missing").string(), "x-*"));
}

}  // namespace
}  // namespace pomex::trackers::impl::czt
