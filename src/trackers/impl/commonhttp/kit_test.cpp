#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "httpclient/client.h"
#include "redaction/held_secrets.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/dry_run.h"
#include "trackers/impl/commonhttp/forms.h"
#include "trackers/impl/commonhttp/hostile_replies_for_test.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "web/cookiejar.h"
#include "web/url.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

namespace fs = std::filesystem;

httpclient::Client LoopbackClient() {
  httpclient::ClientOptions opts;
  return httpclient::Client(opts);
}

TEST(MultipartTest, BodiesAreParsedBackByTheLoopbackServer) {
  testing::TempDir dir;
  std::string nfo = dir.WriteFile("rel/Movie.nfo", "nfo \"text\"\r\n--not a boundary\r\n").string();
  testing::FakeServer server;
  server.Respond("POST", "/upload", testing::FakeResponse::JSON(R"({"ok":true})"));

  FormFields fields;
  fields.Add("name", "Movie 2020 1080p").Add("screen[]", "https://img/1.png").Add("screen[]", "https://img/2.png");
  fields.Add("description", "line one\r\nline two ünïcode");
  std::vector<FileField> files = {
      {"torrent", "", "", "application/x-bittorrent", std::string("d4:infod4:name1:xee\0tail", 24)},
      {"nfo", "", nfo, "", ""},
      {"  ", "skipped", "", "", "ignored"},
  };
  auto body = BuildMultipartForm(fields, files);
  ASSERT_TRUE(body) << body.error().Message();
  auto resp = LoopbackClient().Do(Context(), httpclient::Request::Post(server.URL("/upload"), *body));
  ASSERT_TRUE(resp) << resp.error().Message();
  auto req = server.LastRequest();
  ASSERT_TRUE(req);
  ASSERT_EQ(req->parts.size(), 6u);
  EXPECT_EQ(req->parts[0].name, "name");
  EXPECT_EQ(req->parts[0].content, "Movie 2020 1080p");
  EXPECT_EQ(req->parts[1].content, "https://img/1.png");
  EXPECT_EQ(req->parts[2].name, "screen[]");
  EXPECT_EQ(req->parts[2].content, "https://img/2.png");
  EXPECT_EQ(req->parts[3].content, "line one\r\nline two ünïcode");
  EXPECT_EQ(req->parts[4].name, "torrent");
  EXPECT_EQ(req->parts[4].file_name, "upload.bin");
  EXPECT_EQ(req->parts[4].content_type, "application/x-bittorrent");
  EXPECT_EQ(req->parts[4].content, std::string("d4:infod4:name1:xee\0tail", 24));
  EXPECT_EQ(req->parts[5].file_name, "Movie.nfo");
  EXPECT_EQ(req->parts[5].content_type, "application/octet-stream");
  EXPECT_EQ(req->parts[5].content, "nfo \"text\"\r\n--not a boundary\r\n");

  // The adapters' builders send every file as octet-stream and repeat multi-valued fields.
  auto multi = BuildMultipartPayloadMulti({{"screen[]", {"a", "b"}}, {"empty", {}}},
                                          {{"torrent", "t.torrent", "", "application/x-bittorrent", "T"}});
  ASSERT_TRUE(multi);
  EXPECT_TRUE(strings::HasPrefix(multi->contentType, "multipart/form-data; boundary="));
  auto resp2 = LoopbackClient().Do(
      Context(), httpclient::Request::Post(server.URL("/upload"), multi->body, multi->contentType));
  ASSERT_TRUE(resp2);
  req = server.LastRequest();
  ASSERT_EQ(req->parts.size(), 3u);
  EXPECT_EQ(req->parts[0].content, "a");
  EXPECT_EQ(req->parts[1].content, "b");
  EXPECT_EQ(req->parts[2].content_type, "application/octet-stream");

  auto missing = BuildMultipartPayload({}, {{"nfo", "", dir.Join("nope.nfo").string(), "", ""}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(strings::HasPrefix(missing.error().Message(), "read multipart file \"" + dir.Join("nope.nfo").string()));
}

TEST(RepliesTest, ErrorDetailsFromReplies) {
  struct Case {
    std::string name, body, want;
  } cases[] = {
      {"message beside success", R"({"success":false,"message":"Invalid category"})", "Invalid category"},
      {"errors object sorted", R"({"errors":{"name":["taken"],"category_id":["required"]}})",
       "category_id: required; name: taken"},
      {"status members only", R"({"error":true,"status":0})", R"({"error":true,"status":0})"},
      {"html page", "<html><body><h1>Bad\n  request</h1><p>try   again</p></body></html>", "Bad request: try again"},
      {"a refusal page's title and heading apart",
       "<html><head><title>Forbidden</title></head><body><H1 >Uploads are closed for maintenance.</H1>"
       "<p>Come back later</p></body></html>",
       "Forbidden: Uploads are closed for maintenance. Come back later"},
      // The page is read as text before it is masked: the header's name and its value stand in
      // separate cells.
      {"table of request headers",
       "<table><tr><td>Authorization</td><td>Bearer zqcanary7001</td></tr><tr><td>Accept</td><td>*/*</td></tr>"
       "</table>",
       "Authorization Bearer [REDACTED] Accept */*"},
      {"name and value in separate elements", "<dl><dt>password</dt><dd>: hunter22</dd></dl>", "password : [REDACTED]"},
      {"json inside text", "upstream said: {\"message\":\"slow down\"} bye", "slow down"},
      {"secret members dropped", R"({"data":{"passkey":"p","api_key":"k","csrf_token":"t","note":"n"}})",
       "data: note: n"},
      {"numbers as Go prints them", R"({"detail":{"count":1000000,"ratio":0.0001,"n":123456}})",
       "count: 1e+06; n: 123456; ratio: 0.0001"},
      {"field errors under data beside the message",
       R"({"success":false,"message":"Validation failed.","data":{"name":["The name has already been taken."]}})",
       "Validation failed. name: The name has already been taken."},
      {"a list of reasons under data", R"({"message":"Upload failed","data":["Duplicate torrent."]})",
       "Upload failed; Duplicate torrent."},
      {"a success's text under data is no reason", R"({"message":"Refused","data":"12"})", "Refused"},
      {"secret members under data dropped", R"({"message":"Refused","data":{"passkey":"p","name":["taken"]}})",
       "Refused; name: taken"},
      {"errors keep their own words alone",
       R"({"message":"The name has already been taken.","errors":{"name":["The name has already been taken."]}})",
       "name: The name has already been taken."},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExtractHTTPErrorDetail(c.body), c.want);
  }
  std::string longText = strings::Repeat("z", 1000);
  std::string cut = ExtractHTTPErrorDetail(longText);
  EXPECT_EQ(cut.size(), 703u);
  EXPECT_TRUE(strings::HasSuffix(cut, "..."));
  std::string deep = R"({"message":"top","errors":)";
  for (int i = 0; i < 12; ++i) deep += "[";
  deep += R"("too deep")";
  for (int i = 0; i < 12; ++i) deep += "]";
  deep += "}";
  EXPECT_EQ(ExtractHTTPErrorDetail(deep), "top");

  EXPECT_EQ(UploadHTTPError("blu", 422, R"({"message":"Invalid","success":false})").Message(),
            "trackers: BLU upload failed status=422: Invalid");
  EXPECT_EQ(UploadHTTPError("blu", 500, "").Message(), "trackers: BLU upload failed status=500");
  EXPECT_EQ(UploadHTTPErrorWithURL("x", 404, "https://s/u", "").Message(),
            "trackers: X upload failed status=404 url=https://s/u");
}

TEST(RepliesTest, ReadsAreCappedAndPageLoopsEnd) {
  httpclient::Response resp;
  resp.body = std::string(100000, 'b');
  auto all = ReadUploadResponseBody(resp, true, 65536);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->body.size(), 100000u);
  EXPECT_EQ(all->preview.size(), 65536u);
  auto some = ReadUploadResponseBody(resp, false, 0);
  ASSERT_TRUE(some);
  EXPECT_EQ(some->body.size(), 65536u);
  // A held secret that straddles the limit of a refusal leaves none of itself behind.
  {
    const std::string secret = "zqcanary-straddle-4410";
    redaction::HoldSecretValues("kit test", {secret});
    httpclient::Response refused;
    refused.body = std::string(kDefaultUploadResponseLimit - 8, 'x') + secret + " tail";
    auto read = ReadUploadResponseBody(refused, false, 0);
    redaction::ForgetSecretValues("kit test");
    ASSERT_TRUE(read);
    EXPECT_LE(read->body.size(), static_cast<size_t>(kDefaultUploadResponseLimit));
    EXPECT_EQ(read->body.find("zqcanary"), std::string::npos);
    EXPECT_EQ(read->preview.find("zqcanary"), std::string::npos);
  }
  resp.body_truncated = true;
  auto cut = ReadUploadResponseBody(resp, true, 0);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(strings::HasPrefix(cut.error().Message(), "read upload response body: "));

  httpclient::Request req = httpclient::Request::Get("http://127.0.0.1/");
  CapUploadResponse(req);
  EXPECT_EQ(req.max_body_bytes, kMaxUploadResponseBytes);

  // A site that hands back the same cursor again is not followed around the loop.
  std::vector<std::string> asked;
  auto pages = FollowCursorPages(Context(), 50, [&](const Context&, const std::string& cursor) -> Result<std::string> {
    asked.push_back(cursor);
    return cursor.empty() ? std::string("c1") : cursor == "c1" ? std::string("c2") : std::string("c1");
  });
  ASSERT_TRUE(pages);
  EXPECT_EQ(*pages, 3);
  EXPECT_EQ(asked, (std::vector<std::string>{"", "c1", "c2"}));
  int64_t calls = 0;
  auto capped = FollowCursorPages(Context(), 5, [&](const Context&, const std::string&) -> Result<std::string> {
    return "p" + std::to_string(++calls);
  });
  ASSERT_TRUE(capped);
  EXPECT_EQ(*capped, 5);

  EXPECT_EQ(ExtractID("https://s/torrents/123?x", "", {R"(/torrents/(\d+))"}), "123");
  EXPECT_EQ(ExtractID("https://s/", R"({"id": 77})", {R"("id":\s*(\d+))"}), "77");
  EXPECT_EQ(ExtractID("https://s/", "none", {R"(id=(\d+))"}), std::nullopt);

  testing::FakeServer server;
  server.Respond("GET", "/", testing::FakeResponse::Text("ok"));
  httpclient::Request withCookies = httpclient::Request::Get(server.URL("/"));
  web::Cookie a, b, blank;
  a.name = "uid", a.value = "1";
  b.name = "pass", b.value = "x y";
  blank.name = "empty";
  ApplyCookies(withCookies, {a, blank, b});
  ASSERT_TRUE(LoopbackClient().Do(Context(), withCookies));
  EXPECT_EQ(server.LastRequest()->Header("Cookie"), "uid=1; pass=x y");
}

// The members an adapter names come out of a reply of any shape with the rest left unbuilt; a
// reply past the cap is refused before it is parsed; a refusal's detail is looked for in JSON
// only as long as a refusal is read.
TEST(RepliesTest, ReplyMembersAreReadOnceAndCapped) {
  constexpr std::string_view kMembers[] = {"success", "data.id"};
  const std::string list = testhostile::ArrayOfEmptyTexts(size_t{4} << 20);
  struct Case {
    std::string name, body;
    std::string want;  // the members as JSON, or the error's words
  } cases[] = {
      {"ordinary", R"({"success":true,"message":"m","data":{"id":7,"name":"n"}})",
       R"({"success":true,"data":{"id":7}})"},
      {"refusal with a data list", R"({"success":false,"data":)" + list + "}", R"({"success":false,"data":[]})"},
      {"bare list", list, "[]"},
      {"many keys", testhostile::ManyKeys(400000, R"("success":false)"), R"({"success":false})"},
      {"deep nesting", testhostile::DeepNesting(100000), "line 1, column 80001: exceeded max depth"},
      {"no JSON", "<html>", "line 1, column 1: unexpected character looking for beginning of value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ReadReplyMembers(c.body, kMembers, int64_t{8} << 20);
    EXPECT_EQ(got ? json::Marshal(*got) : json::PlacedSyntaxError(c.body, got.error()).Message(), c.want);
  }
  auto cut = ReadReplyMembers(list, kMembers);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().Message(), Sprintf("reply longer than %d bytes", kMaxJSONReplyBytes));
  EXPECT_TRUE(ReadReplyMembers(R"({"success":true})", {})) << "no member named: the text is only checked";

  const std::string padded = R"({"message":"zqlate",)" + std::string(kDefaultUploadResponseLimit, ' ') + "}";
  EXPECT_EQ(ExtractHTTPErrorDetail(padded).substr(0, 9), R"({"message)") << "read as text, not as JSON";
  EXPECT_EQ(ExtractHTTPErrorDetail(R"({"message":"zqlate"})"), "zqlate");
}

TEST(ArtifactsTest, FailureArtifactIsRedactedAndPrivate) {
  testing::TempDir dir;
  api::PreparedMetadata meta;
  meta.SourcePath = dir.WriteFile("media/Movie.2020.mkv", "x").string();
  std::string db = dir.Join("db.sqlite").string();
  auto path = WriteFailureArtifact(db, " bt ", "upload_failure",
                                   R"({"api_key":"0123456789abcdef0123456789abcdef","msg":"no"})", meta, " ");
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(fs::path(*path).filename(), "[BT]upload_failure.txt");
  std::string content = ReadOptionalFile(*path);
  EXPECT_FALSE(strings::Contains(content, "0123456789abcdef0123456789abcdef"));
  EXPECT_TRUE(strings::Contains(content, "no"));
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(fs::path(*path).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto none = WriteFailureArtifact("", "BT", "upload_failure", "x", meta, ".html");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");

  dir.WriteFile("rel/b.nfo", "second");
  dir.WriteFile("rel/a.nfo", "first");
  fs::create_directories(dir.Join("rel/0.nfo"));
  auto nfo = ReadFirstMatching(dir.Join("rel").string(), {"*.txt", "*.nfo"});
  ASSERT_TRUE(nfo);
  EXPECT_EQ(nfo->first, "first");
  EXPECT_EQ(ReadFirstMatching(dir.Join("rel").string(), {"*.srt"}).error().Message(), "matching file not found");

  std::string saved = dir.Join("dl/t.torrent").string();
  EXPECT_FALSE(SaveValidatedTorrent(saved, "<html>login</html>"));
  EXPECT_FALSE(fs::exists(saved));
  auto hash = SaveValidatedTorrent(saved, "d4:infod4:name1:xee");
  ASSERT_TRUE(hash) << hash.error().Message();
  EXPECT_EQ(hash->size(), 40u);
}

web::Cookie cookie(std::string name, std::string value) {
  web::Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  return c;
}

// One Cookie header for every adapter: a cookie without a name or a value is never sent, and the
// header is added after one the request already carries.
TEST(RequestsTest, OneCookieHeader) {
  const std::vector<web::Cookie> cookies = {cookie("uid", "1"), cookie("blank", ""), cookie(" ", "x"),
                                            cookie("pass", "a b"), cookie("spaces", "  ")};
  EXPECT_EQ(CookieHeader(cookies), "uid=1; pass=a b");
  EXPECT_EQ(CookieHeader({cookie("blank", "")}), "");
  httpclient::Headers headers;
  ApplyCookies(headers, {cookie("blank", "")});
  EXPECT_FALSE(headers.Has("Cookie"));
  headers.Set("Cookie", "lang=en");
  ApplyCookies(headers, cookies);
  EXPECT_EQ(headers.Get("Cookie"), "lang=en; uid=1; pass=a b");
}

// Requests past the upload go through the kit: a new client never reads past the page cap unless
// the request asks for less, and a session's client keeps its jar.
TEST(RequestsTest, SendCapsAndKeepsTheSession) {
  testing::FakeServer server;
  server.Respond("GET", "/big", testing::FakeResponse::Text(std::string(kMaxPageBytes + 10, 'x')));
  server.Respond("GET", "/small", testing::FakeResponse::Text("0123456789"));
  server.Handle("GET", "/who",
                [](const testing::RecordedRequest& r) { return testing::FakeResponse::Text(r.Header("Cookie")); });
  auto big = Send(Context(), httpclient::Request::Get(server.URL("/big")));
  ASSERT_TRUE(big) << big.error().Message();
  EXPECT_TRUE(big->body_truncated);
  EXPECT_EQ(big->body.size(), static_cast<size_t>(kMaxPageBytes));
  auto small = httpclient::Request::Get(server.URL("/small"));
  small.max_body_bytes = 4;
  auto cut = Send(Context(), small);
  ASSERT_TRUE(cut) << cut.error().Message();
  EXPECT_EQ(cut->body, "0123");

  auto jar = std::make_shared<web::CookieJar>();
  auto at = web::ParseURL(server.URL("/"));
  ASSERT_TRUE(at);
  jar->SetCookies(*at, {"sid=42"});
  httpclient::ClientOptions options;
  options.cookie_jar = jar;
  httpclient::Client session(std::move(options));
  auto who = Send(Context(), httpclient::Request::Get(server.URL("/who")), &session);
  ASSERT_TRUE(who) << who.error().Message();
  EXPECT_EQ(who->body, "sid=42");
}

TEST(SitesTest, AddressTableAndDryRunEntry) {
  // The rows are the trackers' own; these two stand in for a site with and without a tracker.
  Sites().Register({"KITA", "https://kita.example", true, ""});
  Sites().Register({"KITB", "https://kitb.example", false, "https://tracker.kitb.example/announce"});
  EXPECT_EQ(BaseURL("kita", ""), "https://kita.example");
  EXPECT_EQ(BaseURL("KITA", " http://127.0.0.1:8080/ "), "http://127.0.0.1:8080");
  EXPECT_EQ(BaseURL("KITA", "ftp://x"), "https://kita.example");
  EXPECT_EQ(BaseURL("KITB", "http://127.0.0.1:8080"), "https://kitb.example");
  EXPECT_EQ(BaseURL("NOPE", ""), "");
  EXPECT_EQ(BaseURL("NOPE", "http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
  EXPECT_EQ(JoinURL("https://a/", "api/x"), "https://a/api/x");
  EXPECT_EQ(DefaultAnnounceURL(" kitb "), "https://tracker.kitb.example/announce");
  EXPECT_EQ(DefaultAnnounceURL("KITA"), "");
  Sites().Register({"KITA", "https://kita2.example", true, ""});
  EXPECT_EQ(Site("KITA")->defaultBase, "https://kita2.example");
  EXPECT_EQ(HostOf(" https://WWW.Site.Example:8443/upload.php?x=1 "), "www.site.example");
  EXPECT_EQ(HostOf("not a url"), "");
  // A configured address without a host falls back to the site's other address.
  EXPECT_EQ(HostOr("https://A.example/x", "https://b.example"), "a.example");
  EXPECT_EQ(HostOr("not a url", " https://B.example/ "), "b.example");
  EXPECT_EQ(HostOr("", ""), "");

  FormFields f;
  f.Add("name", "N").Add("screen[]", "1").Add("screen[]", "2").Add("api_token", "SECRET");
  auto e = BuildDryRunEntry("ant", "https://s/upload?api_key=0123456789abcdef0123456789abcdef", f,
                            {{"file_input", "", "/nope/t.torrent", "", ""}});
  EXPECT_EQ(e.Tracker, "ANT");
  EXPECT_EQ(e.Payload["screen[]"], "1, 2");
  EXPECT_EQ(e.Payload["api_token"], "[REDACTED]");
  EXPECT_FALSE(strings::Contains(e.Endpoint, "0123456789abcdef0123456789abcdef"));
  ASSERT_EQ(e.Files.size(), 1u);
  EXPECT_FALSE(e.Files[0].Present);
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
