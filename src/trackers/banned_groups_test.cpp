/*
 * These tests check how release groups banned by a tracker are looked up, cached on disk and
 * written back. Lookups go through a FileBannedGroupChecker, which joins a built-in table with an
 * optional JSON file for each tracker and keeps the joined set until it is invalidated. The write
 * tests call the internal cache functions directly and inspect the folder afterwards, so that a
 * leftover temp or backup file shows up. The replace tests swap in a scripted rename to reach
 * failures that a real disk rarely gives. Each test works in its own temporary folder, and steps
 * within a test often build on the files left by the step before.
 */
#include "trackers/banned_groups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "base/strings.h"
#include "testing/temp_dir.h"
#include "trackers/banned_groups_internal.h"

namespace pomex::trackers {
namespace banned_groups_test {

namespace fs = std::filesystem;

// Returns bare file names, sorted because directory_iterator gives no fixed order. Comparing the
// whole list catches stray files as well as missing ones.
std::vector<std::string> folderEntries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BannedGroups, NormalizeReleaseGroup) {
  // Normalizing trims, drops a single leading dash, trims again and lower-cases. So "- Grp "
  // becomes "Grp" once the dash and the space behind it are gone, then "grp", while "--x" keeps
  // its second dash. Blank input and a lone dash both end up empty.
  const std::pair<const char*, const char*> cases[] = {
      {"  -EVO  ", "evo"}, {"--x", "-x"}, {"  ", ""}, {"-", ""}, {"- Grp ", "grp"}, {"GRP", "grp"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(NormalizeBannedReleaseGroup(in), want) << in;
}

TEST(BannedGroups, StaticTable) {
  const std::map<std::string, size_t> sizes = {
      {"A4K", 6},  {"ANT", 74}, {"BHD", 30}, {"BLU", 87}, {"BTN", 46},  {"CBR", 80}, {"DP", 62},  {"GPW", 54},
      {"HHD", 49}, {"LT", 1},   {"MTV", 49}, {"NBL", 67}, {"OE", 134},  {"OTW", 65}, {"PHD", 31}, {"PTP", 33},
      {"PTT", 8},  {"RAS", 8},  {"RHD", 19}, {"TOS", 7},  {"ULCX", 44}, {"YUS", 46},
  };
  // The homes of the trackers these lists belong to are registered for this program.
  std::map<std::string, std::vector<std::string_view>> table;
  for (auto& [tracker, names] : BuiltInBannedGroups().Lists()) table.emplace(tracker, std::move(names));
  // Equal counts here, plus the check below that every table key is in sizes, prove that both hold
  // the same trackers.
  ASSERT_EQ(table.size(), sizes.size());
  size_t total = 0, withYIFY = 0;
  for (const auto& [tracker, names] : table) {
    // This has to stop the test, since sizes.at would throw for a tracker that is not listed.
    ASSERT_TRUE(sizes.contains(tracker)) << tracker;
    EXPECT_EQ(names.size(), sizes.at(tracker)) << tracker;
    // Names go in lower case, so two spellings that differ only in case count as a repeat. It also
    // lets the "yify" lookup below find the RAS entry, which is spelled "YiFY".
    std::set<std::string> seen;
    for (std::string_view n : names)
      EXPECT_TRUE(seen.insert(strings::ToLower(n)).second) << tracker << " repeats " << n;
    total += names.size();
    withYIFY += seen.contains("yify") ? 1 : 0;
  }
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(withYIFY, 15u);
  // Compares the exact spelling, unlike the lower-cased set above, so a change of case or
  // punctuation in the table is noticed.
  auto has = [&](const char* tracker, std::string_view name) {
    const auto& names = table.at(tracker);
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (auto [tracker, name] : std::vector<std::pair<const char*, const char*>>{{"BLU", "[Oj]"},
                                                                               {"BLU", "VN_Foxcore"},
                                                                               {"BTN", "[Oj]"},
                                                                               {"MTV", "[Oj]"},
                                                                               {"CBR", "Alcaide_Kira"},
                                                                               {"NBL", "Anime Time"},
                                                                               {"NBL", "Mr.Deadpool"},
                                                                               {"NBL", "project-gxs"},
                                                                               {"NBL", "Tenrai-Sensei"},
                                                                               {"OE", "$andra"},
                                                                               {"OE", "Anime Time"},
                                                                               {"LT", "EVO"},
                                                                               {"RAS", "YiFY"},
                                                                               {"TOS", "BARBiE"}})
    EXPECT_TRUE(has(tracker, name)) << tracker << " " << name;
  // These trackers have no built-in list, so a ban for them can come only from a cache file.
  for (const char* published : {"AITHER", "LST", "LUME", "SPD"}) EXPECT_FALSE(table.contains(published));
}

TEST(BannedGroups, StaticAndEmptyChecks) {
  testing::TempDir dir;
  // The "banned" folder does not exist yet, and the last check of this test relies on that.
  FileBannedGroupChecker checker((dir.Path() / "banned").string());
  struct Case {
    const char* tracker;
    const char* group;
    bool banned;
  };
  // Both tracker and group match regardless of case and outer spaces, but the group must match as
  // a whole: "EVO-X" is not banned by "EVO". An unknown or empty tracker and an empty group give a
  // plain false, not an error.
  const Case cases[] = {
      {"lt", "evo", true},   {" LT ", " EVO ", true}, {"LT", "EVO-X", false},
      {"BLU", "[oj]", true}, {"OE", "$ANDRA", true},  {"NBL", "anime time", true},
      {"ZZZ", "evo", false}, {"", "evo", false},      {"LT", "", false},
  };
  for (const auto& c : cases) {
    auto r = checker.IsBanned(c.tracker, c.group);
    // Stops before *r is read, which would be undefined if r held an error.
    ASSERT_TRUE(r.has_value()) << c.tracker << "/" << c.group << ": " << r.error().Message();
    EXPECT_EQ(*r, c.banned) << c.tracker << "/" << c.group;
  }
  // Neither check read or made anything.
  EXPECT_FALSE(fs::exists(dir.Path() / "banned"));
}

TEST(BannedGroups, CacheFileAddsToTheStaticNames) {
  testing::TempDir dir;
  FileBannedGroupChecker checker((dir.Path() / "banned").string());
  EXPECT_EQ(checker.cachePath(" lt "), (dir.Path() / "banned" / "LT_banned_groups.json").string());
  // The names are one comma-separated string. "A, , b," yields A and b, the blank pieces are
  // dropped, and the unrelated key is ignored.
  dir.WriteFile("banned/LT_banned_groups.json", R"({"banned_groups": "A, , b,", "other": 1})");
  EXPECT_TRUE(checker.IsBanned("LT", "a").value());
  EXPECT_TRUE(checker.IsBanned("LT", "B").value());
  // "evo" is not in the file; it comes from LT's built-in list, which the file extends rather than
  // replaces.
  EXPECT_TRUE(checker.IsBanned("LT", "evo").value());
  // The blank pieces in the file must not turn into a ban on releases without a group.
  EXPECT_FALSE(checker.IsBanned("LT", "").value());
  EXPECT_FALSE(checker.IsBanned("LT", "c").value());

  // The set stays loaded until it is invalidated.
  dir.WriteFile("banned/LT_banned_groups.json", R"({"banned_groups": "c"})");
  EXPECT_FALSE(checker.IsBanned("LT", "c").value());
  // The id is normalized here too, so " lt" drops the set that was loaded for "LT".
  checker.invalidate(" lt");
  EXPECT_TRUE(checker.IsBanned("LT", "c").value());
  // The reload starts afresh: "a" was only in the earlier file, so it is gone.
  EXPECT_FALSE(checker.IsBanned("LT", "a").value());

  // A file without banned_groups counts as empty.
  dir.WriteFile("banned/AITHER_banned_groups.json", R"({"last_updated": "2024-01-01"})");
  // AITHER has no built-in names, so this answer rests on the file alone.
  EXPECT_FALSE(checker.IsBanned("AITHER", "a").value());
}

TEST(BannedGroups, BrokenAndUnreadableCacheFiles) {
  testing::TempDir dir;
  FileBannedGroupChecker checker((dir.Path() / "banned").string());
  dir.WriteFile("banned/LT_banned_groups.json", "plain text");
  // A file that can be read but not parsed fails every lookup, even for "evo", which the built-in
  // list bans. The second pass also shows that the first failure did not leave an empty set
  // behind.
  for (const char* group : {"evo", "other"}) {
    auto r = checker.IsBanned("LT", group);
    ASSERT_FALSE(r.has_value()) << group;
    EXPECT_TRUE(r.error().Message().starts_with("trackers: unmarshal banned groups: ")) << r.error().Message();
  }
  // Valid JSON is not enough: banned_groups must be a string, and a number is an error too.
  dir.WriteFile("banned/LT_banned_groups.json", R"({"banned_groups": 5})");
  EXPECT_FALSE(checker.IsBanned("LT", "evo").has_value());
  // Nothing was cached in between: once the file is gone the static names apply again.
  fs::remove(dir.Path() / "banned" / "LT_banned_groups.json");
  EXPECT_TRUE(checker.IsBanned("LT", "evo").value());

  // A folder at the file's path cannot be read: static names still ban, others get the error.
  fs::create_directories(dir.Path() / "banned" / "TOS_banned_groups.json");
  EXPECT_TRUE(checker.IsBanned("TOS", "barbie").value());
  auto r = checker.IsBanned("TOS", "other");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("trackers: read banned groups: ")) << r.error().Message();
  fs::remove(dir.Path() / "banned" / "TOS_banned_groups.json");
  // A missing file is no error, and the earlier read failure was not remembered.
  EXPECT_FALSE(checker.IsBanned("TOS", "other").value());
}

TEST(BannedGroups, NormalizedList) {
  // Names are trimmed, blanks dropped and repeats removed without regard to case, keeping the
  // first spelling: "Beta" wins over the later "BETA ". Sorting ignores case as well; by byte
  // value "Beta" would come before "alpha".
  EXPECT_EQ(normalizedBannedGroupList({" b", "A", "a", ""}), (std::vector<std::string>{"A", "b"}));
  EXPECT_EQ(normalizedBannedGroupList({"zeta", "Beta", "alpha", "BETA "}),
            (std::vector<std::string>{"alpha", "Beta", "zeta"}));
}

TEST(BannedGroups, WriteCacheFile) {
  testing::TempDir dir;
  // Neither "cache" nor "banned" exists yet, so the write has to create both levels.
  const fs::path folder = dir.Path() / "cache" / "banned";
  const std::string path = (folder / "AITHER_banned_groups.json").string();
  json::Value raw1 = json::Value::object();
  raw1["name"] = "<b&c>";
  ASSERT_TRUE(writeBannedGroupsCache(path, {"zeta", " Beta", "beta", "<b&c>"}, {raw1, json::Value("x")}).has_value());
  // Only the final file may remain; a temp file left by the write would be listed here.
  EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"AITHER_banned_groups.json"});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask removes the file type bits from st_mode. File and folder must be open to their owner
  // only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.string().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string text = dir.ReadFile("cache/banned/AITHER_banned_groups.json");
  // Pins the key order: last_updated comes before banned_groups, which alphabetical order would
  // reverse.
  EXPECT_TRUE(
      std::regex_search(text, std::regex(R"(^\{\n  "last_updated": "[0-9]{4}-[0-9]{2}-[0-9]{2}",\n  "banned_groups")")))
      << text;
  EXPECT_NE(text.find("\"banned_groups\": \"\\u003cb\\u0026c\\u003e, Beta, zeta\""), std::string::npos) << text;
  // Raw items keep their order and JSON type, an object followed by a plain string, with an indent
  // of two spaces per level.
  EXPECT_NE(text.find("\"raw_data\": [\n    {\n      \"name\": \"\\u003cb\\u0026c\\u003e\"\n    },\n    \"x\"\n  ]"),
            std::string::npos)
      << text;
  EXPECT_FALSE(text.ends_with("\n"));

  // Without raw items the key is left out; writing again replaces the file.
  ASSERT_TRUE(writeBannedGroupsCache(path, {}, {}).has_value());
  const std::string again = dir.ReadFile("cache/banned/AITHER_banned_groups.json");
  EXPECT_EQ(again.find("raw_data"), std::string::npos);
  // An empty list still writes the key, with an empty string as its value.
  EXPECT_NE(again.find("\"banned_groups\": \"\""), std::string::npos);
  EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"AITHER_banned_groups.json"});
}

TEST(BannedGroups, WriteFailsOnAFolderAtThePath) {
  testing::TempDir dir;
  const fs::path target = dir.Path() / "banned" / "LST_banned_groups.json";
  // The child folder keeps the target from being empty, so a plain remove could not clear it out
  // of the way.
  fs::create_directories(target / "inside");
  auto st = writeBannedGroupsCache(target.string(), {"a"}, {});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), target.string() + " is a directory");
  // The failed write must leave the folder as it was, without a temp file beside the target.
  EXPECT_EQ(folderEntries(dir.Path() / "banned"), std::vector<std::string>{"LST_banned_groups.json"});
}

// Rename and remove on the real file system, with chosen renames failing.
struct scriptedOps {
  // Counts every rename, refused ones included, so the numbers in failing and in the error texts
  // follow the order of attempts.
  int calls = 0;
  std::set<int> failing;  // 1-based rename calls that fail
  bannedGroupsFileOps ops() {
    // The returned functions hold a pointer to this object, so the script must outlive them.
    return {[this](const std::string& from, const std::string& to) -> Status {
              // A refused rename leaves the disk untouched; the others really move the file, so
              // the tests can check actual contents.
              if (failing.contains(++calls)) return Unexpected(errors::New("rename refused #" + std::to_string(calls)));
              return osBannedGroupsFileOps().rename(from, to);
            },
            osBannedGroupsFileOps().remove};
  }
};

// The renames run in this order: 1 moves the temp file onto the target, 2 moves the target to a
// backup, 3 retries the temp file, and 4 puts the backup back. The first three blocks share one
// target, so each starts from the content the one before left.
TEST(BannedGroups, ReplaceThroughABackup) {
  testing::TempDir dir;
  const std::string target = dir.WriteFile("c/T_banned_groups.json", "old").string();
  const std::string folder = (dir.Path() / "c").string();

  {  // The direct rename fails, the backup route works.
    const std::string tmp = dir.WriteFile("c/T_banned_groups.json.tmp-1", "new").string();
    scriptedOps script{0, {1}};
    ASSERT_TRUE(replaceBannedGroupsCacheFileWithOps(tmp, target, script.ops()).has_value());
    EXPECT_EQ(dir.ReadFile("c/T_banned_groups.json"), "new");
    // After a successful swap the backup has been removed as well.
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"T_banned_groups.json"});
  }
  {  // The second rename fails too; the old file is restored.
    const std::string tmp = dir.WriteFile("c/T_banned_groups.json.tmp-2", "newer").string();
    scriptedOps script{0, {1, 3}};
    auto st = replaceBannedGroupsCacheFileWithOps(tmp, target, script.ops());
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Message(), "replace banned groups cache: rename refused #3");
    EXPECT_EQ(dir.ReadFile("c/T_banned_groups.json"), "new");
    // With the temp file out of the way, the listing shows whether a backup was left behind.
    fs::remove(tmp);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"T_banned_groups.json"});
  }
  {  // Even the restore fails: both errors, and the backup stays under its reserved name.
    const std::string tmp = dir.WriteFile("c/T_banned_groups.json.tmp-3", "newest").string();
    scriptedOps script{0, {1, 3, 4}};
    auto st = replaceBannedGroupsCacheFileWithOps(tmp, target, script.ops());
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Message(), "rename refused #3\nrestore banned groups cache: rename refused #4");
    auto entries = folderEntries(folder);
    // Stops the test before the entries are indexed. The target itself is absent, so the old
    // content now survives only in the backup, which sorts ahead of the temp file.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].starts_with("T_banned_groups.json.backup-")) << entries[0];
    EXPECT_EQ(entries[1], "T_banned_groups.json.tmp-3");
  }
  {  // No file in place: the rename error is reported as such.
    const std::string tmp = dir.WriteFile("d/tmp", "x").string();
    scriptedOps script{0, {1}};
    // With no old file to set aside there is no backup route, so the message carries the first
    // refusal and its own prefix.
    auto st = replaceBannedGroupsCacheFileWithOps(tmp, (dir.Path() / "d" / "missing.json").string(), script.ops());
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Message(), "rename temp banned groups cache into place: rename refused #1");
  }
}

TEST(BannedGroups, NewCheckerUnderTheDataRoot) {
  testing::TempDataRoot root;
  auto checker = NewBannedGroupChecker(root.DBPath().string());
  ASSERT_TRUE(checker);
  // The factory returns the general checker type; the cast reaches basePath.
  auto* files = dynamic_cast<FileBannedGroupChecker*>(checker.get());
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->basePath(), (root.Root() / "cache" / "banned").string());
  EXPECT_TRUE(fs::is_directory(root.Root() / "cache"));
  // Building the checker creates "cache" but not "banned", and the built-in lookup below works
  // without it.
  EXPECT_FALSE(fs::exists(root.Root() / "cache" / "banned"));
  EXPECT_TRUE(checker->IsBanned("lt", "EVO").value());

  // A file where the cache folder belongs: no checker, which callers treat as banning nothing.
  testing::TempDir dir;
  dir.WriteFile("cache", "not a folder");
  // The data root is the folder holding the database file, so the file named "cache" written above
  // blocks the folder needed there.
  EXPECT_EQ(NewBannedGroupChecker((dir.Path() / "db.sqlite").string()), nullptr);
}

}  // namespace banned_groups_test
}  // namespace pomex::trackers
