/*
 * Drives the screenshot methods by name with JSON arguments, as the front end would, and checks
 * both the answers and what arrives at the core. A fake core records the request and arguments of
 * a call and gives prepared answers or one prepared failure. The fixture builds an app around it,
 * or one without a core, on a temporary data root where the tests place real files. Those files
 * let the read tests exercise path, size and content checks on the file system itself. A last test
 * checks the image recognition alone, without an app.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "authmaterial/crypto.h"
#include "base/format.h"
#include "guiapp/app_fixture_for_test.h"
#include "guiapp/media_internal.h"
#include "services/screenshots/progress.h"
#include "testing/temp_dir.h"

namespace pomex::guiapp {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using testing::FakeCore;

// The full eight-byte PNG signature and some filler: image recognition looks at the leading bytes,
// so no decodable picture is needed.
const std::string kShotPNG = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-png";
const std::string kJPEG = std::string("\xff\xd8\xff\xe0", 4) + "jfif";

// Records the request and the extra arguments of each screenshot operation.
class ScreenshotCore : public FakeCore {
 public:
  std::vector<std::string> calls;
  api::Request last;
  std::string text, text2;
  double seconds = 0;
  // Starts at 99, a size no test sends, so that a 0, 1 or 2 found later must have come from a
  // call.
  size_t listSize = 99;
  std::vector<api::UploadImageHostFailure> failures;
  api::ScreenshotPurpose purpose;
  // Unset means success; once set, note hands it back from whichever operation runs next.
  Error fail;
  api::ScreenshotPreview preview;
  api::ScreenshotPlan plan;

  // Records before it looks at fail, so a call that is made to fail still shows in calls and last.
  Status note(std::string call, const api::Request& req) {
    calls.push_back(std::move(call));
    last = req;
    if (fail) return Unexpected(fail);
    return OkStatus();
  }
  pomex::Result<api::ScreenshotPlan> FetchScreenshotPlan(const Context&, api::Request req) override {
    POMEX_RETURN_IF_ERROR(note("FetchScreenshotPlan", req));
    return plan;
  }
  pomex::Result<api::ScreenshotResult> GenerateScreenshots(const Context& ctx, api::Request req,
                                                           std::vector<api::ScreenshotSelection> selections,
                                                           api::ScreenshotPurpose p) override {
    POMEX_RETURN_IF_ERROR(note("GenerateScreenshots", req));
    // The screenshot service reports each finished frame through the context.
    services::screenshots::CaptureProgressUpdate u;
    u.SourcePath = "/rel";
    u.Status = "completed";
    u.Completed = 1;
    // Taken from the selections, so the event's Total of 2 also proves that both selections
    // arrived.
    u.Total = int64_t(selections.size());
    // The update travels through ctx alone: it becomes a window event only if the app prepared the
    // context before it called the core.
    services::screenshots::EmitCaptureProgress(ctx, u);
    listSize = selections.size();
    purpose = p;
    api::ScreenshotResult r;
    r.Purpose = p;
    return r;
  }
  pomex::Result<std::vector<api::ScreenshotImage>> ListUploadCandidates(const Context&, api::Request req) override {
    POMEX_RETURN_IF_ERROR(note("ListUploadCandidates", req));
    return std::vector<api::ScreenshotImage>(1);
  }
  pomex::Result<std::vector<api::UploadedImageLink>> ListUploadedImages(const Context&, api::Request req) override {
    POMEX_RETURN_IF_ERROR(note("ListUploadedImages", req));
    return std::vector<api::UploadedImageLink>{};
  }
  pomex::Result<api::UploadImagesResult> UploadImages(const Context&, api::Request req, std::string host,
                                                      std::vector<api::ScreenshotImage> images) override {
    POMEX_RETURN_IF_ERROR(note("UploadImages", req));
    text = host;
    listSize = images.size();
    // The links stay empty and the failures are whatever the test set, which lets one call check
    // the JSON form of both empty lists.
    return api::UploadImagesResult{{}, failures};
  }
  // Unlike UploadImages, stores its arguments before note, so they are recorded even when fail is
  // set.
  Status DeleteUploadedImage(const Context&, api::Request req, std::string imagePath, std::string host) override {
    text = imagePath;
    text2 = host;
    return note("DeleteUploadedImage", req);
  }
  pomex::Result<api::ScreenshotPreview> PreviewScreenshotFrame(const Context&, api::Request req, double s) override {
    POMEX_RETURN_IF_ERROR(note("PreviewScreenshotFrame", req));
    // Stored before the preview is returned, so a test can read the timestamp even when the
    // controller then refuses the empty image.
    seconds = s;
    return preview;
  }
  Status DeleteScreenshot(const Context&, api::Request req, std::string imagePath) override {
    text = imagePath;
    return note("DeleteScreenshot", req);
  }
  Status DeleteTrackerImageURL(const Context&, api::Request req, std::string url) override {
    text = url;
    return note("DeleteTrackerImageURL", req);
  }
  Status SaveFinalScreenshotSelections(const Context&, api::Request req,
                                       std::vector<api::ScreenshotImage> images) override {
    listSize = images.size();
    return note("SaveFinalScreenshotSelections", req);
  }
  Status ImportMenuImages(const Context&, api::Request req, std::vector<std::string> paths) override {
    listSize = paths.size();
    return note("ImportMenuImages", req);
  }
};

class ScreenshotsTest : public AppFixture {
 protected:
  // Gives the app either the fake core or the reason why there is none, not both. The shell is
  // attached before startup, which takes the shell's runtime.
  void MakeMediaApp(Error coreInitErr = Error()) {
    shotCore = std::make_shared<ScreenshotCore>();
    AppParts parts;
    parts.cfg.MainSettings.DBPath = root.DBPath().string();
    // This value and the next are looked for again in the request's options, which shows that
    // requests are filled from the settings.
    parts.cfg.ScreenshotHandling.Screens = 3;
    parts.cfg.Metadata.SkipAutoTorrent = true;
    if (coreInitErr) {
      parts.coreInitErr = coreInitErr;
    } else {
      parts.core = shotCore;
    }
    parts.logger = logger;
    parts.repo = repo;
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
    app->startup(shell->runtime());
  }

  // A file under the data root's release working folders.
  fs::path ReleaseFile(const std::string& relative, const std::string& bytes) {
    fs::path p = root.Root() / "tmp" / relative;
    fs::create_directories(p.parent_path());
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before
    // the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // The prefix says PNG whatever the bytes are, which is what the methods answer for JPEG, GIF,
  // WebP and BMP as well.
  static std::string DataURL(const std::string& bytes) {
    return "data:image/png;base64," + authmaterial::Base64Encode(bytes);
  }

  // Builds the arguments as JSON, so that any character of a path is escaped, and folds a failure
  // into "error: ..." text, so that one comparison covers both outcomes.
  std::string Read(const std::string& path) {
    json::Value args = json::Value::array({path});
    Answer a = Call("ReadScreenshotImage", args.dump());
    return a.status ? a.result.get<std::string>() : "error: " + a.error();
  }

  std::shared_ptr<ScreenshotCore> shotCore;
};

// Two kinds of answer exist without a core: some methods tell why the core is missing, the others
// only that the app is not initialized.
TEST_F(ScreenshotsTest, GuardsFollowEachMethodsRuntimeAccess) {
  MakeMediaApp(errors::New("trackers: no default tracker"));
  const std::string unavailable = "core unavailable: trackers: no default tracker";
  struct Case {
    const char* method;
    const char* args;
    std::string want;
  };
  // The UploadImages row has a blank path, host and image list, and the DeleteScreenshot row blank
  // paths, yet both report the missing core: that check comes before the argument checks.
  const Case cases[] = {
      {"FetchScreenshotPlan", R"(["/rel", {}, {}])", unavailable},
      {"GenerateScreenshots", R"(["/rel", {}, {}, [], "final"])", unavailable},
      {"ListUploadCandidates", R"(["/rel", {}, {}])", unavailable},
      {"ListUploadedImages", R"(["/rel", {}, {}])", unavailable},
      {"UploadImages", R"(["", {}, {}, [], "", []])", unavailable},
      {"DeleteUploadedImage", R"(["/rel", "/a.png", "ptpimg"])", "app not initialized"},
      {"PreviewScreenshotFrame", R"(["/rel", {}, {}, 1.5])", "app not initialized"},
      {"DeleteScreenshot", R"(["", {}, {}, ""])", "app not initialized"},
      {"DeleteTrackerImageURL", R"(["/rel", {}, {}, "https://x/y.png"])", "app not initialized"},
      {"SaveFinalScreenshotSelections", R"(["/rel", {}, {}, []])", "app not initialized"},
      {"ImportMenuImages", R"(["/rel", {}, {}, []])", "app not initialized"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.method, c.args).error(), c.want) << c.method;
  // Reading a file needs no core.
  fs::path png = ReleaseFile("rel/shot-1.png", kShotPNG);
  EXPECT_EQ(Read(png.string()), DataURL(kShotPNG));
}

TEST_F(ScreenshotsTest, ArgumentChecksRunInOrder) {
  MakeMediaApp();
  struct Case {
    const char* method;
    const char* args;
    const char* want;
  };
  // Rows with several faults fix the order. UploadImages with nothing filled in names the path,
  // with a path the host, and with a host the images; DeleteUploadedImage goes from path to image
  // path to host.
  const Case cases[] = {
      {"FetchScreenshotPlan", R"([" ", {}, {}])", "path is required"},
      {"GenerateScreenshots", R"(["", {}, {}, [], ""])", "path is required"},
      {"ListUploadCandidates", R"(["", {}, {}])", "path is required"},
      {"ListUploadedImages", R"(["", {}, {}])", "path is required"},
      {"UploadImages", R"([" ", {}, {}, [], " ", []])", "path is required"},
      {"UploadImages", R"(["/rel", {}, {}, [], " ", []])", "host is required"},
      {"UploadImages", R"(["/rel", {}, {}, [], "ptpimg", []])", "no images selected"},
      {"DeleteUploadedImage", R"(["", "", ""])", "path is required"},
      {"DeleteUploadedImage", R"(["/rel", " ", " "])", "image path is required"},
      {"DeleteUploadedImage", R"(["/rel", "/a.png", " "])", "host is required"},
      {"PreviewScreenshotFrame", R"(["", {}, {}, 1])", "path is required"},
      {"DeleteScreenshot", R"(["/rel", {}, {}, "  "])", "image path is required"},
      {"DeleteTrackerImageURL", R"(["/rel", {}, {}, ""])", "tracker image URL is required"},
      {"SaveFinalScreenshotSelections", R"(["", {}, {}, []])", "path is required"},
      {"ImportMenuImages", R"(["", {}, {}, []])", "path is required"},
      {"ReadScreenshotImage", R"(["   "])", "path is required"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.method, c.args).error(), c.want) << c.method << " " << c.args;
  // Not one of the refused calls got as far as the core.
  EXPECT_TRUE(shotCore->calls.empty());
}

TEST_F(ScreenshotsTest, RequestsAndArgumentsReachTheCore) {
  MakeMediaApp();
  // The blanks around the path are deliberate: they pass the check for an empty path and must
  // still be there in the request.
  Answer a = Call("GenerateScreenshots",
                  R"([" /rel ", {"TMDBID": 5}, {"Edition": "DC"}, [{"index": 1}, {"index": 2}], "final"])");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result.at("Purpose"), "final");
  api::Request req = shotCore->last;
  EXPECT_EQ(req.Paths, std::vector<std::string>{" /rel "}) << "the core trims the path itself";
  EXPECT_EQ(req.Mode, "gui");
  EXPECT_EQ(req.Options.Screens, 3);
  EXPECT_TRUE(req.Options.SkipAutoTorrent);
  EXPECT_EQ(req.ExternalIDOverrides.TMDBID, 5);
  EXPECT_EQ(req.ReleaseNameOverrides.Edition, "DC");
  EXPECT_EQ(shotCore->listSize, 2u);
  auto progress = shell->events_named("screenshots:progress");
  // The fake reports one update, so exactly one event may reach the shell.
  ASSERT_EQ(progress.size(), 1u);
  auto payload = nlohmann::json::parse(progress[0].payload);
  EXPECT_EQ(payload.at("Total"), 2);
  EXPECT_EQ(payload.at("Status"), "completed");
  EXPECT_EQ(payload.at("SourcePath"), "/rel");

  a = Call("UploadImages", R"(["/rel", {}, {}, [" blu", "BLU"], " ptpimg ", [{"path": "/a.png"}]])");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(shotCore->last.Trackers, (std::vector<std::string>{" blu", "BLU"})) << "not normalised";
  EXPECT_EQ(shotCore->text, " ptpimg ") << "host as given";
  // The two empty lists differ in JSON: Links is an empty array, while Failures is null.
  EXPECT_TRUE(a.result.at("Links").is_array() && a.result.at("Links").empty()) << a.result.dump();
  EXPECT_TRUE(a.result.at("Failures").is_null()) << a.result.dump();
  EXPECT_EQ(shotCore->listSize, 1u);
  // A host's failure reaches the page in the host's words, not the image service's chain.
  shotCore->failures = {{"imgbb", "global", {"AITHER"}, "image hosting: imgbb upload failed with status 503"}};
  a = Call("UploadImages", R"(["/rel", {}, {}, ["AITHER"], "imgbb", [{"path": "/a.png"}]])");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  // The status 503 is kept from the long message and the wording around it is replaced.
  EXPECT_EQ(a.result.at("Failures").at(0).at("Message"), "the site answered 503") << a.result.dump();

  a = Call("DeleteUploadedImage", R"(["/rel", "/a.png", "ptpimg"])");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_TRUE(a.result.is_null());
  // Equal to default options, so the configured Screens of 3 is not carried here, while
  // DeleteScreenshot below does carry it.
  EXPECT_EQ(shotCore->last.Options, api::UploadOptions{}) << "only path and mode";
  EXPECT_EQ(shotCore->last.Mode, "gui");
  EXPECT_EQ(shotCore->text, "/a.png");
  EXPECT_EQ(shotCore->text2, "ptpimg");

  ASSERT_TRUE(Call("DeleteScreenshot", R"(["/rel", {}, {}, " /a.png"])").status);
  EXPECT_EQ(shotCore->text, " /a.png");
  EXPECT_EQ(shotCore->last.Options.Screens, 3);
  ASSERT_TRUE(Call("DeleteTrackerImageURL", R"(["/rel", {}, {}, "https://img/x.png"])").status);
  EXPECT_EQ(shotCore->text, "https://img/x.png");

  // Empty lists are the core's to judge.
  ASSERT_TRUE(Call("SaveFinalScreenshotSelections", R"(["/rel", {}, {}, []])").status);
  EXPECT_EQ(shotCore->listSize, 0u);
  // Reset because the call before left 0, with which the next check would pass even if
  // ImportMenuImages recorded nothing.
  shotCore->listSize = 99;
  ASSERT_TRUE(Call("ImportMenuImages", R"(["/rel", {}, {}, []])").status);
  EXPECT_EQ(shotCore->listSize, 0u);

  ASSERT_TRUE(Call("FetchScreenshotPlan", R"(["/rel", {}, {}])").status);
  ASSERT_TRUE(Call("ListUploadCandidates", R"(["/rel", {}, {}])").status);
  ASSERT_TRUE(Call("ListUploadedImages", R"(["/rel", {}, {}])").status);
}

// The arguments of every row pass the controller's own checks, so the error can come only from the
// core. UploadImages therefore sends one empty image object, as an empty list would be refused
// earlier.
TEST_F(ScreenshotsTest, CoreFailuresAreWrapped) {
  MakeMediaApp();
  shotCore->fail = ErrInvalidInput;
  const char* calls[][2] = {
      {"FetchScreenshotPlan", R"(["/rel", {}, {}])"},
      {"GenerateScreenshots", R"(["/rel", {}, {}, [], "final"])"},
      {"ListUploadCandidates", R"(["/rel", {}, {}])"},
      {"ListUploadedImages", R"(["/rel", {}, {}])"},
      {"UploadImages", R"(["/rel", {}, {}, [], "ptpimg", [{}]])"},
      {"DeleteUploadedImage", R"(["/rel", "/a.png", "ptpimg"])"},
      {"PreviewScreenshotFrame", R"(["/rel", {}, {}, 2])"},
      {"DeleteScreenshot", R"(["/rel", {}, {}, "/a.png"])"},
      {"DeleteTrackerImageURL", R"(["/rel", {}, {}, "u"])"},
      {"SaveFinalScreenshotSelections", R"(["/rel", {}, {}, []])"},
      {"ImportMenuImages", R"(["/rel", {}, {}, ["/menus"]])"},
  };
  for (const auto& c : calls) {
    Answer a = Call(c[0], c[1]);
    EXPECT_EQ(a.error(), "gui: invalid input") << c[0];
    // The "gui: " prefix must wrap the error and not replace it: callers still find
    // ErrInvalidInput in the chain.
    EXPECT_TRUE(!a.status && errors::Is(a.status.error(), ErrInvalidInput)) << c[0];
  }
}

// The first call meets a preview without bytes and the second one with bytes, so both the refusal
// and the data URL are covered.
TEST_F(ScreenshotsTest, PreviewFrameBecomesAPNGDataURL) {
  MakeMediaApp();
  Answer a = Call("PreviewScreenshotFrame", R"(["/rel", {}, {}, 12.5])");
  EXPECT_EQ(a.error(), "preview image is empty");
  EXPECT_EQ(shotCore->seconds, 12.5);

  shotCore->preview.ImageBytes.assign(kShotPNG.begin(), kShotPNG.end());
  shotCore->preview.Width = 1920;
  a = Call("PreviewScreenshotFrame", R"(["/rel", {}, {}, 1])");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result, DataURL(kShotPNG));
}

TEST_F(ScreenshotsTest, ReadsImagesOfTheReleaseFolders) {
  MakeMediaApp();
  fs::path jpeg = ReleaseFile("Some.Release/shot-2.jpg", kJPEG);
  EXPECT_EQ(Read("  " + jpeg.string() + " "), DataURL(kJPEG)) << "trimmed, and always named PNG";

  // The length 16 is needed because the literal holds NUL bytes: 4 for RIFF, 4 for the size and 8
  // for "WEBPVP8 ". Without it the string would end after five bytes.
  const std::string webp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);
  const std::string gif = "GIF89a\x01\x00";
  // Two letters and 12 zero bytes put the little-endian header size, 0x28 or 40, at offset 14.
  std::string bmp = std::string("BM", 2) + std::string(12, '\0') + std::string("\x28\0\0\0", 4);
  for (const std::string& bytes : {webp, gif, bmp}) {
    // The same name without an extension is overwritten in each round, so only the bytes can tell
    // the kind.
    fs::path p = ReleaseFile("Some.Release/img", bytes);
    EXPECT_EQ(Read(p.string()), DataURL(bytes));
  }
}

TEST_F(ScreenshotsTest, ReadRefusesWhatIsNotAReleaseImage) {
  MakeMediaApp();
  pomex::testing::TempDir elsewhere;
  fs::path outside = elsewhere.WriteFile("secret.png", kShotPNG);
  fs::path beside = root.Root() / "beside.png";  // in the data root, not in a release folder
  std::ofstream(beside, std::ios::binary) << kShotPNG;
  ReleaseFile("rel/ok.png", kShotPNG);
  fs::path link = root.Root() / "tmp" / "rel" / "link.png";
  // The link lies inside a release folder and its target outside. It must be refused, which proves
  // that the resolved path is what counts.
  fs::create_symlink(outside, link);
  fs::path text = ReleaseFile("rel/notes.png", "not an image at all");
  fs::path big = ReleaseFile("rel/big.png", kShotPNG);
  // 64 << 20 is 67108864, the largest size allowed, so one byte more is the smallest file to be
  // refused.
  fs::resize_file(big, (64u << 20) + 1);  // sparse: cheap to make
  fs::path folder = root.Root() / "tmp" / "rel" / "folder.png";
  fs::create_directories(folder);

  struct Case {
    std::string path;
    std::string want;
  };
  // The first ".." row would lead back to the valid ok.png and is refused all the same: the ".."
  // itself is the reason, not where the path ends.
  const Case cases[] = {
      {outside.string(), "error: read preview image: path is outside the release folders"},
      {beside.string(), "error: read preview image: path is outside the release folders"},
      {(root.Root() / "tmp" / "rel" / ".." / "rel" / "ok.png").string(),
       "error: read preview image: path must not climb with \"..\""},
      {(root.Root() / "tmp" / "rel" / ".." / ".." / "beside.png").string(),
       "error: read preview image: path must not climb with \"..\""},
      {"tmp/rel/ok.png", "error: read preview image: path must be absolute"},
      {link.string(), "error: read preview image: path is outside the release folders"},
      {text.string(), "error: read preview image: not an image file"},
      {big.string(), "error: read preview image: image is larger than 67108864 bytes"},
      {folder.string(), "error: read preview image: not a regular file"},
      {(root.Root() / "tmp" / "rel" / "missing.png").string(),
       "error: read preview image: open " + (root.Root() / "tmp" / "rel" / "missing.png").string() +
           ": No such file or directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.path), c.want) << c.path;
}

TEST_F(ScreenshotsTest, FilesTheCoreListedBecomeReadable) {
  MakeMediaApp();
  pomex::testing::TempDir elsewhere;
  fs::path existing = elsewhere.WriteFile("existing.png", kShotPNG);
  fs::path linked = elsewhere.WriteFile("linked.png", kShotPNG);
  fs::path unlisted = elsewhere.WriteFile("unlisted.png", kShotPNG);
  // Refused before the plan is fetched, so the later success can only come from the listing.
  ASSERT_EQ(Read(existing.string()), "error: read preview image: path is outside the release folders");

  api::ScreenshotImage img;
  img.Path = existing.string();
  shotCore->plan.ExistingScreenshots = {img};
  // The third value is the local file, the one that becomes readable.
  shotCore->plan.TrackerImageLinks = {api::ScreenshotLinkedImage{"BLU", "https://x", linked.string(), "ptpimg"}};
  ASSERT_TRUE(Call("FetchScreenshotPlan", R"(["/rel", {}, {}])").status);
  EXPECT_EQ(Read(existing.string()), DataURL(kShotPNG));
  EXPECT_EQ(Read(linked.string()), DataURL(kShotPNG));
  // It lies in the same folder as the two listed files: a listing opens single files, not their
  // folder.
  EXPECT_EQ(Read(unlisted.string()), "error: read preview image: path is outside the release folders");
  // A listed name still has to hold an image.
  std::ofstream(existing, std::ios::binary | std::ios::trunc) << "plain text";
  // The path is still listed, but the content is looked at again on each read.
  EXPECT_EQ(Read(existing.string()), "error: read preview image: not an image file");
}

TEST(ImageSniffTest, RecognisesImageKindsByTheirBytes) {
  struct Case {
    std::string bytes;
    bool image;
  };
  // The pairs show how much of a header is needed: RIFF counts only with WEBP at offset 8, BM only
  // with a known header size at offset 14, and four of the eight PNG signature bytes are too few.
  const Case cases[] = {
      {kShotPNG, true},
      {kJPEG, true},
      {"GIF87a", true},
      {std::string("RIFF\0\0\0\0WEBP", 12), true},
      {std::string("RIFF\0\0\0\0WAVE", 12), false},
      {std::string("BM", 2) + std::string(12, '\0') + std::string("\x7c\0\0\0", 4), true},
      {"BMX not a bitmap header", false},
      {std::string("\x89PNG", 4), false},
      {"", false},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(media::mediaLooksLikeImage(c.bytes), c.image) << c.bytes;
}

}  // namespace
}  // namespace pomex::guiapp
