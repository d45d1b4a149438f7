// The site adapter flow over a loopback site: one preparation serves the dry run and the upload,
// the kit reads the reply by the adapter's rules and runs its after-step.
#include "trackers/site_adapter.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "testing/fake_server.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/impl/commonhttp/replies.h"

namespace pomex::trackers {
namespace {

namespace kit = impl::commonhttp;
using testing::FakeResponse;
using testing::FakeServer;

// An adapter with a single request, steered by the tests through its public fields. Prepare
// records the purpose of each call, so a test can tell which path of the flow asked for the
// preparation.
class fakeAdapter final : public SiteAdapter {
 public:
  explicit fakeAdapter(std::string site) : SiteAdapter("FAKE"), site_(std::move(site)) {}
  Result<DescriptionResult> BuildDescription(const Context&, const DescriptionRequest&) override {
    return DescriptionResult{"fake", "text"};
  }
  std::vector<Purpose> calls;
  Status afterResult = OkStatus();
  std::chrono::milliseconds timeout{0};
  // Rewords a failure as an adapter that masks a secret does, dropping its chain.
  bool reword = false;

 protected:
  Result<PreparedUpload> Prepare(const Context&, const UploadRequest& req, Purpose purpose) override {
    calls.push_back(purpose);
    // Reached with request(""): the failure comes before any submission exists.
    if (req.Meta.ReleaseName.empty()) return Unexpected(errors::New("trackers: FAKE no name"));
    PreparedUpload out;
    out.submission.tracker = "FAKE";
    out.submission.url = site_ + "/upload";
    // Zero leaves the submission's timeout as the kit sets it.
    if (timeout.count() > 0) out.submission.timeout = timeout;
    out.submission.fields.Add("name", req.Meta.ReleaseName).Add("tag", "a").Add("tag", "b");
    out.submission.files.push_back({"torrent", "t.torrent", "", "", "d4:infoe"});
    out.submission.files.push_back({"nfo", "r.nfo", "", "", "nfo"});
    // Cuts the entry to its first file. The submission holds two, so a test can tell the dry run's
    // view from what an upload sends.
    out.dryRunView = [](api::TrackerDryRunEntry& e) { e.Files.resize(1); };
    // Builds a new error from the text alone, so the kind and the unanswered mark survive only if
    // the flow puts them back.
    if (reword) out.failure = [](Error err) { return errors::New("masked: " + err.Message()); };
    // Only the exact body "ok 7" is accepted; any other reply becomes an error that quotes the
    // body.
    out.rules.accept = [](const kit::Reply& reply) -> Result<api::UploadSummary> {
      if (reply.body != "ok 7") return Unexpected(errors::New("trackers: FAKE refused: " + reply.body));
      api::UploadSummary s;
      s.Uploaded = 1;
      s.UploadedTorrents.push_back({"FAKE", "7", "", "", ""});
      return s;
    };
    // Changes the summary before it returns afterResult, so the path is set even when the step
    // reports a failure. The field is read when the step runs, through this, so the adapter must
    // outlive the upload.
    out.rules.after = [this](const Context&, api::UploadSummary& s) -> Status {
      s.UploadedTorrents.front().TorrentPath = "kept.torrent";
      return afterResult;
    };
    return out;
  }

 private:
  std::string site_;
};

UploadRequest request(std::string name) {
  UploadRequest req;
  req.Tracker = "FAKE";
  req.Meta.ReleaseName = std::move(name);
  return req;
}

TEST(SiteAdapter, TheDryRunShowsTheSubmissionAndSendsNothing) {
  FakeServer site;
  fakeAdapter adapter(site.BaseURL());
  auto entry = adapter.BuildUploadDryRun(Context(), request("Show S01E01"));
  ASSERT_TRUE(entry) << entry.error().Message();
  EXPECT_EQ(adapter.calls, std::vector{SiteAdapter::Purpose::kDryRun});
  EXPECT_EQ(entry->Tracker, "FAKE");
  EXPECT_EQ(entry->Status, "ready");
  EXPECT_EQ(entry->Payload.at("name"), "Show S01E01");
  // The field was added twice, as "a" and "b"; the entry shows both values under one name.
  EXPECT_EQ(entry->Payload.at("tag"), "a, b");
  ASSERT_EQ(entry->Files.size(), 1u);  // the adapter's view of its entry
  EXPECT_EQ(entry->Files[0].Field, "torrent");
  EXPECT_EQ(site.RequestCount(), 0u);
  EXPECT_EQ(adapter.Name(), "FAKE");
}

TEST(SiteAdapter, TheUploadSendsTheSameSubmissionAndReadsTheReplyByTheRules) {
  FakeServer site;
  fakeAdapter adapter(site.BaseURL());
  site.Respond("POST", "/upload", FakeResponse::Text("ok 7"));
  auto got = adapter.Upload(Context(), request("Show S01E01"));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(adapter.calls, std::vector{SiteAdapter::Purpose::kUpload});
  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  EXPECT_EQ(got->UploadedTorrents[0].TorrentID, "7");
  EXPECT_EQ(got->UploadedTorrents[0].TorrentPath, "kept.torrent");
  auto sent = site.LastRequest();
  ASSERT_TRUE(sent);
  // The nfo goes out although the dry run hides it: the view changes the entry, not the
  // submission.
  ASSERT_NE(sent->Part("nfo"), nullptr);
  EXPECT_EQ(sent->Part("name")->content, "Show S01E01");

  // A refusal in the site's words is a rejected upload, never a success.
  site.Respond("POST", "/upload", FakeResponse::Text("duplicate of torrents.php?id=1&torrentid=2"));
  got = adapter.Upload(Context(), request("Show S01E01"));
  ASSERT_FALSE(got);
  EXPECT_EQ(kit::KindOf(got.error()), kit::UploadErrorKind::kRejected);

  // The site holds the upload: a failed after-step keeps the summary as a warning.
  site.Respond("POST", "/upload", FakeResponse::Text("ok 7"));
  adapter.afterResult = Unexpected(errors::New("disk full"));
  got = adapter.Upload(Context(), request("Show S01E01"));
  ASSERT_FALSE(got);
  const auto* warned = errors::As<kit::UploadedWithWarnings>(got.error());
  ASSERT_NE(warned, nullptr) << got.error().Message();
  EXPECT_EQ(warned->summary().UploadedTorrents.at(0).TorrentID, "7");
}

// A submission whose answer came too late may have been taken: its failure names the request's
// own deadline and says that the upload went out unanswered, even in an adapter's own words, so
// that the screen warns before a retry would upload a second copy. A site that could not be
// reached took nothing.
TEST(SiteAdapter, ATimeOutAfterSendingSaysTheUploadWentOutUnanswered) {
  FakeServer site;
  FakeResponse late = FakeResponse::Text("ok 7");
  // The site answers after 1500 ms while the adapter below waits 200 ms, so the request arrives
  // but its answer comes too late.
  late.delay = std::chrono::milliseconds(1500);
  site.Respond("POST", "/upload", late);
  // Without rewording, the kit's error passes through as it is; with it, the chain is gone and
  // Upload must wrap the new error to keep the mark and the kind.
  for (bool reword : {false, true}) {
    SCOPED_TRACE(reword);
    fakeAdapter adapter(site.BaseURL());
    adapter.timeout = std::chrono::milliseconds(200);
    adapter.reword = reword;
    auto got = adapter.Upload(Context(), request("Show S01E01"));
    ASSERT_FALSE(got);
    // Only the end is compared, since the reworded failure puts "masked: " before the kit's text.
    EXPECT_TRUE(got.error().Message().ends_with("request timed out after 200ms")) << got.error().Message();
    EXPECT_TRUE(kit::SentUnanswered(got.error()));
    EXPECT_EQ(kit::KindOf(got.error()), kit::UploadErrorKind::kTransport);
  }
  // One request for each pass of the loop: a timeout is not followed by another send, because this
  // adapter sets no resend.
  EXPECT_EQ(site.RequestCount(), 2u);

  // Nothing is expected to listen on this local port, so the connection fails before the upload
  // can leave. Rewording is on to show that the flow adds the unanswered mark only when the
  // original failure had it.
  fakeAdapter closed("http://127.0.0.1:9");
  closed.reword = true;
  auto got = closed.Upload(Context(), request("Show S01E01"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message().find("request timed out"), std::string::npos) << got.error().Message();
  EXPECT_FALSE(kit::SentUnanswered(got.error()));
}

TEST(SiteAdapter, AFailedPreparationSendsNothing) {
  FakeServer site;
  fakeAdapter adapter(site.BaseURL());
  // The message arrives unchanged, since a failed Prepare leaves Upload before any rewording.
  EXPECT_EQ(adapter.Upload(Context(), request("")).error().Message(), "trackers: FAKE no name");
  EXPECT_FALSE(adapter.BuildUploadDryRun(Context(), request("")));
  EXPECT_EQ(site.RequestCount(), 0u);
}

// An upload in two requests: a step asks the site for a ticket, the submission goes to it.
class stepAdapter final : public SiteAdapter {
 public:
  explicit stepAdapter(std::string site) : SiteAdapter("FAKE"), site_(std::move(site)) {}
  Result<DescriptionResult> BuildDescription(const Context&, const DescriptionRequest&) override {
    return DescriptionResult{"fake", "text"};
  }
  std::vector<std::string> ran;

 protected:
  Result<PreparedUpload> Prepare(const Context&, const UploadRequest&, Purpose) override {
    PreparedUpload out;
    out.submission.tracker = "FAKE";
    out.submission.url = site_ + "/upload";
    // What a dry run shows, as the steps that fetch the real ticket do not run for it.
    out.submission.fields.Add("ticket", "none");
    // The first step leaves the ticket in ticket_ and the second builds the address and form from
    // it, so their order in the vector matters.
    out.steps.push_back([this](const Context& ctx, kit::Submission&) -> Status {
      ran.push_back("ticket");
      kit::PageFetch page;
      page.url = site_ + "/ticket";
      auto got = kit::FetchPage(ctx, page);
      if (!got) return Unexpected(got.error());
      // Any status but 200 ends the upload here; the form step and the submission are not reached.
      if (got->status != 200) return Unexpected(errors::New("trackers: FAKE no ticket"));
      ticket_ = got->body;
      return OkStatus();
    });
    out.steps.push_back([this](const Context&, kit::Submission& sub) -> Status {
      ran.push_back("form");
      sub.url = site_ + "/upload/" + ticket_;
      // Replaces the whole form instead of adding to it, so the "none" from Prepare is not sent
      // beside the real ticket.
      sub.fields = kit::FormFields().Add("ticket", ticket_);
      return OkStatus();
    });
    // Wrapping with %w keeps err in the chain, which is why the test below still finds its kind
    // behind the new words.
    out.failure = [](Error err) { return Errorf("trackers: FAKE finish: %w", err); };
    return out;
  }

 private:
  std::string site_;
  std::string ticket_;
};

TEST(SiteAdapter, StepsRunInOrderBeforeTheSubmissionOfAnUploadOnly) {
  FakeServer site;
  stepAdapter adapter(site.BaseURL());
  auto entry = adapter.BuildUploadDryRun(Context(), request("Show S01E01"));
  ASSERT_TRUE(entry) << entry.error().Message();
  EXPECT_EQ(entry->Payload.at("ticket"), "none");
  // Prepare did run for the dry run, but its steps did not: nothing was recorded and no ticket was
  // asked for.
  EXPECT_TRUE(adapter.ran.empty());
  EXPECT_EQ(site.RequestCount(), 0u);

  site.Respond("GET", "/ticket", FakeResponse::Text("42"));
  site.Respond("POST", "/upload/42", FakeResponse::Text("ok"));
  auto got = adapter.Upload(Context(), request("Show S01E01"));
  ASSERT_TRUE(got) << got.error().Message();
  // The same adapter served the dry run before, so this also shows that the two entries come from
  // the upload alone.
  EXPECT_EQ(adapter.ran, (std::vector<std::string>{"ticket", "form"}));
  auto sent = site.LastRequest();
  ASSERT_TRUE(sent);
  // The ticket "42" from the first step has become the end of the path the second step built.
  EXPECT_EQ(sent->path, "/upload/42");
  EXPECT_EQ(sent->Part("ticket")->content, "42");

  // A refused submission is told in the adapter's words, its kind kept.
  site.Respond("POST", "/upload/42", FakeResponse::Text("no", 500));
  got = adapter.Upload(Context(), request("Show S01E01"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("trackers: FAKE finish: ")) << got.error().Message();
  EXPECT_EQ(kit::KindOf(got.error()), kit::UploadErrorKind::kRejected);
}

TEST(SiteAdapter, AFailedStepStopsTheUploadBeforeTheSubmission) {
  FakeServer site;
  stepAdapter adapter(site.BaseURL());
  site.Respond("GET", "/ticket", FakeResponse::Text("gone", 404));
  auto got = adapter.Upload(Context(), request("Show S01E01"));
  ASSERT_FALSE(got);
  // There is no "finish" prefix: the adapter's failure hook rewords a failed submission, not a
  // failed step.
  EXPECT_EQ(got.error().Message(), "trackers: FAKE no ticket");
  EXPECT_EQ(adapter.ran, std::vector<std::string>{"ticket"});
  // The single request is the one for the ticket.
  EXPECT_EQ(site.RequestCount(), 1u);
}

// Sends "id" as the request names it; a refused id is sent once more as "1", and a failure
// that quotes the key is masked.
class resendingAdapter final : public SiteAdapter {
 public:
  explicit resendingAdapter(std::string site) : SiteAdapter("FAKE"), site_(std::move(site)) {}
  Result<DescriptionResult> BuildDescription(const Context&, const DescriptionRequest&) override {
    return DescriptionResult{"fake", ""};
  }
  // Left empty, the submission goes out under the caller's context.
  std::optional<Context> sendContext;

 protected:
  Result<PreparedUpload> Prepare(const Context&, const UploadRequest& req, Purpose) override {
    PreparedUpload out;
    out.submission = submission(req.Meta.ReleaseName);
    out.rules = rules();
    out.sendContext = sendContext;
    // Compares the whole message that accept builds from the body "bad id". It sees the failure
    // before masking, because the flow calls resend ahead of the failure hook.
    out.resend = [this](const Error& err) -> std::optional<ResentUpload> {
      if (err.Message() != "trackers: FAKE refused: bad id") return std::nullopt;
      // The replacement needs rules of its own, since the flow reads the second reply by these and
      // not by the first ones.
      return ResentUpload{submission("1"), rules()};
    };
    // Masks by building a new error from the changed text, so nothing of the original chain, which
    // still quotes the key, is passed on.
    out.failure = [](Error err) -> Error {
      return errors::New(strings::ReplaceAll(err.Message(), "key", "[REDACTED]"));
    };
    return out;
  }

 private:
  kit::Submission submission(const std::string& id) const {
    kit::Submission sub;
    sub.tracker = "FAKE";
    sub.url = site_ + "/upload";
    sub.fields.Add("id", id);
    return sub;
  }
  static kit::ReplyRules rules() {
    kit::ReplyRules rules;
    rules.accept = [](const kit::Reply& reply) -> Result<api::UploadSummary> {
      if (reply.body != "ok") return Unexpected(errors::New("trackers: FAKE refused: " + reply.body));
      api::UploadSummary s;
      s.Uploaded = 1;
      return s;
    };
    return rules;
  }
  std::string site_;
};

TEST(SiteAdapter, ARefusalTheAdapterNamesIsSentOnceMoreAndFailuresReadAsTheAdapterSays) {
  FakeServer site;
  resendingAdapter adapter(site.BaseURL());
  // Captured by reference in the handler, so assigning to it later changes the site's answer to
  // "1" without a new handler.
  std::string second = "ok";
  site.Handle("POST", "/upload", [&](const testing::RecordedRequest& r) {
    return FakeResponse::Text(r.Part("id")->content == "1" ? second : "bad id");
  });
  auto got = adapter.Upload(Context(), request("tt1"));
  ASSERT_TRUE(got) << got.error().Message();
  // The first request carried "tt1" and was refused with "bad id"; the second carried "1" and was
  // accepted.
  EXPECT_EQ(site.RequestCount(), 2u);

  second = "bad id";  // refused again: sent no third time
  got = adapter.Upload(Context(), request("tt1"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: FAKE refused: bad id");
  // Two requests from the first upload and two from this one.
  EXPECT_EQ(site.RequestCount(), 4u);

  // This refusal is not the text resend looks for, so the upload ends after one request and the
  // total goes from 4 to 5.
  site.Handle("POST", "/upload", [](const testing::RecordedRequest&) { return FakeResponse::Text("no key"); });
  got = adapter.Upload(Context(), request("tt1"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: FAKE refused: no [REDACTED]");
  EXPECT_EQ(site.RequestCount(), 5u);
}

TEST(SiteAdapter, TheSubmissionGoesUnderTheContextTheAdapterGives) {
  FakeServer site;
  resendingAdapter adapter(site.BaseURL());
  site.Respond("POST", "/upload", FakeResponse::Text("ok"));
  auto [caller, cancel] = WithCancel(Context::Background());
  cancel();
  // Prepare ignores its context here and there are no steps, so the cancelled context first
  // matters at the send, which fails before the site sees a request.
  EXPECT_FALSE(adapter.Upload(caller, request("1")));
  EXPECT_EQ(site.RequestCount(), 0u);
  // With a context of its own the submission no longer follows the caller's cancellation, and the
  // same call succeeds.
  adapter.sendContext = Context::Background();
  auto got = adapter.Upload(caller, request("1"));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(site.RequestCount(), 1u);
}

}  // namespace
}  // namespace pomex::trackers
