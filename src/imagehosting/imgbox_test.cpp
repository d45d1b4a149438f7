/*
 * Runs the imgbox uploader against a fake HTTP server and checks both what it sends and what it
 * makes of the answers. An upload is three requests in a fixed order: a GET of the front page for
 * the token and cookies, a POST for an upload token, and a multipart POST of the picture. The
 * fixture sets up answers under which all three succeed, and a test replaces the one answer it is
 * about before it calls Upload. The last test calls the header, cookie and token helpers directly,
 * without a server.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "imagehosting/http_helpers.h"
#include "imagehosting/uploaders.h"
#include "testing/testing.h"

namespace pomex::imagehosting {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;
using pomex::testing::RecordedRequest;
using pomex::testing::TempDir;

// The value tok123 is what the later requests must carry as X-CSRF-Token, so the assertions below
// depend on it.
constexpr std::string_view kPage =
    R"(<html><form><input type="hidden" name="authenticity_token" value="tok123"></form></html>)";

// Packs text as one complete gzip member in a single deflate call. Failures are reported with
// EXPECT, so the function still returns a string then.
std::string gzipText(std::string_view text) {
  z_stream zs{};
  // In zlib, 15 asks for the largest window and the added 16 selects the gzip wrapper in place of
  // the zlib one; the page is served as Content-Encoding gzip, so the wrapper matters.
  EXPECT_EQ(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The single Z_FINISH call needs room for the whole output, or it would not reach Z_STREAM_END.
  // The extra 64 bytes leave space for the gzip header and trailer.
  std::string out(compressBound(static_cast<uLong>(text.size())) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer to the bytes written; trailing zeros would otherwise be sent as part of the
  // body.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

class ImgboxTest : public ::testing::Test {
 protected:
  // The server address comes first because the uploader is built on it. The answers registered
  // here form the successful path that tests start from.
  void SetUp() override {
    base = server.URL("/imgbox");
    client = std::make_shared<const httpclient::Client>(newUploadClient(nullptr));
    up = newImgboxUploader(client, base);
    image = dir.WriteFile("shot.png", "PNGDATA").string();
    // The two cookies carry attributes on purpose: later requests must send just the pairs, joined
    // as "a=1; b=2".
    servePage(FakeResponse::Text(std::string(kPage))
                  .Header("Set-Cookie", "a=1; Path=/; HttpOnly")
                  .Header("Set-Cookie", "b=2; Secure"));
    // The null gallery_id, and the gallery_secret that is absent here, must both reach the upload
    // form as the text "null".
    server.Respond("POST", "/imgbox/ajax/token/generate",
                   FakeResponse::JSON(R"({"token_id":123,"token_secret":"s","gallery_id":null})"));
    serveUpload(R"({"ok":true,"files":[{"original_url":"https://images2.imgbox.com/o.png",
        "thumbnail_url":"https://thumbs2.imgbox.com/t.png","image_url":"https://imgbox.com/i","gallery_url":"https://imgbox.com/g/x"}]})");
  }
  // Also called from inside tests, where the new answer has to take the place of the one from
  // SetUp.
  void servePage(FakeResponse r) { server.Respond("GET", "/imgbox/", std::move(r)); }
  void serveUpload(std::string body, int status = 200) {
    server.Respond("POST", "/imgbox/upload/process", FakeResponse::JSON(std::move(body), status));
  }
  std::vector<RecordedRequest> requests() const { return server.Requests(); }

  Context ctx;
  // Declared before client and up, so it is destroyed after them and outlives whatever talks to
  // it.
  FakeServer server;
  TempDir dir;
  std::string base;
  std::shared_ptr<const httpclient::Client> client;
  std::shared_ptr<const uploader> up;
  std::string image;
};

// Follows one successful upload through all three requests, checking the links first and then each
// recorded request.
TEST_F(ImgboxTest, PageTokenAndUploadCarryTokenCookieAndFields) {
  auto got = up->Upload(ctx, image);
  ASSERT_TRUE(got) << got.error().Message();
  // The thumbnail becomes ImgURL, the original RawURL and the image page WebURL; the gallery link
  // is not used while image_url is filled.
  EXPECT_EQ(got->ImgURL, "https://thumbs2.imgbox.com/t.png");
  EXPECT_EQ(got->RawURL, "https://images2.imgbox.com/o.png");
  EXPECT_EQ(got->WebURL, "https://imgbox.com/i");

  auto reqs = requests();
  // An ASSERT, since the indexes below would read past the end if a request were missing.
  ASSERT_EQ(reqs.size(), 3u);
  const auto& page = reqs[0];
  EXPECT_EQ(page.method, "GET");
  // Nothing has been received yet at the first request, so neither cookie nor token may be on it.
  EXPECT_FALSE(page.HasHeader("Cookie"));
  EXPECT_FALSE(page.HasHeader("X-CSRF-Token"));
  for (const auto& r : reqs) {
    // Origin is the bare server address, while Referer keeps the /imgbox path and ends in a slash.
    EXPECT_EQ(r.Header("Origin"), server.BaseURL());
    EXPECT_EQ(r.Header("Referer"), base + "/");
    EXPECT_EQ(r.Header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(r.Header("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/117.0");
    EXPECT_EQ(r.Header("Accept"), "application/json, text/javascript, */*; q=0.01");
    EXPECT_EQ(r.Header("DNT"), "1");
    EXPECT_EQ(r.Header("Sec-GPC"), "1");
    // Only encodings the client decodes are advertised: no hand-set "br".
    EXPECT_NE(r.Header("Accept-Encoding"), "gzip, deflate, br");
  }
  const auto& token = reqs[1];
  EXPECT_EQ(token.method, "POST");
  EXPECT_EQ(token.path, "/imgbox/ajax/token/generate");
  EXPECT_EQ(token.Header("X-CSRF-Token"), "tok123");
  EXPECT_EQ(token.Header("Cookie"), "a=1; b=2");
  EXPECT_EQ(token.body, "");

  const auto& upload = reqs[2];
  EXPECT_EQ(upload.path, "/imgbox/upload/process");
  EXPECT_EQ(upload.Header("X-CSRF-Token"), "tok123");
  EXPECT_EQ(upload.Header("Cookie"), "a=1; b=2");
  // Collects the plain form fields in the order they were sent. The comparison below is of whole
  // vectors, so an extra field, a missing one or a changed order fails it.
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& p : upload.parts) {
    if (!p.IsFile()) fields.emplace_back(p.name, p.content);
  }
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{{"comments_enabled", "0"},
                                                                      {"content_type", "1"},
                                                                      {"gallery_id", "null"},
                                                                      {"gallery_secret", "null"},
                                                                      {"thumbnail_size", "350r"},
                                                                      {"token_id", "123"},
                                                                      {"token_secret", "s"}}));
  const auto* file = upload.Part("files[]");
  // Stops here on a missing part, as the next lines dereference the pointer.
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_name, "shot.png");
  EXPECT_EQ(file->content, "PNGDATA");
}

// The token can be found only if the body is unpacked first, and the new cookie shows that this
// page, not the one from SetUp, was used.
TEST_F(ImgboxTest, CompressedFrontPageIsDecodedBeforeTheTokenSearch) {
  servePage(FakeResponse::Text(gzipText(kPage))
                .Header("Content-Encoding", "gzip")
                .Header("Set-Cookie", "session=abc; Path=/"));
  auto got = up->Upload(ctx, image);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_NE(requests().front().Header("Accept-Encoding").find("gzip"), std::string::npos);
  EXPECT_EQ(requests()[1].Header("Cookie"), "session=abc");
}

// Varies just the front page. Success is judged by the token sent on the second request, failure
// by the message and by nothing being sent after the page.
TEST_F(ImgboxTest, FrontPageCases) {
  struct Case {
    std::string name;
    FakeResponse page;
    std::string wantError;  // "" when the upload goes through
    std::string wantToken;
  };
  // The limit case puts 70000 spaces before the token, which is past 64 KiB (65536 bytes), so the
  // search must not find it. A 403 is no failure by itself as long as the page holds a token and a
  // cookie. A Set-Cookie whose pair is blank counts as no cookie.
  std::vector<Case> cases = {
      {"single quotes", FakeResponse::Text("<input name='authenticity_token' x='1' value='abc'>").Header("Set-Cookie", "c=1"),
       "", "abc"},
      {"blank double-quoted value falls to single quotes",
       FakeResponse::Text(R"(<i name="authenticity_token" value="   "><i name='authenticity_token' value='sq'>)")
           .Header("Set-Cookie", "c=1"),
       "", "sq"},
      {"status 403 with a token still proceeds",
       FakeResponse::Text(std::string(kPage), 403).Header("Set-Cookie", "c=1"), "", "tok123"},
      {"token beyond 64 KiB", FakeResponse::Text(std::string(70000, ' ') + std::string(kPage)).Header("Set-Cookie", "c=1"),
       "imgbox authenticity token not found", ""},
      {"no cookie", FakeResponse::Text(std::string(kPage)), "imgbox csrf cookie missing", ""},
      {"blank cookie pairs", FakeResponse::Text(std::string(kPage)).Header("Set-Cookie", " ; Path=/"),
       "imgbox csrf cookie missing", ""},
  };
  for (auto& c : cases) {
    // Clears the record so that index 1 and the count of 1 below refer to this case alone.
    server.ClearRequests();
    servePage(c.page);
    auto got = up->Upload(ctx, image);
    if (c.wantError.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
      EXPECT_EQ(requests()[1].Header("X-CSRF-Token"), c.wantToken) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Message(), c.wantError) << c.name;
      EXPECT_EQ(server.RequestCount(), 1u) << c.name;
    }
  }
}

// Covers a refused token request and one answered with JSON of the wrong shape; both messages must
// quote the body.
TEST_F(ImgboxTest, TokenRequestFailures) {
  server.Respond("POST", "/imgbox/ajax/token/generate", FakeResponse::Text("busy", 503));
  auto got = up->Upload(ctx, image);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "imgbox token request failed with status 503, response: busy");
  // An array is valid JSON but not an object, so it has to be reported as invalid just like broken
  // text.
  server.Respond("POST", "/imgbox/ajax/token/generate", FakeResponse::JSON("[1,2]"));
  got = up->Upload(ctx, image);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("imgbox token response invalid JSON: ")) << got.error().Message();
  EXPECT_TRUE(got.error().Message().ends_with(", body: [1,2]")) << got.error().Message();
}

// Varies the final answer while the page and token steps keep succeeding.
TEST_F(ImgboxTest, UploadAnswers) {
  struct Case {
    std::string body;
    int status;
    // Empty when the upload must succeed; otherwise the full expected message.
    std::string wantError;
    std::string wantWeb;
  };
  const std::string longError(300, 'z');
  // The first row shows that files with usable links win over "ok":false. The second shows WebURL
  // falling back to gallery_url when image_url is empty. A blank error text reads as "unknown
  // error", and " too large " is trimmed in the message but not in the quoted response.
  const Case cases[] = {
      {R"({"ok":false,"files":[{"original_url":"O","thumbnail_url":"T","image_url":"I"}]})", 200, "", "I"},
      {R"({"ok":true,"files":[{"original_url":"O","thumbnail_url":"T","image_url":"","gallery_url":"G"}]})", 200, "",
       "G"},
      {R"({"ok":true,"files":[]})", 200, "imgbox returned no files in response", ""},
      {R"({"ok":true,"files":[{"original_url":"O\"x","thumbnail_url":""}]})", 200,
       R"(imgbox returned incomplete URLs (original: "O\"x", thumbnail: ""))", ""},
      {R"({"ok":false,"error":""})", 200, // The preview is redacted, which writes JSON keys in byte order.
       R"(imgbox upload rejected: unknown error (response: {"error":"","ok":false}))",
       ""},
      {R"({"ok":false,"error":" too large "})", 200,
       R"(imgbox upload rejected: too large (response: {"error":" too large ","ok":false}))", ""},
      {"oops", 500, "imgbox upload failed with status 500, response: oops", ""},
      {R"({"ok":"yes"})", 200,
       R"(imgbox invalid JSON response: json: cannot unmarshal string into field ok of type bool, body: {"ok":"yes"})",
       ""},
  };
  for (const Case& c : cases) {
    serveUpload(c.body, c.status);
    auto got = up->Upload(ctx, image);
    if (c.wantError.empty()) {
      ASSERT_TRUE(got) << c.body << ": " << got.error().Message();
      EXPECT_EQ(got->WebURL, c.wantWeb);
      EXPECT_EQ(got->RawURL, "O");
      EXPECT_EQ(got->ImgURL, "T");
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error().Message(), c.wantError);
    }
  }
  // Long answers are quoted in part.
  serveUpload(std::string(R"({"ok":false,"error":")") + longError + "\"}");
  auto got = up->Upload(ctx, image);
  ASSERT_FALSE(got);
  // The rejection message closes its quoted response with a parenthesis, so a shortened quote ends
  // in "...)".
  EXPECT_TRUE(got.error().Message().ends_with("...)")) << got.error().Message();
  // A missing file is the upload step's failure, after the token exchange.
  auto missing = up->Upload(ctx, dir.Join("gone.png").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("imgbox HTTP request failed: image hosting: open multipart file: "))
      << missing.error().Message();
}

// Checks the helpers on their own, with inputs that the server tests do not produce.
TEST(ImgboxPartsTest, HeadersCookieAndToken) {
  auto h = imgboxHeaders("https://imgbox.com", "", {});
  EXPECT_EQ(h["Origin"], "https://imgbox.com");
  EXPECT_EQ(h["Referer"], "https://imgbox.com/");
  EXPECT_FALSE(h.contains("Cookie"));
  // Left unset so that the client can announce the encodings it decodes.
  EXPECT_FALSE(h.contains("Accept-Encoding"));
  h = imgboxHeaders("https://imgbox.com", " a=1 ", {{"Origin", "x"}, {"X-CSRF-Token", "t"}});
  // The cookie text is passed on as given, with its spaces; an empty one leaves the header out, as
  // checked above.
  EXPECT_EQ(h["Cookie"], " a=1 ");
  // Extra headers are applied over the defaults, so a caller can replace Origin.
  EXPECT_EQ(h["Origin"], "x");
  EXPECT_EQ(h["X-CSRF-Token"], "t");

  httpclient::Headers set;
  set.Add("Set-Cookie", "a=1; Path=/; HttpOnly");
  set.Add("Content-Type", "text/html");
  set.Add("Set-Cookie", "b=2; Secure");
  // Pairs are joined in the order received, and the Content-Type between them is passed over.
  EXPECT_EQ(imgboxPickCookie(set), "a=1; b=2");
  EXPECT_EQ(imgboxPickCookie({}), "");

  // The token is read from value, not content, and its surrounding spaces are trimmed.
  auto tok = imgboxExtractCsrfToken(R"(<meta name="authenticity_token" content="x" value=" v ">)");
  ASSERT_TRUE(tok);
  EXPECT_EQ(*tok, "v");
  EXPECT_FALSE(imgboxExtractCsrfToken("<html></html>"));
}

}  // namespace
}  // namespace pomex::imagehosting
