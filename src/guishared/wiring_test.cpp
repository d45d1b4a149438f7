#include "guishared/wiring.h"

#include <gtest/gtest.h>

#include <fstream>

#include <cstdlib>
#include <filesystem>

#include "base/strings.h"
#include "core/test_fakes.h"
#include "core/test_repository.h"
#include "filesystem/filesystem.h"
#include "guishared/app_info.h"
#include "guishared/standins.h"
#include "guishared/tracker_registry.h"
#include "imagehosting/service.h"
#include "metadata/service.h"
#include "services/dvdmenus/service.h"
#include "services/screenshots/service.h"
#include "testing/temp_dir.h"
#include "torrent/service.h"
#include "trackers/adapter.h"
#include "trackers/dupechecking/service.h"
#include "trackers/service.h"
#include "trackers/trackerauth/adapters.h"

namespace pomex::guishared {
namespace {

namespace fs = std::filesystem;
using core::testfakes::ValidSettings;

// A core over valid settings in root, built by the real wiring.
Result<std::shared_ptr<core::Core>> realCore(const pomex::testing::TempDataRoot& root) {
  core::CoreOptions opts;
  opts.Config = core::ConfigFrom(ValidSettings(root.Root()));
  opts.Factory = NewServiceFactory();
  opts.SkipCookieMigration = true;
  return core::NewWithContext(Context::Background(), opts);
}

// The program's cores: the built services are the real ones where they exist.
TEST(WiringTest, CoresGetTheRealServices) {
  pomex::testing::TempDataRoot root;
  auto c = realCore(root);
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_TRUE((*c)->ownsRepository());
  EXPECT_NE(std::dynamic_pointer_cast<db::SQLiteRepository>((*c)->repository()), nullptr);
  const api::ServiceSet& s = (*c)->services();
  EXPECT_NE(std::dynamic_pointer_cast<metadata::Service>(s.Metadata), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<torrent::Service>(s.Torrents), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<filesystem::Validator>(s.Filesystem), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<imagehosting::Service>(s.Images), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<trackerauth::Service>(s.TrackerAuth), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<trackers::Service>(s.Trackers), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<trackers::dupechecking::Service>(s.Dupes), nullptr);
  EXPECT_TRUE(fs::is_directory(root.Root() / "tmp"));
  EXPECT_TRUE((*c)->Close());
}

// A tracker without an adapter answers "not implemented" and its record ends failed.
TEST(WiringTest, TrackersWithoutAnAdapterAreNotImplemented) {
  pomex::testing::TempDataRoot root;
  auto registry = NewTrackerRegistry();
  ASSERT_TRUE(registry);
  EXPECT_EQ((*registry)->Lookup("MANUAL"), nullptr);
  auto c = realCore(root);
  ASSERT_TRUE(c) << c.error().Message();
  api::PreparedMetadata m;
  m.SourcePath = (root.Root() / "Movie.mkv").string();
  m.Trackers = {"manual"};
  auto up = (*c)->services().Trackers->Upload(Context::Background(), m);
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().Message(), "trackers: MANUAL: not implemented");
  EXPECT_TRUE(errors::Is(up.error(), ErrNotImplemented));
  auto rows = (*c)->repository()->ListUploadHistoryByPath(Context::Background(), m.SourcePath);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].Status, "failed");
  EXPECT_TRUE((*c)->Close());
}

// The session-login adapters are registered, and tracker accounts call their logins.
TEST(WiringTest, SessionLoginAdaptersLendTheirLogins) {
  pomex::testing::TempDataRoot root;
  auto registry = NewTrackerRegistry();
  ASSERT_TRUE(registry);
  for (const char* id : {"BTN", "MTV"}) {
    auto def = (*registry)->Lookup(id);
    ASSERT_NE(def, nullptr) << id;
    EXPECT_EQ(def->Name(), id);
    EXPECT_NE(trackers::AsUploadDryRunBuilder(def), nullptr) << id;
    EXPECT_NE(trackers::AsDescriptionBuilder(def), nullptr) << id;
  }
  auto service = NewTrackerAuthService(ValidSettings(root.Root()), std::make_shared<api::NopLogger>());
  ASSERT_NE(service, nullptr);
  for (const char* id : {"BTN", "MTV"}) {
    auto login = trackerauth::RegisteredSessionResolver(id);
    ASSERT_TRUE(login) << id;
    // No cookies and no credentials: answered without a request, not "not implemented".
    Status s = login(Context::Background(), config::TrackerConfig(), root.DBPath().string(), {});
    ASSERT_FALSE(s) << id;
    EXPECT_FALSE(errors::Is(s.error(), ErrNotImplemented)) << s.error().Message();
    EXPECT_TRUE(strings::HasPrefix(s.error().Message(), std::string("trackers: ") + id)) << s.error().Message();
  }
}

// Every account login is registered by the wiring, none is left to its stand-in.
TEST(WiringTest, EveryAccountLoginIsWired) {
  pomex::testing::TempDataRoot root;
  ASSERT_NE(NewTrackerAuthService(ValidSettings(root.Root()), std::make_shared<api::NopLogger>()), nullptr);
  for (const char* id : {"AR", "BTN", "FF", "FL", "HDB", "MTV", "PTP", "RTF", "THR"}) {
    auto login = trackerauth::RegisteredSessionResolver(id);
    ASSERT_TRUE(login) << id;
    // No cookies and no credentials: answered without a request.
    Status s = login(Context::Background(), config::TrackerConfig(), root.DBPath().string(), {});
    ASSERT_FALSE(s) << id;
    EXPECT_FALSE(errors::Is(s.error(), ErrNotImplemented)) << id << ": " << s.error().Message();
  }
}

// The options every core of the application is built with: a silent validator, the shared
// repository (not owned) and the real wiring.
TEST(WiringTest, CoreOptionsOverTheSharedRepository) {
  pomex::testing::TempDataRoot root;
  Context ctx = Context::Background();
  auto repo = db::OpenWithLoggerContext(ctx, root.DBPath().string(), nullptr);
  ASSERT_TRUE(repo) << repo.error().Message();
  ASSERT_TRUE((*repo)->MigrateContext(ctx));
  auto opts = NewCoreOptions(ValidSettings(root.Root()), nullptr, *repo, true);
  EXPECT_NE(std::dynamic_pointer_cast<filesystem::Validator>(opts.Services.Filesystem), nullptr);
  EXPECT_TRUE(opts.SkipCookieMigration);
  ASSERT_NE(opts.Factory, nullptr);
  auto c = core::NewWithContext(ctx, opts);
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_FALSE((*c)->ownsRepository());
  EXPECT_EQ((*c)->services().Filesystem, opts.Services.Filesystem);
  EXPECT_TRUE((*c)->Close());
  EXPECT_TRUE((*repo)->ListHistoryEntries(ctx).has_value());
  EXPECT_TRUE((*repo)->Close());
}

// Only the SQLite repository holds the cookie store; another repository is left alone.
TEST(WiringTest, CookieMoveNeedsTheSQLiteRepository) {
  pomex::testing::TempDataRoot root;
  api::NopLogger log;
  auto factory = NewServiceFactory();
  auto other = std::make_shared<core::testfakes::FakeRepository>();
  EXPECT_TRUE(factory->MigrateLegacyCookies(Context::Background(), other, root.DBPath().string(), log, config::Config{}));
  EXPECT_FALSE(fs::exists(root.Root() / "cookies"));
}

// The screenshot service is the real one, given the core's settings, logger, folder and repository.
TEST(WiringTest, ScreenshotsAreTheRealService) {
  pomex::testing::TempDataRoot root;
  auto factory = NewServiceFactory();
  auto logger = std::make_shared<api::NopLogger>();
  auto repo = std::make_shared<core::testfakes::FakeRepository>();
  auto shots = factory->NewScreenshotService(config::Config{}, logger, root.Subdir("tmp").string(), repo);
  ASSERT_NE(std::dynamic_pointer_cast<services::screenshots::Service>(shots), nullptr);
  // An empty selection list is refused by the service itself, not answered as missing.
  auto r = shots->Capture(Context::Background(), api::PreparedMetadata{}, {}, "final");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(errors::Is(r.error(), ErrInvalidInput));
}

// The DVD menu tab reaches the real service.
TEST(WiringTest, DVDMenusAreTheRealService) {
  pomex::testing::TempDataRoot root;
  auto factory = NewServiceFactory();
  auto repo = std::make_shared<core::testfakes::FakeRepository>();
  auto menus = factory->NewDVDMenuService(std::make_shared<api::NopLogger>(), root.Subdir("tmp").string(), repo);
  ASSERT_NE(std::dynamic_pointer_cast<services::dvdmenus::Service>(menus), nullptr);
  api::PreparedMetadata m;
  m.SourcePath = root.Root().string();
  m.DiscType = "BDMV";
  auto r = menus->Capture(Context::Background(), m, 6);
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(errors::Is(r.error(), ErrNotImplemented));
}

// An FFmpeg without the dvdvideo demuxer (as 5.1 answers): the application information names
// the missing options and the engine, and says that capture renders the menu sectors itself.
TEST(WiringTest, ApplicationInfoOverAnFFmpegWithoutTheDVDVideoDemuxer) {
  pomex::testing::TempDataRoot root;
  pomex::testing::TempDir bin;
  bin.WriteFile("ffmpeg",
                "#!/bin/sh\ncase \"$*\" in *-version*) echo 'ffmpeg version 5.1.9' ;; "
                "*) echo \"Unknown format 'dvdvideo'.\" ;; esac\n",
                0755);
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  ::setenv("PATH", (bin.Path().string() + ":" + saved).c_str(), 1);
  auto c = realCore(root);
  ASSERT_TRUE(c) << c.error().Message();
  api::ApplicationInfo info = CurrentApplicationInfo(Context::Background(), *c);
  // Without a core (settings not complete yet) FFmpeg answers the same.
  api::ApplicationInfo coreFree =
      CurrentApplicationInfo(Context::Background(), NewDVDMenuCapabilityProvider(std::make_shared<api::NopLogger>()));
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(coreFree.DVDMenuEngine, info.DVDMenuEngine);
  EXPECT_EQ(coreFree.DVDMenuCapabilityStatus, info.DVDMenuCapabilityStatus);
  EXPECT_EQ(coreFree.DVDMenuCapabilityMessage, info.DVDMenuCapabilityMessage);
  EXPECT_EQ(info.DVDMenuEngine.FFmpegVersion, "ffmpeg version 5.1.9");
  EXPECT_EQ(info.DVDMenuCapabilityStatus, "incompatible");
  EXPECT_EQ(info.DVDMenuCapabilityMessage,
            "FFmpeg lacks required dvdvideo menu options: -menu, -menu_lu, -menu_vts, -pgc, -pg. Menus are rendered by "
            "pomex's own path instead: the menu cells' sectors are decoded by FFmpeg's MPEG-PS reader.");
  EXPECT_EQ(info.DVDMenuEngine.EngineVersion, "phase0a-1");
  EXPECT_EQ(info.DVDMenuEngine.SupportedFeatures.size(), 5u);
  EXPECT_EQ(info.DVDMenuEngine.MissingFFmpegOptions.size(), 5u);
  EXPECT_EQ(info.DVDMenuEngine.Renderer, "sectors");
  EXPECT_TRUE((*c)->Close());
}

// The description renderer is the real one.
TEST(PackageFunctionsTest, RenderDescription) {
  auto fns = NewPackageFunctions();
  api::NopLogger log;
  EXPECT_EQ(fns->RenderDescription("[b]x[/b] [url=javascript:x]y[/url]").value(), "<b>x</b> <a>y</a>");
}

// The metadata package's own request-scoped recomputations are wired in.
TEST(PackageFunctionsTest, ReleaseNameAndAudioPolicy) {
  auto fns = NewPackageFunctions();
  api::NopLogger log;
  api::PreparedMetadata m;
  m.Release.Category = "MOVIE";
  m.Release.Title = "Title";
  m.Release.Year = 1995;
  m.Type = "ENCODE";
  m.Source = "BluRay";
  m.Audio = "Dubbed AAC 2.0";
  m.Tag = "-GRP";
  ASSERT_TRUE(fns->ApplyRequestScopedAudioPolicy(&m, log, config::Config{}));
  EXPECT_EQ(m.Audio, "AAC 2.0") << "no original language, so no prefix";
  ASSERT_TRUE(fns->RebuildReleaseName(&m, log));
  EXPECT_EQ(m.ReleaseName, "Title 1995 BluRay AAC 2.0-GRP");
}

TEST(PackageFunctionsTest, CatalogAndAccountTests) {
  auto fns = NewPackageFunctions();
  EXPECT_TRUE(fns->IsCatalogTracker("BLU"));
  EXPECT_FALSE(fns->IsCatalogTracker("NOPE"));
  struct PTBRCase {
    std::string_view name;
    bool want;
  } cases[] = {{" bt ", true}, {"Asc", true}, {"BJS", true}, {"BLU", false}, {"", false}};
  for (const PTBRCase& c : cases) EXPECT_EQ(fns->NeedsPTBRLocalizedMetadata(c.name), c.want) << c.name;
  api::TrackerAuthCapability cap;
  EXPECT_FALSE(fns->IsManagedCapability(cap));
  cap.AuthKind = "cookie-refresh";
  EXPECT_TRUE(fns->IsManagedCapability(cap));
  api::TrackerAuthStatus st;
  st.State = " has_cookies ";
  EXPECT_TRUE(fns->IsReadyStatus(st));
  st.Needs2FA = true;
  EXPECT_FALSE(fns->IsReadyStatus(st));
}

// Discovery converts the file-system records; a folder without playlists fails as the file
// system says.
TEST(PackageFunctionsTest, PlaylistDiscovery) {
  pomex::testing::TempDir dir;
  auto fns = NewPackageFunctions();
  auto missing = fns->DiscoverPlaylists(Context::Background(), (dir.Path() / "nowhere").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message().rfind("playlist: ", 0), 0u) << missing.error().Message();
  fs::create_directories(dir.Path() / "PLAYLIST");
  auto empty = fns->DiscoverPlaylists(Context::Background(), dir.Path().string());
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().Message().find("no MPLS files found"), std::string::npos) << empty.error().Message();
  // A damaged playlist is named, not a failure of the listing.
  std::ofstream(dir.Path() / "PLAYLIST" / "00000.mpls") << "MPLS0200";
  auto damaged = fns->DiscoverPlaylists(Context::Background(), dir.Path().string());
  ASSERT_TRUE(damaged) << damaged.error().Message();
  EXPECT_TRUE(damaged->Playlists.empty());
  EXPECT_EQ(damaged->Skipped, std::vector<std::string>{"00000.mpls is damaged (the file ends early) and was skipped"});
}

}  // namespace
}  // namespace pomex::guishared

namespace pomex::guishared {
namespace {

// PTP and AR have their adapters, and PTP's account login is its adapter's, not the stand-in.
TEST(WiringTest, PTPAndARAreWired) {
  auto registry = NewTrackerRegistry();
  ASSERT_TRUE(registry);
  ASSERT_NE((*registry)->Lookup("PTP"), nullptr);
  ASSERT_NE((*registry)->Lookup("ar"), nullptr);
  EXPECT_EQ((*registry)->Lookup("AR")->Name(), "AR");
  (void)NewTrackerAuthService(config::Config{}, nullptr);
  auto login = trackerauth::RegisteredSessionResolver("PTP");
  ASSERT_TRUE(login);
  config::TrackerConfig tc;
  tc.URL = "http://127.0.0.1:1";  // nothing is asked: the credentials are missing
  auto st = login(Context::Background(), tc, "", {});
  ASSERT_FALSE(st);
  EXPECT_FALSE(errors::Is(st.error(), ErrNotImplemented)) << st.error().Message();
  EXPECT_EQ(st.error().Message(), "trackers: PTP requires username, password, and announce_url");
}

}  // namespace
}  // namespace pomex::guishared
