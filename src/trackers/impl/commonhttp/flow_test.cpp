// The upload flow against a loopback site: what is sent, how replies are told apart, and the
// outcome kinds the framework reads.
#include "trackers/impl/commonhttp/flow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/strings.h"
#include "logging/capture_for_test.h"
#include "redaction/held_secrets.h"
#include "testing/fake_server.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::FakeServer;

// A loopback site with its own temporary folder, metadata and locals, so tests do not see each
// other's requests or artifacts. locals.meta points at the meta member beside it, so a FlowSite
// must stay where it was built and not be copied.
struct FlowSite {
  FakeServer server;
  testing::TempDir dir;
  api::PreparedMetadata meta;
  Locals locals;

  FlowSite() {
    // The media file really exists in the temporary folder, while db_path is just a path inside
    // it. Failure artifacts turn up under tmp in the same folder, which is where the tests look
    // for them.
    meta.SourcePath = dir.WriteFile("media/Movie.2020.mkv", "x").string();
    locals.db_path = dir.Join("db.sqlite").string();
    locals.meta = &meta;
  }

  // Builds a submission that holds its key in two places, the query of url and the Authorization
  // header, while endpoint is the address without the key. The tracker is given in lower case and
  // is expected as "XX" in messages and entries. The torrent's bytes are held in memory, so no
  // file has to be read.
  Submission submission(std::string_view path) const {
    Submission sub;
    sub.tracker = "xx";
    sub.url = server.URL(path) + "?api_token=secretkey123";
    sub.endpoint = server.URL(path);
    sub.fields.Add("name", "Movie 2020").Add("screen[]", "https://img/1.png").Add("screen[]", "https://img/2.png");
    sub.files.push_back({"torrent", "Movie.torrent", "", "application/x-bittorrent", "d4:infod4:name1:xee"});
    sub.headers.Set("Authorization", "Bearer secretkey123");
    return sub;
  }
};

// Accepts whatever has a success status and always lists one torrent, even when no id was found.
// Tests that care only about the transfer can thus answer with plain text. The torrent's URL is
// the final address, which the redirect tests use to see where the request ended up.
ReplyRules acceptingRules() {
  ReplyRules rules;
  rules.accept = [](const Reply& reply) -> Result<api::UploadSummary> {
    api::UploadSummary s;
    s.Uploaded = 1;
    s.UploadedTorrents.push_back({"XX",
                                  TorrentID(reply, {R"(/torrents/(\d+))"}, {IDPlace::Kind::kJSONMember, "data.id"}), "",
                                  reply.final_url, ""});
    return s;
  };
  return rules;
}

TEST(FlowTest, SendsOrderedFieldsAndFilePartsAndReadsTheTorrent) {
  FlowSite site;
  // The id comes as a JSON number and is expected back as the text "4711". The final URL is
  // /api/upload, which does not match the /torrents/ pattern, so the id has to come from data.id.
  site.server.Respond("POST", "/api/upload", FakeResponse::JSON(R"({"data":{"id":4711}})"));
  auto got = Submit(Context(), site.submission("/api/upload"), acceptingRules(), site.locals);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  EXPECT_EQ(got->UploadedTorrents[0].TorrentID, "4711");

  auto req = site.server.LastRequest();
  ASSERT_TRUE(req);
  // Three fields and one file make four parts. Both "screen[]" values keep a part of their own at
  // indexes 1 and 2, and the file comes last at index 3.
  ASSERT_EQ(req->parts.size(), 4u);
  EXPECT_EQ(req->parts[1].name, "screen[]");
  EXPECT_EQ(req->parts[2].content, "https://img/2.png");
  EXPECT_EQ(req->parts[3].file_name, "Movie.torrent");
  EXPECT_EQ(req->parts[3].content_type, "application/x-bittorrent");
  EXPECT_EQ(req->Header("User-Agent"), "pomex");
  EXPECT_EQ(req->QueryValue("api_token"), "secretkey123");
}

TEST(FlowTest, SuccessByRedirectTakesTheIDFromTheFinalURL) {
  FlowSite site;
  site.server.Respond("POST", "/upload.php", FakeResponse::Redirect("/torrents/987?new=1", 302));
  // The landing page is HTML without JSON, so the id 987 can come only from the final address.
  site.server.Respond("GET", "/torrents/987", FakeResponse::Text("<html>your torrent</html>"));
  Submission sub = site.submission("/upload.php");
  sub.encoding = BodyEncoding::kURLEncoded;
  auto got = Submit(Context(), sub, acceptingRules(), site.locals);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->UploadedTorrents[0].TorrentID, "987");
  // Both hops are recorded: index 0 is the post with the form, index 1 the request that followed
  // the redirect.
  auto reqs = site.server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].FormValues("screen[]"), (std::vector<std::string>{"https://img/1.png", "https://img/2.png"}));
  EXPECT_EQ(reqs[1].method, "GET");  // 302 turns the POST into a GET
}

// An upload's key headers reach only the site that was asked: a redirect to another origin (here
// another port on the same host) arrives without them, one on the same origin keeps them. The
// method-keeping 307 resends the whole post, so it must drop them too.
TEST(FlowTest, KeyHeadersStayOnTheSitesOriginAcrossRedirects) {
  // One row is one redirect: which header carries the key, the redirect's status, and whether the
  // target is on the same origin. Of the six rows, only the two cross-origin 307 ones are expected
  // to fail.
  struct Case {
    std::string header;
    int status;
    bool sameOrigin;
  } cases[] = {
      {"Authorization", 302, false}, {"Authorization", 307, false}, {"X-Api-Key", 302, false},
      {"X-Api-Key", 307, false},     {"Authorization", 307, true},  {"X-Api-Key", 302, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header + " " + std::to_string(c.status) + (c.sameOrigin ? " same origin" : " other origin"));
    FlowSite flow;
    testing::FakeTracker site, other;
    // Sets up the redirect and puts a probe at /landing on the chosen host. The probe counts the
    // requests that arrive and records whether the key header came with them.
    auto probe = site.RedirectElsewhere("POST", "/upload", c.sameOrigin ? site : other, "/landing", c.header, c.status);
    Submission sub = flow.submission("/upload");
    // The submission was built for flow's own server, so its address is replaced. The new one has
    // no key in its query, which leaves the headers as the place where the key travels.
    sub.url = site.URL("/upload");
    sub.endpoint = sub.url;
    // Replaces the bearer value for the Authorization rows and adds a second key header for the
    // X-Api-Key rows.
    sub.headers.Set(c.header, "secretkey123");
    auto got = Submit(Context(), sub, acceptingRules(), flow.locals);
    // The site itself was asked with the key.
    auto first = site.Requests().front();
    EXPECT_EQ(first.Header(c.header), "secretkey123");
    if (c.status == 307 && !c.sameOrigin) {
      // The form would go along: the upload fails naming the redirect, and nothing arrives.
      ASSERT_FALSE(got);
      EXPECT_TRUE(errors::Is(got.error(), httpclient::ErrCrossOriginRedirect)) << got.error().Message();
      EXPECT_TRUE(strings::Contains(got.error().Message(), other.URL("/landing"))) << got.error().Message();
      EXPECT_EQ(probe->Hits(), 0);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    // The torrent's URL is the final address, so it shows which of the two hosts gave the last
    // answer.
    EXPECT_EQ(got->UploadedTorrents[0].TorrentURL, (c.sameOrigin ? site : other).URL("/landing"));
    ASSERT_EQ(probe->Hits(), 1);
    // The request reaches the landing page in both cases, but the header may be there only when
    // the origin stayed the same.
    EXPECT_EQ(probe->Arrived(), c.sameOrigin);
    EXPECT_EQ(probe->Value(), c.sameOrigin ? "secretkey123" : "");
  }
}

// Uploads that carry their key in the form (url-encoded or multipart) and follow the site's
// redirects: a 307/308 elsewhere is an error, and the other origin never sees the form.
TEST(FlowTest, AFormWithAKeyNeverFollowsA307Or308Elsewhere) {
  for (BodyEncoding encoding : {BodyEncoding::kURLEncoded, BodyEncoding::kMultipart}) {
    for (int status : {307, 308}) {
      SCOPED_TRACE(std::to_string(status) + (encoding == BodyEncoding::kMultipart ? " multipart" : " url-encoded"));
      FlowSite flow;
      FakeServer other;
      // Answers any method, so a form that did follow the redirect would be taken and counted
      // whatever method it came with.
      other.Respond("*", "/landing", FakeResponse::Text("taken"));
      flow.server.Respond("POST", "/upload.php", FakeResponse::Redirect(other.URL("/landing"), status));
      Submission sub = flow.submission("/upload.php");
      // The query key and the headers are taken away, so that the fields added below are the only
      // carriers of a secret.
      sub.url = flow.server.URL("/upload.php");
      sub.headers = {};
      sub.encoding = encoding;
      if (encoding != BodyEncoding::kMultipart) sub.files.clear();
      sub.fields.Add("api_key", "secretkey123").Add("passkey", "secretpass456");
      auto got = Submit(Context(), sub, acceptingRules(), flow.locals);
      ASSERT_FALSE(got);
      EXPECT_TRUE(errors::Is(got.error(), httpclient::ErrCrossOriginRedirect)) << got.error().Message();
      // The failure alone would not prove much: the other server must not have been contacted at
      // all, and the first one asked exactly once, without a retry.
      EXPECT_EQ(other.RequestCount(), 0u);
      EXPECT_EQ(flow.server.RequestCount(), 1u);
    }
  }
}

TEST(FlowTest, RefusalIsRejectedWithStatusAndLeavesARedactedArtifactWhenAsked) {
  FlowSite site;
  // The reply echoes the api_token beside its message. The error is expected to show just the
  // message, and the artifact to keep the message but not the token.
  site.server.Respond("POST", "/api/upload",
                      FakeResponse::JSON(R"({"message":"Duplicate torrent","api_token":"secretkey123"})", 422));
  ReplyRules rules = acceptingRules();
  rules.failure_artifact = ".json";
  auto got = Submit(Context(), site.submission("/api/upload"), rules, site.locals);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: XX upload failed status=422: Duplicate torrent");
  EXPECT_EQ(KindOf(got.error()), UploadErrorKind::kRejected);
  ASSERT_TRUE(errors::As<UploadError>(got.error()));
  EXPECT_EQ(errors::As<UploadError>(got.error())->status(), 422);

  // The artifact is looked up by name through the whole tmp tree, so the test does not depend on
  // the folder it is put in. If none is found, path stays empty and the read below fails.
  std::string path;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(site.dir.Join("tmp")))
    if (entry.path().filename() == "[XX]upload_failure.json") path = entry.path().string();
  auto artifact = files::ReadFile(path, 1 << 20);
  ASSERT_TRUE(artifact) << path;
  EXPECT_NE(artifact->find("Duplicate torrent"), std::string::npos);
  EXPECT_EQ(artifact->find("secretkey123"), std::string::npos);

  // Without an artifact extension nothing is written.
  FlowSite quiet;
  quiet.server.Respond("POST", "/api/upload", FakeResponse::Text("no", 500));
  ASSERT_FALSE(Submit(Context(), quiet.submission("/api/upload"), acceptingRules(), quiet.locals));
  EXPECT_FALSE(std::filesystem::exists(quiet.dir.Join("tmp")));
}

// A site whose debug error page lists the request it got hands back every secret the request
// carried, under names no pattern knows (a key header, a form field, a query value). The values
// the program holds are masked wherever they show: in the error, in every log line (the reply
// body at TRACE included), on both console streams, in the log file and in the failure artifact.
TEST(FlowTest, AnEchoedSecretReachesNoErrorLogOrArtifact) {
  // Each value travels by its own way: the first in a header, the second in a form field, the
  // third in the query of the URL.
  const std::vector<std::string> held = {"zqcanary7002", "zqcanary7003", "zqcanary7004"};
  // Held values are shared by the whole process under the given label. The call at the end of the
  // test with the same label lets them go, so they do not affect the masking seen by later tests.
  redaction::HoldSecretValues("flow test", held);
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "json page" : "html page");
    FlowSite site;
    testing::FakeTracker echo;
    echo.EchoingErrorPage("POST", "/upload.php", 500, json);
    Submission sub = site.submission("/upload.php");
    sub.url = echo.URL("/upload.php") + "?sig=" + held[2];
    sub.headers.Set("X-Site-Key", held[0]);
    sub.fields.Add("anonymous_note", held[1]);
    // Opened on the site's db_path and handed to Submit through locals, so log.All() below holds
    // what the upload logged.
    logging::testing::CapturedLog log(site.locals.db_path);
    site.locals.logger = log.logger();
    ReplyRules rules = acceptingRules();
    rules.failure_artifact = json ? ".json" : ".html";

    auto got = Submit(Context(), sub, rules, site.locals);
    ASSERT_FALSE(got);
    // The page does show what it was sent.
    ASSERT_EQ(echo.Requests().size(), 1u);
    // The header must have reached the site, or the page would have nothing to echo and the
    // searches below would pass without any masking.
    EXPECT_EQ(echo.Requests()[0].Header("X-Site-Key"), held[0]);
    const std::string message = got.error().Message();
    EXPECT_TRUE(strings::HasPrefix(message, "trackers: XX upload failed status=500: ")) << message;
    const std::string logged = log.All();
    EXPECT_NE(logged.find("XX upload request failed"), std::string::npos);
    EXPECT_NE(logged.find("XX response body"), std::string::npos);
    std::string artifact;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(site.dir.Join("tmp")))
      if (entry.is_regular_file() && strings::HasPrefix(entry.path().filename().string(), "[XX]upload_failure"))
        artifact = files::ReadFile(entry.path().string(), 1 << 20).value_or("");
    // The header's name is still in the artifact, which shows that the row was written and its
    // value masked, not the whole page dropped.
    EXPECT_NE(artifact.find("X-Site-Key"), std::string::npos);
    for (const std::string& secret : held) {
      EXPECT_EQ(message.find(secret), std::string::npos) << secret << " in " << message;
      EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " in the log";
      EXPECT_EQ(artifact.find(secret), std::string::npos) << secret << " in the artifact";
    }
    // The bearer key in the Authorization row is masked by its scheme, held or not.
    EXPECT_EQ(message.find("secretkey123"), std::string::npos) << message;
    EXPECT_EQ(logged.find("secretkey123"), std::string::npos);
    EXPECT_EQ(artifact.find("secretkey123"), std::string::npos);
  }
  redaction::ForgetSecretValues("flow test");
}

// Pages that put a secret after a tag or a bar, behind an entity, a markup name or an escaped
// separator, in JSON inside markup, or a held value in a form of its own (any letter case
// included): no canary reaches the upload status, a log line (the body at TRACE included, on
// both streams, in the file and in the recent entries) or the failure artifact, whether the site refuses with an error status or with a page
// served as 200.
TEST(FlowTest, NoCanaryOfAPageShapeReachesTheStatusTheLogOrTheArtifact) {
  // Needed for the rows that show a held value in another form: there the text around it does not
  // always name it as a secret.
  redaction::HoldSecretValues("flow test shapes", {"zqcanary7011"});
  // One page as the site sends it, with the strings that may not survive. For a value split by a
  // tag, the halves are listed too, since masking one half would still show the other.
  struct PageCase {
    std::string_view name;
    std::string body;
    std::vector<std::string> canaries;
  };
  const PageCase cases[] = {
      {"chained key words in paragraphs",
       "<p>password: token: zqX7101</p><p>auth: api_key: zqY7102</p><p>password: zqZ7103</p>",
       {"zqX7101", "zqY7102", "zqZ7103"}},
      {"the same word twice", "<p>password: zqA7104</p><p>password: zqB7105</p>", {"zqA7104", "zqB7105"}},
      {"list items and lines", "<ul><li>token: zqL7106</li></ul>passkey: zqL7107<br>api_key: zqL7108",
       {"zqL7106", "zqL7107", "zqL7108"}},
      {"bars", "error|password: zqP7109|token: zqP7110", {"zqP7109", "zqP7110"}},
      {"a JSON message holding HTML", R"({"message":"<p>password: zqJ7111</p><p>token: zqJ7112</p>"})",
       {"zqJ7111", "zqJ7112"}},
      {"entities", "<p>password&#x3a; zqE7113</p><p>token&colon; zqE7114</p>", {"zqE7113", "zqE7114"}},
      {"markup names", "<r><password>zqM7115</password><api_key>zqM7116</api_key></r>"
                       "<input name=\"passkey\" value=\"zqM7117\">",
       {"zqM7115", "zqM7116", "zqM7117"}},
      {"a held value escaped, split and encoded",
       "<p>zqcan<b>ary7011</b></p><p>u=zqcanary%37011</p><p>Ym9iOnpxY2FuYXJ5NzAxMQ==</p>",
       {"zqcanary7011", "zqcan", "ary7011", "Ym9iOnpxY2FuYXJ5NzAxMQ"}},
      {"JSON a debug page prints in its markup", R"(<pre>"api_key":"zqJ7120"</pre><p>"passkey": 71217121</p>)",
       {"zqJ7120", "71217121"}},
      {"a percent-encoded separator", "<p>GET /rss?x=1 passkey%3DzqQ7122</p>", {"zqQ7122"}},
      {"a held value in capitals, its Base64, a script escape and encoded twice",
       R"(<p>ZQCANARY7011</p><p>WlFDQU5BUlk3MDEx</p><script>k="zqc\x61nary7011"</script><p>u=zqcanary%2537011</p>)",
       {"ZQCANARY7011", "WlFDQU5BUlk3MDEx", "nary7011", "%2537011"}},
  };
  // The two statuses take different ways through Submit. At 500 the error is made from the
  // preview, and an artifact and a body line are written. At 200 the accept rule makes the error
  // from the body, and no artifact is written.
  for (int status : {500, 200}) {
    for (const PageCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(status));
      FlowSite site;
      site.server.Respond("POST", "/upload.php", FakeResponse::Text(c.body, status));
      logging::testing::CapturedLog log(site.locals.db_path);
      site.locals.logger = log.logger();
      ReplyRules rules = acceptingRules();
      rules.failure_artifact = ".html";
      // A site that answers a refusal with 200: its rules read the page and turn it away.
      rules.accept = [](const Reply& reply) -> Result<api::UploadSummary> {
        return Unexpected(UploadHTTPError("XX", reply.status, reply.body));
      };
      auto got = Submit(Context(), site.submission("/upload.php"), rules, site.locals);
      ASSERT_FALSE(got);
      const std::string message = got.error().Message();
      const std::string logged = log.All();
      std::string artifact;
      // A refusal told with status 200 writes no artifact, so the folder may be missing and the
      // iterator must not be opened on it.
      if (std::filesystem::exists(site.dir.Join("tmp"))) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(site.dir.Join("tmp")))
          if (entry.is_regular_file()) artifact += files::ReadFile(entry.path().string(), 1 << 20).value_or("");
      }
      // Makes sure that there is a body line and an artifact to search. Without this the checks
      // below would also pass on empty text.
      if (status == 500) {
        EXPECT_NE(logged.find("XX response body"), std::string::npos);
        EXPECT_FALSE(artifact.empty());
      }
      for (const std::string& canary : c.canaries) {
        EXPECT_EQ(message.find(canary), std::string::npos) << canary << " in " << message;
        EXPECT_EQ(logged.find(canary), std::string::npos) << canary << " in the log";
        EXPECT_EQ(artifact.find(canary), std::string::npos) << canary << " in the artifact";
      }
    }
  }
  redaction::ForgetSecretValues("flow test shapes");
}

TEST(FlowTest, OnlyTheSitesSuccessStatusesAreReadAsSuccess) {
  FlowSite site;
  site.server.Respond("POST", "/api/upload", FakeResponse::JSON(R"({"data":{"id":1}})", 201));
  ReplyRules only200 = acceptingRules();
  // The same 201 reply is judged twice: this rule makes it a refusal, while the default range of
  // 200 to 299 accepts it afterwards.
  only200.success = [](int s) { return s == 200; };
  auto refused = Submit(Context(), site.submission("/api/upload"), only200, site.locals);
  ASSERT_FALSE(refused);
  EXPECT_EQ(KindOf(refused.error()), UploadErrorKind::kRejected);
  EXPECT_TRUE(Submit(Context(), site.submission("/api/upload"), acceptingRules(), site.locals));
}

// The outcome the upload framework reads: a refusal in the site's words is "refused", an
// accepted upload whose later step failed "uploaded with warnings", never a plain failure.
TEST(FlowTest, EachResultHasItsOutcome) {
  FlowSite site;
  site.server.Respond("POST", "/api/upload", FakeResponse::JSON(R"({"message":"Duplicate torrent"})", 422));
  ReplyRules rules = acceptingRules();
  // The three submissions go to the same path. The reply is replaced after the first one, and the
  // after-step is added only before the third, so each outcome differs from the one before by a
  // single change.
  EXPECT_EQ(OutcomeOf(Submit(Context(), site.submission("/api/upload"), rules, site.locals)), UploadOutcome::kRefused);
  site.server.Respond("POST", "/api/upload", FakeResponse::JSON(R"({"data":{"id":1}})"));
  EXPECT_EQ(OutcomeOf(Submit(Context(), site.submission("/api/upload"), rules, site.locals)), UploadOutcome::kUploaded);
  rules.after = [](const Context&, api::UploadSummary&) -> Status { return Unexpected(errors::New("disk full")); };
  EXPECT_EQ(OutcomeOf(Submit(Context(), site.submission("/api/upload"), rules, site.locals)),
            UploadOutcome::kUploadedWithWarnings);
  // Neither a transport failure nor an error that was never classified counts as a refusal,
  // because in neither did the site turn the upload down.
  EXPECT_EQ(OutcomeOf(Unexpected(Classify(UploadErrorKind::kTransport, "XX", errors::New("reset")))),
            UploadOutcome::kFailed);
  EXPECT_EQ(OutcomeOf(Unexpected(errors::New("trackers: XX no key"))), UploadOutcome::kFailed);
}

TEST(FlowTest, BlockedCanceledAndBadURLSendNothing) {
  FlowSite site;
  Submission blocked = site.submission("/api/upload");
  // The reason follows the tracker's ID in the message, without a step or a status.
  blocked.blocked = "disallows remux uploads";
  auto got = Submit(Context(), blocked, acceptingRules(), site.locals);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: XX disallows remux uploads");
  EXPECT_EQ(KindOf(got.error()), UploadErrorKind::kBlocked);

  // Cancelled before the call, so Submit has to notice it by itself and not through the client.
  auto [ctx, cancel] = WithCancel(Context());
  cancel();
  got = Submit(ctx, site.submission("/api/upload"), acceptingRules(), site.locals);
  ASSERT_FALSE(got);
  EXPECT_EQ(KindOf(got.error()), UploadErrorKind::kCanceled);

  Submission bad = site.submission("/api/upload");
  // This address parses and has a host, so only its scheme gets it refused. The message quotes the
  // address, and the key in its query must not show there.
  bad.url = "ftp://site.example/upload?api_token=secretkey123";
  got = Submit(Context(), bad, acceptingRules(), site.locals);
  ASSERT_FALSE(got);
  EXPECT_EQ(KindOf(got.error()), UploadErrorKind::kRequest);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: XX build upload request: unsupported upload URL"))
      << got.error().Message();
  EXPECT_EQ(got.error().Message().find("secretkey123"), std::string::npos) << got.error().Message();
  // A site that names the step in its own words (MTV) is told in them.
  bad.build_step = "request build";
  got = Submit(Context(), bad, acceptingRules(), site.locals);
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: XX request build: unsupported upload URL"))
      << got.error().Message();
  // Covers all four submissions above: each one was turned down before a request was made.
  EXPECT_EQ(site.server.RequestCount(), 0u);
}

TEST(FlowTest, AStalledReplyEndsAsATransportFailure) {
  FlowSite site;
  FakeResponse stalled = FakeResponse::Text("");
  // Holds the reply back far longer than the 200 ms the submission allows, so the deadline ends
  // the wait. The cause must still be found as ErrTimeout through the classified error and the
  // step error around it.
  stalled.stream = [](testing::StreamWriter& w) { w.Sleep(30s); };
  site.server.Respond("POST", "/api/upload", stalled);
  Submission sub = site.submission("/api/upload");
  sub.timeout = 200ms;
  auto got = Submit(Context(), sub, acceptingRules(), site.locals);
  ASSERT_FALSE(got);
  EXPECT_EQ(KindOf(got.error()), UploadErrorKind::kTransport);
  EXPECT_TRUE(errors::Is(got.error(), httpclient::ErrTimeout));
  EXPECT_EQ(got.error().Message().find("secretkey123"), std::string::npos) << got.error().Message();
}

// A submission that reached the site and got no answer may have been taken, whether its deadline
// passed or the caller cancelled it; one that never left, or that the site answered, was not.
TEST(FlowTest, AnUploadSentWithoutAnAnswerSaysSo) {
  FlowSite site;
  FakeResponse stalled = FakeResponse::Text("");
  stalled.stream = [](testing::StreamWriter& w) { w.Sleep(30s); };
  site.server.Respond("POST", "/api/upload", stalled);
  site.server.Respond("POST", "/api/refused", FakeResponse::JSON(R"({"message":"Duplicate torrent"})", 422));

  Submission late = site.submission("/api/upload");
  late.timeout = 200ms;
  auto timedOut = Submit(Context(), late, acceptingRules(), site.locals);
  ASSERT_FALSE(timedOut);
  EXPECT_TRUE(SentUnanswered(timedOut.error())) << timedOut.error().Message();

  auto [ctx, cancel] = WithCancel(Context());
  // The timed-out upload above is already in the site's count, so the canceller waits for one
  // request more than that.
  const size_t before = site.server.RequestCount();
  // Cancels only once the request has arrived at the site, which makes this a cancellation after
  // sending. The thread waits 10 seconds at most and is joined when it goes out of scope.
  std::jthread canceller([&, cancel = cancel] {
    if (site.server.WaitForRequests(before + 1, 10s)) cancel();
  });
  auto canceled = Submit(ctx, site.submission("/api/upload"), acceptingRules(), site.locals);
  ASSERT_FALSE(canceled);
  // Submit files a failed send as a transport failure, but a cancelled one is expected to come out
  // as cancelled, with the fact that it was sent kept beside the kind.
  EXPECT_EQ(KindOf(canceled.error()), UploadErrorKind::kCanceled);
  EXPECT_TRUE(SentUnanswered(canceled.error())) << canceled.error().Message();

  auto [gone, stop] = WithCancel(Context());
  // The kind is the same as for the upload cancelled in flight; only SentUnanswered tells the two
  // apart, and so whether a second try could make a copy.
  stop();
  auto unsent = Submit(gone, site.submission("/api/upload"), acceptingRules(), site.locals);
  ASSERT_FALSE(unsent);
  EXPECT_EQ(KindOf(unsent.error()), UploadErrorKind::kCanceled);
  EXPECT_FALSE(SentUnanswered(unsent.error()));

  Submission closed = site.submission("/api/upload");
  // Nothing is expected to listen on this loopback port, so the connection fails before any byte
  // of the request is sent.
  closed.url = "http://127.0.0.1:9/api/upload";
  auto unreached = Submit(Context(), closed, acceptingRules(), site.locals);
  ASSERT_FALSE(unreached);
  EXPECT_FALSE(SentUnanswered(unreached.error())) << unreached.error().Message();

  auto refused = Submit(Context(), site.submission("/api/refused"), acceptingRules(), site.locals);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(SentUnanswered(refused.error()));
}

TEST(FlowTest, RepliesAtTheCapAreReadAndPastItAreBadReplies) {
  FlowSite site;
  // The cap is 64 bytes. A reply of exactly 64 is read and accepted, one of 65 fails although its
  // status is 200.
  site.server.Respond("POST", "/at", FakeResponse::Text(std::string(64, 'a')));
  site.server.Respond("POST", "/past", FakeResponse::Text(std::string(65, 'a')));
  site.server.Respond("POST", "/refused", FakeResponse::Text(std::string(100, 'b'), 400));
  ReplyRules rules = acceptingRules();
  // Applies to refusals alone: the 64-byte success below is accepted in spite of this limit of 10.
  rules.failure_limit = 10;
  Submission at = site.submission("/at");
  at.max_reply_bytes = 64;
  EXPECT_TRUE(Submit(Context(), at, rules, site.locals));
  Submission past = site.submission("/past");
  past.max_reply_bytes = 64;
  auto got = Submit(Context(), past, rules, site.locals);
  ASSERT_FALSE(got);
  EXPECT_EQ(KindOf(got.error()), UploadErrorKind::kBadReply);

  // A refusal is read only up to the limit; its detail is that preview.
  rules.refused = [](const Reply& reply) { return errors::New("refused: " + reply.preview); };
  got = Submit(Context(), site.submission("/refused"), rules, site.locals);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "refused: bbbbbbbbbb");
}

TEST(FlowTest, AFailedLocalStepAfterAcceptanceKeepsTheLinks) {
  FlowSite site;
  site.server.Respond("POST", "/api/upload", FakeResponse::JSON(R"({"data":{"id":55}})"));
  ReplyRules rules = acceptingRules();
  // Fails after the site has accepted, so the error must still carry the summary with id 55.
  rules.after = [](const Context&, api::UploadSummary&) -> Status {
    return Unexpected(errors::New("trackers: save torrent: disk full"));
  };
  auto got = Submit(Context(), site.submission("/api/upload"), rules, site.locals);
  ASSERT_FALSE(got);
  const auto* warned = errors::As<UploadedWithWarnings>(got.error());
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->summary().UploadedTorrents.at(0).TorrentID, "55");
  EXPECT_EQ(got.error().Message(), "XX uploaded with warnings: trackers: save torrent: disk full");
  // It carries no upload error kind, so code that looks for one does not take the accepted upload
  // for a failed one.
  EXPECT_FALSE(KindOf(got.error()));
}

TEST(FlowTest, TorrentIDFromTheFinalURLFirstThenTheNamedPlace) {
  // Every place holds a different number: 12 in the address, 34 in the JSON member, 56 in the text
  // and 78 in the header. The id that comes back thus tells where it was read.
  Reply reply;
  reply.final_url = "https://site.example/torrents.php?id=12";
  reply.body = R"({"torrent":{"id":34},"html":"torrentid=56"})";
  reply.headers.Set("Location", "/details.php?id=78");
  const std::vector<std::string> url = {R"([?&]id=(\d+))"};
  struct Case {
    std::string finalURL;
    IDPlace place;
    std::string want;
  } cases[] = {
      {reply.final_url, {IDPlace::Kind::kJSONMember, "torrent.id"}, "12"},
      {"https://site.example/upload.php", {IDPlace::Kind::kJSONMember, "torrent.id"}, "34"},
      {"https://site.example/upload.php", {IDPlace::Kind::kBodyPattern, R"(torrentid=(\d+))"}, "56"},
      {"https://site.example/upload.php", {IDPlace::Kind::kHeader, "Location"}, "78"},
      {"https://site.example/upload.php", {IDPlace::Kind::kJSONMember, "torrent.missing"}, ""},
      {"https://site.example/upload.php", {}, ""},
  };
  for (const Case& c : cases) {
    reply.final_url = c.finalURL;
    EXPECT_EQ(TorrentID(reply, url, c.place), c.want) << c.place.name;
  }
}

TEST(FlowTest, AgreeingElementsNameOneTorrentOrNone) {
  // The pattern asks for the whole href, so a number in plain text such as "id=9" or "dl?id=7" is
  // no element and cannot disagree with the links.
  const IDPlace links{IDPlace::Kind::kAgreeingElements, R"(href="dl\?id=(\d+))"};
  const std::pair<std::string, std::string> cases[] = {
      {R"(<a href="dl?id=7">a</a> <a href="dl?id=7">b</a> id=9)", "7"},
      {R"(<a href="dl?id=7">a</a> <a href="dl?id=8">b</a>)", ""},
      {"no link, only text dl?id=7", ""},
  };
  for (const auto& [body, want] : cases) {
    Reply reply;
    reply.final_url = "https://site.example/upload.php";
    reply.body = body;
    EXPECT_EQ(TorrentID(reply, {R"([?&]id=(\d+))"}, links), want) << body;
  }
}

// A refusal page names the torrent the upload clashed with; its links give no id, while the
// address the site sent the browser to still does.
TEST(FlowTest, RefusalPagesGiveNoIDWhateverTheyLink) {
  const std::string link = R"(<a href="dl?id=7">the existing torrent</a>)";
  // The second member says whether the page counts as a refusal. All the pages hold the same link,
  // so a difference in the id comes from the judgement alone. The page that offers the upload form
  // again counts as a refusal without any message.
  const std::pair<std::string, bool> pages[] = {
      {"<p>The exact same torrent file already exists on the site!</p>" + link, true},
      {"<h2>Upload failed!</h2><p>This torrent is a duplicate of " + link + "</p>", true},
      {"<div class=error>Torrent already been uploaded: " + link + "</div>", true},
      {R"(<form method="post" enctype="multipart/form-data"><input type="file" name="file_input"></form>)" + link,
       true},
      {"<p>Upload complete.</p>" + link, false},
      // Menus and scripts are no message of the page.
      {R"(<a href="/dupes.php">Report dupe</a><script>var e = "upload failed";</script><p>Done.</p>)" + link, false},
  };
  const IDPlace links{IDPlace::Kind::kAgreeingElements, R"(href="dl\?id=(\d+))"};
  for (const auto& [body, refused] : pages) {
    SCOPED_TRACE(body);
    // Checked on its own first, so a wrong judgement of the page is told apart from a wrong
    // reading of its links.
    EXPECT_EQ(PageSaysRefused(body), refused);
    Reply reply;
    reply.final_url = "https://site.example/upload.php";
    reply.body = body;
    const std::string want = refused ? "" : "7";
    EXPECT_EQ(TorrentID(reply, {R"([?&]id=(\d+))"}, links), want);
    // Both ways of reading ids from the body, the pattern and the agreeing elements, must keep to
    // the judgement, and so must ExtractID.
    EXPECT_EQ(TorrentID(reply, {}, {IDPlace::Kind::kBodyPattern, R"(dl\?id=(\d+))"}), want);
    EXPECT_EQ(ExtractID(reply.final_url, body, {R"(dl\?id=(\d+))"}).value_or(""), want);
    // With an id in the address the page is no longer asked: the result is 9 for refusal pages
    // too.
    reply.final_url = "https://site.example/details.php?id=9";
    EXPECT_EQ(TorrentID(reply, {R"([?&]id=(\d+))"}, links), "9");
  }
}

TEST(FlowTest, DryRunShowsWhatWouldBeSent) {
  FlowSite site;
  Submission sub = site.submission("/api/upload");
  sub.release_name = "Movie 2020";
  // Has neither content nor path. It is still listed, since its field has a name, but as not
  // present.
  sub.files.push_back({"nfo", "", "", "", ""});
  api::TrackerDryRunEntry e = DryRunEntry(sub);
  EXPECT_EQ(e.Tracker, "XX");
  EXPECT_EQ(e.Status, "ready");
  EXPECT_EQ(e.Message, "dry-run payload generated");
  // The endpoint is shown as the adapter gave it, without the query that holds the key in url.
  EXPECT_EQ(e.Endpoint, site.server.URL("/api/upload"));
  EXPECT_EQ(e.Payload.at("screen[]"), "https://img/1.png, https://img/2.png");
  ASSERT_EQ(e.Files.size(), 2u);
  EXPECT_TRUE(e.Files[0].Present);
  EXPECT_FALSE(e.Files[1].Present);

  // The reason takes the place of the standard message, as no message of the adapter's own is set.
  sub.blocked = "no remux";
  e = DryRunEntry(sub);
  EXPECT_EQ(e.Status, "blocked");
  EXPECT_EQ(e.Message, "no remux");
  EXPECT_EQ(site.server.RequestCount(), 0u);
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
