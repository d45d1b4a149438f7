#include "guiapp/source_facts.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "base/format.h"
#include "filesystem/file_system_kind.h"
#include "guiapp/app_fixture_for_test.h"
#include "guiapp/release_steps_internal.h"
#include "guiapp/source_facts_follower.h"
#include "testing/temp_dir.h"

namespace pomex::guiapp {
namespace {

namespace fs = std::filesystem;
using internal::SourceFacts;
using internal::SourceFollower;

const Context kSourceCtx = Context::Background();

void WriteSource(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::trunc) << text;
}

// The kind of file system a stand-in names for every path, whatever the test's own disk is.
SourceFacts::KindCall KindOfAll(int64_t kind) {
  return [kind](const char*) { return std::optional<int64_t>(kind); };
}

// Sources on a local disk, wherever the tests run.
struct LocalFacts : SourceFacts {
  explicit LocalFacts(Limits limits = {}) : SourceFacts(limits) { useKindCall(KindOfAll(filesystem::kKindExt4)); }
};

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
    LocalFacts facts;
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
    LocalFacts facts;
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
  LocalFacts facts;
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

// A copy as cp -a makes it: every file and folder keeps its time, and all of them are new inodes.
void CopyKeepingTimes(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive);
  std::vector<fs::path> inside;
  for (const auto& e : fs::recursive_directory_iterator(from)) inside.push_back(fs::relative(e.path(), from));
  // Deepest first: setting a time inside a folder leaves the folder's own alone, but be sure.
  std::ranges::sort(inside, std::greater<>());
  for (const fs::path& rel : inside) fs::last_write_time(to / rel, fs::last_write_time(from / rel));
  fs::last_write_time(to, fs::last_write_time(from));
}

// Watches that hear nothing of the source (a share mounted over its path tells no watch; events
// may be lost): what the kept folders say is all there is.
SourceFacts::WatchCall DeafWatches(const fs::path& quiet) {
  return [q = quiet.string()](int fd, const char*, uint32_t mask) { return ::inotify_add_watch(fd, q.c_str(), mask); };
}

// A folder is known by its device and inode beside its time: a copy moved in at its path, every
// time kept, is another folder and is walked again.
TEST(SourceFactsTest, AFolderSwappedAtItsPathByACopyThatKeepsTimesIsWalkedAgain) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& release, const fs::path& aside)> swap;
  } cases[] = {
      {"the source itself",
       [](const fs::path& r, const fs::path& a) {
         CopyKeepingTimes(r, a / "copy");
         fs::rename(r, a / "old");
         fs::rename(a / "copy", r);
       }},
      {"a folder inside, its parent's time put back too",
       [](const fs::path& r, const fs::path& a) {
         const auto parentTime = fs::last_write_time(r);
         CopyKeepingTimes(r / "Season.01", a / "copy");
         fs::rename(r / "Season.01", a / "old");
         fs::rename(a / "copy", r / "Season.01");
         fs::last_write_time(r, parentTime);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pomex::testing::TempDir dir;
    const fs::path release = dir.Path() / "Show.S01";
    const fs::path aside = dir.Path() / "aside";
    fs::create_directories(aside);
    WriteSource(release / "Season.01" / "e01.mkv", "frames");
    WriteSource(release / "film.mkv", "frames");
    fs::create_directories(dir.Path() / "quiet");
    LocalFacts facts;
    facts.useWatchCall(DeafWatches(dir.Path() / "quiet"));
    const std::string before = facts.factsOf(kSourceCtx, release.string()).key;
    ASSERT_EQ(facts.factsOf(kSourceCtx, release.string()).key, before);
    ASSERT_EQ(facts.walks(), 1) << "kept while nothing changed";
    c.swap(release, aside);
    EXPECT_NE(facts.factsOf(kSourceCtx, release.string()).key, before);
    EXPECT_EQ(facts.walks(), 2);
  }
}

// Changes to a network share or behind a FUSE daemon reach no watch of this machine: a source with
// any folder or file there is walked at every call and holds no watch.
TEST(SourceFactsTest, ASourceOnAFileSystemNoWatchCanSeeIsWalkedAtEveryCall) {
  struct Case {
    std::string name;
    int64_t kind;
    bool onlyTheLinkedFolder;  // the release on a local disk, a folder link into the share
    bool fileSource;
    bool kept;
  } cases[] = {
      {"a local disk", filesystem::kKindExt4, false, false, true},
      {"tmpfs", filesystem::kKindTmpfs, false, false, true},
      {"NFS", filesystem::kKindNFS, false, false, false},
      {"CIFS", filesystem::kKindCIFS, false, false, false},
      {"SMB 2", filesystem::kKindSMB2, false, false, false},
      {"FUSE", filesystem::kKindFUSE, false, false, false},
      {"a film on NFS", filesystem::kKindNFS, false, true, false},
      {"a folder link into an NFS share", filesystem::kKindNFS, true, false, false},
      {"a kind that cannot be told", -1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReleaseBesideElsewhere dir;
    const fs::path source = c.fileSource ? dir.release / "film.mkv" : dir.release;
    if (c.onlyTheLinkedFolder) fs::create_directory_symlink(dir.elsewhere, dir.release / "Extras");
    SourceFacts facts;
    facts.useKindCall([&](const char* p) -> std::optional<int64_t> {
      if (c.kind < 0) return std::nullopt;
      const bool inShare = std::string_view(p).starts_with(dir.elsewhere.string()) ||
                           std::string_view(p).starts_with((dir.release / "Extras").string());
      return !c.onlyTheLinkedFolder || inShare ? c.kind : filesystem::kKindExt4;
    });
    const SourceFacts::Facts first = facts.factsOf(kSourceCtx, source.string());
    EXPECT_EQ(first.watched, c.kept);
    EXPECT_EQ(facts.watchesHeld() > 0, c.kept);
    EXPECT_EQ(facts.factsOf(kSourceCtx, source.string()).key, first.key) << "the same files, the same key";
    EXPECT_EQ(facts.walks(), c.kept ? 1 : 2);
  }
}

// A walk cut at any of its limits keys the files it walked: the same files, the same key, so a
// step that just ran stands on it; a change among them moves it. It is never trusted (walked at
// every call, no watch held) and says which limit cut it and where. One that just fits is kept as
// any other.
TEST(SourceFactsTest, AWalkCutAtALimitKeysWhatItWalked) {
  struct Case {
    std::string name;
    int files;
    int folders;  // beside the source's own
    std::string cutLimit;
    size_t cutCount;
  } cases[] = {
      {"files up to the limit", 3, 0, "", 0},
      {"one file past the limit", 4, 0, "files", 3},
      {"folders up to the limit", 1, 1, "", 0},
      {"one folder past the limit", 1, 2, "folders", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool cut = !c.cutLimit.empty();
    pomex::testing::TempDir dir;
    const fs::path release = dir.Path() / "Show";
    for (int i = 0; i < c.files; ++i) WriteSource(release / Sprintf("e%02d.mkv", static_cast<int64_t>(i)), "frames");
    for (int i = 0; i < c.folders; ++i) fs::create_directories(release / Sprintf("d%02d", static_cast<int64_t>(i)));
    LocalFacts facts(SourceFacts::Limits{.files = 3, .folders = 2});
    const SourceFacts::Facts first = facts.factsOf(kSourceCtx, release.string());
    const SourceFacts::Facts second = facts.factsOf(kSourceCtx, release.string());
    EXPECT_EQ(SourceFacts::wholeKey(first.key), !cut);
    EXPECT_EQ(second.key, first.key);
    EXPECT_EQ(first.watched, !cut);
    EXPECT_EQ(first.cutLimit, c.cutLimit);
    EXPECT_EQ(first.cutCount, c.cutCount);
    EXPECT_EQ(first.cutAt.empty(), !cut);
    if (cut) {
      EXPECT_TRUE(first.cutAt.starts_with(release.string())) << first.cutAt;
    }
    EXPECT_EQ(facts.walks(), cut ? 2 : 1);
    EXPECT_EQ(facts.watchesHeld() == 0, cut) << "a walk walked again at every call holds no watch";
    for (int i = 0; i < c.files; ++i) {
      std::ofstream(release / Sprintf("e%02d.mkv", static_cast<int64_t>(i)), std::ios::app) << "more";
    }
    EXPECT_NE(facts.factsOf(kSourceCtx, release.string()).key, first.key) << "the walked files changed";
  }
}

// The watches of one source, and of all of them together, stay within their bound: a source past
// it holds none and is walked at every call; the others keep theirs.
TEST(SourceFactsTest, WatchesStayWithinTheirBound) {
  pomex::testing::TempDir dir;
  auto tree = [&](std::string_view name, int folders) {
    const fs::path p = dir.Path() / std::string(name);
    WriteSource(p / "film.mkv", "frames");
    for (int i = 1; i < folders; ++i) fs::create_directories(p / Sprintf("d%02d", static_cast<int64_t>(i)));
    return p.string();
  };
  const std::string large = tree("Large", 4), small = tree("Small", 3), second = tree("Second", 3);
  LocalFacts facts(SourceFacts::Limits{.watchesPerSource = 3, .watchesInAll = 5});
  size_t calls = 0;
  facts.useWatchCall([&](int fd, const char* p, uint32_t mask) {
    ++calls;
    return ::inotify_add_watch(fd, p, mask);
  });
  EXPECT_FALSE(facts.factsOf(kSourceCtx, large).watched) << "four folders, three watches";
  EXPECT_LE(calls, 3u);
  EXPECT_EQ(facts.watchesHeld(), 0u) << "the large source holds none";
  EXPECT_TRUE(facts.factsOf(kSourceCtx, small).watched);
  EXPECT_EQ(facts.watchesHeld(), 3u);
  EXPECT_FALSE(facts.factsOf(kSourceCtx, second).watched) << "past what all sources may hold";
  EXPECT_EQ(facts.watchesHeld(), 3u) << "the second source holds none";
  const int64_t walks = facts.walks();
  EXPECT_TRUE(facts.factsOf(kSourceCtx, small).watched);
  EXPECT_EQ(facts.walks(), walks) << "the small source is still kept";
}

// A folder link into a tree of 30,000 folders: the walk holds at most one source's bound of
// watches while it runs and none after, and a change deep past the watched ones moves the key.
TEST(SourceFactsTest, AFolderLinkIntoAHugeTreeHoldsNoMoreThanTheBoundAndSeesPastIt) {
  constexpr int kTop = 30, kEach = 1000;
  pomex::testing::TempDir dir;
  const fs::path release = dir.Path() / "Film";
  const fs::path huge = dir.Path() / "library";
  WriteSource(release / "film.mkv", "frames");
  for (int t = 0; t < kTop; ++t) {
    const std::string top = (huge / Sprintf("t%02d", static_cast<int64_t>(t))).string();
    fs::create_directories(top);
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(::mkdir(Sprintf("%s/f%04d", top, static_cast<int64_t>(i)).c_str(), 0755), 0);
  }
  const fs::path deep = huge / Sprintf("t%02d", static_cast<int64_t>(kTop - 1)) / "f0999" / "part.mkv";
  WriteSource(deep, "frames");
  fs::create_directory_symlink(huge, release / "Library");
  LocalFacts facts;
  size_t calls = 0;
  facts.useWatchCall([&](int fd, const char* p, uint32_t mask) {
    ++calls;
    return ::inotify_add_watch(fd, p, mask);
  });
  const SourceFacts::Facts first = facts.factsOf(kSourceCtx, release.string());
  EXPECT_FALSE(first.watched);
  EXPECT_LE(calls, facts.watchesPerSource());
  EXPECT_LE(facts.watchesPerSource(), 4096u);
  EXPECT_EQ(facts.watchesHeld(), 0u);
  EXPECT_EQ(facts.factsOf(kSourceCtx, release.string()).key, first.key) << "the whole tree keyed, the same key";
  EXPECT_EQ(facts.walks(), 2);
  std::ofstream(deep, std::ios::app) << "more";
  EXPECT_NE(facts.factsOf(kSourceCtx, release.string()).key, first.key);
  EXPECT_EQ(facts.watchesHeld(), 0u);
}

// Told of changes while it follows; the walks count its rounds.
struct Told {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> paths;
  SourceFollower::Changed changed() {
    return [this](const std::string& p) {
      std::lock_guard lock(mu);
      paths.push_back(p);
      cv.notify_all();
    };
  }
  size_t count() { return all().size(); }
  std::vector<std::string> all() {
    std::lock_guard lock(mu);
    return paths;
  }
  bool waitFor(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return paths.size() >= n; });
  }
};

// Waits until the facts were walked n more times: rounds of the follower gone by.
bool WaitForWalks(const SourceFacts& facts, int64_t n) {
  const int64_t until = facts.walks() + n;
  for (int i = 0; i < 6000 && facts.walks() < until; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return facts.walks() >= until;
}

// A page told of a change has 50 rounds to read the release again: a second under load.
const SourceFollower::Pace kQuickPace{std::chrono::milliseconds(20), std::chrono::minutes(10), 8, 50};

// Waits until the follower went n more rounds; the deadline is for a hang alone.
bool WaitForRounds(const SourceFollower& follower, int64_t n) {
  const int64_t until = follower.rounds() + n;
  for (int i = 0; i < 6000 && follower.rounds() < until; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return follower.rounds() >= until;
}

// A file rewritten through a name outside the release reaches no watch: the release open in a page
// is read again and the change told once, and nothing is told while nothing changes.
TEST(SourceFollowerTest, AFileRewrittenThroughAHardLinkFromOutsideIsToldOnce) {
  const ReleaseBesideElsewhere dir;
  fs::create_hard_link(dir.release / "film.mkv", dir.elsewhere / "film-seeding.mkv");
  LocalFacts facts;
  Told told;
  SourceFollower follower(facts, told.changed(), kQuickPace);
  const SourceFacts::Facts shown = facts.factsOf(kSourceCtx, dir.release.string());
  ASSERT_FALSE(shown.watched);
  follower.shown(dir.release.string(), shown.key);
  ASSERT_TRUE(WaitForWalks(facts, 3));
  EXPECT_EQ(told.count(), 0u) << "nothing changed";
  std::fstream(dir.elsewhere / "film-seeding.mkv", std::ios::in | std::ios::out) << "FRAMES";
  ASSERT_TRUE(told.waitFor(1)) << "never told";
  EXPECT_EQ(told.all().front(), dir.release.string());
  // The page shows it: told of the change, it reads the release again.
  follower.shown(dir.release.string(), facts.factsOf(kSourceCtx, dir.release.string()).key);
  ASSERT_TRUE(WaitForWalks(facts, 3));
  EXPECT_EQ(told.count(), 1u) << "told again of the same change";
  EXPECT_EQ(follower.followed(), std::vector<std::string>{dir.release.string()});
}

// A watched release open in a page is told of when its film is rewritten in place or replaced by a
// rename: the watches see it, and the follower reads what they saw.
TEST(SourceFollowerTest, AWatchedReleaseRewrittenOrReplacedIsToldWithNoRead) {
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a folder release" : "a file release");
    pomex::testing::TempDir dir;
    const fs::path film = dir.Path() / "Film.2019" / "film.mkv";
    WriteSource(film, "frames");
    LocalFacts facts;
    Told told;
    SourceFollower follower(facts, told.changed(), kQuickPace);
    const std::string release = folder ? film.parent_path().string() : film.string();
    const SourceFacts::Facts shown = facts.factsOf(kSourceCtx, release);
    ASSERT_TRUE(shown.watched);
    follower.shown(release, shown.key);
    std::fstream(film, std::ios::in | std::ios::out) << "FRAMES";
    ASSERT_TRUE(told.waitFor(1)) << "never told of the rewrite";
    follower.shown(release, facts.factsOf(kSourceCtx, release).key);  // the page reads it again
    WriteSource(dir.Path() / "film.part", "other frames");
    fs::rename(dir.Path() / "film.part", film);
    ASSERT_TRUE(told.waitFor(2)) << "never told of the replacement";
    EXPECT_EQ(told.all(), (std::vector<std::string>{release, release}));
    EXPECT_EQ(follower.followed(), std::vector<std::string>{release});
  }
}

// A page shows a release while it reads it when told of a change: one told of and not read again
// is read no more; one that is read again is followed on. A second release, never changed, keeps
// the rounds going.
TEST(SourceFollowerTest, AReleaseToldOfAndNotReadAgainIsReadNoMore) {
  for (const bool pageReads : {true, false}) {
    SCOPED_TRACE(pageReads ? "the page reads it again" : "no page reads it");
    pomex::testing::TempDir dir;
    const fs::path film = dir.Path() / "Film.2019" / "film.mkv";
    WriteSource(film, "frames");
    WriteSource(dir.Path() / "Other.2020" / "film.mkv", "frames");
    LocalFacts facts;
    Told told;
    SourceFollower follower(facts, told.changed(), {std::chrono::milliseconds(20), std::chrono::minutes(10), 8, 3});
    const std::string release = film.parent_path().string();
    const std::string other = (dir.Path() / "Other.2020").string();
    follower.shown(release, facts.factsOf(kSourceCtx, release).key);
    follower.shown(other, facts.factsOf(kSourceCtx, other).key);
    std::fstream(film, std::ios::in | std::ios::out) << "FRAMES";
    ASSERT_TRUE(told.waitFor(1)) << "never told of the rewrite";
    if (pageReads) follower.shown(release, facts.factsOf(kSourceCtx, release).key);
    ASSERT_TRUE(WaitForRounds(follower, 6));
    const std::vector<std::string> followed =
        pageReads ? std::vector<std::string>{release, other} : std::vector<std::string>{other};
    EXPECT_EQ(follower.followed(), followed);
    const int64_t walks = facts.walks();
    std::fstream(film, std::ios::in | std::ios::out) << "AGAIN!";
    ASSERT_TRUE(WaitForRounds(follower, 6));
    EXPECT_EQ(told.count(), pageReads ? 2u : 1u);
    if (!pageReads) {
      EXPECT_EQ(facts.walks(), walks) << "read while no page shows it";
    }
  }
}

// A source no watch keeps (a walk cut at a limit), found the same round after round, is read half
// as often each time; a page's read sets the pace back.
TEST(SourceFollowerTest, AnUnwatchedSourceFoundTheSameIsReadLessOften) {
  pomex::testing::TempDir dir;
  const fs::path release = dir.Path() / "Cut";
  for (int i = 0; i < 3; ++i) WriteSource(release / Sprintf("e%02d.mkv", static_cast<int64_t>(i)), "frames");
  LocalFacts facts(SourceFacts::Limits{.files = 2});
  Told told;
  SourceFollower follower(facts, told.changed(), kQuickPace);
  const SourceFacts::Facts shown = facts.factsOf(kSourceCtx, release.string());
  ASSERT_FALSE(shown.watched);
  follower.shown(release.string(), shown.key);
  const int64_t before = facts.walks();
  ASSERT_TRUE(WaitForRounds(follower, 62));
  // Read in rounds 1, 3, 7, 15 and 31 (and perhaps 63): not in each of the 62.
  EXPECT_GE(facts.walks() - before, 5);
  EXPECT_LE(facts.walks() - before, 7);
  EXPECT_EQ(told.count(), 0u);
  EXPECT_EQ(follower.followed(), std::vector<std::string>{release.string()});
}

// Followed are the releases a page read lately, at most a few; a walk cut at a limit, whose key
// stays that of what it walked, is not told of round after round.
TEST(SourceFollowerTest, FollowsOnlyWhatAPageReadLately) {
  pomex::testing::TempDir dir;
  auto release = [&](std::string_view name, int files) {
    const fs::path p = dir.Path() / std::string(name);
    for (int i = 0; i < files; ++i) WriteSource(p / Sprintf("e%02d.mkv", static_cast<int64_t>(i)), "frames");
    return p.string();
  };
  struct Case {
    std::string name;
    SourceFollower::Pace pace;
    std::vector<std::string> shown;
    std::vector<std::string> followed;  // after a few rounds
  } cases[] = {
      {"a release cut at a limit", kQuickPace, {release("Cut", 3)}, {dir.Path() / "Cut"}},
      {"no page read lately", {std::chrono::milliseconds(20), std::chrono::milliseconds(0), 8}, {release("Cut", 3)}, {}},
      {"the one read longest ago past the most",
       {std::chrono::milliseconds(20), std::chrono::minutes(10), 2},
       {release("Cut", 3), release("Cut2", 3), release("Cut3", 3)},
       {dir.Path() / "Cut2", dir.Path() / "Cut3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalFacts facts(SourceFacts::Limits{.files = 2});
    Told told;
    SourceFollower follower(facts, told.changed(), c.pace);
    for (const std::string& p : c.shown) {
      follower.shown(p, facts.factsOf(kSourceCtx, p).key);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // read one after the other
    }
    // Rounds go by until the follower lets go of what it should; the deadline is for a hang alone.
    for (int i = 0; i < 3000 && follower.followed() != c.followed; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!c.followed.empty()) {
      ASSERT_TRUE(WaitForWalks(facts, 3 * static_cast<int64_t>(c.followed.size())));
    }
    EXPECT_EQ(follower.followed(), c.followed);
    EXPECT_EQ(told.count(), 0u);
  }
}

// What a page shows is told of through the program's event: the release open in a page, whose film
// also lives outside it, announced after a rewrite through that outside name with no read asked.
class OpenReleaseTest : public testing::AppFixture {};

TEST_F(OpenReleaseTest, AFileRewrittenThroughAHardLinkFromOutsideIsAnnouncedWithNoReload) {
  MakeApp();
  app->startup(shell->runtime());
  const fs::path release = root.Subdir("media") / "Film.2019";
  const fs::path seeding = root.Subdir("seeding") / "film.mkv";
  WriteSource(release / "film.mkv", "frames");
  fs::create_hard_link(release / "film.mkv", seeding);
  app->releaseSteps().sourceFacts().useKindCall(KindOfAll(filesystem::kKindExt4));
  Answer a = Call("GetReleaseSteps", testing::Args({release.string(), nullptr, nullptr, json::Value::array()}));
  ASSERT_TRUE(a.status) << a.error();
  const std::string event(internal::kReleaseStepsEvent);
  const size_t before = shell->events_named(event).size();
  std::fstream(seeding, std::ios::in | std::ios::out) << "FRAMES";
  // A few seconds; the deadline is for a hang alone.
  ASSERT_TRUE(shell->WaitForEvents(event, before + 1, std::chrono::seconds(60))) << "the open page was never told";
  const auto events = shell->events_named(event);
  EXPECT_EQ(json::Value::parse(events[before].payload).value("SourcePath", ""), release.string());
}

}  // namespace
}  // namespace pomex::guiapp
