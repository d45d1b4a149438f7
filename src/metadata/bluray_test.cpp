/*
 * Checks how the service decides on a Blu-ray lookup, reuses or replaces a stored result, and
 * copies the selected release into the metadata. A fake site client takes the place of the network
 * and records what it was asked, so a test can prove that no lookup took place. The fixture shares
 * that fake, a recording logger and a data root with the services it builds. Tests change the
 * configuration first and build the service afterwards.
 */
#include <gtest/gtest.h>

#include "metadata/service.h"
#include "metadata/service_for_test.h"

namespace pomex::metadata {
namespace {

using testsupport::DataRoot;

// Keeps a copy of each input before answering, so failed lookups are recorded too. A set fail wins
// over answer; with neither set, the lookup succeeds with an empty optional.
class fakeSite final : public BluraySiteClient {
 public:
  Result<std::optional<api::BlurayMetadata>> Lookup(const Context&, const bluraysite::LookupInput& in) override {
    inputs.push_back(in);
    if (fail) return Unexpected(fail);
    return answer;
  }
  std::vector<bluraysite::LookupInput> inputs;
  std::optional<api::BlurayMetadata> answer;
  Error fail;
};

api::BlurayReleaseCandidate candidate(std::string id, std::string region, std::string publisher) {
  api::BlurayReleaseCandidate c;
  c.ReleaseID = std::move(id);
  c.Region = std::move(region);
  c.Publisher = std::move(publisher);
  return c;
}

class BlurayTest : public ::testing::Test {
 protected:
  // Builds a new service on each call, but all of them share the fixture's site and logger, so
  // recorded inputs add up within one test.
  std::shared_ptr<Service> service() {
    return testsupport::NewTestService(root, nullptr, {WithBluraySiteClient(site)}, logger);
  }
  api::PreparedMetadata disc() {
    api::PreparedMetadata m;
    m.SourcePath = "/discs/Film.2010.BluRay";
    m.DiscType = "BDMV";
    // The reuse test stores this same number in its Blu-ray record to make the titles match.
    m.ExternalIDs.IMDBID = 133093;
    return m;
  }
  DataRoot root;
  std::shared_ptr<fakeSite> site = std::make_shared<fakeSite>();
  std::shared_ptr<metautil::testing::RecordingLogger> logger = std::make_shared<metautil::testing::RecordingLogger>();
};

TEST_F(BlurayTest, SkipReasons) {
  auto svc = service();
  api::PreparedMetadata m = disc();
  EXPECT_EQ(svc->blurayLookupSkipReason(m), "metadata.get_bluray_info and description blu-ray options disabled");
  root.cfg().Description.UseBlurayImages = true;
  // Rebuilt so that the check does not depend on an existing service noticing the configuration
  // change.
  svc = service();
  EXPECT_EQ(svc->blurayLookupSkipReason(m), "");
  m.DiscType = "";
  EXPECT_EQ(svc->blurayLookupSkipReason(m), "source is not BDMV/DVD");
  // Lower case passes the disc check, so the reason moves on to the dry run.
  m.DiscType = "dvd";
  m.Options.DryRun = true;
  EXPECT_EQ(svc->blurayLookupSkipReason(m), "dry-run enabled");
  m.Options.DryRun = false;
  m.ExternalIDs.IMDBID = 0;
  EXPECT_EQ(svc->blurayLookupSkipReason(m), "IMDb ID missing");
  // With ExternalIDs at 0, the ID 5 from the IMDb record is enough to allow the lookup.
  m.ExternalMetadata.IMDB = api::IMDBMetadata{};
  m.ExternalMetadata.IMDB->IMDBID = 5;
  EXPECT_EQ(svc->blurayLookupSkipReason(m), "");
}

// Lookups off: a stored selection still gives its region and publisher.
TEST_F(BlurayTest, StoredSelectionAppliesWhenOff) {
  api::PreparedMetadata m = disc();
  m.ExternalMetadata.Bluray = api::BlurayMetadata{};
  m.ExternalMetadata.Bluray->Candidates = {candidate("r1", "A", "x"), candidate("R2", " B ", "Acme Films")};
  // The selection differs from the candidate's "R2" in case, and is not the first candidate, so a
  // match proves a lookup by ID that ignores case.
  m.ExternalMetadata.Bluray->SelectedReleaseID = "r2";
  auto got = service()->applyBlurayMetadata(Context::Background(), nullptr, m);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Region, "B");
  EXPECT_EQ(got->Release.Region, "B");
  EXPECT_EQ(got->Distributor, "ACME FILMS");
  EXPECT_TRUE(site->inputs.empty());
}

// A result for the same title is reused as a manual choice; a result for another title is
// looked up again, stored beside the stored provider records, and its selection applied.
TEST_F(BlurayTest, ReuseAndFreshLookup) {
  root.cfg().Metadata.GetBlurayInfo = true;
  root.cfg().Metadata.BlurayScore = 94.5;
  auto svc = service();
  api::PreparedMetadata m = disc();
  m.ExternalMetadata.Bluray = api::BlurayMetadata{};
  m.ExternalMetadata.Bluray->IMDBID = 133093;
  m.ExternalMetadata.Bluray->Candidates = {candidate("r1", "A", "x"), candidate("r2", "B", "y")};
  m.ExternalMetadata.Bluray->SelectedReleaseID = "r2";
  // Starts as true so that the false expected below shows the selection was made again as a manual
  // one.
  m.ExternalMetadata.Bluray->AutoSelected = true;
  auto reused = svc->applyBlurayMetadata(Context::Background(), nullptr, m);
  ASSERT_TRUE(reused);
  EXPECT_TRUE(site->inputs.empty());
  EXPECT_FALSE(reused->ExternalMetadata.Bluray->AutoSelected);
  EXPECT_EQ(reused->ExternalMetadata.Bluray->SelectionReason, "manual");
  EXPECT_FALSE(reused->ExternalMetadata.Bluray->Candidates[0].Accepted);
  EXPECT_TRUE(reused->ExternalMetadata.Bluray->Candidates[1].Accepted);

  api::ExternalMetadata stored;
  stored.SourcePath = m.SourcePath;
  // Present only in the repository and not in m, so finding it after the save proves the merge
  // started from the stored record.
  stored.AniList = api::AniListMetadata{};
  stored.AniList->MALID = 9;
  ASSERT_TRUE(root.repo()->SaveExternalMetadata(Context::Background(), stored));
  // No longer equal to the disc's 133093, which rules out reuse and forces a request.
  m.ExternalMetadata.Bluray->IMDBID = 1;
  m.ExternalMetadata.TMDB = api::TMDBMetadata{};
  m.ExternalMetadata.TMDB->TMDBID = 603;
  // SourcePath is left empty here; the saved record must get it from the metadata.
  site->answer = api::BlurayMetadata{};
  site->answer->Candidates = {candidate("n1", "C", "Fresh Co")};
  site->answer->SelectedReleaseID = "n1";
  discparse::BDInfo summary;
  summary.SizeGB = 43.7;
  discparse::BDVideo video;
  video.Codec = "MPEG-4 AVC Video";
  video.Resolution = "1080p";
  summary.Video = {video};
  auto fresh = svc->applyBlurayMetadata(Context::Background(), &summary, m);
  ASSERT_TRUE(fresh) << fresh.error().Message();
  ASSERT_EQ(site->inputs.size(), 1u);
  // The earlier choice is passed on even though its record belonged to another title.
  EXPECT_EQ(site->inputs[0].SelectedReleaseID, "r2");
  EXPECT_DOUBLE_EQ(site->inputs[0].ScoreThreshold, 94.5);
  ASSERT_TRUE(site->inputs[0].BDInfo);
  EXPECT_EQ(site->inputs[0].BDInfo->Video[0].Resolution, "1080p");
  EXPECT_EQ(fresh->Distributor, "FRESH CO");
  auto saved = root.repo()->GetExternalMetadata(Context::Background(), m.SourcePath);
  ASSERT_TRUE(saved);
  ASSERT_TRUE(saved->Bluray);
  EXPECT_EQ(saved->Bluray->SourcePath, m.SourcePath);
  EXPECT_TRUE(saved->AniList) << "stored parts stay";
  ASSERT_TRUE(saved->TMDB);
  EXPECT_EQ(saved->TMDB->TMDBID, 603);
}

TEST_F(BlurayTest, FailedLookupLeavesTheRecord) {
  root.cfg().Metadata.GetBlurayInfo = true;
  site->fail = errors::New("site down");
  api::PreparedMetadata m = disc();
  auto got = service()->applyBlurayMetadata(Context::Background(), nullptr, m);
  ASSERT_TRUE(got);
  // A failed lookup is still a success for the caller, with the metadata unchanged and only a
  // warning logged.
  EXPECT_EQ(*got, m);
  EXPECT_TRUE(logger->Has(api::LogLevel::kWarn, "metadata: blu-ray.com lookup failed: site down"));
}

}  // namespace
}  // namespace pomex::metadata
