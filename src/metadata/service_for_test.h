// What the metadata service's tests share: a data root with a real database, analysers that
// stand in for the media analyser, and a byte-level Blu-ray playlist writer.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "config/config.h"
#include "db/repository.h"
#include "metadata/darodirar/bridge.h"
#include "metadata/metautil/logger_for_test.h"
#include "metadata/service.h"
#include "testing/byte_writer.h"
#include "testing/temp_dir.h"

namespace pomex::metadata::testsupport {

// A data root with a migrated database and the settings that point at it.
class DataRoot {
 public:
  DataRoot() {
    auto opened = db::OpenWithLoggerContext(Context::Background(), root_.DBPath().string(), nullptr);
    if (!opened) {
      ADD_FAILURE() << opened.error().Message();
      return;
    }
    repo_ = *opened;
    if (auto st = repo_->MigrateContext(Context::Background()); !st) ADD_FAILURE() << st.error().Message();
    cfg_.MainSettings.DBPath = root_.DBPath().string();
  }
  ~DataRoot() {
    if (repo_) (void)repo_->Close();
  }
  const std::shared_ptr<db::SQLiteRepository>& repo() const { return repo_; }
  config::Config& cfg() { return cfg_; }
  const std::filesystem::path& root() const { return root_.Root(); }
  std::filesystem::path tmp() const { return root_.Root() / "tmp"; }

 private:
  testing::TempDataRoot root_;
  std::shared_ptr<db::SQLiteRepository> repo_;
  config::Config cfg_;
};

// Answers with a fixed text report and a JSON report of the given General extra and tracks,
// and counts its calls per path.
class FakeAnalyzer final : public darodirar::Analyzer {
 public:
  json::Value extra = json::Value::object();
  std::vector<json::Value> tracks;  // after the General track
  std::string text = "General\nComplete name : {PATH}\nReportBy : the analyser\n";
  Error fail;

  pomex::Result<darodirar::Analysis> Analyze(const Context&, const std::string& path) override {
    {
      std::lock_guard lock(mu_);
      calls_.push_back(path);
    }
    if (fail) return Unexpected(fail);
    json::Value general = {{"@type", "General"}};
    if (!extra.empty()) general["extra"] = extra;
    json::Value list = json::Value::array();
    list.push_back(general);
    for (const auto& t : tracks) list.push_back(t);
    json::Value doc = {{"media", {{"track", list}}}};
    std::string t = text;
    if (auto at = t.find("{PATH}"); at != std::string::npos) t.replace(at, 6, path);
    return darodirar::Analysis{t, json::Marshal(doc)};
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

// Where srrDB is asked when a test turns scene detection on without a fake of its own: a
// loopback port nothing listens on, so a forgotten fake fails soft instead of going online.
inline constexpr std::string_view kNoSRRDB = "http://127.0.0.1:9";

inline std::shared_ptr<Service> NewTestService(DataRoot& root, std::shared_ptr<darodirar::Analyzer> analyzer,
                                               std::vector<Option> more = {},
                                               std::shared_ptr<api::Logger> logger = nullptr) {
  std::vector<Option> opts = {WithTagsPathFromDB(root.cfg().MainSettings.DBPath), WithLogger(logger),
                              WithSRRDBPaths(root.cfg().MainSettings.DBPath), WithConfig(root.cfg()),
                              WithSRRDBEndpoints(kNoSRRDB, kNoSRRDB)};
  if (analyzer) opts.push_back(WithExporter(std::make_shared<darodirar::Service>(logger, analyzer)));
  for (auto& o : more) opts.push_back(std::move(o));
  return NewService(root.repo(), std::move(opts));
}

// The release prepared with the real analyser and its media details applied, as the Metadata
// step does; a failure fails the test and gives nothing.
inline std::optional<api::PreparedMetadata> PrepareAsTheMetadataStep(DataRoot& root,
                                                                     const std::filesystem::path& release) {
  auto svc = NewTestService(root, nullptr);
  api::Request req;
  req.Paths = {release.string()};
  req.Mode = "gui";
  auto meta = svc->Prepare(Context::Background(), req);
  if (!meta) {
    ADD_FAILURE() << meta.error().Message();
    return std::nullopt;
  }
  auto detailed = svc->ApplyMediaDetails(Context::Background(), *meta);
  if (!detailed) {
    ADD_FAILURE() << detailed.error().Message();
    return std::nullopt;
  }
  return std::move(*detailed);
}

// One play item of a playlist: a clip name of five characters and its in and out times.
struct PlayItem {
  std::string clip;
  uint32_t in = 0, out = 0;
};

class mplsWriter : public testing::ByteAppender<mplsWriter> {};

// A movie playlist file: the header, the play-list section and its play items.
inline std::string BuildPlaylistFile(const std::vector<PlayItem>& items) {
  constexpr uint32_t kListStart = 40;
  mplsWriter items_;
  for (const auto& it : items) {
    mplsWriter body;
    body.Text(it.clip.substr(0, 5)).Text("M2TS").U16(0).U8(0).U32(it.in).U32(it.out).Fill(6, 0x7f);
    items_.U16(body.size()).Append(body.bytes());
  }
  mplsWriter section;
  section.U16(0).U16(items.size()).U16(0).Append(items_.bytes());
  mplsWriter file;
  file.Text("MPLS0200").U32(kListStart).U32(0).U32(0).Zeros(kListStart - 20);
  file.U32(section.size()).Append(section.bytes());
  return std::string(testing::AsStringView(file.bytes()));
}

// Counts calls that overlap: each call holds until `expected` calls run at once (or a generous
// limit passes), so calls made one after another never see more than one.
class OverlapProbe {
 public:
  explicit OverlapProbe(int expected) : expected_(expected) {}
  void Enter() {
    std::unique_lock lock(mu_);
    ++running_;
    peak_ = std::max(peak_, running_);
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return running_ >= expected_ || released_; });
    if (running_ >= expected_) released_ = true;
    cv_.notify_all();
  }
  void Leave() {
    std::lock_guard lock(mu_);
    --running_;
  }
  int peak() const {
    std::lock_guard lock(mu_);
    return peak_;
  }
  // A new round: later calls wait for `expected` again.
  void Reset(int expected) {
    std::lock_guard lock(mu_);
    expected_ = expected;
    released_ = false;
    peak_ = 0;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int expected_;
  int running_ = 0;
  int peak_ = 0;
  bool released_ = false;
};

}  // namespace pomex::metadata::testsupport
