/*
 * Checks the test helpers through their real effects: folders on disk, environment variables, a
 * loopback HTTP(S) server, certificate verification and child processes. The server tests start a
 * server, send requests with an ordinary client and then compare the replies or what the server
 * recorded. Where a helper is meant to end in a fatal failure, a gtest-spi macro catches it, so
 * the expected failure counts as a pass.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "testing/testing.h"

namespace pomex::testing {
namespace {

namespace fs = std::filesystem;

// Limits the wait for the stream to start, so a server that never calls the handler fails the
// assertion.
constexpr auto kWait = std::chrono::seconds(60);

TEST(TempDirTest, RemovesEverythingIncludingReadOnlyFolders) {
  fs::path kept;
  {
    TempDir dir;
    kept = dir.Path();
    ASSERT_TRUE(fs::is_directory(kept));
    dir.WriteFile("a/b/c.txt", "hello");
    EXPECT_EQ(dir.ReadFile("a/b/c.txt"), "hello");
    // Without write permission on "a", an ordinary user cannot delete "b" inside it, so the
    // destructor's first removal fails and it has to restore the owner's access and try again.
    fs::permissions(dir.Join("a"), fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDataRootTest, LaysOutRootUnderConfigHome) {
  TempDataRoot root;
  EXPECT_EQ(root.Root(), root.ConfigHome() / "pomex");
  EXPECT_EQ(root.DBPath(), root.Root() / "db.sqlite");
  EXPECT_FALSE(fs::exists(root.DBPath()));
  fs::path tmp = root.Subdir("tmp");
  struct stat st {};
  ASSERT_EQ(stat(tmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const char* before = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string because the pointer from getenv may go stale once the variable is set
  // again.
  std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  {
    // The guards live until the end of this block, so the lookup after it sees the restored state.
    auto env = root.UseAsDefault();
    EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), root.ConfigHome().string());
  }
  const char* after = std::getenv("XDG_CONFIG_HOME");
  EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, saved);
}

TEST(FakeServerTest, RecordsOrderedQueryFormAndHeaders) {
  FakeServer server;
  server.Respond("POST", "/upload.php", FakeResponse::Text("done", 201).Header("X-Reply", "1"));
  httplib::Client client("127.0.0.1", server.Port());
  auto res = client.Post("/upload.php?b=2&a=1&b=3", {{"X-Custom", "yes"}}, "screen%5B%5D=one&name=x+y&screen%5B%5D=two",
                         "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, "done");
  EXPECT_EQ(res->get_header_value("X-Reply"), "1");

  auto rec = server.LastRequest();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->method, "POST");
  EXPECT_EQ(rec->path, "/upload.php");
  EXPECT_EQ(rec->raw_query, "b=2&a=1&b=3");
  // The list keeps both the order and the repeated key: b, a, b, where a map would sort or merge
  // them.
  EXPECT_EQ(rec->query, (Pairs{{"b", "2"}, {"a", "1"}, {"b", "3"}}));
  EXPECT_EQ(rec->Header("x-custom"), "yes");
  // In the body, %5B%5D decodes to [] and the plus sign to a space.
  EXPECT_EQ(rec->form, (Pairs{{"screen[]", "one"}, {"name", "x y"}, {"screen[]", "two"}}));
  EXPECT_EQ(rec->FormValues("screen[]"), (std::vector<std::string>{"one", "two"}));
}

TEST(FakeServerTest, RecordsMultipartPartsInOrder) {
  FakeServer server;
  httplib::Client client("127.0.0.1", server.Port());
  httplib::MultipartFormDataItems items = {
      {"z_first", "1", "", ""},
      {"torrent", std::string("d4:info\0e", 9), "a.torrent", "application/x-bittorrent"},
      {"a_last", "3", "", ""},
  };
  auto res = client.Post("/form", items);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);  // unrouted
  auto rec = server.LastRequest();
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->parts.size(), 3u);
  EXPECT_EQ(rec->parts[0].name, "z_first");
  EXPECT_FALSE(rec->parts[0].IsFile());
  EXPECT_EQ(rec->parts[1].file_name, "a.torrent");
  EXPECT_EQ(rec->parts[1].content_type, "application/x-bittorrent");
  EXPECT_EQ(rec->parts[1].content, std::string("d4:info\0e", 9));
  EXPECT_EQ(rec->parts[2].name, "a_last");
  ASSERT_NE(rec->Part("a_last"), nullptr);
  EXPECT_EQ(rec->Part("a_last")->content, "3");
}

TEST(FakeServerTest, LatestRouteWinsAndPrefixRoutesMatch) {
  FakeServer server;
  server.Respond("*", "/api/*", FakeResponse::Text("prefix"));
  server.Respond("GET", "/api/exact", FakeResponse::Text("old"));
  server.Respond("GET", "/api/exact", FakeResponse::Text("new"));
  httplib::Client client("127.0.0.1", server.Port());
  EXPECT_EQ(client.Get("/api/exact")->body, "new");
  EXPECT_EQ(client.Get("/api/other")->body, "prefix");
  EXPECT_EQ(client.Delete("/api/x")->body, "prefix");
  EXPECT_EQ(client.Get("/elsewhere")->status, 404);
  // The unrouted request is recorded too, which makes four, and since index counts from zero the
  // last one has 3.
  EXPECT_EQ(server.RequestCount(), 4u);
  EXPECT_EQ(server.Requests()[3].index, 3);
}

TEST(FakeServerTest, StopReleasesAStalledStream) {
  auto server = std::make_unique<FakeServer>();
  std::promise<void> streaming;
  std::atomic<bool> released{false};
  FakeResponse stall;
  stall.stream = [&](StreamWriter& w) {
    w.Write("first");
    streaming.set_value();
    // The hour is far longer than the test should take, so a false return here shows that Stop cut
    // the sleep short.
    if (!w.Sleep(std::chrono::hours(1))) released = true;
  };
  server->Respond("GET", "/stall", stall);
  // The port is copied into the thread, so the reader does not touch the server object while it is
  // being stopped.
  std::thread reader([port = server->Port()] {
    httplib::Client client("127.0.0.1", port);
    client.Get("/stall");
  });
  ASSERT_EQ(streaming.get_future().wait_for(kWait), std::future_status::ready);
  server->Stop();
  reader.join();
  EXPECT_TRUE(released);
}

TEST(FakeServerTest, TLSCertificateIsTrustedOnlyThroughItsOwnFile) {
  auto server = FakeServer::TLS();
  server->Respond("GET", "/", FakeResponse::Text("secure"));
  ASSERT_TRUE(fs::exists(server->CertificatePath()));
  EXPECT_TRUE(server->BaseURL().starts_with("https://127.0.0.1:"));

  httplib::SSLClient strict("127.0.0.1", server->Port());
  strict.enable_server_certificate_verification(true);
  // The certificate is self-signed and this client was not told to trust it, so the handshake
  // fails and no response comes back.
  EXPECT_FALSE(strict.Get("/"));

  httplib::SSLClient trusting("127.0.0.1", server->Port());
  // The server's own certificate serves as the CA file, which is enough for the same verification
  // to pass.
  trusting.set_ca_cert_path(server->CertificatePath().c_str());
  trusting.enable_server_certificate_verification(true);
  auto res = trusting.Get("/");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->body, "secure");
}

TEST(ToolsTest, MissingToolFailsTheTest) {
  // The macro runs its statement inside a static function that cannot see local variables, so path
  // is declared within the statement.
  EXPECT_FATAL_FAILURE(
      {
        std::string path;
        ::pomex::testing::RequireTool("pomex-no-such-tool", &path);
      },
      "required tool \"pomex-no-such-tool\" is not installed");
}

TEST(ToolsTest, RunsAToolAndReportsFailure) {
  POMEX_REQUIRE_TOOL(sh, "sh");
  EXPECT_TRUE(sh.starts_with("/"));
  ProcessResult result;
  RunToolOk({"sh", "-c", "printf fixture"}, &result);
  EXPECT_EQ(result.stdout_text, "fixture");
  // Expects the text the tool wrote to stderr to be part of the failure message.
  EXPECT_FATAL_FAILURE(::pomex::testing::RunToolOk({"sh", "-c", "echo broken >&2; exit 3"}), "broken");
}

TEST(ParseURLEncodedTest, DecodesPlusAndEscapesKeepingOrder) {
  // %41 and %2f decode to "A" and "/", "a=" and the bare "c" both give an empty value, and the
  // malformed %zz is kept as it stands.
  EXPECT_EQ(ParseURLEncoded("a=1+2&b=%41%2f&a=&c&bad=%zz"),
            (Pairs{{"a", "1 2"}, {"b", "A/"}, {"a", ""}, {"c", ""}, {"bad", "%zz"}}));
}

}  // namespace
}  // namespace pomex::testing
