// An adapter written only with the kit, uploading through the service to a loopback site: the
// shape the real adapters follow.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/format.h"
#include "db/repository.h"
#include "httpclient/client.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/forms.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/service.h"
#include "trackers/test_fakes.h"

namespace pomex::trackers {
namespace {

namespace kit = impl::commonhttp;
namespace fs = std::filesystem;

class kitAdapter final : public Definition {
 public:
  std::string Name() const override { return "ANT"; }
  Result<api::UploadSummary> Upload(const Context& ctx, const UploadRequest& req) override {
    std::string base = kit::BaseURL(req.Tracker, req.TrackerConfig.URL);
    kit::FormFields fields;
    fields.Add("name", req.Meta.ReleaseName).Add("anonymous", req.TrackerConfig.Anon ? "1" : "0");
    auto body = kit::BuildMultipartForm(fields, {{"torrent", "", req.Meta.TorrentPath, "application/x-bittorrent", ""}});
    if (!body) return Unexpected(body.error());
    httpclient::Request post = httpclient::Request::Post(kit::JoinURL(base, "/api/upload"), *body);
    post.AddHeader("Authorization", "Bearer " + req.TrackerConfig.APIKey);
    kit::CapUploadResponse(post);
    auto resp = httpclient::Client().Do(ctx, post);
    if (!resp) return Unexpected(resp.error());
    bool ok = resp->status >= 200 && resp->status < 300;
    auto read = kit::ReadUploadResponseBody(*resp, ok, kit::kDefaultUploadResponseLimit);
    if (!read) return Unexpected(read.error());
    std::optional<std::string> id = ok ? kit::ExtractID(resp->url, read->body, {R"("id":\s*(\d+))"}) : std::nullopt;
    if (!id) {
      (void)kit::WriteFailureArtifact(req.AppConfig.MainSettings.DBPath, req.Tracker, "upload_failure", read->preview,
                                      req.Meta, ".json");
      return Unexpected(kit::UploadHTTPError(req.Tracker, resp->status, read->preview));
    }
    api::UploadSummary s;
    s.Uploaded = 1;
    s.UploadedTorrents.push_back({req.Tracker, *id, "", kit::JoinURL(base, "/torrents/" + *id), req.Meta.TorrentPath});
    return s;
  }
};

TEST(KitAdapterTest, UploadsTheTrackersTorrentAndKeepsARedactedArtifactOnFailure) {
  testing::TempDir dir;
  testing::FakeServer site;
  site.Respond("POST", "/api/upload", testing::FakeResponse::JSON(R"({"success":true,"data":{"id": 981}})"));
  config::Config cfg;
  cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
  cfg.Trackers.Trackers["ANT"].URL = site.BaseURL();
  cfg.Trackers.Trackers["ANT"].APIKey = "0123456789abcdef0123456789abcdef";
  cfg.Trackers.Trackers["ANT"].AnnounceURL = "https://ant.example/announce";
  auto repo = db::OpenContext(Context(), cfg.MainSettings.DBPath);
  ASSERT_TRUE(repo && (*repo)->MigrateContext(Context()));
  auto registry = NewRegistry();
  ASSERT_TRUE(registry->Register(std::make_shared<kitAdapter>()));
  api::PreparedMetadata meta;
  meta.SourcePath = dir.WriteFile("media/Movie.2020.mkv", std::string(40000, 'x')).string();
  meta.ReleaseName = "Movie 2020 1080p";
  meta.Trackers = {"ANT"};
  meta.TorrentPath = dir.WriteFile("in/Movie.2020.torrent",
                                   testfakes::BuildTorrent("Movie.2020.mkv", std::string(40000, 'x')).bytes)
                         .string();
  meta.TrackerConfigOverrides.Anon = true;
  auto svc = NewServiceWithRegistryAndImages(cfg, nullptr, *repo, registry, nullptr);

  auto got = svc->Upload(Context(), meta);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  EXPECT_EQ(got->UploadedTorrents[0].TorrentID, "981");
  auto req = site.LastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Header("Authorization"), "Bearer 0123456789abcdef0123456789abcdef");
  ASSERT_NE(req->Part("torrent"), nullptr);
  std::string artifact = got->UploadedTorrents[0].TorrentPath;
  EXPECT_EQ(fs::path(artifact).filename(), "[ant].Movie.2020.mkv.torrent");
  EXPECT_EQ(req->Part("torrent")->content, *files::ReadFile(artifact, 1 << 20));
  EXPECT_EQ(req->Part("torrent")->file_name, "[ant].Movie.2020.mkv.torrent");
  EXPECT_EQ(req->FormValue("anonymous"), "");  // multipart fields are parts, not a url-encoded form
  EXPECT_EQ(req->Part("anonymous")->content, "1");
  EXPECT_EQ(testfakes::ReadWithLibtorrent(artifact)["source"], "ANT");

  site.Respond("POST", "/api/upload",
               testing::FakeResponse::JSON(
                   R"({"message":"Duplicate","api_key":"0123456789abcdef0123456789abcdef"})", 422));
  got = svc->Upload(Context(), meta);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: ANT upload failed status=422: Duplicate");
  std::string failure = (fs::path(artifact).parent_path() / "[ANT]upload_failure.json").string();
  std::string kept = kit::ReadOptionalFile(failure);
  EXPECT_TRUE(strings::Contains(kept, "Duplicate"));
  EXPECT_FALSE(strings::Contains(kept, "0123456789abcdef0123456789abcdef"));
}

TEST(KitAdapterTest, EachFailureNamesItsTrackerOnce) {
  const struct {
    const char* tracker;
    const char* text;
    const char* want;
  } cases[] = {
      {"AITHER", "trackers: AITHER upload failed status=500", "AITHER upload failed status=500"},
      {"aither", "trackers: AITHER: no key", "AITHER: no key"},
      {"BLU", "trackers: upload torrent: missing", "BLU: upload torrent: missing"},
      {"BLU", "image-host requirements could not be met", "BLU: image-host requirements could not be met"},
      {"HDB", "trackers: HDBITS said no", "HDB: HDBITS said no"},
  };
  for (const auto& c : cases) EXPECT_EQ(describeTrackerFailure(c.tracker, errors::New(c.text)), c.want) << c.text;
}

}  // namespace
}  // namespace pomex::trackers
