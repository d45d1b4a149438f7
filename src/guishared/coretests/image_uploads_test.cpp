/*
 * Exercises the core's image upload code at two levels: helpers that normalise hosts, scopes,
 * trackers and paths, and whole upload calls made through a core built by a harness. In most
 * upload tests a scripted hosting service records each call and then succeeds, fails, fails part
 * way or throws, as the test arranged beforehand. The core's answer is then compared with those
 * recorded calls, the links and failures returned, and the log. Configuration and fake services
 * have to be in place before the harness builds the core. The last test swaps the scripted service
 * for the real one, talking to a loopback server.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "base/format.h"
#include "core/image_uploads_internal.h"
#include "endpoints/endpoints.h"
#include "guishared/coretests/test_media_harness.h"
#include "imagehosting/service.h"
#include "pathutil/pathutil.h"
#include "testing/fake_server.h"

namespace pomex::guishared::coretests {
using namespace core;
namespace {

using namespace core::testfakes;
namespace fs = std::filesystem;

TEST(ImageUploadNormalisationTest, ScopesTrackersAndPaths) {
  struct Case {
    std::string in, want;
  };
  // The prefix is matched in either case and the tracker name is trimmed and uppercased, so
  // "tracker: ptp " becomes "tracker:PTP". A prefix with a blank name falls back to "global". A
  // scope of another kind is trimmed but keeps its case, as " Other " shows.
  for (const Case& c : {Case{"", "global"}, Case{" GLOBAL ", "global"}, Case{"tracker: ptp ", "tracker:PTP"},
                        Case{"Tracker:blu", "tracker:BLU"}, Case{"tracker:  ", "global"}, Case{" Other ", "Other"}}) {
    EXPECT_EQ(normalizeImageUploadUsageScope(c.in), c.want) << c.in;
  }
  // Trackers are trimmed and uppercased before blanks and duplicates are dropped, and first-seen
  // order is kept: " ptp", "PTP", "", "mtv" gives PTP, MTV. The host is lowercased instead, and a
  // blank scope means global.
  ImageUploadTarget t = normalizeImageUploadTarget(" PixHost ", "", {" ptp", "PTP", "", "mtv"});
  EXPECT_EQ(t.Host, "pixhost");
  EXPECT_EQ(t.UsageScope, "global");
  EXPECT_EQ(t.Trackers, (std::vector<std::string>{"PTP", "MTV"}));

  // A blank path has to stay empty. Cleaning it or joining it to the current folder would turn "no
  // path" into a real folder.
  EXPECT_EQ(normalizedUploadImagePath("  "), "");
  // Cleaning drops the doubled slash, the "." step and the "c/.." pair, but leaves the case of the
  // file name alone.
  EXPECT_EQ(normalizedUploadImagePath(" /a//b/./c/../D.png "), "/a/b/D.png");
  // A relative path is resolved against the working folder of the process, so the expected value
  // is computed at run time.
  EXPECT_EQ(normalizedUploadImagePath("rel/x.png"), pathutil::Clean((fs::current_path() / "rel/x.png").string()));
}

// Builds a link whose URL depends on the path alone, so the same image on two hosts has the same
// URL and tests tell the links apart by Host. SourcePath stays empty here; the scripted service
// fills it in.
api::UploadedImageLink Link(std::string host, std::string scope, std::string path) {
  api::UploadedImageLink l;
  l.Host = std::move(host);
  l.UsageScope = std::move(scope);
  l.ImagePath = std::move(path);
  l.ImgURL = "https://i/" + l.ImagePath;
  return l;
}

TEST(ImageUploadNormalisationTest, CoverAndFailures) {
  // For pixhost in the global scope, entries one and four both clean to /r/a.png and count as one
  // image, the second entry has another scope, the third another host, and the last has no path.
  // Coverage is therefore 1: enough when one image is wanted, too little for two.
  std::vector<api::UploadedImageLink> links = {Link(" PixHost", "", "/r/a.png"), Link("pixhost", "tracker:ptp", "/r/b.png"),
                                               Link("imgbb", "global", "/r/a.png"), Link("pixhost", "GLOBAL", "/r/./a.png"),
                                               Link("pixhost", "global", "")};
  EXPECT_TRUE(uploadedLinksCoverTarget(links, 1, {"pixhost", "global", {}}));
  EXPECT_FALSE(uploadedLinksCoverTarget(links, 2, {"pixhost", "global", {}}));
  // A wanted count of zero is reported as not covered, although no image is lacking.
  EXPECT_FALSE(uploadedLinksCoverTarget(links, 0, {"pixhost", "global", {}}));
  // The target is normalised in the same way as the links, so "PIXHOST " with tracker:ptp finds
  // the second entry.
  EXPECT_TRUE(uploadedLinksCoverTarget(links, 1, {"PIXHOST ", "tracker:ptp", {}}));

  // With PTP recovered, the first failure shrinks to MTV, the second stays because it names no
  // tracker that could have recovered, and the third disappears because PTP was its only one.
  // Three failures become two.
  std::vector<api::UploadImageHostFailure> failures = {{"a", "global", {"PTP", " mtv"}, "m1"},
                                                       {"b", "global", {}, "m2"},
                                                       {"c", "global", {"ptp"}, "m3"}};
  // With nothing recovered the list comes back untouched, including the unnormalised " mtv".
  EXPECT_EQ(filterUploadFailuresForRecoveredTrackers(failures, {}), failures);
  auto kept = filterUploadFailuresForRecoveredTrackers(failures, {" Ptp"});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].Trackers, std::vector<std::string>{"MTV"});
  EXPECT_EQ(kept[1].Host, "b");
  // Failure trackers come out in first-seen order, while the target hosts and target trackers
  // below come out sorted. All three lists drop duplicates after normalising.
  EXPECT_EQ(uploadFailureTrackers(failures), (std::vector<std::string>{"PTP", "MTV"}));
  EXPECT_EQ(uploadTargetHosts({{" B", "", {}}, {"a", "", {}}, {"b", "", {}}, {" ", "", {}}}),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(uploadTargetTrackers({{"a", "", {"z", "A"}}, {"b", "", {"a"}}}), (std::vector<std::string>{"A", "Z"}));

  // The message shown is that of the service error, without the "core: " the wrapper put in front.
  // An error that was never wrapped gives the same text, and an empty error gives an empty string.
  Error service = errors::New("image hosting: 1 of 2 uploads failed: boom");
  EXPECT_EQ(uploadFailureMessage(Errorf("core: %w", service)), service.Message());
  EXPECT_EQ(uploadFailureMessage(service), service.Message());
  EXPECT_EQ(uploadFailureMessage(Error()), "");
}

TEST(ImageUploadTrackersTest, BlocksRuleFailuresAndMatchesExclude) {
  MediaHarness h;
  h.Build();
  api::PreparedMetadata m;
  // The record is deliberately untidy: a padded name among the blocked trackers, and two matched
  // trackers in one comma-separated string. Both forms have to be taken apart before they can be
  // compared with the requested names.
  m.BlockedTrackers = {{" ptp ", {"claim"}}};
  m.MatchedTrackers = {"BHD, mtv"};
  // The third field decides whether a rule failure excludes the tracker. Just the exact lowercase
  // "warning" lets it through, so TVC stays while "Warning" (GPW) and the empty value (OE) are
  // excluded.
  m.TrackerRuleFailures = {{"TVC", {{"r", "why", "warning"}}},
                           {"GPW", {{"r", "why", "Warning"}}},
                           {"OE", {{"r", "why", ""}}}};
  std::vector<std::string> all = {"ptp", "MTV", "BHD", "TVC", "GPW", "OE", "HDB", " "};
  // Of the eight names, ptp is blocked, MTV and BHD are matched, GPW and OE fail their rules and
  // the blank is dropped, which leaves TVC and HDB in request order.
  EXPECT_EQ(h.core->filterImageUploadTrackers(all, m), (std::vector<std::string>{"TVC", "HDB"}));
  // Ignoring rule failures brings back GPW and OE, but not the blocked or the matched trackers.
  m.IgnoreTrackerRuleFailures = true;
  EXPECT_EQ(h.core->filterImageUploadTrackers(all, m), (std::vector<std::string>{"TVC", "GPW", "OE", "HDB"}));
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kDebug,
                            "core: excluding blocked image upload tracker tracker=PTP blocked_reasons=[claim] "
                            "rule_failures=0 existing_match=false"));
}

// An image hosting service whose hosts answer as the test sets; it stores what it makes, as
// the real one does.
class ScriptedImages final : public api::ImageHostingService {
 public:
  // The repository may be null. The harness has to hand this service over before there is a core
  // to take a repository from, and sets it afterwards.
  explicit ScriptedImages(std::shared_ptr<api::MetadataRepository> r) : repo(std::move(r)) {}
  Result<std::vector<api::ScreenshotImage>> ListCandidates(const Context&, api::PreparedMetadata, std::vector<api::ImageHostPlace>) override {
    return std::vector<api::ScreenshotImage>{};
  }
  // The call is recorded first, so a host that goes on to throw or fail still shows up in calls as
  // "host scope count". Links are then made up to the limit and stored, and the outcome is chosen
  // last.
  Result<std::vector<api::UploadedImageLink>> Upload(const Context& ctx, api::PreparedMetadata meta, std::string host,
                                                     std::string scope, std::vector<api::ScreenshotImage> images) override {
    {
      std::lock_guard lock(mu);
      calls.push_back(host + " " + scope + " " + std::to_string(images.size()));
    }
    if (throwing.count(host)) throw std::runtime_error("reply of an unknown shape api_key=secret");
    // A failing host makes no link, or as many as partialAfter says before it fails.
    size_t limit = partialAfter.count(host) ? partialAfter[host] : failing.count(host) ? 0 : images.size();
    std::vector<api::UploadedImageLink> made;
    for (const auto& img : images) {
      // With partialAfter at 1 and two images, one link is made and the loop stops. A limit of 0
      // makes none.
      if (made.size() >= limit) break;
      api::UploadedImageLink l = Link(host, scope, img.Path);
      l.SourcePath = meta.SourcePath;
      made.push_back(l);
    }
    // Saving comes before the failure is returned, so links made by a partly failed upload are in
    // the repository too. The save result is dropped because the tests look at the upload answer.
    if (repo && !made.empty()) (void)repo->SaveUploadedImages(ctx, meta.SourcePath, host, made);
    if (failing.count(host)) {
      // The text carries a key and the release path on purpose: the tests check that neither
      // survives into the failure given to the caller.
      Error cause = errors::New(Sprintf("image hosting: %s refused %s?api_key=secret", host, meta.SourcePath));
      if (made.empty()) return Unexpected(cause);
      // Links made before the failure travel inside the error, since a Result holds either a value
      // or an error. A plain error would leave the core unable to return them.
      return Unexpected(errors::Make<imagehosting::UploadedLinksError>(cause, made));
    }
    return made;
  }
  std::shared_ptr<api::MetadataRepository> repo;
  // Guards calls, so uploads running on different threads can record themselves. The host sets
  // below are read without it and must not be changed while an upload is running.
  std::mutex mu;
  std::vector<std::string> calls;
  std::set<std::string> failing;
  std::set<std::string> throwing;  // hosts whose upload raises an exception
  // Number of links a host makes before it stops. It acts on its own, so a host listed here but
  // not in failing returns a short list and no error.
  std::map<std::string, size_t> partialAfter;
};

struct UploadHarness : MediaHarness {
  std::shared_ptr<ScriptedImages> images;
  std::vector<api::ScreenshotImage> shots;

  // Hosts configured in order; trackers pinned to a host by their own setting.
  void Build(std::vector<std::string> hosts, std::map<std::string, std::string> pinned) {
    // There are three host slots in the settings, so a test may pass at most three hosts. Their
    // order is the order of the slots.
    std::string* slots[] = {&cfg.ImageHosting.Host1, &cfg.ImageHosting.Host2, &cfg.ImageHosting.Host3};
    for (size_t i = 0; i < hosts.size(); ++i) *slots[i] = hosts[i];
    for (const auto& [id, host] : pinned) cfg.Trackers.Trackers[id].ImageHost = host;
    images = std::make_shared<ScriptedImages>(nullptr);
    // The settings and the factory's service have to be in place before MediaHarness::Build, and
    // the repository can be fetched from the core only after it.
    factory->images = images;
    MediaHarness::Build();
    images->repo = core->repository();
    std::string dir = ReleaseDir();
    for (std::string name : {"a.png", "b.png"}) {
      // The files really exist inside the release folder, because the core refuses images outside
      // it.
      WriteFile(fs::path(dir) / name, 64);
      api::ScreenshotImage img;
      img.Path = dir + "/" + name;
      shots.push_back(img);
    }
  }
  api::Request Trackers(std::vector<std::string> ids) {
    api::Request r = Request("cli");
    r.Trackers = std::move(ids);
    return r;
  }
};

TEST(UploadImagesTest, PinnedHostsFailuresAndFallback) {
  UploadHarness h;
  // An empty prepared record blocks and matches no tracker, so the requested ones reach the upload
  // stage.
  h.metadata->preparedRecord = api::PreparedMetadata{};
  h.Build({"pixhost", "imgbb"}, {{"PTP", "pixhost"}});
  h.images->failing = {"pixhost"};
  Context ctx;
  // PTP loses pixhost and gets imgbb in a second pass; that pass succeeds, so nothing is reported.
  auto r = h.core->UploadImages(ctx, h.Trackers({"PTP"}), "pixhost", h.shots);
  ASSERT_TRUE(r) << r.error().Message();
  // The order matters as well as the count: the fallback host is called after the pinned one has
  // failed, and gets both images again.
  EXPECT_EQ(h.images->calls, (std::vector<std::string>{"pixhost global 2", "imgbb global 2"}));
  // The pixhost failure concerned PTP alone, and PTP has been served by imgbb, so the failure is
  // filtered out of the answer.
  EXPECT_TRUE(r->Failures.empty());
  ASSERT_EQ(r->Links.size(), 2u);
  EXPECT_EQ(r->Links[0].Host, "imgbb");
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kWarn,
                            "core: retrying image uploads after host failures failed_hosts=pixhost "
                            "fallback_hosts=imgbb trackers=[PTP]"));

  // Once pixhost works it gets the images. Which of them the host already holds is the
  // service's to find (by their bytes): the core hands it every image each time.
  h.images->calls.clear();
  h.images->failing.clear();
  // The caller asks for imgbb, yet the single upload goes to pixhost: the tracker's own host
  // setting wins over the host in the call.
  auto again = h.core->UploadImages(ctx, h.Trackers({"PTP"}), "imgbb", h.shots);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(h.images->calls, std::vector<std::string>{"pixhost global 2"});
}

TEST(UploadImagesTest, FailedHostWithoutFallbackIsReportedSanitised) {
  UploadHarness h;
  h.metadata->preparedRecord = api::PreparedMetadata{};
  h.Build({"pixhost"}, {{"PTP", "pixhost"}});
  h.images->failing = {"pixhost"};
  // Two images with a limit of one: the host stores a.png, then fails. As it is the only host
  // configured, PTP has nowhere to fall back to.
  h.images->partialAfter = {{"pixhost", 1}};
  auto r = h.core->UploadImages(Context(), h.Trackers({"PTP"}), "pixhost", h.shots);
  // A failing host does not fail the whole call. It is listed in Failures next to the links that
  // were made.
  ASSERT_TRUE(r) << r.error().Message();
  // The link made before the failure is kept.
  ASSERT_EQ(r->Links.size(), 1u);
  EXPECT_EQ(r->Links[0].ImagePath, h.shots[0].Path);
  ASSERT_EQ(r->Failures.size(), 1u);
  const auto& f = r->Failures[0];
  EXPECT_EQ(f.Host, "pixhost");
  EXPECT_EQ(f.UsageScope, "global");
  EXPECT_EQ(f.Trackers, std::vector<std::string>{"PTP"});
  EXPECT_TRUE(strings::HasPrefix(f.Message, "image hosting: pixhost refused ")) << f.Message;
  // The scripted error held both the key and the full release path. The failure is shown to the
  // user, so both have to be gone while the readable start of the message remains.
  EXPECT_EQ(f.Message.find("secret"), std::string::npos) << f.Message;
  EXPECT_EQ(f.Message.find(h.release), std::string::npos) << f.Message;
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kWarn, "core: image uploads completed with 1 host failures and 1 successful links"));
}

// A host whose upload raises an exception fails as a refusing host does, in masked words, and
// the call returns.
TEST(UploadImagesTest, AHostThatThrowsFailsLikeARefusingOne) {
  UploadHarness h;
  h.metadata->preparedRecord = api::PreparedMetadata{};
  h.Build({"pixhost"}, {{"PTP", "pixhost"}});
  h.images->throwing = {"pixhost"};
  auto r = h.core->UploadImages(Context(), h.Trackers({"PTP"}), "pixhost", h.shots);
  ASSERT_TRUE(r) << r.error().Message();
  // The scripted host throws before it makes a link, so unlike a partial failure there is nothing
  // to keep.
  EXPECT_TRUE(r->Links.empty());
  ASSERT_EQ(r->Failures.size(), 1u);
  EXPECT_EQ(r->Failures[0].Host, "pixhost");
  EXPECT_EQ(r->Failures[0].Trackers, std::vector<std::string>{"PTP"});
  EXPECT_TRUE(strings::HasPrefix(r->Failures[0].Message, "worker panicked: reply of an unknown shape"))
      << r->Failures[0].Message;
  EXPECT_EQ(r->Failures[0].Message.find("secret"), std::string::npos) << r->Failures[0].Message;
}

TEST(UploadImagesTest, FallbackCoveredByAnotherTargetIsNotUploadedAgain) {
  UploadHarness h;
  h.metadata->preparedRecord = api::PreparedMetadata{};
  // Each tracker is pinned to its own host, which gives two targets in the first pass. When
  // pixhost fails, PTP's fallback is the very host that already served MTV.
  h.Build({"pixhost", "imgbb"}, {{"PTP", "pixhost"}, {"MTV", "imgbb"}});
  h.images->failing = {"pixhost"};
  auto r = h.core->UploadImages(Context(), h.Trackers({"PTP", "MTV"}), "pixhost", h.shots);
  ASSERT_TRUE(r) << r.error().Message();
  // imgbb already holds every image in the global scope that PTP's fallback asks for.
  EXPECT_EQ(h.images->calls.size(), 2u);
  EXPECT_TRUE(r->Failures.empty());
  // Both links are from imgbb, one per image. They serve PTP as well, which is why its failure is
  // not reported.
  EXPECT_EQ(r->Links.size(), 2u);
}

TEST(UploadImagesTest, RefusalsAndErrors) {
  UploadHarness h;
  h.metadata->preparedRecord = api::PreparedMetadata{};
  h.Build({"pixhost"}, {});
  Context ctx;
  auto none = h.core->UploadImages(ctx, h.Trackers({}), "pixhost", {});
  ASSERT_FALSE(none);
  EXPECT_TRUE(errors::Is(none.error(), ErrInvalidInput));
  auto blank = h.core->UploadImages(ctx, h.Trackers({}), " ", h.shots);
  ASSERT_FALSE(blank);
  EXPECT_TRUE(errors::Is(blank.error(), ErrInvalidInput));
  // The host is normalised before the check, so " HDB" appears as "hdb" in the message. Such a
  // host serves just its own tracker, and none was requested.
  auto owned = h.core->UploadImages(ctx, h.Trackers({}), " HDB", h.shots);
  ASSERT_FALSE(owned);
  EXPECT_EQ(owned.error().Message(), "core: image host \"hdb\" is tracker-scoped but no active tracker can use it");
  // A blocked tracker gets nothing, so an owned host has nobody left.
  h.metadata->preparedRecord->BlockedTrackers = {{"HDB", {"claim"}}};
  // Here HDB is requested, but the blocked list removes it first, so the answer is the same as if
  // it had never been named.
  auto blocked = h.core->UploadImages(ctx, h.Trackers({"HDB"}), "hdb", h.shots);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().Message(), "core: image host \"hdb\" is tracker-scoped but no active tracker can use it");
  // Each of these refusals comes before the service is called.
  EXPECT_TRUE(h.images->calls.empty());

  // Only files inside the release working folder may be sent, links resolved.
  fs::path outside = h.root.Root().parent_path() / "private.png";
  WriteFile(outside, 10);
  fs::path link = fs::path(h.ReleaseDir()) / "link.png";
  fs::create_symlink(outside, link);
  // Three ways out of the folder: a direct path, a symlink lying inside it, and climbing with
  // "..". Comparing path text alone would let the symlink through.
  for (const std::string& p : {outside.string(), link.string(), h.ReleaseDir() + "/../../../private.png"}) {
    api::ScreenshotImage img;
    img.Path = p;
    // An acceptable image goes first in the list, so the test also shows that one bad path refuses
    // the whole batch.
    auto r = h.core->UploadImages(ctx, h.Trackers({}), "pixhost", {h.shots[0], img});
    ASSERT_FALSE(r) << p;
    EXPECT_TRUE(errors::Is(r.error(), ErrInvalidInput)) << p;
  }
  // Not even the acceptable image was sent, so the paths are checked before the first upload
  // starts.
  EXPECT_TRUE(h.images->calls.empty());

  MediaHarness noImages;
  noImages.factory->noImages = true;
  noImages.Build();
  // The shots belong to the other harness, yet the missing service is what gets reported: that
  // check comes ahead of the path check.
  auto missing = noImages.core->UploadImages(ctx, noImages.Request(), "pixhost", h.shots);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "core: image hosting service not configured");
  auto candidates = noImages.core->ListUploadCandidates(ctx, noImages.Request());
  ASSERT_FALSE(candidates);
  EXPECT_EQ(candidates.error().Message(), "core: image hosting service not configured");
}

// The real image hosting service on a loopback host: upload, reuse, listing and removal of links.
TEST(UploadImagesTest, RealServiceOnLoopbackHost) {
  testing::FakeServer server;
  server.Respond("POST", "/pix/images",
                 testing::FakeResponse::JSON(R"({"th_url":"https://t1.pixhost.to/thumbs/1/a.png",
                                                 "show_url":"https://pixhost.to/show/1/a.png"})"));
  testing::TempDir files;
  auto table = files.WriteFile("endpoints.json", R"({"pixhost": ")" + server.URL("/pix") + "\"}");
  // The override has to be loaded before Build, while the real service is being set up, or uploads
  // would go to the public host.
  ASSERT_TRUE(endpoints::LoadFile(table.string()));
  MediaHarness h;
  h.cfg.ImageHosting.Host1 = "pixhost";
  h.Build();
  // Overrides are shared by the process and are reset at once so they do not reach other tests.
  // The uploads below still arrive at the loopback server, so the built service keeps the address
  // it was given.
  endpoints::ResetOverrides();
  Context ctx;
  std::string dir = h.ReleaseDir();
  WriteFile(fs::path(dir) / "a.png", 100);
  api::ScreenshotImage img;
  img.Path = dir + "/a.png";

  // gui mode without a preview still uploads, for a record holding only the path.
  auto r = h.core->UploadImages(ctx, h.Request("gui"), "PixHost", {img});
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Links.size(), 1u);
  EXPECT_EQ(r->Links[0].Host, "pixhost");
  EXPECT_EQ(r->Links[0].UsageScope, "global");
  EXPECT_TRUE(r->Failures.empty());
  EXPECT_EQ(server.RequestCount(), 1u);

  EXPECT_FALSE(r->Links[0].Reused);

  // The same bytes again are reused and said to be; the picture written over is sent as itself.
  auto reused = h.core->UploadImages(ctx, h.Request("gui"), "pixhost", {img});
  ASSERT_TRUE(reused) << reused.error().Message();
  ASSERT_EQ(reused->Links.size(), 1u);
  EXPECT_TRUE(reused->Links[0].Reused);
  EXPECT_EQ(reused->Links[0].ImgURL, r->Links[0].ImgURL);
  EXPECT_EQ(reused->Links[0].ImageDigest, r->Links[0].ImageDigest);
  // The server gives the same answer to each request, so equal URLs alone would not prove reuse.
  // The request count staying at 1 does.
  EXPECT_EQ(server.RequestCount(), 1u);
  // Same path, one byte longer: the digest changes, so a lookup by path alone would wrongly return
  // the old link. The count goes to 2.
  WriteFile(fs::path(dir) / "a.png", 101);
  auto rewritten = h.core->UploadImages(ctx, h.Request("gui"), "pixhost", {img});
  ASSERT_TRUE(rewritten) << rewritten.error().Message();
  ASSERT_EQ(rewritten->Links.size(), 1u);
  EXPECT_FALSE(rewritten->Links[0].Reused);
  EXPECT_NE(rewritten->Links[0].ImageDigest, r->Links[0].ImageDigest);
  EXPECT_EQ(server.RequestCount(), 2u);

  auto listed = h.core->ListUploadedImages(ctx, h.Request("gui"));
  ASSERT_TRUE(listed) << listed.error().Message();
  // Three upload calls leave one stored link, because the link of the rewritten picture replaced
  // the earlier one for that path and host.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].ImagePath, img.Path);

  // A blank host is refused and deletes nothing: the delete that follows still finds the link.
  auto blankHost = h.core->DeleteUploadedImage(ctx, h.Request(), img.Path, " ");
  ASSERT_FALSE(blankHost);
  EXPECT_TRUE(errors::Is(blankHost.error(), ErrInvalidInput));
  ASSERT_TRUE(h.core->DeleteUploadedImage(ctx, h.Request(), img.Path, "pixhost"));
  listed = h.core->ListUploadedImages(ctx, h.Request());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  // Deleting a second time is an error that names path and host, not a silent success.
  auto gone = h.core->DeleteUploadedImage(ctx, h.Request(), img.Path, "pixhost");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(),
            Sprintf("core: db delete uploaded image: no image found at path %q for host %q", img.Path, "pixhost"));
}

}  // namespace
}  // namespace pomex::guishared::coretests
