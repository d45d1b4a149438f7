/*
 * Runs DownloadSiteTorrent against a local fake server with two sets of texts: a strict one that
 * checks status and payload, and a lenient one that leaves the verdict to the torrent validation.
 * The first test goes through the failing steps and compares the messages, using the shared
 * ExpectSiteWords helper. The second gets past the strict checks and looks at what ends up at the
 * output path, both when the torrent is kept and when it is refused.
 */
#include "trackers/impl/commonhttp/after_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "testing/fake_server.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/test_site_download.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

using testing::FakeResponse;

// A site that checks everything and names each step.
constexpr DownloadTexts kStrict{
    .request_build = "trackers: XX download request build: %w",
    .request = "trackers: XX download request: %w",
    .status = "trackers: XX download failed status=%d",
    .read = "trackers: XX read torrent response: %w",
    .payload_check = DownloadPayloadCheck::kDictionaryStart,
    .payload = "trackers: XX did not return torrent payload",
    .output_dir = "trackers: XX create torrent output dir: %w",
    .write = "trackers: XX write torrent output: %w",
};

// A site that looks at neither the status nor the payload and names no folder step.
constexpr DownloadTexts kLenient{
    .request_build = "trackers: YY request build: %w",
    .request = "trackers: YY request: %w",
    .status_check = DownloadStatusCheck::kNone,
    .read = "trackers: YY read: %w",
    .write = "trackers: YY write: %w",
};

TEST(DownloadSiteTorrentTest, EachStepFailsInTheSitesWords) {
  const testdownload::Words strict{
      .request_build = "trackers: XX download request build: ",
      .request = "trackers: XX download request: ",
      .status = "trackers: XX download failed status=404",
      .other_success = "",
      .oversize = "trackers: XX read torrent response: torrent response exceeds 200 bytes",
      .empty = "trackers: XX did not return torrent payload",
      .html = "trackers: XX did not return torrent payload",
      .output_dir = "trackers: XX create torrent output dir: ",
      .write = "trackers: XX write torrent output: ",
  };
  {
    SCOPED_TRACE("strict");
    testdownload::ExpectSiteWords(kStrict, strict);
  }
  {
    SCOPED_TRACE("lenient");
    // With no status or payload check, the empty and HTML bodies get as far as TorrentInfoHash, so
    // they are reported as "invalid torrent" under the write text. The folder failure uses the
    // write text too, because output_dir is left empty.
    testdownload::ExpectSiteWords(kLenient, {
                                                .request_build = "trackers: YY request build: ",
                                                .request = "trackers: YY request: ",
                                                .status = "",
                                                .other_success = "",
                                                .oversize = "trackers: YY read: torrent response exceeds 200 bytes",
                                                .empty = "trackers: YY write: invalid torrent: ",
                                                .html = "trackers: YY write: invalid torrent: ",
                                                .output_dir = "trackers: YY write: ",
                                                .write = "trackers: YY write: ",
                                            });
  }
  {
    SCOPED_TRACE("only 200");
    DownloadTexts only200 = kStrict;
    // A 203 lies within 200 through 299, so the strict texts accept it; under kOnly200 the same
    // reply must be refused with its status in the message.
    only200.status_check = DownloadStatusCheck::kOnly200;
    testdownload::Words words = strict;
    words.other_success = "trackers: XX download failed status=203";
    testdownload::ExpectSiteWords(only200, words);
  }
}

// Past the site's own checks, only a bencoded dictionary with an "info" dictionary is kept.
TEST(DownloadSiteTorrentTest, OnlyATorrentIsKept) {
  // These bytes serve as both the good reply and the size limit, so a kept torrent fits the cap
  // exactly.
  const std::string torrent = testing::MinimalTorrentBytes();
  struct Case {
    std::string name;
    FakeResponse reply;
    std::string error;  // "" when kept
  };
  // Both refused bodies start with "d" and so pass kDictionaryStart; they are also well-formed
  // bencoding ("d3:foo3:bare" maps foo to bar). The missing "info" key is what stops them, which
  // is why the write text appears rather than the payload one.
  const std::vector<Case> cases = {
      {"redirect to the torrent", FakeResponse::Redirect("/files/t.torrent"), ""},
      {"torrent at the cap", FakeResponse::Text(torrent), ""},
      {"dictionary without info", FakeResponse::Text("d3:foo3:bare"),
       "trackers: XX write torrent output: invalid torrent: no info dictionary"},
      {"empty dictionary", FakeResponse::Text("de"),
       "trackers: XX write torrent output: invalid torrent: no info dictionary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = (dir.Path() / "Movie.torrent").string();
    // An earlier file is put in place first, so that a refused reply can be seen to leave it
    // untouched.
    ASSERT_TRUE(files::WriteFileAtomic(path, "kept", files::kPrivateFileMode));
    testing::FakeServer server;
    server.Respond("GET", "/download", c.reply);
    server.Respond("GET", "/files/t.torrent", FakeResponse::Text(torrent));
    // The braces fill request, path, texts and max_bytes in the order TorrentDownload declares
    // them; timeout keeps its default. Reordering those fields would break this call.
    auto got = DownloadSiteTorrent(Context(), {httpclient::Request::Get(server.URL("/download")), path, kStrict,
                                               static_cast<int64_t>(torrent.size())});
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(files::ReadFile(path, 1 << 20).value_or(""), torrent);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
      EXPECT_EQ(files::ReadFile(path, 1 << 20).value_or(""), "kept");
    }
  }
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
