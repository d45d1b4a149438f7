#include "guiapp/source_facts.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <cerrno>
#include <future>
#include <thread>

#include <filesystem>
#include <fstream>
#include <functional>

#include "testing/temp_dir.h"

namespace pomex::guiapp {
namespace {

namespace fs = std::filesystem;
using internal::SourceFacts;

const Context kSourceCtx = Context::Background();

void WriteSource(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::trunc) << text;
}

// The source is walked once while nothing in it changes, and again after each change of a file,
// of a folder's entries, or of the source itself.
TEST(SourceFactsTest, KeptUntilAFileOrFolderChanges) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"a file added", [](const fs::path& r) { WriteSource(r / "extra.nfo", "x"); }},
      {"a file added in a folder", [](const fs::path& r) { WriteSource(r / "Season.01" / "e02.mkv", "x"); }},
      {"a file removed", [](const fs::path& r) { fs::remove(r / "Season.01" / "e01.mkv"); }},
      {"a file renamed", [](const fs::path& r) { fs::rename(r / "film.mkv", r / "movie.mkv"); }},
      // Same name, same size: only its time and the watch tell.
      {"a file rewritten in place",
       [](const fs::path& r) {
         std::fstream(r / "film.mkv", std::ios::in | std::ios::out) << "FRAMES";
         fs::last_write_time(r / "film.mkv", fs::last_write_time(r / "film.mkv") + std::chrono::seconds(2));
       }},
      {"a folder removed", [](const fs::path& r) { fs::remove_all(r / "Season.01"); }},
      {"the source removed", [](const fs::path& r) { fs::remove_all(r); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pomex::testing::TempDir dir;
    const fs::path release = dir.Path() / "Show.S01";
    WriteSource(release / "film.mkv", "frames");
    WriteSource(release / "Season.01" / "e01.mkv", "frames");
    SourceFacts facts;
    const SourceFacts::Facts first = facts.factsOf(kSourceCtx, release.string());
    EXPECT_EQ(facts.factsOf(kSourceCtx, release.string()).key, first.key);
    EXPECT_EQ(facts.walks(), 1);
    c.change(release);
    const SourceFacts::Facts after = facts.factsOf(kSourceCtx, release.string());
    EXPECT_NE(after.key, first.key);
    EXPECT_EQ(facts.walks(), 2);
    EXPECT_EQ(facts.factsOf(kSourceCtx, release.string()).key, after.key);
    EXPECT_EQ(facts.walks(), 2);
  }
}

// A source that is not there yet is seen when it arrives; a single file is watched as itself.
TEST(SourceFactsTest, ASourceArrivingOrAFileSourceChangingIsSeen) {
  pomex::testing::TempDir dir;
  const fs::path file = dir.Path() / "Film.2019.mkv";
  SourceFacts facts;
  EXPECT_EQ(facts.factsOf(kSourceCtx, file.string()).key, "absent");
  WriteSource(file, "frames");
  const std::string there = facts.factsOf(kSourceCtx, file.string()).key;
  EXPECT_NE(there, "absent");
  EXPECT_EQ(facts.factsOf(kSourceCtx, file.string()).key, there);
  std::ofstream(file, std::ios::app) << "more";
  EXPECT_NE(facts.factsOf(kSourceCtx, file.string()).key, there);
}

// The disc kind is kept with the files and follows them.
TEST(SourceFactsTest, TheDiscKindFollowsTheFolders) {
  pomex::testing::TempDir dir;
  const fs::path release = dir.Path() / "Film.DVD";
  WriteSource(release / "film.mkv", "frames");
  SourceFacts facts;
  EXPECT_EQ(facts.factsOf(kSourceCtx, release.string()).disc, "");
  WriteSource(release / "VIDEO_TS" / "VIDEO_TS.IFO", "ifo");
  EXPECT_EQ(facts.factsOf(kSourceCtx, release.string()).disc, "DVD");
}

// What a program started anew knows: nothing kept, so a change made while it was stopped counts.
TEST(SourceFactsTest, AChangeMadeWhileStoppedIsSeenByTheNextStart) {
  pomex::testing::TempDir dir;
  const fs::path release = dir.Path() / "Film";
  WriteSource(release / "film.mkv", "frames");
  std::string before;
  {
    SourceFacts running;
    before = running.factsOf(kSourceCtx, release.string()).key;
  }
  std::fstream(release / "film.mkv", std::ios::in | std::ios::out) << "FRAMES";
  fs::last_write_time(release / "film.mkv", fs::last_write_time(release / "film.mkv") + std::chrono::seconds(2));
  SourceFacts started;
  EXPECT_NE(started.factsOf(kSourceCtx, release.string()).key, before);
}

// A release and, beside it, a folder its links can lead to.
struct ReleaseBesideElsewhere {
  pomex::testing::TempDir dir;
  fs::path release = dir.Path() / "Film";
  fs::path elsewhere = dir.Path() / "elsewhere";
  ReleaseBesideElsewhere() {
    WriteSource(release / "film.mkv", "frames");
    WriteSource(release / "Season.01" / "e01.mkv", "frames");
    WriteSource(elsewhere / "bonus.mkv", "frames");
    WriteSource(elsewhere / "extras" / "one.mkv", "frames");
  }
};

// A kept walk is used only while watches cover all of it: links to folders are followed and
// watched, a link back up the tree is walked once, and a file with two names or a folder without a
// watch sends every call back to the files.
TEST(SourceFactsTest, AWalkIsKeptOnlyWhileWatchesCoverAllOfIt) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& release, const fs::path& elsewhere)> layout;
    bool kept;
    int watchesLeft;  // -1: all of them
  } cases[] = {
      {"plain files", [](const fs::path&, const fs::path&) {}, true, -1},
      {"a linked folder",
       [](const fs::path& r, const fs::path& e) { fs::create_directory_symlink(e, r / "Extras"); }, true, -1},
      {"a link back up the tree",
       [](const fs::path& r, const fs::path&) { fs::create_directory_symlink(r, r / "Season.01" / "again"); }, true, -1},
      {"a linked file", [](const fs::path& r, const fs::path& e) { fs::create_symlink(e / "bonus.mkv", r / "b.mkv"); },
       true, -1},
      {"a file with two names",
       [](const fs::path& r, const fs::path& e) { fs::create_hard_link(r / "film.mkv", e / "copy.mkv"); }, false, -1},
      {"no watch left", [](const fs::path&, const fs::path&) {}, false, 0},
      {"the watches run out inside", [](const fs::path&, const fs::path&) {}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReleaseBesideElsewhere dir;
    const fs::path& release = dir.release;
    c.layout(release, dir.elsewhere);
    SourceFacts facts;
    int left = c.watchesLeft;
    facts.useWatchCall([&left](int fd, const char* p, uint32_t mask) {
      if (left == 0) {
        errno = ENOSPC;
        return -1;
      }
      if (left > 0) --left;
      return ::inotify_add_watch(fd, p, mask);
    });
    const std::string key = facts.factsOf(kSourceCtx, release.string()).key;
    EXPECT_EQ(facts.factsOf(kSourceCtx, release.string()).key, key);
    EXPECT_EQ(facts.walks(), c.kept ? 1 : 2);
  }
}

// Files reached through links count as the release's own: their changes move the key.
TEST(SourceFactsTest, WhatALinkLeadsToIsPartOfTheKey) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& release, const fs::path& elsewhere)> change;
  } cases[] = {
      {"a file added under a linked folder",
       [](const fs::path&, const fs::path& e) { WriteSource(e / "extras" / "two.mkv", "x"); }},
      {"a linked file's target rewritten",
       [](const fs::path&, const fs::path& e) { std::ofstream(e / "bonus.mkv", std::ios::app) << "more"; }},
      {"a link pointed elsewhere",
       [](const fs::path& r, const fs::path& e) {
         fs::remove(r / "bonus.mkv");
         fs::create_symlink(e / "extras" / "one.mkv", r / "bonus.mkv");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReleaseBesideElsewhere dir;
    const fs::path& release = dir.release;
    const fs::path& elsewhere = dir.elsewhere;
    fs::create_directory_symlink(elsewhere / "extras", release / "Extras");
    fs::create_symlink(elsewhere / "bonus.mkv", release / "bonus.mkv");
    SourceFacts facts;
    const std::string before = facts.factsOf(kSourceCtx, release.string()).key;
    c.change(release, elsewhere);
    EXPECT_NE(facts.factsOf(kSourceCtx, release.string()).key, before);
  }
}

// A film that is a link reads as its target, and follows both a rewrite of the target and the
// link pointed elsewhere.
TEST(SourceFactsTest, AFilmThatIsALinkReadsAsItsTarget) {
  pomex::testing::TempDir dir;
  const fs::path link = dir.Path() / "Film.2019.mkv";
  WriteSource(dir.Path() / "store" / "a.mkv", "frames");
  WriteSource(dir.Path() / "store" / "b.mkv", "frames");
  fs::create_symlink(dir.Path() / "store" / "a.mkv", link);
  SourceFacts facts;
  const std::string first = facts.factsOf(kSourceCtx, link.string()).key;
  EXPECT_EQ(facts.factsOf(kSourceCtx, link.string()).key, first);
  EXPECT_EQ(facts.walks(), 1);
  std::fstream(dir.Path() / "store" / "a.mkv", std::ios::in | std::ios::out) << "FRAMES";
  const std::string rewritten = facts.factsOf(kSourceCtx, link.string()).key;
  EXPECT_NE(rewritten, first);
  fs::remove(link);
  fs::create_symlink(dir.Path() / "store" / "b.mkv", link);
  EXPECT_NE(facts.factsOf(kSourceCtx, link.string()).key, rewritten);
}

// One source's walk, however slow, never holds another source's answer.
TEST(SourceFactsTest, ASlowWalkHoldsOnlyItsOwnSource) {
  pomex::testing::TempDir dir;
  const fs::path slow = dir.Path() / "Slow";
  const fs::path quick = dir.Path() / "Quick";
  WriteSource(slow / "film.mkv", "frames");
  WriteSource(quick / "film.mkv", "frames");
  SourceFacts facts;
  std::promise<void> quickAnswered;
  std::shared_future<void> answered = quickAnswered.get_future().share();
  std::promise<void> slowStarted;
  bool slowWaited = false;
  facts.useWatchCall([&](int fd, const char* p, uint32_t mask) {
    if (std::string_view(p) == slow.string() && !slowWaited) {
      slowWaited = true;
      slowStarted.set_value();
      // A share that does not answer until the other source has been answered; long enough
      // to fail rather than hang when one lock holds both.
      slowWaited = answered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
    return ::inotify_add_watch(fd, p, mask);
  });
  std::thread walking([&] { (void)facts.factsOf(kSourceCtx, slow.string()); });
  slowStarted.get_future().wait();
  EXPECT_NE(facts.factsOf(kSourceCtx, quick.string()).key, "absent");
  quickAnswered.set_value();
  walking.join();
  EXPECT_TRUE(slowWaited) << "the quick source waited for the slow one's walk";
}

}  // namespace
}  // namespace pomex::guiapp
