// What the tests of the form and API-key adapters start from: a data root with a database path,
// a release with a valid upload torrent, the site on loopback, stored cookies in the legacy
// cookie file, and JSON replies padded to an exact size.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "base/files.h"
#include "config/config.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/adapter.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::testfixture {

class AdapterFixture : public ::testing::Test {
 protected:
  // The tracker's settings point at the loopback site; the release has a source file and a
  // torrent of it.
  void Prepare(std::string tracker) {
    id = std::move(tracker);
    cfg.MainSettings.DBPath = dir.Join("data/db.sqlite").string();
    std::filesystem::create_directories(dir.Join("data"));
    config::TrackerConfig& tc = cfg.Trackers.Trackers[id];
    tc.URL = site.BaseURL();
    const std::string content(20000, 'r');
    torrent = testfakes::BuildTorrent("Some.Release.mkv", content);
    meta.SourcePath = dir.WriteFile("media/Some.Release.mkv", content).string();
    meta.TorrentPath = dir.WriteFile("in/Some.Release.torrent", torrent.bytes).string();
  }

  config::TrackerConfig& settings() { return cfg.Trackers.Trackers[id]; }

  UploadRequest request() {
    UploadRequest r;
    r.Tracker = id;
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers[id];
    r.AppConfig = cfg;
    r.Logger = logger;
    r.Assets = assets ? &*assets : nullptr;
    return r;
  }
  DescriptionRequest descriptionRequest() {
    DescriptionRequest r;
    r.Tracker = id;
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers[id];
    r.AppConfig = cfg;
    r.Logger = logger;
    r.Assets = assets ? &*assets : nullptr;
    return r;
  }

  // A Netscape cookie file in the data root's cookies folder, for the loopback host.
  void StoreCookie(std::string_view name, std::string_view value) {
    std::string line = "127.0.0.1\tFALSE\t/\tFALSE\t0\t" + std::string(name) + "\t" + std::string(value) + "\n";
    dir.WriteFile("data/cookies/" + id + ".txt", line);
  }

  std::string releaseDir() {
    return std::filesystem::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path().string();
  }
  std::string artifactPath() { return *ResolveTrackerTorrentArtifactPath(cfg.MainSettings.DBPath, id, meta); }
  std::string failureArtifact(std::string_view ext) {
    return (std::filesystem::path(releaseDir()) / ("[" + id + "]upload_failure" + std::string(ext))).string();
  }

  std::string id;
  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  pomex::testing::FakeTracker tracker;
  pomex::testing::FakeServer& site = tracker.Server();
  config::Config cfg;
  std::shared_ptr<testfakes::RecordingLogger> logger = std::make_shared<testfakes::RecordingLogger>();
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  std::optional<DescriptionAssets> assets;
};

// A JSON object of exactly size bytes: the members given (an object's inside, "" for none),
// then a padding member.
inline std::string PaddedJSON(std::string_view members, size_t size) {
  std::string head = "{" + std::string(members) + (members.empty() ? "" : ",") + "\"pad\":\"";
  const std::string tail = "\"}";
  if (head.size() + tail.size() >= size) return head + tail;
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

inline std::string PartText(const pomex::testing::RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

// Every part named name, in order.
inline std::vector<std::string> PartTexts(const pomex::testing::RecordedRequest& req, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& p : req.parts)
    if (p.name == name) out.push_back(p.content);
  return out;
}

}  // namespace pomex::trackers::testfixture
