/*
 * Turns a prepared Submission either into a dry-run entry or into a sent request whose reply is
 * judged by the adapter's ReplyRules. Submit looks at the blocked text and at cancellation first,
 * builds the request through BuildRequest, lets the guard judge the URL, tells the context's watch
 * that bytes may leave, and then sends. The reply's status picks the refusal path or the accept
 * path, and an accept rule can call TorrentID to find the new id. Failures before acceptance carry
 * an UploadErrorKind from Classify. Nothing is kept between calls.
 */
#include "trackers/impl/commonhttp/flow.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/json_members.h"
#include "base/regex.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "redaction/redaction.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/site_client.h"
#include "web/url.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

// Gives a logger that does nothing when the caller has none, so Submit can log without testing for
// null.
std::shared_ptr<api::Logger> flowLogger(const Locals& locals) {
  return locals.logger ? locals.logger : std::make_shared<api::NopLogger>();
}

// "trackers: <ID> <step>: <cause>", the cause's words redacted (a key in the address never
// shows) and the cause itself kept for errors::Is.
Error stepError(std::string_view id, std::string_view step, const Error& cause) {
  return errors::Wrapped(Sprintf("trackers: %s %s: %s", id, step, redaction::RedactValue(cause.Message())), {cause});
}

// Objects, arrays and null have no scalar text and give nullopt, which TorrentID turns into an
// empty id.
std::optional<std::string> scalarText(const json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_float()) return v.dump();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return std::nullopt;
}

// Tries the patterns in order. One that does not compile, does not match or captures only blanks
// is passed over, so a later pattern can still give the id.
std::string firstCapture(std::string_view text, const std::vector<std::string>& patterns) {
  for (const std::string& p : patterns) {
    auto re = Regexp::Compile(p);
    if (!re) continue;
    std::vector<std::string> m = re->FindStringSubmatch(text);
    if (m.size() > 1 && !strings::TrimSpace(m[1]).empty()) return std::string(strings::TrimSpace(m[1]));
  }
  return "";
}

}  // namespace

api::TrackerDryRunEntry DryRunEntry(const Submission& sub) {
  api::TrackerDryRunEntry e;
  e.Tracker = NormalizeTrackerID(sub.tracker);
  const bool blocked = !strings::TrimSpace(sub.blocked).empty();
  e.Status = std::string(blocked ? kDryRunBlocked : kDryRunReady);
  // The adapter's own message wins even for a blocked submission; the status then still says
  // "blocked".
  if (!sub.dry_run_message.empty()) {
    e.Message = sub.dry_run_message;
  } else {
    e.Message = blocked ? sub.blocked : std::string(kDryRunGenerated);
  }
  e.ReleaseName = sub.release_name;
  e.Description = sub.description;
  e.DescriptionGroup = sub.description_group;
  e.Endpoint = sub.endpoint.empty() ? redaction::RedactValue(sub.url) : sub.endpoint;
  // Payload holds one value per key, so a repeated field is appended to the first: two "screen[]"
  // fields with values a and b show as "a, b".
  for (const auto& [k, v] : sub.fields.fields) {
    auto [it, fresh] = e.Payload.emplace(k, v);
    if (!fresh) it->second += ", " + v;
  }
  for (const FileField& f : sub.files) {
    if (strings::TrimSpace(f.FieldName).empty()) continue;
    // The last member tells whether there is something to send: content in memory or a non-blank
    // path. The path is not opened here, so a path to a file that does not exist still counts as
    // present.
    e.Files.push_back({f.FieldName, f.Path, !f.Content.empty() || !strings::TrimSpace(f.Path).empty()});
  }
  e.Questionnaire = sub.questionnaire;
  return e;
}

Result<httpclient::Request> BuildRequest(const Submission& sub) {
  const std::string id = NormalizeTrackerID(sub.tracker);
  // Only an absolute http or https URL with a host passes. A URL that parses but fails these tests
  // gets an "unsupported upload URL" error; one that does not parse keeps the parser's error. Both
  // reach the caller through stepError, which redacts the words.
  auto parsed = web::ParseURL(sub.url);
  if (!parsed || !parsed->IsAbsolute() || parsed->host.empty() ||
      (parsed->scheme != "http" && parsed->scheme != "https")) {
    Error cause =
        parsed ? errors::New(Sprintf("unsupported upload URL %q", redaction::RedactValue(sub.url))) : parsed.error();
    return Unexpected(Classify(UploadErrorKind::kRequest, id, stepError(id, sub.build_step, cause)));
  }
  httpclient::Request req;
  req.method = sub.method;
  req.url = sub.url;
  req.headers = sub.headers;
  if (sub.encoding == BodyEncoding::kMultipart) {
    auto body = BuildMultipartForm(sub.fields, sub.files);
    if (!body) return Unexpected(Classify(UploadErrorKind::kPrepare, id, Errorf("trackers: %w", body.error())));
    // The content type names the boundary that the encoded body uses, so both must come from the
    // same form object.
    std::string contentType = body->ContentType();
    req.SetBody(body->Encode(), contentType);
  } else if (sub.encoding == BodyEncoding::kRaw) {
    req.SetBody(sub.raw_body, sub.raw_content_type);
  } else {
    // Only the fields go into this body; files of the submission are not sent with this encoding.
    req.SetForm(BuildURLEncodedForm(sub.fields));
  }
  // Runs after the submission's headers are copied, so a User-Agent set by the adapter is kept.
  if (!req.headers.Has("User-Agent")) req.headers.Set("User-Agent", std::string(kDefaultUserAgent));
  req.total_timeout = sub.timeout.count() > 0 ? sub.timeout : std::chrono::milliseconds(kDefaultRequestTimeout);
  req.redirect = sub.redirect;
  req.address_policy = sub.address_policy;
  req.cookie_jar = sub.cookie_jar;
  // Must come after address_policy is set, because the guard takes precedence over the policy the
  // submission asked for.
  ApplyGuard(req, sub.guard);
  req.max_body_bytes = sub.max_reply_bytes > 0 ? sub.max_reply_bytes : kMaxUploadResponseBytes;
  return req;
}

Result<api::UploadSummary> Submit(const Context& ctx, const Submission& sub, const ReplyRules& rules,
                                  const Locals& locals, const httpclient::Client* client) {
  const std::string id = NormalizeTrackerID(sub.tracker);
  const auto logger = flowLogger(locals);
  api::Logger& log = *logger;
  if (!strings::TrimSpace(sub.blocked).empty())
    return Unexpected(
        Classify(UploadErrorKind::kBlocked, id, errors::New(Sprintf("trackers: %s %s", id, sub.blocked))));
  if (Error err = ctx.Err()) return Unexpected(Classify(UploadErrorKind::kCanceled, id, err));

  auto built = BuildRequest(sub);
  if (!built) {
    log.Errorf("trackers: %s failed to create HTTP request: %v", id, built.error());
    return Unexpected(built.error());
  }
  httpclient::Request req = std::move(*built);
  if (sub.guard) {
    if (auto st = sub.guard->ValidateURL(ctx, req.url); !st) {
      log.Errorf("trackers: %s upload request refused: %v", id, st.error());
      return Unexpected(Classify(UploadErrorKind::kRequest, id, stepError(id, "upload request", st.error())));
    }
  }
  // Declared at function level because client points into it until the request is done.
  // BuildRequest always sets total_timeout, so it can be dereferenced here.
  std::optional<httpclient::Client> own;
  if (!client) {
    own.emplace(NewSiteClient({.timeout = *req.total_timeout}));
    client = &*own;
  }

  // Stored before anything can leave: a stop while the site holds the answer keeps the fact.
  const auto* watched = ctx.Value(kUploadSendWatchKey);
  UploadSendWatch* watch = watched ? watched->get() : nullptr;
  if (watch) {
    // Comes after the checks that can still turn the upload down, so a blocked, cancelled,
    // malformed or guard-refused one never marks the watch. If the fact cannot be stored, nothing
    // is sent.
    if (auto st = watch->Leaving(); !st) {
      log.Errorf("trackers: %s upload request not sent: %s", id, redaction::RedactValue(st.error().Message()));
      return Unexpected(Classify(UploadErrorKind::kPrepare, id, stepError(id, "upload request", st.error())));
    }
  }
  log.Debugf("trackers: %s sending upload request...", id);
  auto resp = client->Do(ctx, req);
  if (!resp) {
    log.Errorf("trackers: %s HTTP request failed: %s", id, redaction::RedactValue(resp.error().Message()));
    const auto* transport = errors::As<httpclient::TransportError>(resp.error());
    // A request that went out may have been taken though no answer came: a second upload would
    // make a copy.
    const bool sent = transport && transport->sent();
    // The watch is settled only when a transport error states that nothing was sent. With any
    // other failure it stays unanswered, since the site may hold the upload.
    if (watch && transport && !sent) watch->Settled();
    if (transport && transport->kind() == httpclient::TransportErrorKind::kInvalidRequest)
      return Unexpected(Classify(UploadErrorKind::kRequest, id, stepError(id, sub.build_step, resp.error())));
    return Unexpected(
        Classify(UploadErrorKind::kTransport, id, stepError(id, "upload request", resp.error()), 0, sent));
  }
  log.Debugf("trackers: %s received HTTP %d response", id, static_cast<int64_t>(resp->status));

  const bool ok = rules.success ? rules.success(resp->status) : (resp->status >= 200 && resp->status <= 299);
  // The reply's body moves into the one the rules read: a large reply is held once.
  auto read = ReadUploadResponseBody(std::move(*resp), ok, rules.failure_limit);
  // A refusal is an answer however little of it was read. A success is one only once it has been
  // read to its end (the steps after it included): one cut short, or a fault while it is read,
  // leaves an upload the site may hold.
  if (watch && !ok) watch->Settled();
  auto settled = [watch] {
    if (watch) watch->Settled();
  };
  if (!read) {
    log.Errorf("trackers: %s failed to read response body: %v", id, read.error());
    return Unexpected(Classify(UploadErrorKind::kBadReply, id,
                               Errorf("trackers: %s %s: %w", id, rules.read_step, read.error()), resp->status));
  }
  Reply reply{resp->status, resp->url, resp->headers, std::move(read->body), std::move(read->preview)};

  if (!ok) {
    // The artifact is a help for the user and not part of the outcome: failing to write it is
    // logged as a warning, and the refusal is still what gets returned.
    if (!rules.failure_artifact.empty() && locals.meta) {
      auto written = WriteFailureArtifact(locals.db_path, id, kFailureArtifactName, reply.body, *locals.meta,
                                          rules.failure_artifact);
      if (!written) log.Warnf("trackers: %s failure artifact: %v", id, written.error());
    }
    Error err = rules.refused ? rules.refused(reply) : UploadHTTPError(id, reply.status, reply.preview);
    log.Errorf("trackers: %s upload request failed: %v", id, err);
    if (!reply.preview.empty()) log.Tracef("trackers: %s response body: %s", id, redaction::RedactValue(reply.preview));
    return Unexpected(Classify(UploadErrorKind::kRejected, id, err, reply.status));
  }

  // Without an accept rule the status alone decides: one upload is counted, with no torrent named.
  if (!rules.accept) {
    settled();
    api::UploadSummary none;
    none.Uploaded = 1;
    return none;
  }
  auto summary = rules.accept(reply);
  // The site has answered in full, so the watch is settled even though the rule read a refusal, or
  // found nothing usable, in a reply with a success status.
  if (!summary) {
    settled();
    return Unexpected(Classify(UploadErrorKind::kRejected, id, summary.error(), reply.status));
  }
  if (rules.after) {
    // From here on the site holds the torrent: failing the upload would invite a second one.
    auto st = rules.after(ctx, *summary);
    // Told only once the step has returned, whatever its result. An exception thrown by the step
    // skips this and leaves the watch unanswered.
    settled();
    if (!st) {
      log.Warnf("trackers: %s upload accepted but a later step failed: %s", id,
                redaction::RedactValue(st.error().Message()));
      return Unexpected(errors::Make<UploadedWithWarnings>(id, std::move(*summary), st.error()));
    }
    return summary;
  }
  settled();
  return summary;
}

std::string TorrentID(const Reply& reply, const std::vector<std::string>& urlPatterns, const IDPlace& place) {
  // Checked before the refusal test below, so an id in the final address counts even when the body
  // reads like a refusal.
  if (std::string id = firstCapture(reply.final_url, urlPatterns); !id.empty()) return id;
  const bool inBody = place.kind == IDPlace::Kind::kBodyPattern || place.kind == IDPlace::Kind::kAgreeingElements;
  // What a refusal page links is the torrent it clashed with.
  if (inBody && PageSaysRefused(reply.body)) return "";
  switch (place.kind) {
    case IDPlace::Kind::kNone:
      return "";
    case IDPlace::Kind::kHeader:
      return firstCapture(reply.headers.Get(place.name), urlPatterns);
    case IDPlace::Kind::kBodyPattern:
      return firstCapture(reply.body, {place.name});
    case IDPlace::Kind::kAgreeingElements: {
      auto re = Regexp::Compile(place.name);
      if (!re) return "";
      std::string id;
      for (const std::vector<std::string>& m : re->FindAllStringSubmatch(reply.body, -1)) {
        std::string got(m.size() > 1 ? strings::TrimSpace(m[1]) : "");
        if (got.empty()) continue;
        // Two different ids leave no way to tell which torrent is the new one. Matches of 7 and 7
        // give "7"; 7 and 8 give "".
        if (!id.empty() && got != id) return "";
        id = std::move(got);
      }
      return id;
    }
    case IDPlace::Kind::kJSONMember: {
      const std::string_view member = place.name;
      auto parsed = json::ParseMembers(reply.body, std::span(&member, 1));
      if (!parsed) return "";
      const json::Value* v = &*parsed;
      // Walks the dotted path one object at a time: "data.id" finds data, then id inside it. A
      // missing key, or a step into something that is not an object, gives no id.
      for (const std::string& key : strings::Split(place.name, ".")) {
        if (!v->is_object()) return "";
        v = json::FindExact(*v, key);
        if (!v) return "";
      }
      return std::string(strings::TrimSpace(scalarText(*v).value_or("")));
    }
  }
  return "";
}

}  // namespace pomex::trackers::impl::commonhttp
