// The download of a site's torrent run through each way it can fail, against a loopback site,
// checking the words the site's texts give every failure. The kit's tests and every adapter
// that downloads its site's torrent run it with their own texts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/strings.h"
#include "httpclient/client.h"
#include "testing/fake_server.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/after_steps.h"

namespace pomex::trackers::impl::commonhttp::testdownload {

// The cap the cases download under: an oversize reply is one byte past it.
inline constexpr int64_t kCap = 200;

// What each failure must read. A text ending in ": " is the start of the message (the cause
// follows); any other is the whole message; an empty one means the torrent is kept.
struct Words {
  std::string request_build;  // an address that does not parse
  std::string request;        // a site that refuses the connection
  std::string status;         // a torrent served with 404
  std::string other_success;  // a torrent served with 203
  std::string oversize;       // a reply one byte past kCap
  std::string empty;          // an empty reply
  std::string html;           // a login page served with 200
  std::string output_dir;     // the output's folder cannot be made
  std::string write;          // the output cannot be written
};

inline void ExpectWords(const Error& err, const std::string& want) {
  if (strings::HasSuffix(want, ": ")) {
    EXPECT_TRUE(strings::HasPrefix(err.Message(), want)) << err.Message();
    EXPECT_GT(err.Message().size(), want.size()) << "the cause is told";
  } else {
    EXPECT_EQ(err.Message(), want);
  }
}

// Runs every case with texts; a torrent already at the output path stays as it was.
inline void ExpectSiteWords(const DownloadTexts& texts, const Words& want) {
  const std::string torrent = testing::MinimalTorrentBytes();
  ASSERT_LE(static_cast<int64_t>(torrent.size()), kCap);
  std::string refused;
  {
    testing::FakeServer gone;
    refused = gone.URL("/t.torrent");
  }
  enum class Place { kFile, kUnderAFile, kOnAFolder };
  struct Case {
    std::string name;
    std::optional<testing::FakeResponse> reply;  // none: the address is used as given
    std::string url;
    Place place;
    std::string want;  // "" : kept
  };
  const std::vector<Case> cases = {
      {"address that does not parse", std::nullopt, "http://site.example/\x7f.torrent", Place::kFile,
       want.request_build},
      {"connection refused", std::nullopt, refused, Place::kFile, want.request},
      {"torrent with 404", testing::FakeResponse::Text(torrent, 404), "", Place::kFile, want.status},
      {"torrent with 203", testing::FakeResponse::Text(torrent, 203), "", Place::kFile, want.other_success},
      {"past the cap", testing::FakeResponse::Text(torrent + std::string(kCap + 1 - torrent.size(), 'x')), "",
       Place::kFile, want.oversize},
      {"empty", testing::FakeResponse::Text(""), "", Place::kFile, want.empty},
      {"login page", testing::FakeResponse::Text("<html>Please log in</html>"), "", Place::kFile, want.html},
      {"folder under a file", testing::FakeResponse::Text(torrent), "", Place::kUnderAFile, want.output_dir},
      {"output is a folder", testing::FakeResponse::Text(torrent), "", Place::kOnAFolder, want.write},
      {"torrent", testing::FakeResponse::Text(torrent), "", Place::kFile, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::FakeServer server;
    if (c.reply) server.Respond("GET", "/t.torrent", *c.reply);
    std::filesystem::path path = dir.Path() / "rel" / "Movie.torrent";
    ASSERT_TRUE(files::MkdirAll(dir.Path() / "rel", files::kPrivateDirMode));
    if (c.place == Place::kUnderAFile) path = dir.Path() / "rel" / "Movie.torrent" / "inner" / "Movie.torrent";
    if (c.place == Place::kOnAFolder) {
      ASSERT_TRUE(files::MkdirAll(path, files::kPrivateDirMode));
    } else {
      ASSERT_TRUE(files::WriteFileAtomic(dir.Path() / "rel" / "Movie.torrent", "kept", files::kPrivateFileMode));
    }

    const std::string url = c.reply ? server.URL("/t.torrent") : c.url;
    TorrentDownload download{httpclient::Request::Get(url), path.string(), texts, kCap};
    auto got = DownloadSiteTorrent(Context(), std::move(download));
    if (c.want.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->size(), 40u);
      EXPECT_EQ(files::ReadFile(path, 1 << 20).value_or(""), torrent);
      continue;
    }
    ASSERT_FALSE(got);
    ExpectWords(got.error(), c.want);
    if (c.url == refused) {
      EXPECT_NE(errors::As<httpclient::TransportError>(got.error()), nullptr) << "the cause is kept";
    }
    if (c.place == Place::kOnAFolder) {
      EXPECT_TRUE(std::filesystem::is_directory(path));
    } else {
      EXPECT_EQ(files::ReadFile(dir.Path() / "rel" / "Movie.torrent", 1 << 20).value_or(""), "kept");
    }
  }
}

}  // namespace pomex::trackers::impl::commonhttp::testdownload
