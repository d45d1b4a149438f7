#include "guiapp/source_facts.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pomex::guiapp
