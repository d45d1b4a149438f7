/*
 * Checks the icon code from its pure helpers up to whole fetches. The helper tests compare names,
 * candidate lists, URL verdicts and sniffed types with fixed expectations. The FetchTest fixture
 * gives each test its own data root, local HTTP server and fetcher with loopback allowed, then
 * judges a fetch by its result, the cache file and the requests the server saw. Counting requests
 * is how the tests tell a cache hit or an early refusal from a download. The last tests use the
 * default policy and expect loopback hosts and bad domains to be refused without a request
 * reaching the server.
 */
#include "services/trackericon/trackericon.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "authmaterial/crypto.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"

namespace pomex::services::trackericon {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;
using pomex::testing::TempDataRoot;

// Smallest bytes that sniff as each image type.
std::string pngBytes(size_t size = 64) {
  // The signature takes 8 bytes, so smaller sizes are raised to 8. The 0x01 filler is a binary
  // control byte, so these bytes could not pass as text if the signature check failed.
  std::string b("\x89PNG\r\n\x1a\n", 8);
  b.resize(std::max<size_t>(size, 8), '\x01');
  return b;
}

// count is what the header claims and entries is how many directory entries follow, so a test can
// make the two disagree. Type and count are written low byte first, the way isICOFile reads them.
std::string icoBytes(uint8_t first, uint8_t second, uint16_t type, uint16_t count, size_t entries) {
  std::string b;
  b.push_back(static_cast<char>(first));
  b.push_back(static_cast<char>(second));
  b.push_back(static_cast<char>(type & 0xff));
  b.push_back(static_cast<char>(type >> 8));
  b.push_back(static_cast<char>(count & 0xff));
  b.push_back(static_cast<char>(count >> 8));
  b.append(16 * entries, '\x01');
  return b;
}

FakeResponse image(std::string bytes, std::string type = "image/png") {
  FakeResponse r;
  r.body = std::move(bytes);
  r.content_type = std::move(type);
  return r;
}

TEST(SafeDomainFilename, KeepsOnlyNameCharacters) {
  EXPECT_EQ(SafeDomainFilename("Tracker.Example-1.org"), "tracker.example-1.org");
  // The underscore, space, colon, slash and question mark are dropped while the port's digits
  // stay.
  EXPECT_EQ(SafeDomainFilename("a_b c:8443/x?y"), "abc8443xy");
  EXPECT_EQ(SafeDomainFilename("___"), "");
  // The literal is split so that the "c" of "cker" is not read as part of the hex escape. Both
  // bytes of the non-ASCII letter are dropped.
  EXPECT_EQ(SafeDomainFilename("tr\xc3\xa4" "cker"), "trcker");
}

TEST(IconCacheName, DomainsThatCannotNameAFileAreRefused) {
  // The entries fail in different ways: some have nothing left after filtering, " .. " becomes
  // "..", and "a/b" is refused for its separator although filtering alone would leave "ab".
  for (const char* domain : {"", "   ", "___", "!!", ".", "..", " .. ", "a/b", "..\\..", "/"}) {
    EXPECT_EQ(iconCacheName(domain, ""), "") << domain;
  }
  EXPECT_EQ(iconCacheName("PTP", ""), "ptp");
  // Three dots are an ordinary file name, unlike "." and "..".
  EXPECT_EQ(iconCacheName("...", ""), "...");
  // Another icon URL for the same domain gets a file of its own.
  const std::string digest = authmaterial::SHA256Hex("https://cdn.example/icons/a.png").substr(0, 16);
  // The digest is expected over the URL with https added, so the spelling without a scheme and the
  // padded full URL on the next line must give the same name.
  EXPECT_EQ(iconCacheName("Site.Example", "cdn.example/icons/a.png"), "site.example-" + digest);
  EXPECT_EQ(iconCacheName("site.example", " https://cdn.example/icons/a.png "), "site.example-" + digest);
  EXPECT_EQ(iconCacheName("site.example", "https://"), "site.example");
}

TEST(IconCandidates, OrderAndDeduplication) {
  // The spaces go but the capitals stay: candidates use the domain as typed, while the cache name
  // is lower-cased.
  EXPECT_EQ(iconCandidates(" PTP ", ""),
            (std::vector<std::string>{"https://PTP/favicon.ico", "http://PTP/favicon.ico", "https://PTP/favicon.png"}));
  // An icon URL on another host adds two candidates ahead of the domain's three: the URL itself
  // and the root favicon of its host.
  EXPECT_EQ(iconCandidates("site.example", "cdn.example/icons/a.png"),
            (std::vector<std::string>{"https://cdn.example/icons/a.png", "https://cdn.example/favicon.ico",
                                      "https://site.example/favicon.ico", "http://site.example/favicon.ico",
                                      "https://site.example/favicon.png"}));
  // The site URL's root favicon is the domain's own first candidate: kept once.
  EXPECT_EQ(iconCandidates("site.example", "https://site.example:8443/forum"),
            (std::vector<std::string>{"https://site.example:8443/forum", "https://site.example:8443/favicon.ico",
                                      "https://site.example/favicon.ico", "http://site.example/favicon.ico",
                                      "https://site.example/favicon.png"}));
  // The icon URL, its root favicon and the domain's https favicon are one string here, so five
  // candidates shrink to three.
  EXPECT_EQ(iconCandidates("site.example", "https://site.example/favicon.ico"),
            (std::vector<std::string>{"https://site.example/favicon.ico", "http://site.example/favicon.ico",
                                      "https://site.example/favicon.png"}));
}

TEST(ValidateIconURL, RefusesWhatIsNotAPublicWebURL) {
  // The default policy is used, so loopback, private, link-local and multicast addresses must all
  // be refused.
  Fetcher f;
  Context ctx = Context::Background();
  struct Case {
    const char* url;
    const char* want;  // "" when accepted
  };
  // Messages quote the host as it was written, so "LOCALHOST." keeps its capitals and dot although
  // the comparison ignores both. The last two rows guard against refusing too much: a public
  // address, and a name that only begins with "localhost". Nothing is contacted, as validation
  // does not connect.
  const Case cases[] = {
      {"ftp://site.example/favicon.ico", "trackericon: unsupported URL scheme \"ftp\""},
      {"file:///etc/passwd", "trackericon: unsupported URL scheme \"file\""},
      {"https://user:pw@site.example/favicon.ico", "trackericon: URL userinfo is not allowed"},
      {"https://user@site.example/favicon.ico", "trackericon: URL userinfo is not allowed"},
      {"https:///favicon.ico", "trackericon: URL host is required"},
      {"http://LOCALHOST./x", "trackericon: blocked URL host \"LOCALHOST.\""},
      {"http://app.localhost/x", "trackericon: blocked URL host \"app.localhost\""},
      {"http://192.168.1.10/favicon.ico", "trackericon: blocked URL address \"192.168.1.10\""},
      {"http://127.0.0.1:8080/favicon.ico", "trackericon: blocked URL address \"127.0.0.1\""},
      {"http://[::1]/favicon.ico", "trackericon: blocked URL address \"::1\""},
      {"http://169.254.169.254/latest", "trackericon: blocked URL address \"169.254.169.254\""},
      {"http://[fe80::1]/x", "trackericon: blocked URL address \"fe80::1\""},
      {"http://0.0.0.0/x", "trackericon: blocked URL address \"0.0.0.0\""},
      {"http://224.0.0.1/x", "trackericon: blocked URL address \"224.0.0.1\""},
      {"https://8.8.8.8/favicon.ico", ""},
      {"https://localhost.example/favicon.ico", ""},
  };
  for (const Case& c : cases) {
    auto u = web::ParseURL(c.url);
    // Every URL has to parse, so that a refusal can only come from the validation under test.
    ASSERT_TRUE(u.has_value()) << c.url;
    Status s = f.validateIconURL(ctx, *u);
    // An accepted URL is turned into an empty string so that both outcomes compare with one field.
    EXPECT_EQ(s ? std::string() : s.error().Message(), c.want) << c.url;
  }
  EXPECT_EQ(f.validateIconURL(ctx, std::nullopt).error().Message(), "trackericon: invalid URL");
}

TEST(DetectIconContentType, SniffsImagesAndIcons) {
  struct Case {
    const char* name;
    std::string data;
    std::string want;
  };
  // The length is passed because the chunk size contains zero bytes that would end the string
  // early: 4 + 4 + 8 = 16.
  std::string webp("RIFF\x10\x00\x00\x00WEBPVP8 ", 16);
  // The ICO rows with 0x7f 0x01 in front miss the plain signature and depend on isICOFile. Two
  // images with two entries make 38 bytes and pass; two images with one entry make 22 and fail.
  // The GIF literal ends at its first zero byte, which still leaves the six signature bytes.
  const Case cases[] = {
      {"png", pngBytes(), "image/png"},
      {"gif", "GIF89a\x01\x00\x01\x00", "image/gif"},
      {"jpeg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), "image/jpeg"},
      {"bmp", "BM\x01\x02", "image/bmp"},
      {"webp", webp, "image/webp"},
      {"ico", icoBytes(0, 0, 1, 1, 1), "image/x-icon"},
      {"cur", icoBytes(0, 0, 2, 1, 1), "image/x-icon"},
      {"ico with non-zero reserved bytes", icoBytes(0x7f, 0x01, 1, 2, 2), "image/x-icon"},
      {"ico missing a directory entry", icoBytes(0x7f, 0x01, 1, 2, 1), "application/octet-stream"},
      {"ico with zero images", icoBytes(0x7f, 0x01, 1, 0, 1), "application/octet-stream"},
      {"ico of unknown type", icoBytes(0x7f, 0x01, 3, 1, 1), "application/octet-stream"},
      {"html", "  \n<!doctype html><html></html>", "text/html; charset=utf-8"},
      {"html tag needs an end", "<html", "text/plain; charset=utf-8"},
      {"xml", "<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"text", "not an image", "text/plain; charset=utf-8"},
      {"svg is text", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectIconContentType(c.data), c.want) << c.name;
  EXPECT_TRUE(isAllowedIconContentType("image/vnd.microsoft.icon"));
  EXPECT_FALSE(isAllowedIconContentType("image/svg+xml"));
  // The list is matched exactly, so even an accepted type fails once a parameter is attached.
  EXPECT_FALSE(isAllowedIconContentType("image/png; charset=binary"));
}

TEST(WriteIconCacheFile, ReplacesWithAPrivateFile) {
  pomex::testing::TempDir dir;
  const std::string path = dir.Join("site.example").string();
  ASSERT_TRUE(writeIconCacheFile(path, "old").has_value());
  // Writing an empty file over an existing one must work, because that is how a failed fetch is
  // recorded.
  ASSERT_TRUE(writeIconCacheFile(path, "").has_value());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // The mask keeps only the permission bits; st_mode also holds the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// Fetches against a loopback server, which only a fetcher opened for loopback may reach.
class FetchTest : public ::testing::Test {
 protected:
  // Loopback is added to the public policy because the fake server listens there. Host name checks
  // stay in force, so "localhost" is still refused.
  FetchTest() : fetcher(httpclient::AddressPolicy::PublicOnly().AllowLoopback()) {}

  // The server's authority, as a domain of the candidates ("127.0.0.1:<port>").
  std::string domain() const { return "127.0.0.1:" + std::to_string(server.Port()); }
  std::string dbPath() const { return root.DBPath().string(); }
  // Builds the path with iconCacheName, the function Get uses, so the tests look at the very file
  // a fetch writes.
  fs::path cacheFile(const std::string& iconURL = "") const {
    return root.Root() / "tracker-icons" / iconCacheName(domain(), iconURL);
  }
  Result<std::string> get(const std::string& iconURL = "") {
    return fetcher.Get(Context::Background(), dbPath(), domain(), iconURL);
  }

  TempDataRoot root;
  FakeServer server;
  Fetcher fetcher;
};

TEST_F(FetchTest, FetchesCachesAndServesFromTheCache) {
  const std::string png = pngBytes();
  // The body is a real PNG signature plus filler, since the fetcher judges bytes and not the
  // declared type.
  server.Respond("GET", "/favicon.ico", image(png));
  auto first = get();
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  EXPECT_EQ(*first, "data:image/png;base64," + authmaterial::Base64Encode(png));
  // The https candidate cannot speak to a plain server; the http one answers.
  ASSERT_EQ(server.RequestCount(), 1u);
  auto req = server.LastRequest();
  EXPECT_EQ(req->Header("User-Agent"), kIconUserAgent);
  EXPECT_EQ(req->Header("Accept"), "image/*");

  struct stat st {};
  ASSERT_EQ(::stat(cacheFile().c_str(), &st), 0);
  // The icon file must be private to its owner, and so must the folder around it, where 0700 adds
  // the search bit a directory needs.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((root.Root() / "tracker-icons").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The server now answers with an empty body, which a fetch would reject. An unchanged result
  // together with an unchanged request count shows that the cache was used.
  server.Respond("GET", "/favicon.ico", image("", "text/plain"));
  auto second = get();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(FetchTest, IconURLComesFirstAndHasItsOwnCacheFile) {
  // The root favicon is a valid PNG, so trying candidates in the wrong order would show up as a
  // PNG result.
  server.Respond("GET", "/favicon.ico", image(pngBytes(10)));
  server.Respond("GET", "/icons/a.gif", image("GIF89a\x01\x00\x01\x00", "image/gif"));
  const std::string iconURL = server.URL("/icons/a.gif");
  auto r = get(iconURL);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(r->starts_with("data:image/gif;base64,"));
  EXPECT_TRUE(fs::exists(cacheFile(iconURL)));
  // Without an icon URL the cache name has no digest, so this is a different file and must not
  // have been created.
  EXPECT_FALSE(fs::exists(cacheFile()));
  EXPECT_EQ(server.LastRequest()->path, "/icons/a.gif");
}

TEST_F(FetchTest, CandidatesThatFailMoveOnToTheNext) {
  // The icon URL answers 404 and the root favicon (also the domain's http one) HTML; the https
  // candidates cannot speak to a plain server, so everything fails after two requests.
  server.Respond("GET", "/icons/missing.png", FakeResponse::Text("no", 404));
  // The page arrives with a body and no error status, so it is the sniffed type that rules it out.
  server.Respond("GET", "/favicon.ico", FakeResponse::Text("<html><body>hi</body></html>"));
  auto r = get(server.URL("/icons/missing.png"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "failed to fetch icon from all candidate URLs");
  EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(FetchTest, SizeLimitIsOneMebibyte) {
  // One byte over the cap. The size error itself does not reach the caller; the candidate just
  // counts as failed.
  server.Respond("GET", "/favicon.ico", image(pngBytes(static_cast<size_t>(kMaxIconBytes) + 1)));
  auto over = get();
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(), "failed to fetch icon from all candidate URLs");

  server.Respond("GET", "/exact.png", image(pngBytes(static_cast<size_t>(kMaxIconBytes))));
  // The icon URL gives this call its own cache file, so the failure recorded above for the plain
  // domain does not block it.
  auto exact = get(server.URL("/exact.png"));
  ASSERT_TRUE(exact.has_value()) << exact.error().Message();
  EXPECT_EQ(fs::file_size(cacheFile(server.URL("/exact.png"))), static_cast<uintmax_t>(kMaxIconBytes));
}

TEST_F(FetchTest, FailuresAreRememberedForADay) {
  // The server has no favicon to offer yet, so all candidates fail and the empty marker is
  // written.
  auto first = get();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().Message(), "failed to fetch icon from all candidate URLs");
  ASSERT_TRUE(fs::exists(cacheFile()));
  EXPECT_EQ(fs::file_size(cacheFile()), 0u);
  // Kept so that the next call can be shown to send nothing.
  const size_t requests = server.RequestCount();

  // A good icon is available from here on, so the second failure can only come from the marker.
  server.Respond("GET", "/favicon.ico", image(pngBytes()));
  auto second = get();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().Message(), "icon failed to download in a previous attempt (negative cached)");
  EXPECT_EQ(server.RequestCount(), requests);

  // A day later the site is asked again.
  fs::last_write_time(cacheFile(), fs::file_time_type::clock::now() - kNegativeCacheTTL - std::chrono::minutes(1));
  // The marker's time was moved to 24 hours and one minute ago, just past the limit, so this call
  // fetches and the icon replaces the empty file.
  auto third = get();
  ASSERT_TRUE(third.has_value()) << third.error().Message();
  EXPECT_GT(fs::file_size(cacheFile()), 0u);
}

TEST_F(FetchTest, CachedFilesOfOtherTypesAreRefusedWithoutFetching) {
  // Puts an HTML page where the icon would be cached, without going through a fetch.
  ASSERT_TRUE(writeIconCacheFile((fs::path(root.Subdir("tracker-icons")) / iconCacheName(domain(), "")).string(),
                                 "<!DOCTYPE html><html></html>")
                  .has_value());
  // A good icon is on offer, so a fetcher that went back to the network would succeed and fail the
  // test.
  server.Respond("GET", "/favicon.ico", image(pngBytes()));
  auto r = get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "trackericon: cached icon has unsupported content type \"text/html; charset=utf-8\"");
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(FetchTest, AtMostTwoRedirects) {
  server.Respond("GET", "/r1", FakeResponse::Redirect("/r2"));
  server.Respond("GET", "/r2", FakeResponse::Redirect("/icon.png"));
  server.Respond("GET", "/icon.png", image(pngBytes()));
  // /r1, /r2 and /icon.png make three requests, exactly kMaxRequestsPerFetch.
  auto two = get(server.URL("/r1"));
  ASSERT_TRUE(two.has_value()) << two.error().Message();
  EXPECT_EQ(server.LastRequest()->path, "/icon.png");

  // The first half already requested /icon.png; the log is emptied so that the search at the end
  // covers only the longer chain.
  server.ClearRequests();
  server.Respond("GET", "/s1", FakeResponse::Redirect("/s2"));
  server.Respond("GET", "/s2", FakeResponse::Redirect("/s3"));
  server.Respond("GET", "/s3", FakeResponse::Redirect("/icon.png"));
  // /s1, /s2 and /s3 use up the three requests, so the redirect to /icon.png must be refused. The
  // new icon URL also means a new cache file, so the earlier success is not reused.
  auto three = get(server.URL("/s1"));
  ASSERT_FALSE(three.has_value());
  // The third redirect is not followed; the other candidates (no favicon here) fail as well.
  for (const auto& req : server.Requests()) EXPECT_NE(req.path, "/icon.png");
}

TEST_F(FetchTest, RedirectToABlockedHostIsRefused) {
  // This fetcher may dial loopback, so the address policy would let the target through. Only the
  // host name check on the redirect stops it.
  server.Respond("GET", "/hop", FakeResponse::Redirect(server.URLWithHost("localhost", "/icon.png")));
  server.Respond("GET", "/icon.png", image(pngBytes()));
  auto r = get(server.URL("/hop"));
  ASSERT_FALSE(r.has_value());
  // The error alone would not show that the target was left alone; the request log does.
  for (const auto& req : server.Requests()) EXPECT_NE(req.path, "/icon.png");
}

// The program's own fetcher reaches public addresses only: loopback is refused whether it is
// written as an address or reached through a name.
TEST(PublicOnly, LoopbackIsRefusedByDefault) {
  TempDataRoot root;
  FakeServer server;
  server.Respond("GET", "/favicon.ico", image(pngBytes()));
  Fetcher fetcher;

  std::vector<std::string> hosts{"127.0.0.1", "2130706433"};
  std::array<char, 256> name{};
  // One byte less than the array is offered, so the zero-filled last byte always ends the name.
  if (::gethostname(name.data(), name.size() - 1) == 0) hosts.emplace_back(name.data());
  // Each host gives a different cache name, so the failure recorded for one does not answer for
  // the next.
  for (const std::string& host : hosts) {
    auto r = fetcher.Get(Context::Background(), root.DBPath().string(), host + ":" + std::to_string(server.Port()), "");
    ASSERT_FALSE(r.has_value()) << host;
    EXPECT_EQ(r.error().Message(), "failed to fetch icon from all candidate URLs") << host;
  }
  // Zero requests shows that the refusal came before anything was sent, not from a bad answer.
  EXPECT_EQ(server.RequestCount(), 0u);
  // The same through the package's entry point.
  auto r = GetTrackerIcon(Context::Background(), root.DBPath().string(), "127.0.0.1:" + std::to_string(server.Port()),
                          server.URL("/favicon.ico"));
  // With an icon URL the cache name carries a digest, so the failures recorded in the loop are not
  // what makes this call fail.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(GetTrackerIcon, InvalidDomainsTouchNothing) {
  TempDataRoot root;
  // "___" filters down to nothing, the dot names would point at folders, and "a/b" has a
  // separator.
  for (const char* domain : {"___", ".", "..", "a/b", ""}) {
    auto r = GetTrackerIcon(Context::Background(), root.DBPath().string(), domain, "");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "invalid domain") << domain;
  }
  // The cache folder must not even be created, which holds only while Get checks the name before
  // it resolves the folder.
  EXPECT_FALSE(fs::exists(root.Root() / "tracker-icons"));
}

}  // namespace
}  // namespace pomex::services::trackericon
