// The program's own core for the release-steps tests: built by the program's wiring over the
// tests' repository, with settings held without servers (a watched folder as the client, an image
// host that uploads nothing) and the record a metadata preparation leaves imported, not made.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/strings.h"
#include "config/config.h"
#include "core/core.h"
#include "core/settings.h"
#include "core/test_fakes.h"
#include "db/repository.h"
#include "guishared/wiring.h"

namespace pomex::guiapp::testing {

// The program's default settings; torrents go to root/watch, and each tracker named has a key and
// an announce address of its own.
inline config::Config RealCoreSettings(const std::filesystem::path& root, const std::vector<std::string>& trackers) {
  pomex::Result<config::Config> defaults = config::LoadEmbeddedDefaultConfig();
  config::Config cfg = defaults ? *defaults : config::Config{};
  std::filesystem::create_directories(root / "watch");
  cfg.MainSettings.DBPath = (root / "db.sqlite").string();
  cfg.TorrentClients.erase("qbittorrent");
  cfg.TorrentClients["watched"].Type = "watch";
  cfg.TorrentClients["watched"].WatchFolder = (root / "watch").string();
  cfg.ClientSetup.DefaultClient = "watched";
  for (const std::string& id : trackers) {
    config::TrackerConfig& tc = cfg.Trackers.Trackers[id];
    tc = {};
    tc.APIKey = strings::ToLower(id) + "-key-of-thirty-two-characters-x";
    tc.AnnounceURL = "https://" + strings::ToLower(id) + ".example/announce/passkey";
  }
  return cfg;
}

// The media report a preparation writes beside its record: the unique id, the format, the frame
// size and the encoder's settings the sites' rules ask for.
inline void WriteMediaReport(const std::filesystem::path& report) {
  std::ofstream(report) << "General\nUnique ID : 0123456789ABCDEF\nFormat : Matroska\n\nVideo\nFormat : AVC\n"
                           "Width : 1 920 pixels\nHeight : 1 080 pixels\nEncoding settings : crf=18\n";
}

// The record a metadata preparation leaves for a small film release whose video is file.
inline api::PreparedMetadata PreparedFilmRecord(const std::string& release, const std::string& file,
                                                const std::string& report, const std::vector<std::string>& trackers) {
  api::PreparedMetadata m;
  m.SourcePath = release;
  m.Mode = std::string(api::kModeGUI);
  m.Paths = {release};
  m.VideoPath = file;
  m.FileList = {file};
  m.SourceSize = static_cast<int64_t>(std::filesystem::file_size(file));
  m.Filename = std::filesystem::path(file).filename().string();
  m.Trackers = trackers;
  m.Release.Category = "MOVIE";
  m.Release.Type = m.Type = "WEBDL";
  m.Release.Resolution = "1080p";
  m.Release.Title = "Some Film";
  m.Release.Year = 2020;
  m.Release.Group = "GRP";
  m.Source = "WEB";
  m.Container = "mkv";
  m.VideoCodec = "H.264";
  m.Audio = "AAC";
  m.Channels = "2.0";
  m.Tag = "-GRP";
  m.AudioLanguages = {"English"};
  m.ReleaseNameNoTag = "Some Film 2020 1080p WEB-DL AAC 2.0 H.264";
  m.ReleaseName = m.ReleaseNameClean = m.ReleaseNameNoTag + m.Tag;
  m.DarodIrarUniqueID = "0123456789ABCDEF";
  m.DarodIrarTextPath = report;
  m.ValidDarodIrar = m.ValidDarodIrarSettings = m.HasEncodeSettings = true;
  m.ExternalIDs.TMDBID = 603;
  m.ExternalIDs.IMDBID = 133093;
  m.ExternalMetadata.SourcePath = release;
  m.ExternalMetadata.TMDB = api::TMDBMetadata{};
  m.ExternalMetadata.TMDB->TMDBID = 603;
  m.ExternalMetadata.TMDB->Title = "Some Film";
  m.ExternalMetadata.TMDB->OriginalLanguage = "en";
  return m;
}

// A core of the program's own wiring with cfg over repo; its image host uploads nothing.
inline pomex::Result<std::shared_ptr<core::Core>> NewRealCore(const config::Config& cfg,
                                                       std::shared_ptr<db::SQLiteRepository> repo) {
  core::CoreOptions opts;
  opts.Config = core::ConfigFrom(cfg);
  opts.Factory = guishared::NewServiceFactory();
  opts.Repository = std::move(repo);
  opts.SkipCookieMigration = true;
  opts.Services.Images = std::make_shared<core::testfakes::FakeImages>();
  return core::NewWithContext(Context::Background(), opts);
}

}  // namespace pomex::guiapp::testing
