#include "trackers/slots_images.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/strings.h"
#include "testing/fake_server.h"
#include "testing/head_server.h"
#include "testing/temp_dir.h"

namespace pomex::trackers {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;

// The 8-byte PNG signature and 64 bytes of filler, 72 bytes in all. It is no decodable picture,
// but the type is sniffed from the leading bytes, so it passes as image/png.
const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');

// Names resolved by the test, never by the network.
lookupIPAddrFunc fakeLookup() {
  // The answers differ in kind, not just in address: mixed.example has a public and a private
  // address, mapped.example carries an IPv4 address in IPv6 form, and none.example succeeds with
  // an empty list, which is another path than the error that unlisted names get.
  return [](const Context&, std::string_view host) -> Result<std::vector<web::IPAddress>> {
    if (host == "pub.example") return std::vector<web::IPAddress>{*web::IPAddress::Parse("93.184.216.34")};
    if (host == "mixed.example") {
      return std::vector<web::IPAddress>{*web::IPAddress::Parse("93.184.216.34"), *web::IPAddress::Parse("10.0.0.1")};
    }
    if (host == "mapped.example") return std::vector<web::IPAddress>{*web::IPAddress::Parse("::ffff:192.168.0.1")};
    if (host == "none.example") return std::vector<web::IPAddress>{};
    return Unexpected(Errorf("no such host"));
  };
}

FakeResponse reply(int status, std::string body, std::string contentType) {
  FakeResponse r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(contentType);
  // An empty header keeps the server from sending a default type.
  if (r.content_type.empty()) r.Header("Content-Type", "");
  return r;
}

GuardedImageClient loopbackClient(guardedImageLimits limits = kDescriptionSlotImageLimits) {
  GuardedImageClient c(limits, fakeLookup());
  c.AllowForTest(web::IPPrefix::MustParse("127.0.0.1/32"));
  return c;
}

TEST(SlotImagesTest, PublicAddressRules) {
  GuardedImageClient c(kDescriptionSlotImageLimits, fakeLookup());
  Context ctx = Context::Background();
  const std::pair<const char*, const char*> refused[] = {
      {"localhost", "blocked private image host \"localhost\""},
      {"a.LOCALHOST", "blocked private image host \"a.LOCALHOST\""},
      {"fe80::1%eth0", "blocked private image host \"fe80::1%eth0\""},
      {"127.0.0.1", "blocked private image address \"127.0.0.1\""},
      {"10.1.2.3", "blocked private image address \"10.1.2.3\""},
      {"192.168.1.1", "blocked private image address \"192.168.1.1\""},
      {"169.254.1.1", "blocked private image address \"169.254.1.1\""},
      {"100.64.0.1", "blocked private image address \"100.64.0.1\""},
      {"198.18.0.5", "blocked private image address \"198.18.0.5\""},
      {"[::1]", "blocked private image address \"::1\""},
      {"[fe80::1]", "blocked private image address \"fe80::1\""},
      {"[2001:db8::1]", "blocked private image address \"2001:db8::1\""},
      {"::ffff:10.0.0.1", "blocked private image address \"10.0.0.1\""},
      {"mixed.example", "blocked private image address \"10.0.0.1\""},
      {"mapped.example", "blocked private image address \"192.168.0.1\""},
      {"none.example", "host \"none.example\" resolved no public addresses"},
      {"nope.example", "resolve host \"nope.example\": no such host"},
      {" [] ", "missing host"},
  };
  for (const auto& [host, want] : refused) {
    auto got = c.PublicAddrs(ctx, host);
    // Has to be an ASSERT: the next line calls error(), which a successful result does not have.
    ASSERT_FALSE(got.has_value()) << host;
    EXPECT_EQ(got.error().Message(), want) << host;
  }
  EXPECT_EQ(c.PublicAddrs(ctx, "pub.example").value().size(), 1u);
  // A literal address bypasses the lookup; the fake one would have answered "no such host" for
  // 8.8.8.8.
  EXPECT_EQ(c.PublicAddrs(ctx, "8.8.8.8").value()[0].String(), "8.8.8.8");

  const std::pair<const char*, const char*> urls[] = {
      {"ftp://pub.example/a.png", "unsupported scheme \"ftp\""},
      {"http:///a.png", "missing host"},
      {"https://localhost/a.png", "blocked private image host \"localhost\""},
  };
  for (const auto& [url, want] : urls) EXPECT_EQ(c.ValidateURL(ctx, url).error().Message(), want) << url;
  // Blanks around the URL are tolerated.
  EXPECT_TRUE(c.ValidateURL(ctx, " https://pub.example/a.png ").has_value());
}

// The server holds a valid image, so the address is the only possible reason for a refusal.
TEST(SlotImagesTest, TheGuardCannotBeLeftOut) {
  FakeServer server;
  server.Respond("GET", "/a.png", reply(200, kPNG, "image/png"));
  // Built without AllowForTest, unlike loopbackClient.
  GuardedImageClient c(kDescriptionSlotImageLimits, fakeLookup());
  pomex::testing::TempDir dir;
  auto st = downloadDescriptionSlotImage(Context::Background(), c, server.URL("/a.png"), dir.Join("a.png").string());
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "execute request: blocked private image address \"127.0.0.1\"");
  // Zero requests prove that the refusal came before anything was sent, not after an answer was
  // thrown away.
  EXPECT_EQ(server.RequestCount(), 0u);
}

// The response serves twice: the server sends it, and its body length is the size the saved file
// must have.
struct downloadCase {
  const char* name;
  FakeResponse response;
  const char* wantError;  // empty: success
};

// The head alone decides: status, a lower-cased Content-Type and a declared length.
TEST(SlotImagesTest, TheHeadIsJudgedOnItsOwn) {
  auto head = [](std::initializer_list<std::pair<const char*, const char*>> fields) {
    httpclient::Headers h;
    for (const auto& [k, v] : fields) h.Add(k, v);
    return h;
  };
  struct Case {
    const char* name;
    int status;
    httpclient::Headers headers;
    const char* want;  // empty: accepted
  } cases[] = {
      {"plain", 200, head({{"Content-Type", "image/png"}, {"Content-Length", "1000"}}), ""},
      {"no type, no length", 200, head({}), ""},
      {"upper-case type", 200, head({{"Content-Type", "Image/PNG"}}), ""},
      {"html", 200, head({{"Content-Type", "Text/HTML"}}), "invalid content-type \"text/html\""},
      {"declared too long", 200, head({{"Content-Length", "1001"}}), "image exceeds max size (1001 bytes)"},
      {"partial", 206, head({{"Content-Type", "image/png"}}), "status 206"},
      {"redirect", 302, head({}), "status 302"},
  };
  for (const Case& c : cases) {
    // With a limit of 1000 a declared length of 1000 passes and 1001 fails. A missing type or
    // length is accepted, because the head gives no reason to refuse; 206 fails even with an image
    // type, since only 200 counts as a whole image.
    Status st = judgeDescriptionSlotImageHead(c.status, c.headers, 1000);
    if (std::string(c.want).empty()) {
      // The streamed text is evaluated only if the check fails, so error() is not reached on a
      // success.
      EXPECT_TRUE(st.has_value()) << c.name << ": " << st.error().Message();
    } else {
      ASSERT_FALSE(st.has_value()) << c.name;
      EXPECT_EQ(st.error().Message(), c.want) << c.name;
    }
  }
}

// A head that fails the checks ends the download before its body: the server promises a body it
// never sends, so a client that read on would wait for its time-out instead.
TEST(SlotImagesTest, HeadJudgedBeforeTheBody) {
  // The slot limit is 25 << 20 = 26214400 bytes, so the first head declares exactly one byte too
  // many.
  const std::pair<const char*, const char*> cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 26214401",
       "image exceeds max size (26214401 bytes)"},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 500", "invalid content-type \"text/html\""},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 500", "status 404"},
  };
  pomex::testing::TempDir dir;
  GuardedImageClient c = loopbackClient();
  for (const auto& [head, want] : cases) {
    // A new server for each head keeps the counts below separate for each case.
    pomex::testing::HeadOnlyServer server(head);
    std::string file = dir.Join("slot.png").string();
    auto st = downloadDescriptionSlotImage(Context::Background(), c, server.URL("/a.png"), file);
    ASSERT_FALSE(st.has_value()) << head;
    // The exact text also rules out a time-out, which would have ended the call with another
    // message.
    EXPECT_EQ(st.error().Message(), want) << head;
    // The promised body is still outstanding, so the client has to drop the connection. The wait
    // leaves the server time to notice the close after the call has returned.
    EXPECT_TRUE(server.WaitClosedByClient(1, std::chrono::seconds(10))) << head;
    // One head sent means that the refused download was not tried again.
    EXPECT_EQ(server.headsSent(), 1) << head;
    EXPECT_FALSE(std::filesystem::exists(file)) << head;
  }
}

TEST(SlotImagesTest, Downloads) {
  guardedImageLimits small = kDescriptionSlotImageLimits;
  small.maxBytes = 1000;
  // 72 bytes of kPNG and 928 of filler give exactly 1000, so one more "x" crosses the limit
  // without a large body.
  std::string exact = kPNG + std::string(1000 - kPNG.size(), 'x');
  // The cases fail at different stages: "html" and "partial" by their head, while "empty" and "not
  // an image inside" have a faultless head and fail only once the body is known.
  const downloadCase cases[] = {
      {"png without content type", reply(200, kPNG, ""), ""},
      {"png with image type", reply(200, kPNG, "image/png"), ""},
      {"exactly the limit", reply(200, exact, "image/png"), ""},
      {"one byte more", reply(200, exact + "x", "image/png"), "image exceeds max size (1001 bytes)"},
      {"html", reply(200, "<html>", "text/html"), "invalid content-type \"text/html\""},
      {"partial", reply(206, kPNG, "image/png"), "status 206"},
      {"empty", reply(200, "", "image/png"), "empty image"},
      {"not an image inside", reply(200, "plain text", "image/png"),
       "invalid image payload content-type \"application/octet-stream\""},
  };
  FakeServer server;
  pomex::testing::TempDir dir;
  GuardedImageClient c = loopbackClient(small);
  int n = 0;
  for (const auto& tc : cases) {
    // Each case has its own path and file ("/img0" is saved as "img0.png"), so a file left by an
    // earlier success cannot disturb the check that a failure leaves none.
    std::string path = "/img" + std::to_string(n++);
    server.Respond("GET", path, tc.response);
    std::string file = dir.Join(path.substr(1) + ".png").string();
    auto st = downloadDescriptionSlotImage(Context::Background(), c, server.URL(path), file);
    if (std::string(tc.wantError).empty()) {
      ASSERT_TRUE(st.has_value()) << tc.name << ": " << st.error().Message();
      struct stat sb {};
      ASSERT_EQ(::stat(file.c_str(), &sb), 0) << tc.name;
      // The mask strips the file type bits; what remains must be read and write for the owner
      // alone.
      EXPECT_EQ(sb.st_mode & 0777, 0600u) << tc.name;
      EXPECT_EQ(static_cast<size_t>(sb.st_size), tc.response.body.size()) << tc.name;
    } else {
      ASSERT_FALSE(st.has_value()) << tc.name;
      EXPECT_EQ(st.error().Message(), tc.wantError) << tc.name;
      // Holds for the cases refused after reading the body too: no empty or partial file stays
      // behind.
      EXPECT_FALSE(std::filesystem::exists(file)) << tc.name;
    }
  }
}

TEST(SlotImagesTest, RedirectsAreValidatedAndCounted) {
  FakeServer server;
  pomex::testing::TempDir dir;
  GuardedImageClient c = loopbackClient();
  // An endless chain: substr(5) cuts "/hop/" off, so /hop/1 leads to /hop/2 and so on. Only the
  // client's own limit can end it.
  server.Handle("GET", "/hop/*", [&](const pomex::testing::RecordedRequest& r) {
    int k = std::stoi(r.path.substr(5));
    return FakeResponse::Redirect(server.URL("/hop/" + std::to_string(k + 1)));
  });
  // The first hop is allowed and its target is not, so this fails only if the guard looks at every
  // hop and not just at the URL it was given.
  server.Respond("GET", "/private", FakeResponse::Redirect("http://10.0.0.1/x.png"));
  server.Respond("GET", "/ftp", FakeResponse::Redirect("ftp://pub.example/x.png"));
  server.Respond("GET", "/nine", FakeResponse::Redirect(server.URL("/hop/2")));

  auto st = downloadDescriptionSlotImage(Context::Background(), c, server.URL("/private"), dir.Join("p.png").string());
  ASSERT_FALSE(st.has_value());
  // Searched for rather than compared, because more text may surround the guard's message when it
  // arises inside a redirect.
  EXPECT_NE(st.error().Message().find("blocked private image address \"10.0.0.1\""), std::string::npos)
      << st.error().Message();
  // rfind from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(st.error().Message().rfind("execute request: ", 0), 0u);

  st = downloadDescriptionSlotImage(Context::Background(), c, server.URL("/ftp"), dir.Join("f.png").string());
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().Message().find("scheme \"ftp\""), std::string::npos) << st.error().Message();

  // Drops the requests of the two downloads above, which would spoil the count below.
  server.ClearRequests();
  st = downloadDescriptionSlotImage(Context::Background(), c, server.URL("/hop/1"), dir.Join("h.png").string());
  ASSERT_FALSE(st.has_value());
  // maxRequests is 10 and includes the first request: /hop/1 to /hop/10 are fetched, and the
  // redirect to /hop/11 is not followed.
  EXPECT_NE(st.error().Message().find("stopped after 10 redirects"), std::string::npos) << st.error().Message();
  EXPECT_EQ(server.RequestCount(), 10u) << "the first request and nine redirects";
}

// The order counts from 0 and the name from 1, so order 11 gives slot_012. A trailing slash is
// ignored, a URL without a path falls back to "image", and percent escapes are decoded before
// cleaning: "a%3Ab*.png" becomes "a:b*.png" and then "a_b_.png".
TEST(SlotImagesTest, Names) {
  const std::tuple<const char*, int64_t, const char*> cases[] = {
      {"https://h.example/a/shot.jpg", 0, "slot_001_shot.jpg"},
      {"https://h.example/view/12345", 11, "slot_012_12345.png"},
      {"https://h.example/view/12345/", 1, "slot_002_12345.png"},
      {"https://h.example", 2, "slot_003_image.png"},
      {"https://h.example/a%3Ab*.png", 3, "slot_004_a_b_.png"},
  };
  for (const auto& [url, order, want] : cases) EXPECT_EQ(buildDescriptionSlotImageName(url, order), want) << url;
  // The outer blanks are trimmed, then each of the nine reserved characters becomes an underscore
  // of its own; runs are not merged.
  EXPECT_EQ(sanitizeTrackerArtifactName(" <a>:\"/\\|?* "), "_a________");
}

TEST(SlotImagesTest, MaterializeAdoptsDownloadsAndKeepsLocalFiles) {
  FakeServer server;
  server.Respond("GET", "/s/one.png", reply(200, kPNG, "image/png"));
  server.Respond("GET", "/s/broken.png", reply(404, "", "text/plain"));
  pomex::testing::TempDir root;
  config::Config cfg;
  cfg.MainSettings.DBPath = root.Join("data/pomex.db").string();
  api::PreparedMetadata meta;
  meta.SourcePath = root.Join("Some.Release.mkv").string();

  // One slot for each outcome: 0 has a file already, 1 is downloaded, 2 fails with 404 and 3 is
  // not rendered.
  std::vector<api::ScreenshotSlot> slots(4);
  for (int i = 0; i < 4; ++i) {
    slots[static_cast<size_t>(i)].SlotOrder = i;
    slots[static_cast<size_t>(i)].RenderInScreenshots = true;
  }
  slots[0].ImagePath = "/local/a.png";
  slots[0].OriginalURL = server.URL("/s/one.png");  // has a file: never downloaded
  slots[1].OriginalURL = server.URL("/s/one.png");
  slots[1].OriginalKey = "kept";
  slots[2].OriginalURL = server.URL("/s/broken.png");
  slots[3].OriginalURL = server.URL("/s/one.png");
  slots[3].RenderInScreenshots = false;

  auto factory = [] { return loopbackClient(); };
  auto [images, changed] =
      materializeDescriptionSlotImages(Context::Background(), "BLU", slots, nullptr, meta, cfg, factory);
  EXPECT_TRUE(changed);
  // Slots 0 and 1. The failed slot is left out without failing the call, and the one that is not
  // rendered is not reported.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].Path, "/local/a.png");
  EXPECT_EQ(images[1].Index, 1);
  // The slot has order 1, hence slot_002 in the name.
  EXPECT_TRUE(strings::HasSuffix(images[1].Path, "/description-images/slot_002_one.png")) << images[1].Path;
  EXPECT_EQ(slots[1].ImagePath, images[1].Path);
  EXPECT_EQ(slots[1].OriginalKey, "kept");
  EXPECT_TRUE(slots[2].ImagePath.empty()) << "a failed download leaves the slot alone";
  EXPECT_TRUE(slots[3].ImagePath.empty());
  // Slots 0, 1 and 3 share one URL, but only slot 1 asks for it; the other request is for the
  // broken image.
  EXPECT_EQ(server.RequestCount(), 2u);

  // A second run adopts the file without a download.
  slots[1].ImagePath.clear();
  // With the key blank as well, this run shows the other half of the rule: a blank key takes the
  // file's path, where "kept" was left as it was.
  slots[1].OriginalKey.clear();
  server.ClearRequests();
  // URL and order are unchanged and so give the same file name, which is how the earlier download
  // is found again. Adopting it counts as a change.
  auto again = materializeDescriptionSlotImages(Context::Background(), "BLU", slots, nullptr, meta, cfg, factory);
  EXPECT_TRUE(again.second);
  EXPECT_EQ(slots[1].OriginalKey, slots[1].ImagePath);
  EXPECT_EQ(server.RequestCount(), 1u) << "only the broken one is tried again";
}

}  // namespace
}  // namespace pomex::trackers
