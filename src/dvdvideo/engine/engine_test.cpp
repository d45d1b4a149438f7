/*
 * Checks the capture engine against small DVD discs authored on the spot: one shared disc with
 * three menu screens, and a PAL disc at the end. Captures run both with a real FFmpeg on the
 * sector path and with a fake runner that plays the dvdvideo demuxer. Copies of the shared disc
 * are damaged to show what is recovered and what ends in an error. The option checks and the
 * black-frame limit are tested without a disc.
 */
#include "dvdvideo/engine/engine.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <set>

#include "dvdvideo/engine/resolver.h"
#include "dvdvideo/ifo/ifo.h"
#include "imaging/png.h"
#include "testing/dvd_menu_disc.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::dvdvideo::engine {
namespace {

namespace tk = pomex::testing;

// One disc for the whole file: dvdauthor runs once.
class EngineDiscTest : public ::testing::Test {
 protected:
  // Kept in statics because gtest makes a new fixture object for each test. videoTS_ lies under
  // dir_, so the directory has to last until the final test is done.
  static void SetUpTestSuite() {
    dir_ = new tk::TempDir();
    videoTS_ = tk::BuildDVDMenuDisc(dir_->Path(), tk::StandardDVDMenuDisc()).string();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static tk::TempDir* dir_;
  static std::string videoTS_;
};
tk::TempDir* EngineDiscTest::dir_ = nullptr;
std::string EngineDiscTest::videoTS_;

// Answers the dvdvideo probe and frame runs as an FFmpeg with the demuxer would.
class dvdvideoRunner : public render::Runner {
 public:
  // Arguments of the frame runs alone; the probe answers return before anything is recorded.
  std::vector<std::vector<std::string>> frames;
  std::pair<render::Output, Error> Run(const Context&, const std::string&, const std::vector<std::string>& args,
                                       int64_t, const std::string*) override {
    if (args.size() > 2 && args[1] == "-h") {
      return {render::Output{"Demuxer dvdvideo: -menu -menu_lu -menu_vts -pgc -pg", ""}, Error()};
    }
    if (args.size() > 1 && args[1] == "-version") return {render::Output{"ffmpeg version 7.1-test\n", ""}, Error()};
    frames.push_back(args);
    // Every byte is 90, alpha included, at the NTSC size of 352 by 240. Premultiplied, that gives
    // 8163 in imageIsBlack, far above its limit of 771, so the frame is not dropped as black.
    std::vector<uint8_t> px(352 * 240 * 4, 90);
    return {render::Output{*imaging::EncodePNG(352, 240, px), ""}, Error()};
  }
};

// Returns the word after name. A missing name and a name in last place both give an empty string,
// so a failed lookup shows as an unequal value.
std::string arg(const std::vector<std::string>& args, const std::string& name) {
  auto it = std::find(args.begin(), args.end(), name);
  return it == args.end() || it + 1 == args.end() ? "" : *(it + 1);
}

// Compares discovery with the authored layout in two passes: first which screens exist and where
// their buttons lie, then where each button's command leads when it is run.
TEST_F(EngineDiscTest, GraphFollowsTheAuthoredButtons) {
  ASSERT_FALSE(videoTS_.empty());
  pomex::Result<ifo::Disc> disc = ifo::InspectDirectory(videoTS_);
  ASSERT_TRUE(disc) << disc.error().Message();
  auto resolver = directoryResolver::New(videoTS_, {});
  ASSERT_TRUE(resolver) << resolver.error().Message();
  auto [found, err] = graph::Discover(Context::Background(), resolver->get(), *disc, graph::Options{});
  ASSERT_FALSE(err) << err.Message();
  // Three screens: the manager's title menu, the root menu and the chapter menu.
  ASSERT_EQ(found.Screens.size(), 3u);
  std::set<std::pair<int, int>> seen;
  tk::DVDMenuDiscLayout layout = tk::StandardDVDMenuDisc();
  for (const graph::Screen& s : found.Screens) {
    EXPECT_EQ(s.Discovery, graph::kReachable);
    seen.insert({s.Coordinate.Kind, s.Coordinate.MenuID});
    const tk::DVDMenuLayout& menu = s.Coordinate.Kind == ifo::KindManager ? layout.manager[0]
                                    : s.Coordinate.MenuID == 3            ? layout.titleSet[0]
                                                                          : layout.titleSet[1];
    ASSERT_EQ(s.Live.Buttons.size(), menu.buttons.size());
    for (size_t i = 0; i < menu.buttons.size(); ++i) {
      const nav::Button& b = s.Live.Buttons[i];
      const tk::DVDMenuButtonLayout& want = menu.buttons[i];
      EXPECT_EQ(b.XStart, want.x0);
      EXPECT_EQ(b.YStart, want.y0);
      EXPECT_EQ(b.XEnd, want.x1);
      EXPECT_EQ(b.YEnd, want.y1);
    }
  }
  // The set drops duplicates, so together with the size of 3 above this shows that each screen was
  // found once.
  EXPECT_EQ(seen, (std::set<std::pair<int, int>>{{1, 2}, {2, 3}, {2, 7}}));

  // Every button leads where its authored command says: (domain, menu type), or out of the menus.
  const std::map<std::string, std::pair<int, int>> targets = {
      {"jump titleset 1 menu;", {2, 3}}, {"jump titleset 1 menu entry ptt;", {2, 7}},
      {"jump menu 2;", {2, 7}},          {"jump menu 1;", {2, 3}},
      {"jump vmgm menu;", {1, 2}},
  };
  graph::inventoryResult inv = graph::inventory("en", disc->Manager, disc->TitleSets);
  graph::byKeyTable table;
  for (const graph::node& n : inv.nodes) table.emplace(graph::keyOf(n.coordinate), n);
  int checked = 0;
  for (const graph::Screen& s : found.Screens) {
    const tk::DVDMenuLayout& menu = s.Coordinate.Kind == ifo::KindManager ? layout.manager[0]
                                    : s.Coordinate.MenuID == 3            ? layout.titleSet[0]
                                                                          : layout.titleSet[1];
    const graph::node& here = table.at(graph::keyOf(s.Coordinate));
    for (size_t i = 0; i < menu.buttons.size(); ++i) {
      // A fresh copy for each button, because Execute gets a pointer to the registers and one
      // button's command must not affect the next.
      vm::Registers r = s.Registers;
      std::array<vm::Command, 1> one{s.Live.Buttons[i].Command};
      auto [out, verr] = vm::Execute(one, &r, vm::Options{});
      ASSERT_FALSE(verr) << verr.Message();
      ASSERT_TRUE(out.HasLink) << menu.buttons[i].command;
      auto [target, outcome] = graph::resolveLink(out.Link, table, here);
      auto want = targets.find(menu.buttons[i].command);
      if (want == targets.end()) {
        EXPECT_EQ(outcome, graph::linkOutcome::terminal) << menu.buttons[i].command;
      } else {
        ASSERT_EQ(outcome, graph::linkOutcome::followed) << menu.buttons[i].command;
        EXPECT_EQ(std::make_pair(int(target.coordinate.Kind), int(target.coordinate.MenuID)), want->second)
            << menu.buttons[i].command;
      }
      ++checked;
    }
  }
  // The total guards against a loop that passes because it checked nothing: the three menus have
  // 11 buttons between them.
  EXPECT_EQ(checked, 11);
  EXPECT_EQ(found.Inventoried, 3);
  EXPECT_TRUE(found.Complete) << (found.Warnings.empty() ? "" : found.Warnings[0].Code);
}

TEST_F(EngineDiscTest, CapturesEveryScreenFromSectorsWithRealFFmpeg) {
  ASSERT_FALSE(videoTS_.empty());
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  render::ExecRunner runner;
  Options o;
  // This only permits the sector path; the engine takes it when the probe reports no demuxer, so a
  // build that has one would fail the renderer check below.
  o.SectorFallback = true;
  std::vector<Progress> seen;
  o.Progress = [&seen](const Progress& p) { seen.push_back(p); };
  auto [res, err] = CaptureDirectory(Context::Background(), videoTS_, &runner, ffmpeg, o);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(res.Captures.size(), 3u);
  EXPECT_EQ(res.EngineVersion, "phase0a-1");
  EXPECT_FALSE(res.Capability.Available);  // FFmpeg 5.1 has no dvdvideo demuxer
  for (const Capture& c : res.Captures) {
    EXPECT_EQ(c.Renderer, kRendererSectors);
    EXPECT_EQ(c.Image.Width, 352);
    EXPECT_EQ(c.Image.Height, 240);
    EXPECT_TRUE(c.HasOverlay);
    EXPECT_TRUE(c.HasHighlight);
    // The first button is highlighted (yellow in the authoring); the others show white.
    const uint8_t* hl = c.Image.RGBA.data() + (55 * 352 + 70) * 4;
    // Pixel offsets are row * width + column, times 4 bytes: row 55, column 70 starts at byte
    // 77720. Yellow has high red and green and low blue, so blue is what tells it from the white
    // at column 170.
    EXPECT_GT(hl[0], 200);
    EXPECT_GT(hl[1], 200);
    EXPECT_LT(hl[2], 80);
    const uint8_t* other = c.Image.RGBA.data() + (55 * 352 + 170) * 4;
    EXPECT_GT(other[2], 200);
  }
  ASSERT_EQ(res.Warnings.size(), 1u);
  EXPECT_EQ(res.Warnings[0].Code, "sector_render");
  EXPECT_TRUE(res.Complete);  // the notice leaves the capture whole
  EXPECT_FALSE(res.Partial);
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().Phase, "capturing");
  EXPECT_EQ(seen.back().Captured, 3);
}

TEST_F(EngineDiscTest, DVDVideoPathAsksForEachMenuProgram) {
  ASSERT_FALSE(videoTS_.empty());
  dvdvideoRunner runner;
  auto [res, err] = CaptureDirectory(Context::Background(), videoTS_, &runner, "ffmpeg", Options{});
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(res.Capability.Available);
  EXPECT_EQ(res.Capability.Version, "ffmpeg version 7.1-test");
  ASSERT_EQ(runner.frames.size(), 3u);
  // The manager's menu is asked for first, as title set 0. The two title-set menus are gathered in
  // a set, so their order does not matter.
  EXPECT_EQ(arg(runner.frames[0], "-menu_vts"), "0");
  EXPECT_EQ(arg(runner.frames[0], "-pgc"), "1");
  std::set<std::string> pgcs;
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(arg(runner.frames[i], "-menu_vts"), "1");
    pgcs.insert(arg(runner.frames[i], "-pgc"));
  }
  EXPECT_EQ(pgcs, (std::set<std::string>{"1", "2"}));
  EXPECT_EQ(arg(runner.frames[0], "-i"), videoTS_);
  for (const Capture& c : res.Captures) EXPECT_EQ(c.Renderer, kRendererDVDVideo);
  EXPECT_TRUE(res.Complete);
}

// A logger that keeps the lines.
class linesLogger : public api::Logger {
 public:
  std::vector<std::string> lines;
  // All levels are on, since the recovered_ifos count is logged only at debug level.
  bool Enabled(api::LogLevel) const override { return true; }
  void Log(api::LogLevel, std::string_view m) override { lines.emplace_back(m); }
};

TEST_F(EngineDiscTest, DamagedTablesFailClearlyAndBackupsStandIn) {
  ASSERT_FALSE(videoTS_.empty());
  dvdvideoRunner runner;
  tk::TempDir copy;
  auto clone = [&copy](const std::string& name) {
    // A leftover copy is removed first, since filesystem::copy fails on files that already exist.
    // The shared disc itself is not written to, so the other tests keep a sound one.
    std::filesystem::remove_all(copy.Join(name));
    std::filesystem::copy(videoTS_, copy.Join(name));
    return copy.Join(name);
  };
  // The IFO's menu table claims 100 language units; its backup is sound.
  auto damage = [](const std::filesystem::path& file) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    char sector[4];
    // Four bytes at offset 208 hold the table's sector number, high byte first. A value of 2 would
    // put the table at byte 2 * 2048 = 4096, where its first two bytes, overwritten with 0 and
    // 100, read as the count 100.
    f.seekg(208);
    f.read(sector, 4);
    uint32_t lba = (uint32_t(uint8_t(sector[0])) << 24) | (uint32_t(uint8_t(sector[1])) << 16) |
                   (uint32_t(uint8_t(sector[2])) << 8) | uint8_t(sector[3]);
    f.seekp(std::streamoff(lba) * 2048);
    f.put(0).put(100);
  };
  auto recovered = clone("recovered");
  damage(recovered / "VTS_01_0.IFO");
  auto logger = std::make_shared<linesLogger>();
  Options o;
  o.Logger = logger;
  auto [res, err] = CaptureDirectory(Context::Background(), recovered.string(), &runner, "ffmpeg", o);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(res.Captures.size(), 3u);
  bool noted = false;
  for (const std::string& l : logger->lines) noted = noted || l.find("recovered_ifos=1") != std::string::npos;
  EXPECT_TRUE(noted);

  auto broken = clone("broken");
  damage(broken / "VTS_01_0.IFO");
  damage(broken / "VTS_01_0.BUP");
  // Lines from the recovered run are dropped, so the cause found below can only come from this
  // one.
  logger->lines.clear();
  auto [bres, berr] = CaptureDirectory(Context::Background(), broken.string(), &runner, "ffmpeg", o);
  EXPECT_EQ(berr.Message(),
            "DVD menu capture failed: DVD inventory unavailable: VTS_01_0.IFO is damaged (language-unit count 100) "
            "and so is its copy VTS_01_0.BUP (language-unit count 100)");
  bool cause = false;
  for (const std::string& l : logger->lines) {
    cause = cause || l.find("language-unit count 100") != std::string::npos;
  }
  EXPECT_TRUE(cause);

  // A menu VOB cut short: every cell scan fails, so nothing is visible and the capture says so.
  auto cut = clone("cut");
  std::filesystem::resize_file(cut / "VTS_01_0.VOB", 2048);
  std::filesystem::resize_file(cut / "VIDEO_TS.VOB", 2048);
  auto [cres, cerr] = CaptureDirectory(Context::Background(), cut.string(), &runner, "ffmpeg", Options{});
  EXPECT_EQ(cerr.Message(), "DVD menu capture failed: menu discovery");
  // Discovery's warnings were copied into the result before its error was checked, so the reason
  // reaches the caller. live_state cannot come from rendering here, as that was not started.
  ASSERT_FALSE(cres.Warnings.empty());
  EXPECT_EQ(cres.Warnings[0].Code, "live_state");
}

// Each case fails before captureDisc, which is what sets EngineVersion, so the result is still
// empty.
TEST(EngineTest, Preflight) {
  dvdvideoRunner runner;
  struct Case {
    std::string folder;
    render::Runner* runner;
    std::string exe;
    std::function<void(Options&)> edit;
    std::string want;
  };
  const std::string w = "DVD menu capture failed: ";
  std::vector<Case> cases = {
      {"  ", nullptr, "", [](Options&) {}, w + "empty VIDEO_TS source"},
      {"/x", nullptr, "ffmpeg", [](Options&) {}, w + "FFmpeg unavailable"},
      {"/x", &runner, "ffmpeg", [](Options& o) { o.ProcessTimeout = std::chrono::nanoseconds(-1); },
       w + "negative process timeout"},
      {"/x", &runner, "ffmpeg", [](Options& o) { o.Traversal.MaxItems = 33; },
       w + "menu item limit must be between 1 and 32"},
      {"/x", &runner, "ffmpeg", [](Options& o) { o.Traversal.MaxItems = -1; },
       w + "menu item limit must be between 1 and 32"},
      {"/nonexistent-video-ts", &runner, "ffmpeg", [](Options&) {},
       w + "DVD inventory unavailable: read VIDEO_TS directory, open /nonexistent-video-ts, no such file or directory"},
  };
  // The order of the checks shows in the first row: with folder, runner and executable all
  // unusable, the folder is reported.
  for (const Case& c : cases) {
    Options o;
    c.edit(o);
    auto [res, err] = CaptureDirectory(Context::Background(), c.folder, c.runner, c.exe, o);
    EXPECT_TRUE(errors::Is(err, ErrCaptureFailed));
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_TRUE(res.EngineVersion.empty());
  }
}

TEST(EngineTest, BlackFrames) {
  auto img = [](std::vector<uint8_t> px) { return imaging::RGBAImage{1, 1, px}; };
  // Single pixels on both sides of the limit: an opaque 3 gives 771 and passes, a 4 in one channel
  // gives 1028 and does not. White with zero alpha cannot be seen, and an empty image has no size.
  EXPECT_TRUE(imageIsBlack(img({3, 3, 3, 255})));
  EXPECT_FALSE(imageIsBlack(img({4, 0, 0, 255})));
  EXPECT_TRUE(imageIsBlack(img({255, 255, 255, 0})));
  EXPECT_TRUE(imageIsBlack(imaging::RGBAImage{}));
}

}  // namespace
}  // namespace pomex::dvdvideo::engine

namespace pomex::dvdvideo::engine {
namespace {

// A PAL disc with one title-set menu reached from the manager's: both captured from sectors.
TEST(EnginePALTest, CapturesAPALDisc) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  pomex::testing::TempDir dir;
  pomex::testing::DVDMenuDiscLayout layout;
  layout.pal = true;
  layout.titleSeconds = 1;
  // The manager's button leads to the title set's root menu, so both menus can be reached. Of the
  // root menu's two buttons one goes back and one plays a title, which adds no screen.
  layout.manager.push_back({"title", "0x402060", pomex::testing::DVDMenuButtons({"jump titleset 1 menu;"})});
  layout.titleSet.push_back({"root", "0x604020", pomex::testing::DVDMenuButtons({"jump vmgm menu;", "jump title 1;"})});
  std::string videoTS = pomex::testing::BuildDVDMenuDisc(dir.Path(), layout).string();
  ASSERT_FALSE(videoTS.empty());
  render::ExecRunner runner;
  Options o;
  o.SectorFallback = true;
  auto [res, err] = CaptureDirectory(Context::Background(), videoTS, &runner, ffmpeg, o);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(res.Captures.size(), 2u);
  for (const Capture& c : res.Captures) {
    EXPECT_EQ(c.Image.Width, 352);
    // PAL has 288 lines at this width where the other disc's NTSC frames have 240.
    EXPECT_EQ(c.Image.Height, 288);
    EXPECT_TRUE(c.HasHighlight);
  }
  EXPECT_EQ(res.Captures[1].Coordinate.Kind, ifo::KindTitleSet);
}

}  // namespace
}  // namespace pomex::dvdvideo::engine
