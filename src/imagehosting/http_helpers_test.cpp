/*
 * Runs the helpers against a loopback fake server and reads back what it recorded, so the checks
 * apply to the request as received and not to the object that was built. Each fixture test
 * registers its answer before it sends, then looks at the result, the last recorded request or the
 * request count. The plain tests at the end need no server and cover the text, Base64 and path
 * helpers.
 */
#include "imagehosting/http_helpers.h"

#include <gtest/gtest.h>

#include "authmaterial/crypto.h"
#include "testing/testing.h"

namespace pomex::imagehosting {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;
using pomex::testing::TempDir;

// A new fixture is made for each test, so recorded requests and the request count start from
// nothing.
class HTTPHelpersTest : public ::testing::Test {
 protected:
  Context ctx;
  FakeServer server;
  TempDir dir;
  httpclient::Client client = newUploadClient(nullptr);
};

TEST_F(HTTPHelpersTest, FormFieldsAreSortedAndExtraHeadersWin) {
  server.Respond("POST", "/form", FakeResponse::JSON(R"({"ok":true})", 202));
  // zeta is given before alpha, so the sorted body below shows that the order comes from the names
  // and not from the call.
  auto r = postForm(ctx, client, server.URL("/form"), {{"zeta", {"1"}}, {"alpha", {"a b", "c"}}},
                    {{"X-API-Key", "k"}, {"Content-Type", "application/x-custom"}});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->status, 202);
  EXPECT_EQ(r->body, R"({"ok":true})");
  auto req = server.LastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->body, "alpha=a+b&alpha=c&zeta=1");
  EXPECT_EQ(req->Header("X-API-Key"), "k");
  EXPECT_EQ(req->Header("Content-Type"), "application/x-custom");
  // Using Add in place of Set in applyHeaders would give 2 here, the form type and the custom one.
  EXPECT_EQ(req->HeaderValues("Content-Type").size(), 1u);
}

TEST_F(HTTPHelpersTest, MultipartWritesFieldsThenFilesInNameOrder) {
  server.Respond("POST", "/up", FakeResponse::Text("done"));
  auto f1 = dir.WriteFile("one.png", "ONE");
  // The quotes have to be escaped in the part's header; the checks on parts[3] show that its field
  // name and content still parse.
  auto f2 = dir.WriteFile("sub/two \"q\".png", "TWO");
  // Fields and files are both listed in reverse, yet must arrive as a, b, f1, f2: two fields and
  // then two files, 4 parts in all.
  auto r = postMultipartWithFields(ctx, client, server.URL("/up"), {{"b", "2"}, {"a", "1"}},
                                   {{"f2", f2.string()}, {"f1", f1.string()}}, {{"Authorization", "secret"}});
  ASSERT_TRUE(r) << r.error().Message();
  auto req = server.LastRequest();
  ASSERT_TRUE(req);
  ASSERT_EQ(req->parts.size(), 4u);
  EXPECT_EQ(req->parts[0].name, "a");
  EXPECT_EQ(req->parts[0].content, "1");
  EXPECT_EQ(req->parts[1].name, "b");
  EXPECT_EQ(req->parts[2].name, "f1");
  EXPECT_EQ(req->parts[2].file_name, "one.png");
  EXPECT_EQ(req->parts[2].content_type, "application/octet-stream");
  EXPECT_EQ(req->parts[2].content, "ONE");
  EXPECT_EQ(req->parts[3].name, "f2");
  EXPECT_EQ(req->parts[3].content, "TWO");
  EXPECT_EQ(req->Header("Authorization"), "secret");
  EXPECT_TRUE(req->Header("Content-Type").starts_with("multipart/form-data; boundary=")) << req->Header("Content-Type");
}

TEST_F(HTTPHelpersTest, RepeatedFileFieldKeepsPathOrder) {
  server.Respond("POST", "/many", FakeResponse::Text("ok"));
  std::vector<std::string> paths;
  for (const char* n : {"x.png", "y.png", "z.png"}) paths.push_back(dir.WriteFile(n, n).string());
  auto r = postMultipartRepeatedFileField(ctx, client, server.URL("/many"), "file[]", {}, paths);
  ASSERT_TRUE(r) << r.error().Message();
  auto req = server.LastRequest();
  ASSERT_EQ(req->parts.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(req->parts[i].name, "file[]");
    // 'x' + i runs through x, y and z, so part 0 must be x.png and part 2 z.png.
    EXPECT_EQ(req->parts[i].file_name, std::string(1, char('x' + i)) + ".png");
  }
}

TEST_F(HTTPHelpersTest, MissingFileFailsBeforeSending) {
  // The route would answer, so the count of 0 at the end shows that the missing file stopped the
  // call before the request and not that the server refused it.
  server.Respond("POST", "/up", FakeResponse::Text("ok"));
  auto r = postMultipart(ctx, client, server.URL("/up"), {}, "f", {}, dir.Join("nope.png").string());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("image hosting: open multipart file: ")) << r.error().Message();
  auto b = readBase64(dir.Join("nope.png").string());
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().Message().starts_with("image hosting: read base64 file: ")) << b.error().Message();
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HTTPHelpersTest, SendFailuresNameTheEndpoint) {
  int port = server.Port();
  // The port is read while the server still runs. After Stop nothing listens there, so the send
  // fails at the connection and gives no status.
  server.Stop();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/gone";
  auto r = postForm(ctx, client, url, {{"a", {"1"}}}, {});
  ASSERT_FALSE(r);
  // This address has no query, so masking leaves it unchanged and it can be compared whole.
  EXPECT_TRUE(r.error().Message().starts_with("image hosting: send form request to " + url + ": "))
      << r.error().Message();
  // An address from the settings may carry a token; the message masks it.
  auto secret = postForm(ctx, client, url + "?token=s3cr3t-value", {}, {});
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().Message().find("s3cr3t-value"), std::string::npos) << secret.error().Message();
}

TEST_F(HTTPHelpersTest, AnswersAreCappedAt64KiB) {
  struct Case {
    size_t size;
    size_t want;
  };
  // 65536 bytes are exactly the limit and arrive whole, 70000 lose their last 4464 without an
  // error, and 10 are untouched.
  for (const Case c : {Case{65536, 65536}, Case{70000, 65536}, Case{10, 10}}) {
    server.Respond("POST", "/big", FakeResponse::Text(std::string(c.size, 'a')));
    auto r = postForm(ctx, client, server.URL("/big"), {}, {});
    ASSERT_TRUE(r) << c.size << ": " << r.error().Message();
    EXPECT_EQ(r->body.size(), c.want) << c.size;
    EXPECT_EQ(r->status, 200);
  }
  // The client is still usable after a cut answer.
  server.Respond("POST", "/small", FakeResponse::Text("fine"));
  auto after = postForm(ctx, client, server.URL("/small"), {}, {});
  ASSERT_TRUE(after);
  // Compared whole, because bytes left over from a cut answer must not turn up at the start of
  // this one.
  EXPECT_EQ(after->body, "fine");
}

TEST(SafeResponseTest, PreviewCutsAt200BytesAfterRedaction) {
  // The 204 bytes shrink to 200 by trimming before the length is tested, so no dots are added.
  EXPECT_EQ(safeResponsePreview("  " + std::string(200, 'x') + "  "), std::string(200, 'x'));
  EXPECT_EQ(safeResponsePreview(std::string(201, 'x')), std::string(200, 'x') + "...");
  // These 201 bytes are cut to 199 x and a space; the second trim removes the space, so the dots
  // follow the last x directly.
  EXPECT_EQ(safeResponsePreview(std::string(199, 'x') + " y"), std::string(199, 'x') + "...");
  std::string leaked = safeResponseMessage(R"({"error":"bad","api_key":"abcdef123456"})");
  EXPECT_EQ(leaked.find("abcdef123456"), std::string::npos) << leaked;
  // Only the secret value may go; the rest of the message has to stay readable.
  EXPECT_NE(leaked.find("bad"), std::string::npos);
}

TEST(Base64Test, WholeFilePadded) {
  TempDir dir;
  auto p = dir.WriteFile("a.png", std::string("\x89PNG\r\n", 6));
  auto r = readBase64(p.string());
  ASSERT_TRUE(r);
  // Six bytes make two groups of three, hence 8 characters and no padding. The two bytes of "ab"
  // below leave a group one short, hence one "=".
  EXPECT_EQ(*r, "iVBORw0K");
  EXPECT_EQ(*readBase64(dir.WriteFile("b.png", "ab").string()), "YWI=");
}

TEST(PathElementTest, LastElement) {
  EXPECT_EQ(lastPathElement("/a/b/c.png"), "c.png");
  EXPECT_EQ(lastPathElement("c.png"), "c.png");
  EXPECT_EQ(lastPathElement("D:\\shots\\a.png"), "D:\\shots\\a.png");  // a backslash is a name character here
  // The trailing slash is dropped before the search; otherwise the element after it would be
  // empty.
  EXPECT_EQ(lastPathElement("/a/b/"), "b");
}

}  // namespace
}  // namespace pomex::imagehosting
