/*
 * Drives the bound dialog, browsing, disc detection, path and application info methods by name and
 * checks their JSON results or exact error texts. Native dialogs are scripted: a test queues an
 * answer on the shell, makes the call, then reads back the titles, options and opened URLs the
 * shell recorded. Tests on DialogTest run against a started app, while several on AppFixture build
 * their own App from AppParts and attach it to the shell. The browsing tests work on a real
 * temporary tree, so links, permissions and odd names come from the file system itself.
 */
#include "guiapp/dialogs_internal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/strings.h"
#include "guiapp/app_fixture_for_test.h"
#include "guishared/app_info.h"
#include "testing/temp_dir.h"

namespace pomex::guiapp {
namespace {

using internal::parentPath;
using testing::AppFixture;
using testing::FakeCore;
namespace fs = std::filesystem;

using testing::Args;

// Gives each test an app already started on the shell's runtime. The steps depend on each other:
// the base sets up what MakeApp needs, and startup needs the app. Without startup the dialog
// methods would have no window context to work in.
class DialogTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    MakeApp();
    app->startup(shell->runtime());
  }
};

// Each answer is queued before its call, because the dialog takes its result from the shell during
// the call. The checks on title and filters then read what the method passed to the dialog.
TEST_F(DialogTest, DialogsUseTheirTitlesAndFilters) {
  shell->QueueFileAnswer(std::string("/media/a.mkv"));
  Answer file = Call("BrowseFile");
  ASSERT_TRUE(file.status) << file.error();
  EXPECT_EQ(file.result, "/media/a.mkv");
  // Must stop the test on failure, as the next lines dereference the optional. The size checks
  // before filters[0] and filters[1] are ASSERTs for the same reason.
  ASSERT_TRUE(shell->last_open_options().has_value());
  EXPECT_EQ(shell->last_open_options()->title, "Select a file");
  ASSERT_EQ(shell->last_open_options()->filters.size(), 1u);
  EXPECT_EQ(shell->last_open_options()->filters[0].display_name, "Video files (*.mkv;*.mp4;*.ts)");
  EXPECT_EQ(shell->last_open_options()->filters[0].pattern, "*.mkv;*.mp4;*.ts");

  // Two method names lead to one dialog: both must give the same title, filters and JSON array, in
  // the order picked.
  for (std::string_view method : {"BrowseImageFiles", "BrowseFiles"}) {
    shell->QueueFilesAnswer(std::vector<std::string>{"/a.png", "/b.jpg"});
    Answer images = Call(method);
    ASSERT_TRUE(images.status) << images.error();
    EXPECT_EQ(images.result, json::Value::parse(R"(["/a.png","/b.jpg"])"));
    EXPECT_EQ(shell->last_open_options()->title, "Select images");
    ASSERT_EQ(shell->last_open_options()->filters.size(), 2u);
    EXPECT_EQ(shell->last_open_options()->filters[0].display_name, "Image files");
    EXPECT_EQ(shell->last_open_options()->filters[0].pattern, "*.png;*.jpg;*.jpeg;*.webp");
    EXPECT_EQ(shell->last_open_options()->filters[1].display_name, "All files");
    EXPECT_EQ(shell->last_open_options()->filters[1].pattern, "*.*");
  }

  shell->QueueDirectoryAnswer(std::string("/media"));
  Answer folder = Call("BrowseFolder");
  ASSERT_TRUE(folder.status) << folder.error();
  EXPECT_EQ(folder.result, "/media");
  EXPECT_EQ(shell->dialog_titles().back(), "Select a folder");
}

// A dialog that fails must give an error naming the kind of dialog, so that it can't be confused
// with a user closing it. The BrowsePath row matters most: its failure is reported from the file
// dialog and does not lead on to the folder dialog, as a cancel would.
TEST_F(DialogTest, DialogFailuresAreWrappedAndNotTakenForCancels) {
  struct Case {
    std::string method;
    std::function<void()> queue;
    std::string want;
  };
  // The lambdas only queue the failure when run, so each row's answer meets its own call and none
  // is left over for the next row.
  std::vector<Case> cases = {
      {"BrowseFile", [&] { shell->QueueFileAnswer(Unexpected(errors::New("shellItem is nil"))); },
       "gui: open file dialog: shellItem is nil"},
      {"BrowseImageFiles", [&] { shell->QueueFilesAnswer(Unexpected(errors::New("boom"))); },
       "gui: open files dialog: boom"},
      {"BrowseFiles", [&] { shell->QueueFilesAnswer(Unexpected(errors::New("boom"))); },
       "gui: open files dialog: boom"},
      {"BrowseFolder", [&] { shell->QueueDirectoryAnswer(Unexpected(errors::New("boom"))); },
       "gui: open directory dialog: boom"},
      {"BrowsePath", [&] { shell->QueueFileAnswer(Unexpected(errors::New("boom"))); },
       "gui: open file dialog: boom"},
  };
  for (const auto& c : cases) {
    c.queue();
    EXPECT_EQ(Call(c.method).error(), c.want) << c.method;
  }
}

// No file answer is queued for the first call, which the shell plays as a cancel; the folder
// dialog then supplies the path. In the second call the file dialog answers, so one title is added
// to the two already recorded, making three, and no folder dialog opens.
TEST_F(DialogTest, BrowsePathFallsBackToTheFolderDialogOnCancel) {
  shell->QueueDirectoryAnswer(std::string("/media/disc"));
  Answer a = Call("BrowsePath");
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_EQ(a.result, "/media/disc");
  EXPECT_EQ(shell->dialog_titles(), (std::vector<std::string>{"Select a file", "Select a folder"}));

  shell->QueueFileAnswer(std::string("/media/a.mp4"));
  a = Call("BrowsePath");
  EXPECT_EQ(a.result, "/media/a.mp4");
  EXPECT_EQ(shell->dialog_titles().size(), 3u);
}

// Builds the controller directly on the runtime of an app that was never attached or started. Each
// method must then return the same error instead of reaching for a dialog.
TEST_F(AppFixture, DialogsAndLinksNeedTheWindowShell) {
  // An object that was never bound to a window has nothing to show a dialog in.
  AppParts parts;
  auto lone = App::FromParts(std::move(parts));
  internal::DialogsController dialogs(lone->runtime());
  EXPECT_EQ(dialogs.BrowseFile().error().Message(), "app context not ready");
  EXPECT_EQ(dialogs.BrowseImageFiles().error().Message(), "app context not ready");
  EXPECT_EQ(dialogs.BrowseFolder().error().Message(), "app context not ready");
  EXPECT_EQ(dialogs.BrowsePath().error().Message(), "app context not ready");
  EXPECT_EQ(dialogs.OpenExternalURL("https://example.org").error().Message(), "app context not ready");
  // The URL is checked only once there is somewhere to open it.
  EXPECT_EQ(dialogs.OpenExternalURL("ftp://x").error().Message(), "app context not ready");
}

TEST_F(DialogTest, OpenExternalURLOpensOnlyWebLinks) {
  struct Case {
    std::string url;
    std::string wantErr;  // empty: opened
    std::string opened;
  };
  const Case cases[] = {
      {"  https://example.org/a?b=1  ", "", "https://example.org/a?b=1"},
      {"HTTP://Example.org", "", "http://Example.org"},
      {"", "open external url: url is required", ""},
      {"   ", "open external url: url is required", ""},
      {"ftp://example.org/file", "open external url: unsupported url scheme", ""},
      {"file:///etc/passwd", "open external url: unsupported url scheme", ""},
      {"javascript:alert(1)", "open external url: unsupported url scheme", ""},
      {"https://", "open external url: url host is required", ""},
      {"https:relative", "open external url: url host is required", ""},
      {"example", "open external url: url must be absolute", ""},
      {"http://a\x01.org", "", ""},
  };
  for (const auto& c : cases) {
    // The list of opened URLs grows over the whole table, so each row is judged by the change from
    // this count.
    size_t before = shell->opened_urls().size();
    Answer a = Call("OpenExternalURL", Args({c.url}));
    // The row with a control character has an empty wantErr, which would otherwise mean success.
    // It is handled first, and only the start of its error is compared because the rest is the
    // parser's own wording.
    if (c.url.find('\x01') != std::string::npos) {
      EXPECT_TRUE(a.error().starts_with("open external url: parse url: ")) << a.error();
      EXPECT_EQ(shell->opened_urls().size(), before);
      continue;
    }
    if (c.wantErr.empty()) {
      ASSERT_TRUE(a.status) << c.url << ": " << a.error();
      ASSERT_EQ(shell->opened_urls().size(), before + 1);
      EXPECT_EQ(shell->opened_urls().back(), c.opened);
    } else {
      EXPECT_EQ(a.error(), c.wantErr) << c.url;
      EXPECT_EQ(shell->opened_urls().size(), before) << c.url;
    }
  }
}

// Builds a small tree whose names differ in letter case and extension, so that the tests can show
// sorting, filtering and mode handling with a few files. Zeta holds a video of its own, which must
// not show up when the folder above it is listed.
class BrowseDirectoryTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // Resolving links here gives a fixed absolute path, so expected values can be made by
    // appending to base.
    base = fs::canonical(tmp.Path()).string();
    tmp.WriteFile("Zeta/inner.mkv", "x");
    fs::create_directories(tmp.Join("alpha"));
    tmp.WriteFile("movie.MKV", "12345");
    tmp.WriteFile("b.mp4", "1");
    tmp.WriteFile("disc.m2ts", "1");
    tmp.WriteFile("notes.txt", "1");
    tmp.WriteFile("config-export.yaml", "1");
    tmp.WriteFile("old.PY", "1");
  }
  // Keeps the order of the entries, so comparing its result checks the sorting as well as the
  // filtering.
  std::vector<std::string> Names(const json::Value& resp) {
    std::vector<std::string> names;
    for (const auto& e : resp["entries"]) names.push_back(e["name"].get<std::string>());
    return names;
  }
  pomex::testing::TempDir tmp;
  std::string base;
};

// Folders come first, then files, each group sorted without regard to case: alpha before Zeta,
// b.mp4 before movie.MKV. The mode is trimmed and lowered, so "  FILE " means file, and an empty
// or unknown mode counts as folder. Extensions also match in any case. In file mode disc.m2ts is
// left out, and notes.txt is listed in no mode.
TEST_F(BrowseDirectoryTest, ListsFoldersAndInFileModeVideos) {
  struct Case {
    std::string mode;
    std::string wantMode;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"folder", "folder", {"alpha", "Zeta"}},
      {"", "folder", {"alpha", "Zeta"}},
      {"bogus", "folder", {"alpha", "Zeta"}},
      {"file", "file", {"alpha", "Zeta", "b.mp4", "movie.MKV"}},
      {"  FILE ", "file", {"alpha", "Zeta", "b.mp4", "movie.MKV"}},
      // The in-app chooser of Import… and Export… lists the settings files beside the folders.
      {"config", "config", {"alpha", "Zeta", "config-export.yaml", "old.PY"}},
  };
  for (const auto& c : cases) {
    Answer a = Call("BrowseDirectory", Args({base, c.mode}));
    ASSERT_TRUE(a.status) << a.error();
    EXPECT_EQ(a.result["mode"], c.wantMode);
    EXPECT_EQ(a.result["currentPath"], base);
    EXPECT_EQ(a.result["parentPath"], fs::path(base).parent_path().string());
    EXPECT_EQ(Names(a.result), c.names) << c.mode;
  }

  Answer a = Call("BrowseDirectory", Args({base, "file"}));
  // Index 3 follows from the order tested above: alpha, Zeta, b.mp4, movie.MKV. The size of 5 is
  // the length of the text written to that file.
  const json::Value& movie = a.result["entries"][3];
  EXPECT_EQ(movie["path"], base + "/movie.MKV");
  EXPECT_EQ(movie["isDir"], false);
  EXPECT_EQ(movie["size"], 5);
  std::string mod = movie["modifiedAt"].get<std::string>();
  // Twenty characters ending in Z is a UTC time to the second: ten for the date, one for the T,
  // eight for the time and one for the Z. Fractions of a second would make it longer.
  EXPECT_EQ(mod.size(), 20u) << mod;
  EXPECT_EQ(mod.back(), 'Z');
  EXPECT_EQ(a.result["entries"][0]["isDir"], true);
}

// A path to a file is answered with the listing of the folder that holds it, so a chooser can
// reopen where the last file was picked.
TEST_F(BrowseDirectoryTest, AFilePathListsItsFolder) {
  Answer a = Call("BrowseDirectory", Args({base + "/movie.MKV", "file"}));
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_EQ(a.result["currentPath"], base);
  EXPECT_EQ(Names(a.result).size(), 4u);
  // A relative and unclean path is made absolute and cleaned.
  a = Call("BrowseDirectory", Args({"  " + base + "/Zeta/../alpha/  ", "folder"}));
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_EQ(a.result["currentPath"], base + "/alpha");
  // An empty folder must give an empty array and not null, so a caller can loop over entries
  // without a check.
  EXPECT_EQ(a.result["entries"], json::Value::array());
}

// A link counts as what it points to: linkdir is listed among the folders and linked.mkv among the
// videos. A link to nothing, a link to itself and a name that isn't valid UTF-8 are left out
// without failing the whole listing. Newlines and backslashes are legal in names here and come
// back unchanged.
TEST_F(BrowseDirectoryTest, LinksAndOddNames) {
  fs::create_directory_symlink(tmp.Join("alpha"), tmp.Join("linkdir"));
  fs::create_symlink(tmp.Join("movie.MKV"), tmp.Join("linked.mkv"));
  fs::create_symlink(tmp.Join("gone"), tmp.Join("broken.mkv"));
  fs::create_symlink(tmp.Join("loop"), tmp.Join("loop"));
  tmp.WriteFile("new\nline.mkv", "1");
  tmp.WriteFile("back\\slash.mp4", "1");
  tmp.WriteFile(std::string("bad\xff\xfe.mkv"), "1");
  Answer a = Call("BrowseDirectory", Args({base, "file"}));
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_EQ(Names(a.result), (std::vector<std::string>{"alpha", "linkdir", "Zeta", "b.mp4", "back\\slash.mp4",
                                                       "linked.mkv", "movie.MKV", "new\nline.mkv"}));
  // Entry 1 is linkdir, sorted between alpha and Zeta. Its type is taken from the target, not from
  // the link.
  EXPECT_EQ(a.result["entries"][1]["isDir"], true);

  // Browsing through the link lists the target's contents under the link's path.
  a = Call("BrowseDirectory", Args({base + "/linkdir", "folder"}));
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_EQ(a.result["currentPath"], base + "/linkdir");
}

// The error text names the step that failed, either the stat or the read, followed by the system's
// reason. The result keeps its usual shape with an empty currentPath, so reading a field of it
// still works after a failure.
TEST_F(BrowseDirectoryTest, FailuresCarryTheStep) {
  Answer a = Call("BrowseDirectory", Args({base + "/missing", "folder"}));
  EXPECT_EQ(a.error(), "gui: browse directory: stat current path: stat " + base + "/missing: no such file or directory");
  EXPECT_EQ(a.result["currentPath"], "");

  // A link to itself exists but can't be resolved. Only the start of the error is compared,
  // leaving the system's wording for the loop open.
  fs::create_symlink(tmp.Join("loop2"), tmp.Join("loop2"));
  a = Call("BrowseDirectory", Args({base + "/loop2", "folder"}));
  EXPECT_TRUE(a.error().starts_with("gui: browse directory: stat current path: stat ")) << a.error();

  // Root can open a folder whatever its mode bits say, so this part would fail when run as root. A
  // stat needs no rights on the folder itself, which is why the error comes from the read step.
  // The mode is put back so that a recursive removal can open the folder.
  if (::geteuid() != 0) {
    fs::create_directories(tmp.Join("locked"));
    ::chmod(tmp.Join("locked").c_str(), 0);
    a = Call("BrowseDirectory", Args({base + "/locked", "folder"}));
    EXPECT_EQ(a.error(), "gui: browse directory: read current path: open " + base + "/locked: permission denied");
    ::chmod(tmp.Join("locked").c_str(), 0700);
  }
}

// A blank path asks for the starting points, the root and the home folder, and not for a real
// listing. That is why currentPath and parentPath are both empty, and why the root entry has size
// 0 and no time. The arguments are raw JSON with spaces, to show that path and mode are both
// trimmed.
TEST_F(BrowseDirectoryTest, EmptyPathListsTheRoots) {
  pomex::testing::ScopedEnv home("HOME", base);
  Answer a = Call("BrowseDirectory", R"(["  ", " File "])");
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_EQ(a.result["currentPath"], "");
  EXPECT_EQ(a.result["parentPath"], "");
  EXPECT_EQ(a.result["mode"], "file");
  ASSERT_EQ(a.result["entries"].size(), 2u);
  EXPECT_EQ(a.result["entries"][0]["path"], "/");
  EXPECT_EQ(a.result["entries"][0]["name"], "/");
  EXPECT_EQ(a.result["entries"][0]["isDir"], true);
  EXPECT_EQ(a.result["entries"][0]["size"], 0);
  EXPECT_EQ(a.result["entries"][0]["modifiedAt"], "");
  EXPECT_EQ(a.result["entries"][1]["path"], base);

  // With HOME unset the root alone remains. This guard is declared after the first one and so is
  // undone before it, which brings the variable back in the right order.
  pomex::testing::ScopedEnv noHome("HOME", std::nullopt);
  a = Call("BrowseDirectory", R"(["", "folder"])");
  ASSERT_EQ(a.result["entries"].size(), 1u);

  // Asking for the root by name is a real listing, unlike a blank path. Its empty parentPath, sent
  // back as the next path, leads to the starting points.
  a = Call("BrowseDirectory", R"(["/", "folder"])");
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_EQ(a.result["currentPath"], "/");
  EXPECT_EQ(a.result["parentPath"], "");
}

// A trailing slash doesn't count as a level, so "/a/b/" gives "/a". The root, a bare relative name
// and an empty path have no parent and give an empty string, not "." or "/".
TEST(ParentPathTest, Table) {
  EXPECT_EQ(parentPath("/"), "");
  EXPECT_EQ(parentPath("/a"), "/");
  EXPECT_EQ(parentPath("/a/b/"), "/a");
  EXPECT_EQ(parentPath("a"), "");
  EXPECT_EQ(parentPath(""), "");
}

// The disc folder may lie below the given path and in any case, as with bdmv two levels under
// movie. A folder without a disc is a success with an empty type, so callers have to tell it from
// an error by the status and not by the result.
TEST_F(DialogTest, DetectDiscType) {
  pomex::testing::TempDir tmp;
  fs::create_directories(tmp.Join("movie/disc/bdmv/STREAM"));
  fs::create_directories(tmp.Join("dvd/VIDEO_TS"));
  tmp.WriteFile("plain/a.mkv", "1");
  EXPECT_EQ(Call("DetectDiscType", Args({tmp.Join("movie").string()})).result, "BDMV");
  EXPECT_EQ(Call("DetectDiscType", Args({tmp.Join("dvd").string()})).result, "DVD");
  Answer plain = Call("DetectDiscType", Args({tmp.Join("plain").string()}));
  ASSERT_TRUE(plain.status) << plain.error();
  EXPECT_EQ(plain.result, "");
  EXPECT_EQ(Call("DetectDiscType", R"(["  "])").error(), "path is required");
  // A path with nothing there gets a hint meant for the user, in place of the system's own error
  // text.
  Answer missing = Call("DetectDiscType", Args({tmp.Join("nope").string()}));
  EXPECT_EQ(missing.error(), "gui: Nothing is at " + tmp.Join("nope").string() +
                                 ": check the path for a typing mistake or a drive that is not mounted");
  EXPECT_EQ(missing.result, "");
}

// A file opened on its own must be one the analyser can name from its first bytes: the extension
// says nothing. Folders are not probed here (their listing speaks for them).
TEST_F(DialogTest, DetectDiscTypeRefusesAFileTheAnalyserCannotRead) {
  pomex::testing::TempDir tmp;
  const std::string text = tmp.WriteFile("Notes.2020.1080p.mkv", "just some notes, renamed\n").string();
  const std::string empty = tmp.WriteFile("Empty.mkv", "").string();
  // The length is given because the bytes contain zeros: built from the literal alone, the string
  // would end after five of the eight.
  const std::string mkv = tmp.WriteFile("Film.mkv", std::string("\x1A\x45\xDF\xA3\x01\x00\x00\x00", 8)).string();
  // The zero runs are built by count, since a zero inside a literal would cut it short. The head
  // is 3 + 1 + 8 + 4 = 16 bytes long. It is written to a .txt file so that acceptance can't come
  // from the extension.
  const std::string mp4Head = std::string(3, '\0') + "\x18" + "ftypisom" + std::string(4, '\0');
  const std::string mp4 = tmp.WriteFile("Film.txt", mp4Head).string();
  tmp.WriteFile("folder/notes.mkv", "not a video");
  for (const std::string& bad : {text, empty}) {
    Answer a = Call("DetectDiscType", Args({bad}));
    // The message uses the file name without its folder. The renamed text and the empty file must
    // read the same, though both end in .mkv.
    EXPECT_EQ(a.error(), fs::path(bad).filename().string() + " is not a video the analyser can read");
    EXPECT_EQ(a.result, "");
  }
  // An image the disc reader cannot open is said to be one, with why.
  const std::string iso = tmp.WriteFile("Disc.ISO", "a disc image starts with empty sectors").string();
  Answer image = Call("DetectDiscType", Args({iso}));
  EXPECT_EQ(image.error(),
            "gui: filesystem: Disc.ISO could not be read as a disc: the UDF reader says it has no UDF file system");
  EXPECT_EQ(image.result, "");
  // An accepted file gives an empty type, just like a plain folder: it is readable but not a disc.
  // The folder passes even though the .mkv inside it is only text.
  for (const std::string& good : {mkv, mp4, tmp.Join("folder").string()}) {
    Answer a = Call("DetectDiscType", Args({good}));
    ASSERT_TRUE(a.status) << good << ": " << a.error();
    EXPECT_EQ(a.result, "");
  }
}

TEST_F(DialogTest, ResolveReleasePathReadsWhatWasPasted) {
  pomex::testing::TempDir tmp;
  const std::string film = tmp.WriteFile("My Film/a film.mkv", "x").string();
  EXPECT_EQ(Call("ResolveReleasePath", Args({"'" + film + "'"})).result, film);
  EXPECT_EQ(Call("ResolveReleasePath", Args({"file://" + strings::ReplaceAll(film, " ", "%20")})).result, film);
  EXPECT_EQ(Call("ResolveReleasePath", R"([" \n "])").error(), "path is required");
}

// A core that answers the DVD-menu capability query as scripted.
class CapabilityCore : public FakeCore, public api::DVDMenuCapabilityProvider {
 public:
  // Must be set before the capability is queried, since calling an empty std::function throws.
  std::function<Result<api::DVDMenuEngineInfo>(const Context&)> answer;
  Result<api::DVDMenuEngineInfo> DVDMenuCapability(const Context& ctx) override { return answer(ctx); }
};

// Each row scripts one outcome of the capability query and names the status, message and engine
// details that must reach the caller. A query that fails is normally unavailable, but an error
// that carries engine details is incompatible and lists the missing options.
TEST_F(AppFixture, ApplicationInfoReportsTheDVDMenuCapability) {
  api::DVDMenuEngineInfo usable;
  usable.EngineVersion = "1";
  usable.FFmpegDVDVideo = true;
  api::DVDMenuEngineInfo lacking;
  lacking.FFmpegVersion = "5.1";
  lacking.MissingFFmpegOptions = {"menu", "menu_lu"};
  struct Case {
    std::string name;
    std::function<Result<api::DVDMenuEngineInfo>(const Context&)> answer;
    std::string status, message;
    api::DVDMenuEngineInfo engine;
  };
  const Case cases[] = {
      {"available", [&](const Context&) { return Result<api::DVDMenuEngineInfo>(usable); }, "available",
       "Compatible FFmpeg dvdvideo menu support detected.", usable},
      {"no demuxer", [](const Context&) { return Result<api::DVDMenuEngineInfo>(api::DVDMenuEngineInfo{}); },
       "incompatible", "FFmpeg lacks required dvdvideo menu support.", {}},
      {"failed bare", [](const Context&) -> Result<api::DVDMenuEngineInfo> { return Unexpected(errors::New("x")); },
       "unavailable", "FFmpeg was not found or its dvdvideo menu capability could not be inspected.", {}},
      {"failed with options",
       [&](const Context&) -> Result<api::DVDMenuEngineInfo> {
         // The error type carries the engine info along with the cause, so the details survive
         // even though the query returned no value.
         return Unexpected(errors::Make<guishared::DVDMenuCapabilityError>(errors::New("x"), lacking));
       },
       "incompatible", "FFmpeg lacks required dvdvideo menu options: menu, menu_lu", lacking},
      {"bounded",
       [](const Context& ctx) -> Result<api::DVDMenuEngineInfo> {
         // Shows that the query gets a deadline. Without one the row would return a plain error
         // and be reported as unavailable, so the expected incompatible proves the limit is there.
         if (!ctx.Deadline()) return Unexpected(errors::New("no deadline"));
         return api::DVDMenuEngineInfo{};
       },
       "incompatible", "FFmpeg lacks required dvdvideo menu support.", {}},
  };
  for (const auto& c : cases) {
    auto capCore = std::make_shared<CapabilityCore>();
    capCore->answer = c.answer;
    AppParts parts;
    parts.core = capCore;
    auto a = App::FromParts(std::move(parts));
    // Call reaches the app attached to the shell, so each round has to attach its own app before
    // asking.
    a->Attach(shell);
    Answer info = Call("GetApplicationInfo");
    ASSERT_TRUE(info.status) << info.error();
    EXPECT_EQ(info.result["dvdMenuCapabilityStatus"], c.status) << c.name;
    EXPECT_EQ(info.result["dvdMenuCapabilityMessage"], c.message) << c.name;
    // Compared as JSON, so a failed query must still give a full object of default values and not
    // null.
    EXPECT_EQ(info.result["dvdMenuEngine"], c.engine.ToJSON()) << c.name;
    EXPECT_FALSE(info.result["version"].get<std::string>().empty());
    EXPECT_FALSE(info.result["uptime"].get<std::string>().empty());
  }
}

// The first app has no core, because its creation failed with the given error. The information
// call still succeeds and says that the check couldn't be made, with a message that differs from
// the one for a query that failed.
TEST_F(AppFixture, ApplicationInfoWithoutACapableCore) {
  MakeApp(errors::New("main_settings.db_path is required"));
  Answer info = Call("GetApplicationInfo");
  ASSERT_TRUE(info.status) << info.error();
  EXPECT_EQ(info.result["dvdMenuCapabilityStatus"], "unavailable");
  EXPECT_EQ(info.result["dvdMenuCapabilityMessage"], "DVD menu capture capability could not be checked.");
  // A core that cannot answer the query counts the same.
  MakeApp();
  info = Call("GetApplicationInfo");
  EXPECT_EQ(info.result["dvdMenuCapabilityStatus"], "unavailable");
}

// Incomplete settings leave no core, but the capability concerns FFmpeg: it is asked all the same.
TEST_F(AppFixture, ApplicationInfoChecksFFmpegWithoutACore) {
  // Counts its calls, so the test can tell where an answer came from. One object is shared by both
  // apps below, and the count carries on from the first to the second.
  class capabilityOnly : public api::DVDMenuCapabilityProvider {
   public:
    int asked = 0;
    Result<api::DVDMenuEngineInfo> DVDMenuCapability(const Context&) override {
      ++asked;
      api::DVDMenuEngineInfo info;
      info.FFmpegVersion = "ffmpeg version 5.1";
      info.FFmpegDVDVideo = true;
      return info;
    }
  };
  auto provider = std::make_shared<capabilityOnly>();
  AppParts parts;
  parts.coreInitErr = errors::New("config: torrent_clients.qbittorrent.url or qbit_url is required");
  parts.dvdMenuCapability = provider;
  auto a = App::FromParts(std::move(parts));
  a->Attach(shell);
  Answer info = Call("GetApplicationInfo");
  ASSERT_TRUE(info.status) << info.error();
  EXPECT_EQ(info.result["dvdMenuCapabilityStatus"], "available");
  EXPECT_EQ(info.result["dvdMenuEngine"]["FFmpegVersion"], "ffmpeg version 5.1");
  EXPECT_EQ(provider->asked, 1);

  // A core that answers is asked first.
  auto capCore = std::make_shared<CapabilityCore>();
  // Gives an answer the provider would not: default values read as incompatible, the provider's as
  // available. The status alone therefore shows who was asked.
  capCore->answer = [](const Context&) { return Result<api::DVDMenuEngineInfo>(api::DVDMenuEngineInfo{}); };
  AppParts withCore;
  withCore.core = capCore;
  withCore.dvdMenuCapability = provider;
  auto b = App::FromParts(std::move(withCore));
  b->Attach(shell);
  EXPECT_EQ(Call("GetApplicationInfo").result["dvdMenuCapabilityStatus"], "incompatible");
  // Still one from the first app: a core that answers leaves the separate provider untouched.
  EXPECT_EQ(provider->asked, 1);
}

}  // namespace
}  // namespace pomex::guiapp
