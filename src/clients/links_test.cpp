/*
 * Runs the link code against real temporary folders, from the single link up to the staging a
 * torrent client is given. The lower tests pin down what createLinkTree and reflinkFile make,
 * accept or refuse at a destination. The plan tests pair the files a torrent lists with files on
 * disk and then carry the plan out, including its rollback. The staging tests drive the whole path
 * through StagingFixture: client settings, choice of folder, plan, links and the save path handed
 * back. Cases that need a second file system use a folder under /dev/shm, which each test removes
 * before its assertions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/strings.h"
#include "clients/internal.h"
#include "clients/test_util.h"
#include "testing/temp_dir.h"

namespace pomex::clients::internal {
namespace {

namespace fs = std::filesystem;

// Success becomes the empty string, so one EXPECT_EQ against "" checks the status and prints the
// error text when it fails.
std::string msg(const Status& s) { return s ? "" : s.error().Message(); }

// stat follows symbolic links, so an equal number shows a shared file but not which kind of link
// leads to it. The numbers mean something only within one file system, which holds here because
// both sides lie in the same temporary folder.
ino_t inode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_ino;
}

// A folder on another file system than the test's temporary folder.
fs::path otherFileSystemDir() {
  // The process id keeps test programs running side by side apart. Within one process the path is
  // the same on each call, so a caller can call again just to learn what to remove.
  fs::path d = fs::path("/dev/shm") / ("pomex-clients-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

// What counts as an already finished link differs by mode, so the same destinations are offered
// under several modes and must be accepted by some and refused by others.
TEST(CreateLinkTreeTest, ExistingDestinations) {
  testing::TempDir dir;
  std::string src = dir.WriteFile("src/a.mkv", "abcdef").string();
  // Same bytes as the source but a file of its own: this is what separates the identity rule of
  // hard links from the content rule of reflinks.
  std::string copy = dir.WriteFile("copy.mkv", "abcdef").string();
  // Six bytes like the source, with only the last one different, so a comparison of sizes alone
  // would let it through.
  std::string changed = dir.WriteFile("changed.mkv", "abcdeX").string();
  Context ctx = Context::Background();
  // Hard links need the same file; reflinks the same bytes.
  EXPECT_EQ(msg(createLinkTree(ctx, src, copy, kModeHardlink)), "existing link destination does not match source: invalid input");
  EXPECT_EQ(msg(createLinkTree(ctx, src, copy, kModeReflink)), "");
  EXPECT_FALSE(createLinkTree(ctx, src, changed, kModeReflink));
  // Symbolic links: a relative target that resolves to the source is kept.
  fs::create_directories(dir.Join("links"));
  // The target is read from the link's own folder, so links/../src/a.mkv leads to the source
  // although the stored text differs from src.
  fs::create_symlink("../src/a.mkv", dir.Join("links/rel.mkv"));
  EXPECT_EQ(msg(createLinkTree(ctx, src, dir.Join("links/rel.mkv").string(), kModeSymlink)), "");
  // This link leads to a file with the right bytes that is not the source. For symbolic links
  // equal content is not enough.
  fs::create_symlink(copy, dir.Join("links/other.mkv"));
  EXPECT_FALSE(createLinkTree(ctx, src, dir.Join("links/other.mkv").string(), kModeSymlink));
  // A regular file is refused in symlink mode too, even with matching content.
  EXPECT_FALSE(createLinkTree(ctx, src, copy, kModeSymlink));
  // rel.mkv does lead to the source, so a check that followed it would find the right inode and
  // bytes. The link itself has to be looked at for these two modes to refuse it.
  EXPECT_FALSE(createLinkTree(ctx, src, dir.Join("links/rel.mkv").string(), kModeHardlink));
  EXPECT_FALSE(createLinkTree(ctx, src, dir.Join("links/rel.mkv").string(), kModeReflink));
  Status missing = createLinkTree(ctx, dir.Join("nope").string(), dir.Join("x").string(), kModeHardlink);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ErrNotFound);
  // Cancelled before the call, so the test does not depend on timing.
  auto [cctx, cancel] = WithCancel(ctx);
  cancel();
  EXPECT_EQ(msg(createLinkTree(cctx, src, dir.Join("new/x.mkv").string(), kModeHardlink)), "context canceled: context canceled");
  // Not even the parent folder was made: the cancelled context is noticed before the disk is
  // touched.
  EXPECT_FALSE(fs::exists(dir.Join("new")));
}

// None of the parent folders "h" and "s" exists beforehand, so each first call also has to create
// the way to its link.
TEST(CreateLinkTreeTest, NewLinksOfEachMode) {
  testing::TempDir dir;
  std::string src = dir.WriteFile("src/a.mkv", "abcdef").string();
  Context ctx = Context::Background();
  ASSERT_EQ(msg(createLinkTree(ctx, src, dir.Join("h/a.mkv").string(), kModeHardlink)), "");
  EXPECT_EQ(inode(dir.Join("h/a.mkv")), inode(src));
  ASSERT_EQ(msg(createLinkTree(ctx, src, dir.Join("s/a.mkv").string(), kModeSymlink)), "");
  // The link stores the full source path as it was passed in, not a relative one.
  EXPECT_EQ(fs::read_symlink(dir.Join("s/a.mkv")), fs::path(src));
  // Again: the existing links are accepted.
  EXPECT_EQ(msg(createLinkTree(ctx, src, dir.Join("h/a.mkv").string(), kModeHardlink)), "");
  EXPECT_EQ(msg(createLinkTree(ctx, src, dir.Join("s/a.mkv").string(), kModeSymlink)), "");
  struct stat st {};
  ::stat(dir.Join("h").c_str(), &st);
  // The mask drops the file type bits and leaves the permissions: folders made on the way to a
  // link are open to their owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A folder is rebuilt as real folders with one link per file. A destination that already exists is
// accepted only as an exact match, which the second half breaks in one direction and then the
// other.
TEST(CreateLinkTreeTest, DirectoriesAreMirrored) {
  testing::TempDir dir;
  dir.WriteFile("src/Rel/a.mkv", "aaa");
  dir.WriteFile("src/Rel/sub/b.nfo", "bb");
  std::string src = dir.Join("src/Rel").string(), dst = dir.Join("dst/Rel").string();
  Context ctx = Context::Background();
  ASSERT_EQ(msg(createLinkTree(ctx, src, dst, kModeHardlink)), "");
  EXPECT_EQ(inode(dir.Join("dst/Rel/sub/b.nfo")), inode(dir.Join("src/Rel/sub/b.nfo")));
  EXPECT_EQ(msg(createLinkTree(ctx, src, dst, kModeHardlink)), "");  // the same tree matches
  dir.WriteFile("dst/Rel/extra.txt", "x");
  // One file too many is a mismatch, though each source file still has its link.
  EXPECT_FALSE(createLinkTree(ctx, src, dst, kModeHardlink));
  // The extra file goes first, so that the missing a.mkv is the only difference left for the last
  // call.
  fs::remove(dir.Join("dst/Rel/extra.txt"));
  fs::remove(dir.Join("dst/Rel/a.mkv"));
  // A half-present tree is refused; the missing link is not quietly added to make the call
  // succeed.
  EXPECT_FALSE(createLinkTree(ctx, src, dst, kModeHardlink));
}

// Covers both ways two files can differ, in length and in content, as well as two empty files,
// which are equal.
TEST(CompareTest, ContentEquality) {
  testing::TempDir dir;
  std::string big(100000, 'x');
  struct Case {
    std::string a, b;
    bool want;
  };
  // The last pair is the telling one: 99999 times x and a final y gives 100000 bytes, the length
  // of big, so only reading to the very last byte shows the difference.
  std::vector<Case> cases = {{"", "", true}, {"abc", "abcd", false}, {big, big, true}, {big, big + "y", false},
                             {big, big.substr(0, 99999) + "y", false}};
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string a = dir.WriteFile("a" + std::to_string(i), cases[i].a).string();
    std::string b = dir.WriteFile("b" + std::to_string(i), cases[i].b).string();
    Result<bool> eq = regularFilesEqual(a, b);
    // Unequal files are a normal answer of false, not an error, so the result must hold a value in
    // each case.
    ASSERT_TRUE(eq);
    EXPECT_EQ(*eq, cases[i].want) << i;
  }
}

// Whether cloning works depends on the file system under the temporary folder, so both outcomes
// pass as long as each one is complete: a full copy, or the exact error and no file left.
TEST(ReflinkTest, CloneOrNotSupported) {
  testing::TempDir dir;
  std::string src = dir.WriteFile("a.bin", std::string(70000, 'q')).string();
  Status s = reflinkFile(src, dir.Join("b.bin").string());
  if (s) {
    EXPECT_EQ(dir.ReadFile("b.bin"), std::string(70000, 'q'));
  } else {
    // ext4 and tmpfs refuse FICLONE: the destination is removed again.
    EXPECT_TRUE(errors::Is(s.error(), errReflinkNotSupported)) << s.error().Message();
    EXPECT_EQ(s.error().Message(), "reflink is not supported: duplicate extents unsupported for this file or volume");
    EXPECT_FALSE(fs::exists(dir.Join("b.bin")));
  }
  EXPECT_EQ(msg(reflinkFile(dir.Path().string(), dir.Join("c").string())), "source is a directory");
  // An existing destination must be neither overwritten nor removed by the clean-up after a
  // failure, hence the check that "keep" is still in it.
  dir.WriteFile("exists.bin", "keep");
  Status exists = reflinkFile(src, dir.Join("exists.bin").string());
  ASSERT_FALSE(exists);
  // Only the start of the message is fixed; the reason after it is left open and printed on
  // failure.
  EXPECT_TRUE(strings::HasPrefix(exists.error().Message(), "create destination: ")) << exists.error().Message();
  EXPECT_EQ(dir.ReadFile("exists.bin"), "keep");
  fs::path other = otherFileSystemDir();
  Status cross = reflinkFile(src, (other / "x.bin").string());
  // Removed before the assertions, since a failing ASSERT leaves the test at once and the folder
  // would stay in /dev/shm.
  fs::remove_all(other);
  ASSERT_FALSE(cross);
  // Two file systems give an error of their own, distinct from the one for a file system that
  // cannot clone.
  EXPECT_EQ(cross.error(), errReflinkSameVolume);
}

// Names in a torrent become paths on disk, so a part that could lead out of the target folder must
// fail the plan before a link is made.
TEST(LinkPlanTest, UnsafeNamesAndPadding) {
  testing::TempDir dir;
  dir.WriteFile("src/Rel/a.mkv", std::string(10, 'a'));
  api::PreparedMetadata meta;
  meta.SourcePath = dir.Join("src/Rel").string();
  Context ctx = Context::Background();
  // Each call writes t.torrent anew and plans from it at once, so the cases do not see each
  // other's torrent.
  auto plan = [&](std::string name, std::vector<testutil::TorrentFileSpec> files) {
    std::string p = dir.WriteFile("t.torrent", testutil::BuildTorrent(std::move(name), files, 16384, 1)).string();
    return buildTorrentLinkPlan(ctx, p, meta);
  };
  struct Case {
    std::string name;
    std::vector<testutil::TorrentFileSpec> files;
    std::string want;
  };
  // A file entry is its path parts, its length and optionally a padding mark. An empty path is
  // fine when it is the sole file, which then takes the torrent's name, but an error beside other
  // files. In the last case the name fits and the length does not, 11 against 10 bytes on disk, so
  // no match is found.
  std::vector<Case> cases = {
      {"..", {{{}, 10}}, "injected torrent root: unsafe component \"..\""},
      {"C:x", {{{}, 10}}, "injected torrent root: unsafe component \"C:x\""},
      {"a\\b", {{{}, 10}}, "injected torrent root: unsafe component \"a\\\\b\""},
      {"Rel", {{{"x"}, 10}, {{}, 10}}, "injected torrent file path: empty torrent file path"},
      {"Rel", {{{"..", "x"}, 10}}, "injected torrent file path: unsafe component \"..\""},
      {"Rel", {{{"pad"}, 5, true}}, "injected torrent has no non-padding files"},
      {"Rel", {{{"a.mkv"}, 11}}, "map injected torrent file \"a.mkv\": no unique source match with length=11"},
  };
  for (const Case& c : cases) {
    auto r = plan(c.name, c.files);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.want) << c.name;
  }
  // The padding entry is counted but gets no link. A.MKV finds a.mkv despite the case, and the
  // destination keeps the torrent's spelling below the torrent's root name.
  auto ok = plan("Rel", {{{".pad", "0"}, 3, true}, {{"A.MKV"}, 10}});
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->paddingFiles, 1);
  ASSERT_EQ(ok->files.size(), 1u);
  EXPECT_EQ(ok->files[0].match, "path_size");
  EXPECT_EQ(ok->files[0].destRel, "Rel/A.MKV");
}

// One source folder serves all steps. The two .mkv files share a length of 10 so that size alone
// cannot tell them apart, while three.nfo is the only one with 7.
TEST(LinkPlanTest, MatchingRulesAndRollback) {
  testing::TempDir dir;
  dir.WriteFile("src/Rel/one.mkv", std::string(10, '1'));
  dir.WriteFile("src/Rel/two.mkv", std::string(10, '2'));
  dir.WriteFile("src/Rel/sub/three.nfo", std::string(7, '3'));
  api::PreparedMetadata meta;
  meta.SourcePath = dir.Join("src/Rel").string();
  Context ctx = Context::Background();
  // One file by path, one by name, the last by size alone; a used source is not offered again.
  std::string p = dir.WriteFile("t.torrent", testutil::BuildTorrent("Other", {{{"two.mkv"}, 10}, {{"x", "one.mkv"}, 10}, {{"z.nfo"}, 7}}, 16384, 1)).string();
  // The torrent's root is "Other" and the source folder is "Rel", so the root takes no part in
  // matching. two.mkv sits at the same relative path, x/one.mkv agrees only in its last part, and
  // z.nfo has just its length in common with sub/three.nfo.
  auto plan = buildTorrentLinkPlan(ctx, p, meta);
  ASSERT_TRUE(plan) << plan.error().Message();
  ASSERT_EQ(plan->files.size(), 3u);
  EXPECT_EQ(plan->files[0].match, "path_size");
  EXPECT_EQ(plan->files[1].match, "name_size");
  EXPECT_EQ(plan->files[2].match, "unique_size");
  EXPECT_TRUE(strings::HasSuffix(plan->files[1].sourcePath, "one.mkv"));
  // Two sources of one size and no name to tell them: no unique match.
  std::string amb = dir.WriteFile("amb.torrent", testutil::BuildTorrent("single.mkv", {{{}, 10}}, 16384, 1)).string();
  auto bad = buildTorrentLinkPlan(ctx, amb, meta);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "map injected torrent file \"single.mkv\": no unique source match with length=10");

  // The third file's size check fails: the links made are removed, newest first.
  torrentLinkPlan broken = *plan;
  // The source really has 7 bytes, so linking the first two files succeeds and the error comes
  // only at the third, when there is something to undo.
  broken.files[2].length = 8;
  std::string tdir = dir.Join("links/BLU").string();
  Status s = createTorrentLinkPlan(ctx, tdir, kModeHardlink, broken);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "staged torrent file size mismatch: expected=8 actual=7");
  EXPECT_FALSE(fs::exists(dir.Join("links/BLU/Other/two.mkv")));
  EXPECT_FALSE(fs::exists(dir.Join("links/BLU/Other/x/one.mkv")));
  // The intact plan goes into the same folder, which also shows that the rollback left nothing in
  // its way.
  ASSERT_EQ(msg(createTorrentLinkPlan(ctx, tdir, kModeHardlink, *plan)), "");
  EXPECT_EQ(inode(dir.Join("links/BLU/Other/x/one.mkv")), inode(dir.Join("src/Rel/one.mkv")));
  // A destination that existed and matched stays after a rollback.
  s = createTorrentLinkPlan(ctx, tdir, kModeHardlink, broken);
  ASSERT_FALSE(s);
  EXPECT_TRUE(fs::exists(dir.Join("links/BLU/Other/two.mkv")));
  // A dangling link in the source ends the listing.
  fs::create_symlink(dir.Join("gone").string(), dir.Join("src/Rel/dangling.mkv"));
  // The same torrent and source gave a good plan above, so the new link is the sole cause of the
  // failure.
  auto dangling = buildTorrentLinkPlan(ctx, p, meta);
  ASSERT_FALSE(dangling);
  EXPECT_TRUE(strings::HasPrefix(dangling.error().Message(), "stat torrent link candidate: ")) << dangling.error().Message();
}

// A working hard link setup: a release of two files, a matching torrent under another name, and
// one linked folder. Tests change the fields and then call Run, which reads them as they are at
// that moment, so changes must come before it.
struct StagingFixture {
  testing::TempDir dir;
  config::Config cfg;
  config::TorrentClientConfig client;
  api::PreparedMetadata meta;
  api::TorrentResult torrent;
  testutil::LinesLogger log;

  StagingFixture() {
    dir.WriteFile("media/Rel/Rel.mkv", std::string(20, 'm'));
    dir.WriteFile("media/Rel/Rel.nfo", std::string(5, 'n'));
    meta.SourcePath = dir.Join("media/Rel").string();
    meta.FileList = {dir.Join("media/Rel/Rel.mkv").string(), dir.Join("media/Rel/Rel.nfo").string()};
    // The lengths 20 and 5 repeat the sizes written above; change one without the other and the
    // plan no longer finds its source.
    torrent.Path = dir.WriteFile("blu.torrent", testutil::BuildTorrent("Rel.Tracker.Name", {{{"Rel.mkv"}, 20}, {{"Rel.nfo"}, 5}}, 16384, 1)).string();
    torrent.Tracker = "BLU";
    // The spaces and the capital are deliberate: the setting has to be trimmed and read without
    // regard to case for these tests to link at all.
    client.Linking = " Hardlink ";
    client.LinkedFolder = {dir.Join("links").string()};
  }
  Result<linkStagingResult> Run() { return prepareLinkStaging(Context::Background(), cfg, log, "qb", client, meta, torrent); }
};

TEST(StagingTest, HardlinksInTheTrackerFolderAndReuse) {
  StagingFixture f;
  // The tracker is configured as "blu" while the torrent says "BLU". The folder takes the spelling
  // of the configuration, as the save path below shows.
  f.cfg.Trackers.Trackers["blu"] = {};
  auto r = f.Run();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->Linked);
  EXPECT_EQ(r->Files, 2);
  EXPECT_EQ(r->SavePath, f.dir.Join("links/blu").string() + "/");
  ASSERT_TRUE(r->Cleanup);
  EXPECT_EQ(inode(f.dir.Join("links/blu/Rel.Tracker.Name/Rel.mkv")), inode(f.dir.Join("media/Rel/Rel.mkv")));
  auto again = f.Run();
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Linked);
  EXPECT_FALSE(again->Cleanup);  // the destination existed: nothing to undo later
  // The first run made the whole tracker folder, so its clean-up takes away the folder itself and
  // not just the links.
  ASSERT_EQ(msg(r->Cleanup->Run()), "");
  EXPECT_FALSE(fs::exists(f.dir.Join("links/blu")));
}

// Each case bends one working setup and expects an exact error, or success with or without links.
// Success without links is how both the "off" setting and an allowed fallback show.
TEST(StagingTest, ModesFallbacksAndRefusals) {
  struct Case {
    const char* name;
    std::function<void(StagingFixture&)> setup;
    std::string wantErr;  // "" : success
    bool linked;
  };
  std::vector<Case> cases = {
      {"off", [](StagingFixture& f) { f.client.Linking = "none"; }, "", false},
      {"bad mode", [](StagingFixture& f) { f.client.Linking = "copy"; }, "clients: qb linking must be symlink, hardlink, reflink, or empty", false},
      {"no linked folder", [](StagingFixture& f) { f.client.LinkedFolder = {" "}; }, "clients: qb linking target: invalid input", false},
      {"hardlink across file systems", [](StagingFixture& f) { f.client.LinkedFolder = {otherFileSystemDir().string()}; },
       "clients: qb linking target: not found", false},
      {"symlink across file systems", [](StagingFixture& f) {
         f.client.Linking = "symlink";
         // The same folder that hard links refuse in the case above works here, because a symbolic
         // link may point to another file system.
         f.client.LinkedFolder = {otherFileSystemDir().string()};
       }, "", true},
      {"bad link dir name", [](StagingFixture& f) { f.cfg.Trackers.Trackers["BLU"].LinkDirName = "../x"; },
       "clients: qb invalid link staging directory for tracker \"BLU\": invalid input", false},
      {"url only, fallback", [](StagingFixture& f) { f.torrent.Path.clear(); }, "", false},
      {"url only, no fallback", [](StagingFixture& f) {
         f.torrent.Path.clear();
         // Fallback is on unless switched off, as the case before relies on. Without it the same
         // missing torrent file becomes an error.
         f.client.AllowFallback = false;
       }, "clients: qb cannot validate hardlink staging for URL-only torrent; provide a torrent file or enable allow_fallback for this client", false},
      {"plan fails, fallback", [](StagingFixture& f) { f.meta.SourcePath = f.dir.Join("media/Rel/Rel.nfo").string(); }, "", false},
      {"plan fails, no fallback", [](StagingFixture& f) {
         f.meta.SourcePath = f.dir.Join("media/Rel/Rel.nfo").string();
         // With the list empty as well, the 5-byte Rel.nfo is the only source left, so the 20-byte
         // Rel.mkv cannot be matched.
         f.meta.FileList = {};
         f.client.AllowFallback = false;
       }, "clients: qb plan hardlink staging from injected torrent: map injected torrent file \"Rel.mkv\": no unique source match with length=20", false},
      {"outside every local root", [](StagingFixture& f) {
         // The linked folder lies under none of the local roots, so there is no remote path to
         // translate it to.
         f.client.LocalPath = {"/srv/elsewhere"};
         f.client.RemotePath = {"/data"};
       }, "clients: qb linked staging path is outside configured local_path roots: invalid input", false},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so that one case's changes and links do not reach the next.
    StagingFixture f;
    c.setup(f);
    auto r = f.Run();
    // Runs after each case, also those that never used the folder, and ahead of the assertions,
    // which may leave the test.
    fs::remove_all(otherFileSystemDir());
    if (c.wantErr.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
      EXPECT_EQ(r->Linked, c.linked) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().Message(), c.wantErr) << c.name;
    }
  }
}

// Folders on the source's own file system come first, in configured order. Others follow for
// symbolic links and are dropped for modes that cannot cross.
TEST(StagingTest, LinkedFolderOrder) {
  testing::TempDir dir;
  std::string src = dir.WriteFile("media/a.mkv", "x").string();
  fs::path other = otherFileSystemDir();
  std::string same1 = dir.Join("links1").string(), same2 = dir.Join("links2").string();
  // The far folder stands first to show the reordering, the blank must vanish, and the last entry
  // repeats same1 with a slash at the end. The test does not create links1 or links2 itself, so a
  // configured folder need not exist beforehand.
  std::vector<std::string> folders = {other.string(), same1, " ", same2, same1 + "/"};
  auto sym = linkedFolderCandidates(src, folders, kModeSymlink);
  auto hard = linkedFolderCandidates(src, folders, kModeHardlink);
  auto onlyOther = linkedFolderCandidates(src, {other.string()}, kModeReflink);
  fs::remove_all(other);
  ASSERT_TRUE(sym);
  EXPECT_EQ(*sym, (std::vector<std::string>{same1, same2, other.string()}));
  ASSERT_TRUE(hard);
  EXPECT_EQ(*hard, (std::vector<std::string>{same1, same2}));
  ASSERT_FALSE(onlyOther);
  EXPECT_EQ(onlyOther.error(), ErrNotFound);
  // Nothing but blanks is a mistake in the settings, told apart from usable folders that merely
  // lie on the wrong file system.
  auto none = linkedFolderCandidates(src, {"", " "}, kModeSymlink);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), ErrInvalidInput);
}

TEST(StagingTest, MappedSavePathAndTrackerFolderNames) {
  StagingFixture f;
  // A blank tracker still needs a folder, and the expected save path shows it is named UNKNOWN.
  f.torrent.Tracker = " ";
  f.client.LocalPath = {f.dir.Join("links").string()};
  // The local root is swapped for the remote one, so links/UNKNOWN on this machine is
  // /data/links/UNKNOWN/ to the client.
  f.client.RemotePath = {"/data/links"};
  auto r = f.Run();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->SavePath, "/data/links/UNKNOWN/");
  EXPECT_EQ(sanitizeTrackerLinkDirName(" blu ").value_or(""), "blu");
  // The name must be exactly one plain path part: no separators, no drive prefix, no step upwards
  // and not empty.
  for (const char* bad : {"../x", "a/b", "C:x", "..", "", "/abs"}) EXPECT_FALSE(sanitizeTrackerLinkDirName(bad)) << bad;
  // Clean-up deletes files, so it fails when both its paths are the same folder, and below when
  // the second lies outside the first.
  linkStagingCleanup self{f.dir.Join("links").string(), f.dir.Join("links").string(), false};
  EXPECT_FALSE(self.Run());
  linkStagingCleanup outside{f.dir.Join("links").string(), f.dir.Join("media").string(), false};
  EXPECT_FALSE(outside.Run());
  EXPECT_TRUE(fs::exists(f.dir.Join("media/Rel/Rel.mkv")));
}

}  // namespace
}  // namespace pomex::clients::internal
