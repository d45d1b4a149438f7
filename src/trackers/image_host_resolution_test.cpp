/*
 * Checks how a release's screenshots end up on an image host that a tracker accepts, first through
 * the pure policy and message functions, then through whole resolutions run against a SQLite
 * repository in a temporary directory. A hosting service scripted per host shares that repository
 * with the code under test, so a link saved by one resolution is what the next one can reuse. A
 * typical test selects two local pictures, sets how hosts behave, resolves, and compares the
 * feedback, the ordered list of upload calls and the stored links. That list only grows, so tests
 * clear it before a second run to show that nothing more was sent. Two tests go through the
 * tracker service instead, to check that preparation, dry run and upload agree on the host.
 */
#include "trackers/image_host_resolution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "api/image_upload_tally.h"
#include "base/format.h"
#include "base/strings.h"
#include "db/repository.h"
#include "digest/sha256.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "testing/temp_dir.h"
#include "trackers/asset_repo_test.h"
#include "trackers/service.h"
#include "trackers/test_fakes.h"

namespace pomex::trackers {
namespace {

namespace fs = std::filesystem;
using hosts = std::vector<std::string>;

// Builds a policy whose one list is at once what is allowed, what can be uploaded to and what is
// preferred. fallbackOK is left at its default, which is what the lenient copy in the first test
// changes.
imageHostPolicy strictPolicy(hosts preferred) {
  imageHostPolicy p;
  p.allowed = preferred;
  p.uploadHosts = preferred;
  // The move has to come last: the two assignments above still copy from the same parameter.
  p.preferred = std::move(preferred);
  p.required = true;
  return p;
}

// A strict policy narrows the choice to one host unless the caller names a preference. Reuse stays
// narrow even then, while upload attempts widen to the rest of the list.
TEST(ImageHostResolutionPolicyTest, StrictPolicyReusesAndUploadsOnlyItsFirstHostUnlessOneIsPreferred) {
  auto strict = strictPolicy({"pixhost", "imgbb"});
  // In the second row the blank entry is dropped and " ImgBB " is trimmed and lower-cased. Imgbb
  // is then the only host to reuse from, and uploads try it first with pixhost after it.
  struct row {
    hosts preferred;
    hosts reuse, attempts;
  } rows[] = {
      {{}, {"pixhost"}, {"pixhost"}},
      {{"  ", " ImgBB "}, {"imgbb"}, {"imgbb", "pixhost"}},
      // Not allowed: it does not reorder, but a stated choice still opens every candidate.
      {{"imgbox"}, {"pixhost"}, {"pixhost", "imgbb"}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(reusableImageHostSelectionPolicy(r.preferred, strict).preferred, r.reuse);
    EXPECT_EQ(uploadAttemptHosts(r.preferred, strict), r.attempts);
  }
  // With fallbackOK set, an empty preference no longer cuts the list to its first host: both
  // uploads and reuse get pixhost and imgbb, in policy order.
  auto lenient = strict;
  lenient.fallbackOK = true;
  EXPECT_EQ(uploadAttemptHosts({}, lenient), (hosts{"pixhost", "imgbb"}));
  EXPECT_EQ(reusableImageHostSelectionPolicy({}, lenient).preferred, (hosts{"pixhost", "imgbb"}));

  // A blank host matches nothing, not even under the lenient policy, which does accept imgbox
  // although its allowed list lacks it.
  EXPECT_FALSE(reusableSelectionMatchesPolicy(" ", lenient));
  EXPECT_TRUE(reusableSelectionMatchesPolicy("imgbox", lenient));
  EXPECT_TRUE(reusableSelectionMatchesPolicy(" PixHost", strict));
  // Imgbb is on the allowed list, yet it is refused here because a strict policy reuses from its
  // first host only.
  EXPECT_FALSE(reusableSelectionMatchesPolicy("imgbb", strict));

  // Being allowed and preferred is not enough to be tried: with no upload hosts in the policy
  // there is nowhere to send, so the list of attempts is empty.
  auto onlyUnknown = strict;
  onlyUnknown.allowed = {"bhd"};
  onlyUnknown.uploadHosts = {};
  onlyUnknown.preferred = {"bhd"};
  EXPECT_TRUE(uploadAttemptHosts({}, onlyUnknown).empty());

  EXPECT_EQ(imageHostRequirementLabel(strict), "pixhost, imgbb");
  EXPECT_EQ(imageHostRequirementLabel(imageHostPolicy{}), "a configured image host");
  EXPECT_TRUE(hostAllowed("x", {}));
}

TEST(ImageHostResolutionPolicyTest, Messages) {
  // Without a host there is nothing to report, so the message is empty and callers can show it as
  // it is.
  EXPECT_EQ(buildReuseMessage("BLU", "", "global", false), "");
  // The tracker scope decides the wording before the fallback flag does: fallback is true here and
  // the text does not mention it. The tracker's name is printed as given, not upper-cased.
  EXPECT_EQ(buildReuseMessage("hdb", "hdb", "tracker:HDB", true), "Using tracker-scoped hdb screenshots for hdb.");
  EXPECT_EQ(buildReuseMessage("PTP", "imgbb", "global", true), "Using allowed fallback host imgbb for PTP.");
  EXPECT_EQ(buildReuseMessage("PTP", "pixhost", "global", false), "Using pixhost screenshots for PTP.");
  // Names are trimmed, lower-cased and listed once, and blank ones are dropped, so these four
  // warnings give two names in the order they first appear.
  std::vector<api::ImageHostWarning> w{{" PixHost", "x"}, {"pixhost", "y"}, {"", "z"}, {"imgbb", "q"}};
  EXPECT_EQ(failedImageHostNames(w), (hosts{"pixhost", "imgbb"}));
  // Any failed host turns the chosen one into a "fallback host" in the text, and the failed names
  // follow in order.
  EXPECT_EQ(uploadSuccessMessage("PTP", "ptscreens", "global", w, 3),
            "Uploaded 3 screenshots to fallback host ptscreens for PTP after pixhost, imgbb failed.");
  EXPECT_EQ(uploadSuccessMessage("PTP", "pixhost", "global", {}, 1),
            "Uploaded 1 screenshot to pixhost for PTP image-host requirements.");
  EXPECT_EQ(uploadSuccessMessage("HDB", "hdb", "tracker:HDB", {}, 2), "Uploaded 2 tracker-scoped screenshots to hdb for HDB.");
  // The scope's tracker is compared without regard to case, so "tracker:hdb" still reads as
  // tracker-scoped. This wording keeps "after x failed" but leaves out the word fallback.
  EXPECT_EQ(uploadSuccessMessage("HDB", "hdb", "tracker:hdb", {{"x", ""}}, 4),
            "Uploaded 4 tracker-scoped screenshots to hdb for HDB after x failed.");
}

TEST(ImageHostResolutionPolicyTest, KeptImageNames) {
  // The position counts from zero and the name from one, padded to two digits: position 2 gives
  // "_03".
  EXPECT_EQ(buildTrackerArtifactImageName("https://h/a/abc.png", 2), "abc_03.png");
  // The trailing slash is ignored, so the last path segment that holds text is used. It has no
  // extension, so the number simply ends the name.
  EXPECT_EQ(buildTrackerArtifactImageName("https://h/view/1234/", 2), "1234_03");
  // An address with no path segment falls back to the word "image".
  EXPECT_EQ(buildTrackerArtifactImageName("https://h/", 0), "image_01");
  // Only the last extension is split off. "a%20b c.tar" has its percent sign and space replaced by
  // underscores, then "_10" for position 9 goes in before ".gz".
  EXPECT_EQ(buildTrackerArtifactImageName("https://h/a%20b c.tar.gz", 9), "a_20b_c.tar_10.gz");

  api::PreparedMetadata meta;
  // Two of the four records belong to PTP once case and spaces are ignored. They move to the front
  // in their stored order, blu and aither follow in theirs, and the names come back unchanged.
  for (const char* t : {"blu", "PTP", " ptp ", "aither"}) {
    api::TrackerMetadata r;
    r.Tracker = t;
    meta.TrackerData.push_back(r);
  }
  auto got = prioritizedTrackerRecords("ptp", meta);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Tracker, "PTP");
  EXPECT_EQ(got[1].Tracker, " ptp ");
  EXPECT_EQ(got[2].Tracker, "blu");
  EXPECT_EQ(got[3].Tracker, "aither");
}

// An image hosting service scripted per host: refuse, refuse after storing some links, or
// upload every image and store the links, as the real service does.
class scriptedImages final : public api::ImageHostingService {
 public:
  explicit scriptedImages(std::shared_ptr<api::MetadataRepository> repo) : repo_(std::move(repo)) {}
  Result<std::vector<api::ScreenshotImage>> ListCandidates(const Context&, api::PreparedMetadata, std::vector<api::ImageHostPlace>) override {
    return std::vector<api::ScreenshotImage>{};
  }
  // The call is noted before the mode is looked at, so refused attempts show up in the list too.
  // Links are saved to the shared repository before any later refusal, which is how a failed call
  // can still leave links behind.
  Result<std::vector<api::UploadedImageLink>> Upload(const Context& ctx, api::PreparedMetadata meta, std::string host,
                                                     std::string scope,
                                                     std::vector<api::ScreenshotImage> images) override {
    calls.push_back(host + "/" + scope);
    // A host without an entry gets an empty mode here, which means a full, successful upload.
    std::string mode = modes[host];
    // The local path in this error is deliberate test data: a test checks that it does not reach
    // the feedback shown to the user.
    if (mode == "fail") return Unexpected(errors::New("refused by " + host + " at /home/user/secret"));
    // "partial": the host takes the first picture, then refuses the next.
    if (mode == "partial") images.resize(std::min<size_t>(images.size(), 1));
    std::vector<api::UploadedImageLink> links;
    for (const auto& img : images) {
      api::UploadedImageLink l;
      l.SourcePath = meta.SourcePath;
      l.ImagePath = img.Path;
      l.Host = host;
      l.UsageScope = scope;
      std::string name = fs::path(img.Path).filename().string();
      l.ImgURL = "https://" + host + ".example/i/" + name;
      l.RawURL = "https://" + host + ".example/r/" + name;
      l.WebURL = "https://" + host + ".example/w/" + name;
      l.UploadedAt = Time::FromUnix(1000);
      // A file that cannot be read gives a blank digest, and a blank digest finds no link when
      // reuse is looked up.
      l.ImageDigest = digest::FileSHA256Hex(img.Path).value_or("");  // as the real service records
      if (mode == "elsewhere") l.ImagePath = img.Path + ".other";  // matches no slot
      links.push_back(std::move(l));
    }
    // Saving comes before the "partial" refusal below, so the first picture's link is stored even
    // though the caller only sees an error.
    if (auto st = repo_->SaveUploadedImages(ctx, meta.SourcePath, host, links); !st) return Unexpected(st.error());
    if (mode == "partial") return Unexpected(errors::New("503 from " + host + " after one picture"));
    // "meanwhile": another run uploaded them while this one waited, so nothing was sent.
    api::CountImagesSent(ctx, host, mode == "meanwhile" ? 0 : int64_t(links.size()));
    return links;
  }
  // Behaviour by host name: "fail", "partial", "elsewhere", "meanwhile", or empty for a plain
  // success.
  std::map<std::string, std::string> modes;
  // One "host/scope" entry per upload request, in order, however many pictures it carried.
  std::vector<std::string> calls;

 private:
  std::shared_ptr<api::MetadataRepository> repo_;
};

// Gives each test its own repository, hosting service, release and settings. Tests change meta,
// cfg and the service's modes directly, and the next call to resolve() sees those changes.
class ImageHostResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo = openAssetTestRepo(ctx, dir);
    ASSERT_NE(repo, nullptr);
    meta.SourcePath = dir.Join("Release.2020.1080p.mkv").string();
    cfg.MainSettings.DBPath = dir.Join("data/pomex.db").string();
    // The service gets the same repository object as the resolution, otherwise the links it saves
    // could not be found again.
    images = std::make_shared<scriptedImages>(repo);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp has failed, and the repository is null then.
    if (repo) (void)repo->Close();
  }
  // Two final selections with local files, so there is something to re-host.
  void selectShots() {
    std::vector<api::ScreenshotFinalSelection> sel;
    for (int i = 0; i < 2; ++i) {
      api::ScreenshotFinalSelection s;
      s.SourcePath = meta.SourcePath;
      // The two files hold different bytes, "PNG 0" and "PNG 1", so their digests differ and a
      // link of one can never be taken for a link of the other.
      s.ImagePath = dir.WriteFile(Sprintf("shots/shot_%d.png", i), Sprintf("PNG %d", i)).string();
      s.Order = i;
      sel.push_back(s);
    }
    ASSERT_TRUE(repo->SaveFinalSelections(ctx, meta.SourcePath, sel));
  }
  // Runs one resolution on the fixture's current state, with no logger and default options. The
  // tracker's settings are an argument of their own and are not looked up in cfg, so a test of
  // re-hosting has to pass them here.
  Result<descriptionImageHostResolution> resolve(std::string tracker, hosts preferred = {}, preloadedAssets* data = nullptr,
                                                 const config::TrackerConfig& trackerCfg = {}) {
    return ensureDescriptionImageHostWithDataImpl(ctx, tracker, meta, cfg, trackerCfg, repo, images, nullptr, preferred,
                                                  data);
  }
  // A tracker record whose images metadata enrichment kept on disk (those named in kept).
  void keepTrackerImages(std::string tracker, hosts urls, const std::vector<size_t>& kept) {
    api::TrackerMetadata r;
    r.SourcePath = meta.SourcePath;
    r.Tracker = tracker;
    r.ImageURLs = urls;
    r.UpdatedAt = Time::FromUnix(100);
    ASSERT_TRUE(repo->SaveTrackerMetadata(ctx, r));
    // The record goes both into the repository and into meta, because the kept images are looked
    // up through meta.TrackerData.
    meta.TrackerData.push_back(r);
    auto tmp = paths::Subdir(cfg.MainSettings.DBPath, "tmp");
    ASSERT_TRUE(tmp);
    auto release = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta);
    ASSERT_TRUE(release);
    for (size_t i : kept) {
      // This has to be the very path the resolution searches: the release's temp directory, the
      // tracker in lower case, then the generated name. The number comes from the index in the
      // full address list, so leaving out an image does not renumber the later ones.
      auto file = fs::path(release->Path) / strings::ToLower(tracker) / buildTrackerArtifactImageName(urls[i], int64_t(i));
      fs::create_directories(file.parent_path());
      // All kept files get the same three bytes, so they share one digest and differ only in name.
      std::ofstream(file) << "PNG";
    }
  }
  // Reads the links from the repository anew on each call, whatever their host or scope.
  std::vector<api::UploadedImageLink> stored() { return *repo->ListUploadedImagesByPath(ctx, meta.SourcePath); }

  Context ctx = Context::Background();
  // Declared ahead of the repository and the service, so it is destroyed after them and its
  // directory object outlives whatever uses its paths.
  pomex::testing::TempDir dir;
  std::shared_ptr<db::SQLiteRepository> repo;
  std::shared_ptr<scriptedImages> images;
  api::PreparedMetadata meta;
  config::Config cfg;
};

TEST_F(ImageHostResolutionTest, WithoutRepositoryOrSourceNothingHappens) {
  // With a null repository the result still carries the tracker's allowed hosts and the status
  // "reused", but no scope and no screenshots. It is neither an error nor blocking.
  auto r = ensureDescriptionImageHostWithDataImpl(ctx, "PTP", meta, cfg, {}, nullptr, images, nullptr, {}, nullptr);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->feedback.Status, "reused");
  EXPECT_FALSE(r->feedback.AllowedHosts.empty());
  EXPECT_TRUE(r->screenshots.empty() && r->usageScope.empty() && !r->blocking);

  // Here the repository exists but nothing has been selected, and the tracker has no image-host
  // requirement. The scope becomes "global", the message stays empty and no host is called.
  auto plain = resolve("NOPE");
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ(plain->usageScope, "global");
  EXPECT_EQ(plain->feedback.Status, "reused");
  EXPECT_EQ(plain->feedback.Message, "");
  EXPECT_TRUE(images->calls.empty());
}

TEST_F(ImageHostResolutionTest, UploadsDisabledWriteNothing) {
  selectShots();
  // Skipping uploads has to keep the run free of writes as well. The unmet requirement is reported
  // as a warning, the tracker is not blocked, and the last check makes sure that no slots were
  // saved on the way.
  meta.ImageHostOverrides.SkipUpload = true;
  auto r = resolve("PTP");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->feedback.Status, "warning");
  EXPECT_EQ(r->feedback.Message,
            "PTP requires screenshots from pixhost, imgbb, onlyimage, ptscreens, passtheimage, but automatic "
            "image-host uploads are disabled.");
  EXPECT_FALSE(r->blocking);
  EXPECT_TRUE(images->calls.empty());
  EXPECT_TRUE(repo->ListScreenshotSlotsByPath(ctx, meta.SourcePath)->empty()) << "the slots were stored";
}

// min_successful_image_uploads: a description that would carry fewer uploaded screenshots is
// blocked with the reason, whether nothing is chosen yet or too little was uploaded.
TEST_F(ImageHostResolutionTest, FewerUploadedScreenshotsThanTheMinimumBlock) {
  // Nothing is selected yet, so the count is 0 against a minimum of 3. The check applies even to a
  // tracker that asks for no particular host.
  cfg.ScreenshotHandling.MinSuccessfulUploads = 3;
  auto none = resolve("NOPE");
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_TRUE(none->blocking);
  EXPECT_EQ(none->feedback.Status, "blocked");
  EXPECT_EQ(none->feedback.Message,
            "NOPE would get 0 uploaded screenshots in its description; the setting “Uploaded screenshots required” asks for 3.");

  selectShots();  // two
  // Both pictures upload without trouble, yet 2 is less than 3, so the result blocks while still
  // carrying the two screenshots.
  auto two = resolve("PTP");
  ASSERT_TRUE(two) << two.error().Message();
  EXPECT_EQ(two->screenshots.size(), 2u);
  EXPECT_TRUE(two->blocking);
  EXPECT_EQ(two->feedback.Message,
            "PTP would get 2 uploaded screenshots in its description; the setting “Uploaded screenshots required” asks for 3.");
  // The reason for blocking takes the place of the main message, so what happened at the host is
  // kept as the last warning instead of being lost.
  ASSERT_FALSE(two->feedback.Warnings.empty());
  EXPECT_EQ(two->feedback.Warnings.back().Message.rfind("Uploaded ", 0), 0u)
      << "the host outcome stays visible: " << two->feedback.Warnings.back().Message;

  // Reaching the minimum exactly is enough: 2 uploaded against 2 required does not block.
  cfg.ScreenshotHandling.MinSuccessfulUploads = 2;
  auto enough = resolve("PTP");
  ASSERT_TRUE(enough);
  EXPECT_FALSE(enough->blocking);
  // Zero turns the check off, so having no screenshots at all is accepted.
  cfg.ScreenshotHandling.MinSuccessfulUploads = 0;
  auto off = resolve("NOPE");
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->blocking);
}

TEST_F(ImageHostResolutionTest, EveryHostFailingBlocksWithEachWarning) {
  selectShots();
  // These are all the hosts PTP allows uploads to. With each one refusing, the list of calls shows
  // the full order of attempts.
  for (const char* h : {"pixhost", "imgbb", "onlyimage", "ptscreens", "passtheimage"}) images->modes[h] = "fail";
  auto r = resolve("PTP", {"imgbb"});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->blocking);
  EXPECT_EQ(r->feedback.Status, "warning");
  // The preferred imgbb moves to the front and the others keep the policy's order. Each host is
  // asked once, with no retry.
  EXPECT_EQ(images->calls, (hosts{"imgbb/global", "pixhost/global", "onlyimage/global", "ptscreens/global",
                                  "passtheimage/global"}));
  // Warnings line up with the attempts one to one, so the first belongs to imgbb. The main message
  // quotes the last host's error.
  ASSERT_EQ(r->feedback.Warnings.size(), images->calls.size());
  EXPECT_EQ(r->feedback.Warnings[0].Host, "imgbb");
  EXPECT_EQ(r->feedback.Warnings[0].Message.find("/home/user"), std::string::npos) << "local paths are not shown";
  EXPECT_TRUE(r->feedback.Message.starts_with("PTP could not upload screenshots to an allowed upload host (imgbb, "
                                              "pixhost, onlyimage, ptscreens, passtheimage): refused by passtheimage"))
      << r->feedback.Message;
  EXPECT_TRUE(r->screenshots.empty());
}

// What a host gave stays recorded whatever happens to the run afterwards, and so does what
// earlier runs stored, in every scope: the pictures are on the hosts, and a retry must find them.
TEST_F(ImageHostResolutionTest, FailedRunsKeepEveryLinkTheHostsGave) {
  selectShots();
  auto sel = *repo->ListFinalSelections(ctx, meta.SourcePath);
  // One way for a run to end blocked, with the number of links it still leaves in the repository.
  struct Case {
    std::string mode, why;
    size_t made;  // links the run itself stored
  };
  const std::vector<Case> cases = {
      {"fail", "refused", 0},
      {"partial", "took one picture, then refused", 1},
      {"elsewhere", "links the slots cannot use", 2},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left. Deletion works by path and host without a scope, so the
    // set reduces the links to one delete for each such pair.
    std::set<std::pair<std::string, std::string>> before;
    for (const auto& l : stored()) before.emplace(l.ImagePath, l.Host);
    for (const auto& [path, host] : before) ASSERT_TRUE(repo->DeleteUploadedImage(ctx, meta.SourcePath, path, host));
    // Slots saved by the previous case are dropped too, so each case builds them again from the
    // final selections.
    ASSERT_TRUE(repo->ReplaceScreenshotSlots(ctx, meta.SourcePath, {}));
    // Earlier runs' links of the same files (of bytes no file holds now, so nothing reuses them),
    // in both scopes, on the host this run uses and on others.
    std::vector<api::UploadedImageLink> earlier;
    for (const auto& [host, scope] : std::vector<std::pair<std::string, std::string>>{
             {"pixhost", "tracker:PTP"}, {"imgbb", "global"}, {"ptpimg", "tracker:PTP"}}) {
      // Three host and scope pairs times two pictures make six earlier links per case.
      for (const auto& s : sel) {
        api::UploadedImageLink l;
        l.SourcePath = meta.SourcePath;
        l.ImagePath = s.ImagePath;
        l.Host = host;
        l.UsageScope = scope;
        l.ImgURL = "https://" + host + ".example/earlier/" + fs::path(s.ImagePath).filename().string();
        l.ImageDigest = "0ld";
        ASSERT_TRUE(repo->SaveUploadedImages(ctx, meta.SourcePath, host, {l}));
        earlier.push_back(l);
      }
    }
    // Only pixhost varies between the cases. The other upload hosts refuse, so no fallback can
    // rescue the run and hide what pixhost left behind.
    images->modes = {{"pixhost", c.mode}, {"imgbb", "fail"}, {"onlyimage", "fail"}, {"ptscreens", "fail"},
                     {"passtheimage", "fail"}};
    auto r = resolve("PTP");
    ASSERT_TRUE(r) << c.why << ": " << r.error().Message();
    EXPECT_TRUE(r->blocking) << c.why;
    // Links are told apart by host, scope and address together. The run's own pixhost links are
    // global, so they must sit beside the earlier tracker-scoped ones for the same files, not
    // replace them.
    std::set<std::string> kept;
    for (const auto& l : stored()) kept.insert(l.Host + " " + l.UsageScope + " " + l.ImgURL);
    for (const auto& l : earlier) {
      EXPECT_TRUE(kept.contains(l.Host + " " + l.UsageScope + " " + l.ImgURL)) << c.why << ": lost " << l.ImgURL;
    }
    // Exact counts also catch links that should not be there: 6 for "fail", 6 + 1 = 7 for
    // "partial" and 6 + 2 = 8 for "elsewhere".
    EXPECT_EQ(kept.size(), earlier.size() + c.made) << c.why;
  }
}

TEST_F(ImageHostResolutionTest, FallbackSuccessStoresVariantsAndIsReusedNextTime) {
  selectShots();
  images->modes = {{"imgbb", "fail"}};
  // Preloading comes after the selection and before the resolution, so the preloaded slots exist
  // but hold no variants yet. The resolution has to bring them up to date along with the
  // repository.
  auto data = preloadDescriptionAssetDataImpl(ctx, repo, meta);
  ASSERT_TRUE(data) << data.error().Message();
  // A borrowed pointer: data owns the object and has to stay alive while the resolution and the
  // checks below use it.
  auto* pre = dynamic_cast<preloadedAssets*>(data->get());
  ASSERT_NE(pre, nullptr);
  auto r = resolve("PTP", {"imgbb"}, pre);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(r->blocking);
  EXPECT_EQ(r->feedback.Status, "reuploaded");
  EXPECT_TRUE(r->feedback.Reuploaded);
  EXPECT_EQ(r->feedback.SelectedHost, "pixhost");
  EXPECT_EQ(r->feedback.Message, "Uploaded 2 screenshots to fallback host pixhost for PTP after imgbb failed.");
  EXPECT_EQ(r->usageScope, "global");
  ASSERT_EQ(r->screenshots.size(), 2u);
  EXPECT_EQ(r->screenshots[0].ImgURL, "https://pixhost.example/i/shot_0.png");
  EXPECT_EQ(r->screenshots[1].ImgURL, "https://pixhost.example/i/shot_1.png");

  // The variants are in the repository and in the preloaded slots.
  auto slots = repo->ListScreenshotSlotsByPath(ctx, meta.SourcePath);
  ASSERT_TRUE(slots);
  ASSERT_EQ(slots->size(), 2u);
  // Both copies of the slots must agree, since later steps may read the preloaded ones without
  // going back to the repository.
  for (const auto* list : {&*slots, &pre->screenshotSlots}) {
    ASSERT_EQ(list->size(), 2u);
    for (const auto& s : *list) {
      ASSERT_EQ(s.Variants.size(), 1u);
      EXPECT_EQ(s.Variants[0].Host, "pixhost");
    }
  }

  // A second run reuses the stored upload without sending anything.
  images->calls.clear();
  // No preference and no preloaded data this time, so the answer can only come from what the first
  // run stored. Pixhost is the policy's own first choice here, hence the message without
  // "fallback".
  auto again = resolve("PTP");
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(images->calls.empty());
  EXPECT_EQ(again->feedback.Status, "reused");
  EXPECT_EQ(again->feedback.Message, "Using pixhost screenshots for PTP.");
  EXPECT_EQ(again->screenshots.size(), 2u);
}

// A link is its picture's: the final choice made again of files with the same bytes under other
// names (menus rendered again, frames of a playlist chosen again) is linked by the links the host
// gave, and the description takes them with nothing sent.
TEST_F(ImageHostResolutionTest, ALinkServesItsPictureUnderAnyName) {
  selectShots();
  auto first = resolve("PTP");
  ASSERT_TRUE(first && first->feedback.Reuploaded);
  std::vector<std::string> want;
  for (const auto& shot : first->screenshots) want.push_back(shot.ImgURL);
  std::vector<api::ScreenshotFinalSelection> again;
  const auto chosen = *repo->ListFinalSelections(ctx, meta.SourcePath);
  // The files are renamed, not copied, so the path recorded in each link no longer exists. Only
  // the digest still ties a link to its picture.
  for (auto sel : chosen) {
    const std::string moved = dir.Join("shots/again-" + fs::path(sel.ImagePath).filename().string()).string();
    fs::rename(sel.ImagePath, moved);
    sel.ImagePath = moved;
    again.push_back(sel);
  }
  // The old selections go first, so the final choice consists of the renamed files alone. The loop
  // runs over a copy and is not disturbed by the deletes.
  for (const auto& sel : chosen) ASSERT_TRUE(repo->DeleteFinalSelection(ctx, sel.ImagePath));
  ASSERT_TRUE(repo->SaveFinalSelections(ctx, meta.SourcePath, again));
  images->calls.clear();
  // The rule has to hold both when the resolution reads the repository itself, with a null pointer
  // passed as data, and when it works from preloaded data.
  for (bool preload : {false, true}) {
    std::shared_ptr<preloadedAssets> kept;
    if (preload) {
      auto data = preloadDescriptionAssetDataImpl(ctx, repo, meta);
      ASSERT_TRUE(data) << data.error().Message();
      kept = std::dynamic_pointer_cast<preloadedAssets>(*data);
    }
    auto r = resolve("PTP", {}, kept.get());
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_FALSE(r->blocking) << r->feedback.Message;
    EXPECT_TRUE(images->calls.empty()) << "sent again";
    ASSERT_EQ(r->screenshots.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      // The address is still the one made from the old file name, while the path is that of the
      // file chosen now.
      EXPECT_EQ(r->screenshots[i].ImgURL, want[i]);
      EXPECT_EQ(r->screenshots[i].Path, again[i].ImagePath);
    }
  }
}

// What the steps say an upload sends is what the upload's resolution sends: nothing for pictures
// whose bytes a host it reuses from holds (at any path), every picture when the links are held
// only for another host or another scope.
TEST_F(ImageHostResolutionTest, PicturesAnUploadSendsFollowTheUploadsRule) {
  selectShots();
  std::vector<std::string> paths;
  const auto chosen = *repo->ListFinalSelections(ctx, meta.SourcePath);
  for (const auto& sel : chosen) paths.push_back(sel.ImagePath);
  // Asked before anything is uploaded and with no links given, so both pictures count as still to
  // be sent. The answer is kept to be compared with what the resolution then does.
  auto none = picturesAnUploadSends({"PTP"}, meta, cfg, {}, paths);
  ASSERT_TRUE(none) << none.error().Message();
  ASSERT_EQ(none->size(), 2u);
  auto first = resolve("PTP");
  ASSERT_TRUE(first && first->feedback.Reuploaded);
  ASSERT_EQ(images->calls.size(), 1u);
  // The forecast has to name the same host and scope the service was really called with, and a
  // single call carries both pictures.
  EXPECT_EQ(images->calls[0], (*none)[0].host + "/" + (*none)[0].scope);
  EXPECT_EQ((*none)[0].path, paths[0]);

  auto held = picturesAnUploadSends({"PTP"}, meta, cfg, stored(), paths);
  ASSERT_TRUE(held) << held.error().Message();
  EXPECT_TRUE(held->empty());
  // The same bytes at new paths.
  std::vector<std::string> copies;
  // The copies have new paths and the same bytes. No link was ever stored under these paths, so an
  // empty answer shows that the match is by content.
  for (const auto& p : paths) {
    copies.push_back(dir.Join("shots/copy-" + fs::path(p).filename().string()).string());
    fs::copy_file(p, copies.back());
  }
  auto copied = picturesAnUploadSends({"PTP"}, meta, cfg, stored(), copies);
  ASSERT_TRUE(copied) << copied.error().Message();
  EXPECT_TRUE(copied->empty());

  // Held for another host, or another scope of the same host: all go.
  for (const auto& [host, scope] : std::vector<std::pair<std::string, std::string>>{{"imgbox", "global"}, {"pixhost", "tracker:BLU"}}) {
    // Only this local list is relabelled; the repository keeps its real links. Each pass changes
    // what decides reuse for PTP, either the host or the scope, and either change is enough to
    // make both pictures go again.
    std::vector<api::UploadedImageLink> elsewhere = stored();
    for (auto& l : elsewhere) {
      l.Host = host;
      l.UsageScope = scope;
    }
    auto sends = picturesAnUploadSends({"PTP"}, meta, cfg, elsewhere, paths);
    ASSERT_TRUE(sends) << sends.error().Message();
    EXPECT_EQ(sends->size(), 2u) << host << " " << scope;
  }
}

// The host said for a tracker is the one its upload sends to, by its settings: HDB, which the
// catalog lists with its own host alone, takes the shared host when its settings do not re-host,
// and refuses it when they do.
TEST_F(ImageHostResolutionTest, TheHostSaidForATrackerIsTheOneItsUploadUses) {
  selectShots();
  cfg.ImageHosting.Host1 = "imgbb";
  ASSERT_EQ(imagehostpolicy::KnownTrackerUploadPolicies()["HDB"], hosts{"hdb"}) << "the catalog alone refuses imgbb";
  // Each row gives the re-hosting setting, the host and scope expected from it, and whether the
  // shared host is then refused.
  struct row {
    bool rehost;
    std::string host, scope;
    bool refusesShared;
  } rows[] = {{false, "imgbb", "global", false}, {true, "hdb", "tracker:HDB", true}};
  for (const auto& r : rows) {
    cfg.Trackers.Trackers["HDB"].ImgRehost = r.rehost;
    // The name is padded and in lower case, yet it must find the settings stored under "HDB" and
    // come back in that form.
    auto said = imageHostsOfTrackers({" hdb "}, meta, cfg);
    ASSERT_TRUE(said) << said.error().Message();
    ASSERT_EQ(said->size(), 1u);
    const trackerImageHost& h = said->front();
    EXPECT_EQ(h.tracker, "HDB");
    EXPECT_EQ(h.host, r.host) << r.rehost;
    EXPECT_EQ(h.scope, r.scope) << r.rehost;
    EXPECT_EQ(std::ranges::find(h.refused, "imgbb") != h.refused.end(), r.refusesShared) << r.rehost;
    // A host must not be named as the tracker's destination and as refused at the same time.
    EXPECT_EQ(std::ranges::find(h.refused, h.host), h.refused.end()) << "it refuses the host it uses";
    // The upload's preparation sends to that host and scope.
    images->calls.clear();
    // Registry and service are made inside the loop, after the setting has been changed, so each
    // row is prepared under its own configuration.
    auto registry = NewRegistry();
    ASSERT_TRUE(registry->Register(std::make_shared<testfakes::FullFakeAdapter>("HDB")));
    ServiceOptions opts;
    opts.Assets = NewDescriptionAssetResolver();
    meta.Trackers = {"HDB"};
    auto svc = NewServiceWithRegistryAndImages(cfg, nullptr, repo, registry, images, opts);
    auto prep = svc->BuildPreparation(ctx, meta, meta.Trackers);
    ASSERT_TRUE(prep) << prep.error().Message();
    // The first row leaves global imgbb links of the same pictures in the repository. The second
    // must still upload, because those links serve neither the host hdb nor the scope tracker:HDB.
    EXPECT_EQ(images->calls, hosts{r.host + "/" + r.scope}) << r.rehost;
  }
}

TEST(LinksOfPicturesTest, TheNewestLinkOfEachHostAndScopeServesThePicture) {
  pomex::testing::TempDir dir;
  const std::string a = dir.WriteFile("a.png", "A").string();
  const std::string b = dir.WriteFile("b.png", "A").string();  // a's bytes under another name
  const std::string c = dir.WriteFile("c.png", "C").string();
  const std::string bytes = digest::PictureDigest(a);
  // Makes a link that always carries a's path and digest; only host, scope, address and time vary.
  auto link = [&](std::string host, std::string scope, std::string url, int64_t at) {
    api::UploadedImageLink l;
    l.ImagePath = a;
    l.Host = std::move(host);
    l.UsageScope = std::move(scope);
    l.ImgURL = std::move(url);
    l.UploadedAt = Time::FromUnix(at);
    l.ImageDigest = bytes;
    return l;
  };
  // The first two compete for one host and scope, and the later time wins. The last one has no
  // address, so it is left out although it is the newest of all.
  std::vector<api::UploadedImageLink> links{link("imgbb", "global", "old", 1), link("imgbb", "global", "new", 2),
                                            link("pixhost", "tracker:PTP", "ptp", 3), link("pixhost", "global", "", 4)};
  // Only b gets links, through the bytes it shares with a. C has none stored, and the third file
  // does not exist, which yields no links rather than an error.
  auto got = linksOfPictures(links, {b, c, dir.Join("gone.png").string()});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].ImgURL, "new");
  // The link now carries the path it was asked for, not a's path under which it was stored, so it
  // can be matched with a slot holding b.
  EXPECT_EQ(got[0].ImagePath, b);
  EXPECT_EQ(got[1].ImgURL, "ptp");
  EXPECT_EQ(got[1].UsageScope, "tracker:PTP");
  // A file written over since holds another picture: none of the links serve it.
  dir.WriteFile("b.png", "B");
  // The digest is taken from the file as it is now. With "B" in it, b.png no longer matches links
  // recorded for "A".
  EXPECT_TRUE(linksOfPictures(links, {b}).empty());
}

TEST_F(ImageHostResolutionTest, OptionalTrackerReusesGlobalVariantsOnAnyHost) {
  selectShots();
  auto first = resolve("PTP");  // uploads to pixhost
  ASSERT_TRUE(first && first->feedback.Reuploaded);
  images->calls.clear();
  // This tracker has no host requirement, so any host's links will do as long as their scope is
  // global. Pixhost is used only because the earlier run left its links there.
  auto r = resolve("NOPE");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->feedback.Message, "Using pixhost screenshots for NOPE.");
  EXPECT_EQ(r->usageScope, "global");
  EXPECT_EQ(r->screenshots.size(), 2u);
  EXPECT_TRUE(images->calls.empty());
}

TEST_F(ImageHostResolutionTest, EarlierUploadsMustCoverEveryImage) {
  selectShots();
  auto sel = *repo->ListFinalSelections(ctx, meta.SourcePath);
  // The pictures to be covered, with index and path but no addresses: the lookup has to supply
  // those from stored links.
  std::vector<api::ScreenshotImage> rehost;
  for (const auto& s : sel) {
    api::ScreenshotImage img;
    img.Index = s.Order;
    img.Path = s.ImagePath;
    rehost.push_back(img);
  }
  api::UploadedImageLink one;
  one.SourcePath = meta.SourcePath;
  one.ImagePath = sel[0].ImagePath;
  one.Host = "pixhost";
  one.UsageScope = "global";
  one.ImgURL = "https://pixhost.example/i/0.png";
  one.ImageDigest = *digest::FileSHA256Hex(sel[0].ImagePath);
  ASSERT_TRUE(repo->SaveUploadedImages(ctx, meta.SourcePath, "pixhost", {one}));
  // One of two pictures has a link. The answer is empty rather than a single screenshot, so a
  // description never mixes reused and absent pictures from one host.
  auto partial = reusableUploadedScreenshotsForHost(ctx, "PTP", repo, nullptr, "pixhost", meta, "global", rehost);
  ASSERT_TRUE(partial);
  EXPECT_TRUE(partial->empty());

  auto two = one;
  two.ImagePath = sel[1].ImagePath;
  // The spaces around the address are there on purpose: the last part of the test expects them
  // trimmed.
  two.ImgURL = " https://pixhost.example/i/1.png ";
  // A link stored for the path is not the picture's when its bytes differ.
  two.ImageDigest = "of-another-picture";
  ASSERT_TRUE(repo->SaveUploadedImages(ctx, meta.SourcePath, "pixhost", {one, two}));
  // Host, scope and path all fit for the second picture and only its digest is wrong, which is
  // enough to leave the whole set uncovered.
  auto byPath = reusableUploadedScreenshotsForHost(ctx, "PTP", repo, nullptr, "pixhost", meta, "global", rehost);
  ASSERT_TRUE(byPath);
  EXPECT_TRUE(byPath->empty());
  two.ImageDigest = *digest::FileSHA256Hex(sel[1].ImagePath);
  ASSERT_TRUE(repo->SaveUploadedImages(ctx, meta.SourcePath, "pixhost", {one, two}));
  // The host is given padded and in upper case, and it still has to match links stored as
  // "pixhost".
  auto whole = reusableUploadedScreenshotsForHost(ctx, "PTP", repo, nullptr, " PIXHOST", meta, "global", rehost);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->size(), 2u);
  EXPECT_EQ((*whole)[1].ImgURL, "https://pixhost.example/i/1.png");
  // The scope has to match as well: global links are not offered when the tracker's own scope is
  // asked for.
  EXPECT_TRUE(reusableUploadedScreenshotsForHost(ctx, "PTP", repo, nullptr, "pixhost", meta, "tracker:PTP", rehost)->empty());
}

TEST_F(ImageHostResolutionTest, VariantsFollowTheSlotsHoldingTheImage) {
  api::ScreenshotSlot a, b;
  a.SourcePath = b.SourcePath = meta.SourcePath;
  a.SlotOrder = 0, b.SlotOrder = 1;
  // No such files exist. Matching links to slots compares the path text and needs nothing on disk.
  a.ImagePath = "/x/a.png", b.ImagePath = "/x/b.png";
  a.RenderInScreenshots = b.RenderInScreenshots = true;
  ASSERT_TRUE(repo->ReplaceScreenshotSlots(ctx, meta.SourcePath, {a, b}));
  api::UploadedImageLink l;
  // Path, host and scope arrive untidy. They are trimmed, and the scope is brought to one form
  // with a lower-case prefix and an upper-case tracker, so "TRACKER:blu" is stored as
  // "tracker:BLU".
  l.ImagePath = " /x/b.png ";
  l.Host = " imgbox ";
  l.UsageScope = "TRACKER:blu";
  l.ImgURL = "https://imgbox.example/b";
  ASSERT_TRUE(upsertScreenshotVariantsFromUploads(ctx, repo, meta.SourcePath, {a, b}, {l}));
  auto slots = *repo->ListScreenshotSlotsByPath(ctx, meta.SourcePath);
  ASSERT_EQ(slots.size(), 2u);
  // The link names only b's path, so slot a must stay without variants.
  EXPECT_TRUE(slots[0].Variants.empty());
  ASSERT_EQ(slots[1].Variants.size(), 1u);
  EXPECT_EQ(slots[1].Variants[0].Host, "imgbox");
  EXPECT_EQ(slots[1].Variants[0].UsageScope, "tracker:BLU");
  EXPECT_EQ(slots[1].Variants[0].ImagePath, "/x/b.png");

  preloadedAssets data;
  syncSlotVariantsToPreloaded(&data, {l});  // no slots: nothing to do
  EXPECT_TRUE(data.screenshotSlots.empty());
  // The same link is now applied to slots held in memory, where again only the second one takes
  // it.
  data.screenshotSlots = {a, b};
  syncSlotVariantsToPreloaded(&data, {l});
  EXPECT_EQ(data.screenshotSlots[1].Variants.size(), 1u);
}

// What a resolution says it uploaded is what the host took for it, counted, and it tells its
// caller the same: pictures another run uploaded while this one waited are reused, not "uploaded".
TEST_F(ImageHostResolutionTest, SaysHowManyPicturesItSent) {
  selectShots();
  // How pixhost behaves, what the feedback should then say, and how many pictures the caller's
  // tally should show.
  struct Case {
    std::string mode, status, message;
    int64_t sent;
  };
  const std::vector<Case> cases = {
      {"", "reuploaded", "Uploaded 2 screenshots to pixhost for PTP image-host requirements.", 2},
      {"meanwhile", "reused", "Using pixhost screenshots for PTP.", 0},
  };
  for (const Case& c : cases) {
    // Slots and links of the first case are removed, otherwise the second would reuse them and
    // never reach the service.
    ASSERT_TRUE(repo->ReplaceScreenshotSlots(ctx, meta.SourcePath, {}));
    for (const auto& l : stored()) ASSERT_TRUE(repo->DeleteUploadedImage(ctx, meta.SourcePath, l.ImagePath, l.Host));
    images->modes = {{"pixhost", c.mode}};
    // The tally travels in the returned context. The resolution is therefore called directly with
    // it, since resolve() would pass the fixture's plain context and nothing would be counted.
    auto [counted, tally] = api::WithImageUploadTally(ctx);
    auto r = ensureDescriptionImageHostWithDataImpl(counted, "PTP", meta, cfg, {}, repo, images, nullptr, {}, nullptr);
    ASSERT_TRUE(r) << c.mode << ": " << r.error().Message();
    EXPECT_EQ(r->feedback.Status, c.status) << c.mode;
    // In both cases the service returns two links. Whether the run counts as an upload depends on
    // the number sent, 2 or 0, and not on the links.
    EXPECT_EQ(r->feedback.Reuploaded, c.sent > 0) << c.mode;
    EXPECT_EQ(r->feedback.Message, c.message) << c.mode;
    EXPECT_EQ(r->screenshots.size(), 2u) << c.mode;
    // Zero must be reported and not left unsaid: the caller can tell "nothing was sent" from "no
    // count was given".
    EXPECT_TRUE(tally->Told()) << c.mode;
    EXPECT_EQ(tally->Total(), c.sent) << c.mode;
  }
}

TEST_F(ImageHostResolutionTest, HDBRehostGoesToItsOwnHostUnderItsScope) {
  selectShots();
  config::TrackerConfig hdb;
  // Set on a local object that is handed to resolve(); the fixture's cfg stays as it was.
  hdb.ImgRehost = true;
  auto r = resolve("HDB", {}, nullptr, hdb);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(images->calls, hosts{"hdb/tracker:HDB"});
  EXPECT_EQ(r->usageScope, "tracker:HDB");
  EXPECT_EQ(r->feedback.Message, "Uploaded 2 tracker-scoped screenshots to hdb for HDB.");
  EXPECT_EQ(r->screenshots.size(), 2u);

  // Those images serve HDB alone.
  images->calls.clear();
  // The links just stored are scoped to HDB, so another tracker gets no screenshots from them,
  // even one that accepts any host.
  auto other = resolve("NOPE");
  ASSERT_TRUE(other) << other.error().Message();
  EXPECT_TRUE(other->screenshots.empty());
}

TEST_F(ImageHostResolutionTest, WithoutImageHostingARequirementIsOnlyReported) {
  selectShots();
  // A null service differs from hosts that all refuse: nothing could be tried, so the tracker gets
  // a warning and may still go out.
  auto r = ensureDescriptionImageHostWithDataImpl(ctx, "PTP", meta, cfg, {}, repo, nullptr, nullptr, {}, nullptr);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(r->blocking);
  EXPECT_EQ(r->feedback.Status, "warning");
  EXPECT_TRUE(r->feedback.Message.ends_with("but image hosting is unavailable.")) << r->feedback.Message;
}

TEST_F(ImageHostResolutionTest, KeptImagesOfTheTrackerItselfComeFirst) {
  // BLU's record is stored first on purpose, so PTP's images can only win below because they are
  // the tracker's own.
  keepTrackerImages("BLU", {"https://imgbox.example/a/blu1.png"}, {0});
  // The blank address in the middle has no file but keeps its position, so own2 is saved with the
  // number 03.
  keepTrackerImages("PTP", {"https://imgbox.example/a/own1.png", " ", "https://imgbox.example/a/own2.png"}, {0, 2});
  auto own = resolveLocalTrackerScreenshots("ptp", nullptr, meta, cfg);
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(fs::path(own[0].Path).filename(), "own1_01.png");
  EXPECT_EQ(fs::path(own[1].Path).filename(), "own2_03.png");
  // The index counts the images found and has no gaps: own2 gets index 1 although its address is
  // at position 2.
  EXPECT_EQ(own[1].Index, 1);
  // The record holds only addresses, so the host name is worked out from the image's address.
  EXPECT_EQ(own[0].Host, "imgbox");

  // AITHER has no record, so the search goes on in stored order and stops at the first record with
  // files. One image comes back, not three: records are not merged.
  auto other = resolveLocalTrackerScreenshots("AITHER", nullptr, meta, cfg);
  ASSERT_EQ(other.size(), 1u) << "the first record with files is BLU's";
  EXPECT_EQ(fs::path(other[0].Path).filename(), "blu1_01.png");
}

// Slots built from a tracker's image links have no local files; the kept copies of those images
// are aligned to them by name and re-hosted in slot order.
TEST_F(ImageHostResolutionTest, KeptImagesAreAlignedToTrackerSlotsAndRehosted) {
  // Nothing is selected in this test, so the slots can only come from the tracker's kept images.
  meta.Options.KeepImages = true;
  // "second" is listed ahead of "first" so that sorting by name would fail the test: the order has
  // to follow the address list.
  keepTrackerImages("BLU", {"https://imgbox.example/a/second.png", "https://imgbox.example/a/first.png"}, {0, 1});
  auto r = resolve("PTP");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->feedback.Status, "reuploaded") << r->feedback.Message;
  EXPECT_EQ(images->calls, hosts{"pixhost/global"});
  ASSERT_EQ(r->screenshots.size(), 2u);
  EXPECT_EQ(r->screenshots[0].ImgURL, "https://pixhost.example/i/second_01.png");
  EXPECT_EQ(r->screenshots[1].ImgURL, "https://pixhost.example/i/first_02.png");

  auto slots = *repo->ListScreenshotSlotsByPath(ctx, meta.SourcePath);
  ASSERT_EQ(slots.size(), 2u);
  // The slot now points at the kept local file, which is what gets uploaded, while the original
  // address stays with it as a record of where the image came from.
  EXPECT_EQ(fs::path(slots[0].ImagePath).filename(), "second_01.png");
  EXPECT_EQ(slots[0].OriginalURL, "https://imgbox.example/a/second.png");
  EXPECT_EQ(slots[1].Variants.at(0).Host, "pixhost");
}

// The dry run picks the hosts the upload picks: once the preparation has put the screenshots on
// the host the trackers share, neither the dry run nor the upload sends a picture anywhere else,
// and both name that host and carry its links.
TEST_F(ImageHostResolutionTest, DryRunShowsTheHostsAndLinksTheUploadSends) {
  selectShots();
  // Makes imgbb the shared first choice. In the tests above, PTP without any preference goes to
  // pixhost, so seeing imgbb here shows that the setting is followed.
  cfg.ImageHosting.Host1 = "imgbb";
  auto registry = NewRegistry();
  // The adapters are kept at hand because the test reads afterwards which assets each of them was
  // given.
  std::map<std::string, std::shared_ptr<testfakes::FullFakeAdapter>> adapters;
  meta.Trackers = {"PTP", "MTV"};
  for (const std::string& id : meta.Trackers) {
    adapters[id] = std::make_shared<testfakes::FullFakeAdapter>(id);
    ASSERT_TRUE(registry->Register(adapters[id]));
  }
  ServiceOptions opts;
  opts.Assets = NewDescriptionAssetResolver();
  auto svc = NewServiceWithRegistryAndImages(cfg, nullptr, repo, registry, images, opts);

  // Preparation must run first. It does the one real upload, and the dry run and the upload after
  // it are expected to live on the links it stored.
  auto prep = svc->BuildPreparation(ctx, meta, meta.Trackers);
  ASSERT_TRUE(prep) << prep.error().Message();
  const hosts prepared = images->calls;
  ASSERT_EQ(prepared, hosts{"imgbb/global"}) << "one upload serves both trackers";

  auto entries = svc->BuildUploadDryRun(ctx, meta, meta.Trackers);
  ASSERT_TRUE(entries) << entries.error().Message();
  // The list is compared without being cleared, so one extra call to any host would show.
  EXPECT_EQ(images->calls, prepared) << "the dry run re-hosted pictures the upload does not use";
  for (const auto& e : *entries) {
    EXPECT_EQ(e.Status, "ready") << e.Tracker << ": " << e.Message;
    EXPECT_EQ(e.ImageHost.SelectedHost, "imgbb") << e.Tracker << ": " << e.ImageHost.Message;
  }

  auto uploaded = svc->Upload(ctx, meta);
  ASSERT_TRUE(uploaded) << uploaded.error().Message();
  EXPECT_EQ(images->calls, prepared);
  // Each adapter must have received exactly one set of assets, with both screenshots in order and
  // pointing at imgbb, just as the dry run announced.
  for (const std::string& id : meta.Trackers) {
    ASSERT_EQ(adapters[id]->assets.size(), 1u) << id;
    ASSERT_TRUE(adapters[id]->assets[0]) << id;
    const auto& shots = adapters[id]->assets[0]->Screenshots;
    ASSERT_EQ(shots.size(), 2u) << id;
    EXPECT_EQ(shots[0].ImgURL, "https://imgbb.example/i/shot_0.png") << id;
  }
}

}  // namespace
}  // namespace pomex::trackers
