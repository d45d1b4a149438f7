/*
 * Answers the account screen's requests for a tracker: status, cookie import, validation, login,
 * submitted 2FA code and deletion. Each request resolves the tracker's spec or adapter from the
 * configuration, and statusForSpec works out a state from stored material without asking the site.
 * Validation and login then go through ensureSession, whose error is laid over that status by
 * applyEnsureErrorToStatus. A 2FA challenge made on the way is tied to a hash of the tracker's
 * settings and used up when its code is accepted. The times of remote checks are shared by all
 * backends in the process, under one mutex.
 */
#include "trackers/trackerauth/real_backend.h"

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "authmaterial/authmaterial.h"
#include "authmaterial/crypto.h"
#include "base/files.h"
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "base/time.h"
#include "base/tracker_id.h"
#include "cookies/store.h"
#include "db/dataroot.h"
#include "redaction/redaction.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/trackerauth/cookie_import.h"
#include "trackers/trackerauth/errors.h"
#include "trackers/trackerauth/specs.h"
#include "trackers/trackerauth/state_store.h"
#include "web/url.h"

namespace pomex::trackerauth {

namespace {
// Owner-only access, applied when a deletion is undone and the legacy key file is written back.
constexpr mode_t kLegacyDirMode = 0700;
constexpr mode_t kLegacyFileMode = 0600;

const Error kErrBackendIDRequired = errors::New("tracker auth: tracker id is required");

using Clock = std::function<std::chrono::system_clock::time_point()>;

// The time is converted through nanoseconds and written in UTC, so stamps do not depend on the
// machine's time zone.
std::string rfc3339(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return Time::FromUnixNano(ns).UTC().FormatRFC3339();
}

// The times the sites were really asked, kept for the life of the process.
std::mutex& checksMu() {
  static std::mutex mu;
  return mu;
}
// Keyed by normalised tracker id. Both the writer and the reader take checksMu before calling
// this, since the map has no locking of its own.
std::map<std::string, std::string>& lastChecks() {
  static std::map<std::string, std::string> m;
  return m;
}
// Expects an id that is already normalised, because LastRemoteCheck normalises before it looks up.
// A later check overwrites the earlier stamp.
void recordRemoteCheck(const std::string& id, std::chrono::system_clock::time_point at) {
  std::lock_guard lock(checksMu());
  lastChecks()[id] = rfc3339(at);
}

Error unknownTracker(std::string_view id) { return Errorf("tracker auth: unknown tracker %s", strings::TrimSpace(id)); }

// Storage failures are recognised by their wording, compared in lower case, so changing those
// messages changes the state shown. Having no cookies is an ordinary condition and is ruled out
// first.
bool isCookieStorageFailure(const Error& err) {
  if (!err || errors::Is(err, cookies::ErrTrackerCookiesNotFound)) return false;
  std::string l = strings::ToLower(err.Message());
  return strings::Contains(l, "cookies:") || strings::Contains(l, "cookie store") ||
         strings::Contains(l, "legacy cookie file");
}

// True when the site turned down the code but did not declare the session invalid; the same
// challenge can then be offered again for another code.
bool shouldKeepSubmitted2FARetryVisible(const Error& err) {
  const auto* v = errors::As<ValidationError>(err);
  return v != nullptr && v->Transient && v->Submitted2FARejected && !v->ConfirmedInvalid;
}

// Overlays a failed attempt on a status from statusForSpec. The first matching kind wins: storage,
// login required, 2FA, unsupported, confirmed invalid. With no match the State stays as it was and
// only the error and the general message change.
void applyEnsureErrorToStatus(api::TrackerAuthStatus& st, const Error& err) {
  st.LastError = RedactAuthText(err.Message());
  st.Message = "remote auth test failed";
  // Tested before the typed errors, so a login failure that also names the cookie store is shown
  // as a storage problem rather than as a need to log in.
  if (isCookieStorageFailure(err)) {
    st.State = "encrypted_storage_unavailable";
    st.Message = "cookie storage unavailable; see error details";
    return;
  }
  const auto* validation = errors::As<ValidationError>(err);
  if (errors::As<AuthRequiredError>(err) != nullptr) {
    st.State = "login_required";
    // The login error may wrap the validation error that led to it. If that one confirmed the
    // session dead, the count drops to zero and the user is told it expired, not just that a login
    // is needed.
    if (validation != nullptr && validation->ConfirmedInvalid) {
      st.CookieCount = 0;
      st.Message = "stored session expired or invalid; log in again or import fresh cookies";
    } else {
      st.Message = "login credentials or imported cookies required";
    }
    return;
  }
  if (const auto* n = errors::As<Needs2FAError>(err)) {
    st.State = "login_required";
    std::string id(strings::TrimSpace(n->ChallengeID));
    // The prompt for a code needs a challenge to submit it against; with a blank id the 2FA flag
    // is cleared so no unusable prompt appears.
    if (!id.empty()) {
      st.Needs2FA = true;
      st.ChallengeID = id;
      st.Message = "2FA required";
    } else {
      st.Needs2FA = false;
      st.ChallengeID.clear();
      st.Message = "2FA required but no manual challenge is available";
    }
    return;
  }
  if (errors::As<UnsupportedAuthError>(err) != nullptr) {
    st.Message = "remote auth validation is not supported";
    return;
  }
  if (validation != nullptr && validation->ConfirmedInvalid) {
    st.State = "login_required";
    st.CookieCount = 0;
    st.Message = "stored session expired or invalid; log in again or import fresh cookies";
  }
}

// Words the State that statusForSpec settled on. The spec matters only for states not named here,
// where it separates a tracker lacking material from one with no auth handling.
std::string validationMessage(const TrackerSpec& spec, const api::TrackerAuthStatus& st) {
  if (st.State == "configured") {
    if (st.CookieCount <= 0) return "required config auth material is present";
    return Sprintf("required config auth material is present; %d stored cookie(s)", st.CookieCount);
  }
  if (st.State == "has_cookies") {
    return Sprintf("%d stored cookie(s); tracker upload/search will validate remotely when used", st.CookieCount);
  }
  if (st.State == "login_required") return "login credentials or imported cookies required";
  if (st.State == "encrypted_storage_unavailable") {
    return "encrypted cookie storage unavailable; create web-auth.json before importing cookies";
  }
  if (spec.cookies || spec.login || spec.apiKey || spec.passkey) return "auth material not configured";
  return "no tracker-specific auth handling";
}

// For login_required the standard text does not depend on the spec, so an empty spec is enough to
// compare with. A message such as a missing API key differs from it and is kept by Login.
bool hasSpecificLoginBlocker(const api::TrackerAuthStatus& st) {
  std::string_view msg = strings::TrimSpace(st.Message);
  return !msg.empty() && msg != validationMessage(TrackerSpec{}, st);
}

// Decides whether the lack of encrypted storage should be the state shown. A sufficient passkey,
// or an API key with no session needed, works without it; a cookie-only tracker always gets true,
// since it has no API key.
bool authStatusRequiresEncryptedStorage(bool usableLogin, bool apiKeyPresent, bool passkeyPresent,
                                        const TrackerSpec& spec) {
  bool needsCookies = spec.uploadNeedsSession;
  if (spec.passkey && !spec.passkeyNeedsSession && passkeyPresent) return false;
  if (spec.apiKey && apiKeyPresent && !needsCookies) return false;
  if (!apiKeyPresent) return true;
  if (needsCookies) return true;
  // Reached only with a key present, no session needed and spec.apiKey false, that is, with a key
  // read through apiKeyFromSettings; storage then matters only if a login could produce a session.
  return usableLogin;
}

// A blank path gives false without trying to load. Snapshot and deletion use this to decide
// whether an error from the state store has to stop them.
bool encryptedAuthStateMayExist(std::string_view dbPath) {
  return !strings::TrimSpace(dbPath).empty() && authmaterial::LoadFromDBPath(dbPath).has_value();
}

// What a deletion of a tracker's stored auth state may have to put back.
struct authSnapshot {
  std::string dbPath;
  std::string trackerID;
  std::string stateKey;
  std::string authKey;
  // Presence is kept apart from the value, so an empty stored key can be told from no key when
  // putting things back.
  bool authKeyPresent = false;
  std::string filePath;
  std::string fileContent;
  bool filePresent = false;
};

// Taken before anything is deleted. It fails when existing material cannot be read, because a
// deletion that then failed halfway could not be undone.
Result<authSnapshot> snapshotTrackerAuthState(const Context& ctx, const std::string& dbPath, const TrackerSpec& spec) {
  authSnapshot snap;
  snap.dbPath = dbPath;
  snap.trackerID = spec.id;
  snap.stateKey = spec.authStateKey;
  // Without a state key neither the stored state nor the legacy file is handled; restoring and
  // deleting stop on the same condition.
  if (snap.stateKey.empty()) return snap;
  const std::string& id = spec.id;
  auto key = LoadAuthState(&ctx, dbPath, id, snap.stateKey);
  if (key) {
    snap.authKey = *key;
    // A stored state that was not found is no obstacle. Other load errors count only while the
    // encryption material itself loads.
    snap.authKeyPresent = true;
  } else if (!errors::Is(key.error(), ErrAuthStateNotFound) && encryptedAuthStateMayExist(dbPath)) {
    return Unexpected(Errorf("tracker auth: snapshot %s auth state: %w", id, key.error()));
  }
  if (spec.legacyAuthFile.empty()) return snap;
  auto path = db::FileInSubdir(dbPath, "cookies", spec.legacyAuthFile);
  // No error is raised here: deleteTrackerAuthState resolves the same path and reports the failure
  // there.
  if (!path) return snap;
  snap.filePath = *path;
  std::ifstream in(*path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // Only a file known to be absent is passed over. If it exists, or its existence cannot be
    // determined, the snapshot fails and nothing is deleted.
    if (!std::filesystem::exists(*path, ec) && !ec) return snap;
    return Unexpected(Errorf("tracker auth: snapshot %s legacy auth key: %w", id, errors::New("cannot open " + *path)));
  }
  std::stringstream ss;
  ss << in.rdbuf();
  snap.fileContent = ss.str();
  snap.filePresent = true;
  return snap;
}

// Puts back the stored key and the legacy file independently: a failure of one does not stop the
// other, and both errors are joined in the result.
pomex::Status restoreSnapshot(const authSnapshot& snap) {
  if (snap.stateKey.empty()) return OkStatus();
  const std::string& id = snap.trackerID;
  Context bg = Context::Background();  // a cancelled request still puts things back
  std::vector<Error> errs;
  if (snap.authKeyPresent) {
    if (auto s = SaveAuthState(&bg, snap.dbPath, id, snap.stateKey, snap.authKey); !s) {
      errs.push_back(Errorf("tracker auth: restore %s auth state: %w", id, s.error()));
    }
  }
  if (snap.filePresent && !snap.filePath.empty()) {
    std::filesystem::path p(snap.filePath);
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    // Creating directories leaves an existing one's mode alone, so the mode is set in either case
    // before the key file is written.
    if (!ec) ::chmod(p.parent_path().c_str(), kLegacyDirMode);
    if (ec) {
      errs.push_back(Errorf("tracker auth: restore %s legacy auth key dir: %w", id, errors::New(ec.message())));
    } else if (auto w = files::WriteFile(snap.filePath, snap.fileContent, kLegacyFileMode); !w) {
      errs.push_back(Errorf("tracker auth: restore %s legacy auth key: %w", id, w.error()));
    }
  }
  Error joined = errors::Join(errs);
  if (joined) return Unexpected(joined);
  return OkStatus();
}

// Tries both the stored state and the legacy file even when the first fails, then returns the
// joined errors; the caller uses the snapshot to undo whatever did succeed.
pomex::Status deleteTrackerAuthState(const Context& ctx, const std::string& dbPath, const TrackerSpec& spec) {
  if (spec.authStateKey.empty()) return OkStatus();
  const std::string& id = spec.id;
  std::vector<Error> errs;
  if (auto d = DeleteAuthState(&ctx, dbPath, id, spec.authStateKey); !d) {
    // With loadable encryption material every deletion error is reported. Without it, not-found is
    // accepted as nothing to delete and other errors are reported as uncertain.
    if (encryptedAuthStateMayExist(dbPath)) {
      errs.push_back(Errorf("tracker auth: delete %s auth state: %w", id, d.error()));
    } else if (!errors::Is(d.error(), ErrAuthStateNotFound)) {
      errs.push_back(Errorf("tracker auth: delete %s auth state uncertain: %w", id, d.error()));
    }
  }
  if (!spec.legacyAuthFile.empty()) {
    auto path = db::FileInSubdir(dbPath, "cookies", spec.legacyAuthFile);
    if (!path) {
      errs.push_back(Errorf("tracker auth: resolve %s legacy auth key path: %w", id, path.error()));
    } else {
      std::error_code ec;
      // Removing a file that does not exist sets no error, so a tracker that never had a legacy
      // key passes here.
      std::filesystem::remove(*path, ec);
      if (ec) errs.push_back(Errorf("tracker auth: delete %s legacy auth key: %w", id, errors::New(ec.message())));
    }
  }
  Error joined = errors::Join(errs);
  if (joined) return Unexpected(joined);
  return OkStatus();
}

// The failed step's error comes first and remains the main one; a restore failure is joined to it
// rather than replacing it.
Error joinWithRestore(Error stepErr, const authSnapshot& snap) {
  auto r = restoreSnapshot(snap);
  if (r) return stepErr;
  return errors::Join({stepErr, r.error()});
}

struct ensureRequest {
  std::string trackerID;
  config::TrackerConfig cfg;
  std::string dbPath;
  // When false, ensureSession returns a login-required error before it contacts the site at all.
  bool autoLogin = false;
  api::TrackerAuthLoginRequest login;
};

// Works on its own copy of the configuration, so a settings change needs a new backend. Public
// methods log their outcome and return statuses; the private ones hold the shared decisions.
class realBackend final : public Backend {
 public:
  // Options left unset fall back to a logger that discards, the default adapters, the process-wide
  // challenge manager and the system clock. A challenge manager passed in is kept by pointer, so
  // it must outlive the backend.
  realBackend(config::Config cfg, std::shared_ptr<api::Logger> logger, BackendOptions opts)
      : cfg_(std::move(cfg)),
        logger_(logger ? std::move(logger) : std::make_shared<api::NopLogger>()),
        adapters_(opts.adapters ? std::move(*opts.adapters) : DefaultAdapters()),
        challenges_(opts.challenges ? opts.challenges : &SharedChallenges()),
        now_(opts.now ? std::move(opts.now) : Clock([] { return std::chrono::system_clock::now(); })),
        afterDelete_(std::move(opts.afterDeleteCleanup)) {}

  pomex::Result<std::vector<api::TrackerAuthCapability>> Capabilities(const Context&) override {
    if (auto v = ValidateTrackerConfigIDs(cfg_); !v) {
      logger_->Warnf("tracker auth: capabilities failed: %v", v.error());
      return Unexpected(v.error());
    }
    std::vector<api::TrackerAuthCapability> out;
    for (const TrackerSpec& spec : EffectiveSpecs(cfg_)) {
      auto it = adapters_.find(spec.id);
      // The adapter's own answer is preferred; a tracker without one is still listed, with its
      // capability derived from the spec.
      out.push_back(it != adapters_.end() ? it->second->Capability() : CapabilityFromSpec(spec, false));
    }
    logger_->Tracef("tracker auth: capabilities loaded count=%d", static_cast<int64_t>(out.size()));
    return out;
  }

  pomex::Result<api::TrackerAuthStatus> Status(const Context& ctx, const std::string& trackerID) override {
    auto spec = lookup(trackerID);
    if (!spec) return fail("tracker auth: status failed tracker=%s: %v", trackerID, spec.error());
    api::TrackerAuthStatus st = statusForSpec(ctx, *spec);
    logStatus("status checked", st);
    return st;
  }

  pomex::Result<api::TrackerAuthStatus> ImportCookies(const Context& ctx, const std::string& trackerID,
                                                      const std::string& fileName,
                                                      const std::string& content) override {
    auto st = importCookies(ctx, trackerID, fileName, content);
    if (!st) {
      // Logs the size of the upload and never its content, which holds session cookies.
      logger_->Warnf("tracker auth: cookie import failed tracker=%s bytes=%d: %v", logID(trackerID),
                     static_cast<int64_t>(content.size()), RedactAuthText(st.error().Message()));
      return st;
    }
    logStatus("cookies imported", *st);
    return st;
  }

  pomex::Result<api::TrackerAuthStatus> Validate(const Context& ctx, const std::string& trackerID) override {
    auto spec = lookup(trackerID);
    if (!spec) return fail("tracker auth: validation failed tracker=%s: %v", trackerID, spec.error());
    api::TrackerAuthStatus st = statusForSpec(ctx, *spec);
    if (!adapters_.contains(spec->id)) {
      st.Message = "remote auth validation is not supported for this tracker";
      logStatus("validation completed", st);
      return st;
    }
    // Validation is allowed to log in: when the stored session is dead and credentials are set,
    // ensureSession obtains a new one.
    ensureRequest req{spec->id, configFor(spec->id), cfg_.MainSettings.DBPath, true, api::TrackerAuthLoginRequest{}};
    auto [session, err] = ensureSession(ctx, req);
    // Computed a second time because ensureSession may have deleted or stored cookies and has
    // recorded a new check time.
    st = statusForSpec(ctx, *spec);
    if (err) {
      applyEnsureErrorToStatus(st, err);
      if (!session.ChallengeID.empty()) st.ChallengeID = session.ChallengeID;
    } else if (apiKeyMissing(*spec)) {
      st.State = "login_required";
      st.Message = spec->missingAPIKeyMessage;
    } else {
      st.State = "configured";
      st.Message = "remote auth check succeeded";
    }
    logStatus("validation completed", st);
    return st;
  }

  pomex::Result<api::TrackerAuthStatus> Login(const Context& ctx, const std::string& trackerID,
                                              const api::TrackerAuthLoginRequest& request) override {
    auto spec = lookup(trackerID);
    if (!spec) return fail("tracker auth: login failed tracker=%s: %v", trackerID, spec.error());
    if (!spec->login) {
      return fail("tracker auth: login failed tracker=%s: %v", trackerID,
                  Errorf("tracker auth: %s does not support credential login", spec->id));
    }
    config::TrackerConfig tc = configFor(spec->id);
    api::TrackerAuthStatus st = statusForSpec(ctx, *spec);
    // Without usable credentials no login can be tried, so the answer is given without contacting
    // the site. A more specific reason already in the status is kept.
    if (st.State == "login_required" && !HasUsableLoginConfig(*spec, tc)) {
      if (!hasSpecificLoginBlocker(st)) st.Message = "username/password missing";
      logStatus("login completed", st);
      return st;
    }
    if (!adapters_.contains(spec->id)) {
      st.Message = "remote credential login is not supported for this tracker";
      logStatus("login completed", st);
      return st;
    }
    ensureRequest req{spec->id, tc, cfg_.MainSettings.DBPath, true, request};
    auto [session, err] = ensureSession(ctx, req);
    if (err) {
      applyEnsureErrorToStatus(st, err);
      if (!session.ChallengeID.empty()) st.ChallengeID = session.ChallengeID;
    } else if (apiKeyMissing(*spec)) {
      st = statusForSpec(ctx, *spec);
    } else {
      st.State = "configured";
      st.Message = "remote login/auth check succeeded";
      // The status was built before the attempt, so its stamp is the previous one and has to be
      // read again.
      st.LastCheckedAt = LastRemoteCheck(spec->id);
    }
    logStatus("login completed", st);
    return st;
  }

  // Sends the user's code for an earlier challenge. The challenge is consumed only after the
  // adapter accepts the code, which is what lets a rejected code be followed by another under the
  // same id.
  pomex::Result<api::TrackerAuthStatus> Complete2FA(const Context& ctx, const Challenge& challenge,
                                                    const std::string& code) override {
    const std::string& id = challenge.TrackerID;
    auto owner = ChallengeOwnerKey(cfg_, id);
    if (!owner) return fail("tracker auth: 2FA submit failed tracker=%s: %v", id, owner.error());
    // The owner key contains a hash of the tracker's settings, so a challenge made before those
    // settings changed no longer matches and is refused as stale before the code is sent.
    if (strings::TrimSpace(challenge.OwnerKey) != *owner) {
      return fail("tracker auth: 2FA submit failed tracker=%s: %v", id, ErrStaleChallenge);
    }
    auto adapter = adapters_.find(NormalizeTrackerID(id));
    if (adapter == adapters_.end())
      return fail("tracker auth: 2FA submit failed tracker=%s: %v", id, unknownTracker(id));
    std::string dbPath = cfg_.MainSettings.DBPath;
    auto session = adapter->second->Submit2FA(ctx, configFor(id), dbPath, api::TrackerAuthLoginRequest{code});
    // Recorded before the result is examined, so a rejected code also counts as the site having
    // been asked; the Status call below then shows the new time.
    recordRemoteCheck(NormalizeTrackerID(id), now_());
    if (!session) {
      auto st = Status(ctx, id);
      if (!st) return st;
      applyEnsureErrorToStatus(*st, session.error());
      // Puts the original challenge back on the status, because the general error handling would
      // otherwise show a failed test with nothing to answer.
      if (shouldKeepSubmitted2FARetryVisible(session.error())) {
        st->Needs2FA = true;
        st->ChallengeID = challenge.ID;
        st->State = "login_required";
        st->Message = "2FA code rejected; enter a new 2FA code";
      }
      logStatus("2FA completed", *st);
      return st;
    }
    if (auto consumed = challenges_->Consume(challenge.ID, id, *owner); !consumed) {
      return fail("tracker auth: 2FA submit failed tracker=%s: %v", id, consumed.error());
    }
    auto st = Status(ctx, id);
    if (!st) return st;
    auto spec = lookup(id);
    bool keyMissing = spec && apiKeyMissing(*spec);
    std::string_view state = strings::TrimSpace(session->State);
    // An empty state is read as ready. Any other session state, or a missing API key, leaves the
    // State that the stored material gave.
    if ((state.empty() || state == "ready") && !keyMissing) st->State = "configured";
    st->Needs2FA = false;
    st->ChallengeID.clear();
    if (!keyMissing) st->Message = "2FA auth completed";
    logStatus("2FA completed", *st);
    return st;
  }

  // Deletes in a fixed order: snapshot, auth state and legacy file, then cookies. A failure in
  // either deletion restores the snapshot. Cookies are not part of it, so they go last, when no
  // later deletion can fail after them.
  pomex::Result<api::TrackerAuthStatus> Delete(const Context& ctx, const std::string& trackerID) override {
    auto spec = lookup(trackerID);
    if (!spec) return fail("tracker auth: delete failed tracker=%s: %v", trackerID, spec.error());
    const std::string dbPath = cfg_.MainSettings.DBPath;
    auto snap = snapshotTrackerAuthState(ctx, dbPath, *spec);
    if (!snap) return fail("tracker auth: delete failed tracker=%s: %v", trackerID, snap.error());
    if (auto d = deleteTrackerAuthState(ctx, dbPath, *spec); !d) {
      Error err = joinWithRestore(Errorf("tracker auth: delete %s auth state: %w", spec->id, d.error()), *snap);
      return fail("tracker auth: delete failed tracker=%s: %v", trackerID, err);
    }
    if (auto d = cookies::DeleteTrackerCookies(&ctx, dbPath, spec->id); !d) {
      Error err = joinWithRestore(Errorf("tracker auth: delete %s cookies: %w", spec->id, d.error()), *snap);
      return fail("tracker auth: delete failed tracker=%s: %v", trackerID, err);
    }
    // Runs only after both deletions succeeded; an early return above skips it.
    if (afterDelete_) afterDelete_();
    // The deletion is already done, so the closing status is read even if the request has been
    // cancelled.
    Context bg = Context::Background();
    api::TrackerAuthStatus st = statusForSpec(bg, *spec);
    st.CookieCount = 0;
    st.Message = "stored auth deleted";
    logStatus("auth deleted", st);
    return st;
  }

 private:
  // Logs the redacted text but returns the error unchanged, so callers can still test its kind.
  // The format must take the id first and the message second.
  template <class E>
  pomex::Result<api::TrackerAuthStatus> fail(std::string_view format, std::string_view id, const E& err) {
    Error e(err);
    logger_->Warnf(format, logID(id), RedactAuthText(e.Message()));
    return Unexpected(e);
  }

  static std::string logID(std::string_view id) {
    std::string n = NormalizeTrackerID(id);
    return n.empty() ? std::string("unknown") : n;
  }

  // The configuration's tracker ids are validated first, so an invalid configuration fails every
  // request, whichever tracker is asked for. The given id is normalised before comparing with the
  // specs.
  pomex::Result<TrackerSpec> lookup(std::string_view trackerID) const {
    POMEX_RETURN_IF_ERROR(ValidateTrackerConfigIDs(cfg_));
    std::string id = NormalizeTrackerID(trackerID);
    if (id.empty()) return Unexpected(kErrBackendIDRequired);
    for (TrackerSpec& s : EffectiveSpecs(cfg_)) {
      if (s.id == id) return std::move(s);
    }
    return Unexpected(Errorf("tracker auth: unknown tracker %s", id));
  }

  // An unconfigured tracker yields default settings, indistinguishable from an empty entry;
  // statusForSpec does its own lookup where that difference matters.
  config::TrackerConfig configFor(std::string_view id) const {
    const config::TrackerConfig* tc = FindTrackerConfig(cfg_, id);
    return tc ? *tc : config::TrackerConfig{};
  }

  // Whether the tracker's API key is set, where its spec reads it from.
  bool apiKeyConfigured(const TrackerSpec& spec) const {
    // This reader receives the whole configuration, since such a key lies outside the tracker's
    // own entry; a value of blanks counts as unset.
    if (spec.apiKeyFromSettings) return !strings::TrimSpace(spec.apiKeyFromSettings(cfg_)).empty();
    return !ConfigAPIKey(configFor(spec.id)).empty();
  }

  // A tracker that needs its API key beside any session, without that key.
  bool apiKeyMissing(const TrackerSpec& spec) const {
    return !spec.missingAPIKeyMessage.empty() && !apiKeyConfigured(spec);
  }

  bool encryptedStorageAvailable() const { return encryptedAuthStateMayExist(cfg_.MainSettings.DBPath); }

  // Starts from not_configured and lets later rules override earlier ones, so their order is part
  // of the result. For example, with a usable login, no cookies and a required API key unset, the
  // key rule sets login_required, the login rule leaves it alone, and the message becomes the one
  // about the key.
  api::TrackerAuthStatus statusForSpec(const Context& ctx, const TrackerSpec& spec) const {
    const bool available = encryptedStorageAvailable();
    api::TrackerAuthStatus st;
    st.TrackerID = st.DisplayName = spec.id;
    st.State = "not_configured";
    // Nothing is checked here: the stamp is the last time the site was really asked.
    st.LastCheckedAt = LastRemoteCheck(spec.id);
    st.EncryptedStorage = available;
    const config::TrackerConfig* found = FindTrackerConfig(cfg_, spec.id);
    const config::TrackerConfig tc = found ? *found : config::TrackerConfig{};
    const bool needsCookies = spec.uploadNeedsSession;
    const bool apiKeyPresent =
        spec.apiKeyFromSettings ? apiKeyConfigured(spec) : (spec.apiKey && !ConfigAPIKey(tc).empty());
    const bool passkeyPresent = !strings::TrimSpace(tc.Passkey).empty();
    // A tracker with no configuration entry never has a usable login, even though default settings
    // stand in for it elsewhere.
    const bool usableLogin = spec.login && found != nullptr && HasUsableLoginConfig(spec, tc);
    if (spec.cookies) {
      // Counted for the site the uploads go to: an older file holding only other sites' cookies
      // gives the tracker none.
      namespace kit = trackers::impl::commonhttp;
      auto m = cookies::LoadTrackerHTTPCookies(&ctx, cfg_.MainSettings.DBPath, spec.id,
                                               kit::CookieHost(spec.id, tc.URL));
      if (m && !m->empty()) {
        st.CookieCount = static_cast<int64_t>(m->size());
        st.State = "has_cookies";
      } else if (!m) {
        std::string text = RedactAuthText(m.error().Message());
        // Simply having no cookies is not shown as an error; any other load failure is kept,
        // redacted, while the remaining rules still run.
        if (!strings::Contains(strings::ToLower(text), "no cookies found")) st.LastError = text;
      }
    }
    // A key alone is enough unless uploads need a session. Then a usable login must stand behind
    // it, or stored cookies where the spec accepts that pairing.
    if (apiKeyPresent && (!needsCookies || usableLogin || (spec.apiKeyWithCookiesConfigures && st.CookieCount > 0))) {
      st.State = "configured";
    }
    // Raised only when there is a login or cookies to go with the key; a tracker with nothing set
    // up stays not_configured instead of asking for its key.
    const bool keyMissing = !spec.missingAPIKeyMessage.empty() && !apiKeyPresent && (usableLogin || st.CookieCount > 0);
    if (keyMissing) st.State = "login_required";
    if (spec.passkey && !spec.passkeyNeedsSession && passkeyPresent) st.State = "configured";
    // Here the passkey and username are just half of what is needed: with zero cookies the state
    // is login_required, with one or more it is configured.
    if (spec.passkeyNeedsSession && passkeyPresent && !strings::TrimSpace(tc.Username).empty()) {
      st.State = st.CookieCount > 0 ? "configured" : "login_required";
    }
    if (spec.login) {
      if (usableLogin) {
        // Only an untouched state is raised, so cookies found earlier or a missing key remain
        // visible.
        if (st.State == "not_configured") st.State = "configured";
      } else if (st.CookieCount == 0 && spec.needsCredentials) {
        st.State = "login_required";
      }
    }
    // Comes after the other state rules because it replaces their result: a cookie-only tracker
    // with no cookies and no loadable material ends here rather than at not_configured. A missing
    // key takes precedence over it.
    if (!keyMissing && spec.cookies && st.CookieCount == 0 && !available &&
        authStatusRequiresEncryptedStorage(usableLogin, apiKeyPresent, passkeyPresent, spec)) {
      st.State = "encrypted_storage_unavailable";
    }
    st.Message = validationMessage(spec, st);
    // An API key is present but uploads need a session that neither cookies nor a login can give,
    // so the general wording is replaced by the spec's.
    if (st.State != "encrypted_storage_unavailable" && needsCookies && apiKeyPresent && st.CookieCount == 0 &&
        !usableLogin) {
      st.Message = spec.apiKeyOnlyMessage;
    }
    if (keyMissing) st.Message = spec.missingAPIKeyMessage;
    return st;
  }

  pomex::Result<api::TrackerAuthStatus> importCookies(const Context& ctx, const std::string& trackerID,
                                                      const std::string& fileName, const std::string& content) {
    POMEX_ASSIGN_OR_RETURN(TrackerSpec spec, lookup(trackerID));
    if (!spec.cookies) return Unexpected(Errorf("tracker auth: %s does not support cookie import", spec.id));
    // A browser's export holds every site's cookies: only those of the site the tracker is reached
    // at are stored for it, so no other site's session is sent there.
    namespace kit = trackers::impl::commonhttp;
    // The lookup keeps the configured address, so a tracker reached at a changed host imports
    // cookies for that host; without an entry the address is passed empty.
    const config::TrackerConfig* found = FindTrackerConfig(cfg_, spec.id);
    const std::string host = kit::CookieHost(spec.id, found ? found->URL : std::string());
    std::set<std::string> leftOut;
    POMEX_ASSIGN_OR_RETURN(ParsedCookies parsed, ParseCookieContent(fileName, content, host, &leftOut));
    // Saving comes before the status is computed, so the returned cookie count includes the
    // import.
    if (auto s = cookies::SaveTrackerCookieMap(&ctx, cfg_.MainSettings.DBPath, spec.id, parsed); !s) {
      return Unexpected(Errorf("tracker auth: import %s cookies: %w", spec.id, s.error()));
    }
    api::TrackerAuthStatus st = statusForSpec(ctx, spec);
    // A missing API key stays told: the cookies do not replace it.
    bool keepKeyWarning =
        st.State == "login_required" && !spec.missingAPIKeyMessage.empty() && st.Message == spec.missingAPIKeyMessage;
    if (!keepKeyWarning) {
      st.State = "has_cookies";
      st.Message = "cookies imported";
    }
    // The names come from a set, so they are listed sorted and without duplicates.
    st.CookiesLeftOut.assign(leftOut.begin(), leftOut.end());
    return st;
  }

  // Whether a usable session exists now, logging in when the stored one is missing or dead.
  std::pair<Session, Error> ensureSession(const Context& ctx, const ensureRequest& req) {
    std::string id = NormalizeTrackerID(req.trackerID);
    if (id.empty()) return {{}, kErrBackendIDRequired};
    auto it = adapters_.find(id);
    if (it == adapters_.end()) return {{}, unknownTracker(req.trackerID)};
    const Adapter& adapter = *it->second;
    if (!req.autoLogin) return {{}, NewAuthRequired(id, "login required")};
    // Fills in only what the adapter left blank; a state it did set is passed on, and Complete2FA
    // reads session states by the same convention.
    auto finish = [&](Session s) {
      if (s.State.empty()) s.State = "ready";
      if (s.TrackerID.empty()) s.TrackerID = id;
      return std::pair<Session, Error>{std::move(s), Error()};
    };
    auto validated = adapter.Validate(ctx, req.cfg, req.dbPath);
    // Stamped whether validation succeeded or not, and before any early return below.
    recordRemoteCheck(id, now_());
    if (validated) return finish(*validated);
    const Error verr = validated.error();
    if (errors::As<Needs2FAError>(verr) != nullptr) return needs2FASession(ctx, id, adapter, verr);
    const api::TrackerAuthCapability cap = adapter.Capability();
    // Without login support there is nothing more to try, so the adapter's own reason is returned.
    if (const auto* ar = errors::As<AuthRequiredError>(verr); ar != nullptr && !cap.SupportsLogin) {
      return {{}, ClassifyAdapterError(id, verr)};
    }
    bool confirmedDead = false;
    if (const auto* v = errors::As<ValidationError>(verr)) {
      // A temporary failure says nothing about the stored session, so it is neither deleted nor
      // replaced by a new login.
      if (v->Transient && !v->ConfirmedInvalid) return {{}, ClassifyAdapterError(id, verr)};
      if (v->ConfirmedInvalid) {
        confirmedDead = true;
        // The dead session is removed before logging in, so it stays gone even if the login fails.
        // If it cannot be removed, no login is tried and both errors are returned.
        if (auto d = adapter.Delete(ctx, req.dbPath); !d) return {{}, errors::Join({verr, d.error()})};
      }
    }
    if (cap.SupportsLogin) {
      // The validation error is passed along as the cause, which lets the status say that the
      // session expired rather than only that credentials are lacking.
      if (!HasLoginCredentials(req.cfg)) return {{}, NewAuthRequired(id, "username/password missing", verr)};
      auto logged = adapter.Login(ctx, req.cfg, req.dbPath, req.login);
      if (logged) return finish(*logged);
      if (errors::As<Needs2FAError>(logged.error()) != nullptr)
        return needs2FASession(ctx, id, adapter, logged.error());
      return {{}, Errorf("tracker auth: login %s: %w", id, logged.error())};
    }
    // Only adapters without login get this far: a session confirmed dead asks for fresh cookies,
    // anything else is reported as unsupported.
    if (confirmedDead) return {{}, NewAuthRequired(id, "stored session expired", verr)};
    return {{}, NewUnsupported(id, "credential login unsupported", verr)};
  }

  // The error must contain a Needs2FAError, which both callers test before calling, as its fields
  // are read without another check.
  std::pair<Session, Error> needs2FASession(const Context& ctx, const std::string& id, const Adapter& adapter,
                                            const Error& err) {
    const auto* n = errors::As<Needs2FAError>(err);
    // Where no code can be entered by hand no challenge is created, and the adapter's error is
    // returned as it is.
    if (!adapter.Capability().SupportsManual2FA) return {{}, err};
    std::string challengeID(strings::TrimSpace(n->ChallengeID));
    // A challenge the adapter already opened is reused. Otherwise one is created under the current
    // owner key, the same key Complete2FA computes again and compares.
    if (challengeID.empty()) {
      auto owner = ChallengeOwnerKey(cfg_, id);
      if (!owner) return {{}, owner.error()};
      challengeID = challenges_->Create(id, *owner, &ctx);
    }
    // The error is rebuilt around the id because applyEnsureErrorToStatus takes the challenge from
    // the error, not from the session.
    Error withID = NewNeeds2FA(n->TrackerID, challengeID, n->Reason, n->Err);
    return {Session{id, "needs_2fa", challengeID, "2FA code required"}, withID};
  }

  void logStatus(std::string_view label, const api::TrackerAuthStatus& st) const {
    std::string id = logID(st.TrackerID);
    // A status carrying an error is logged once as a warning and skips the normal line.
    if (!strings::TrimSpace(st.LastError).empty()) {
      logger_->Warnf("tracker auth: %s warning tracker=%s state=%s error=%s", label, id, st.State, st.LastError);
      return;
    }
    constexpr std::string_view kLine =
        "tracker auth: %s tracker=%s state=%s cookies=%d encrypted_storage=%t needs_2fa=%t";
    // Only a successful login is logged at info level; routine checks go to trace, where frequent
    // status requests do not crowd the log.
    if (label == "login completed" && st.State == "configured") {
      logger_->Infof(kLine, label, id, st.State, st.CookieCount, st.EncryptedStorage, st.Needs2FA);
    } else {
      logger_->Tracef(kLine, label, id, st.State, st.CookieCount, st.EncryptedStorage, st.Needs2FA);
    }
  }

  config::Config cfg_;
  std::shared_ptr<api::Logger> logger_;
  AdapterTable adapters_;
  ChallengeManager* challenges_;
  Clock now_;
  std::function<void()> afterDelete_;
};
}  // namespace

// Returns an empty string for a tracker not asked since the process started, as the stamps are not
// stored on disk.
std::string LastRemoteCheck(std::string_view trackerID) {
  std::lock_guard lock(checksMu());
  auto it = lastChecks().find(NormalizeTrackerID(trackerID));
  return it == lastChecks().end() ? std::string() : it->second;
}

// Applies the general redaction first, then cuts each remaining web address down to its scheme,
// host and port. Used for text that is logged or shown, while the error itself keeps its full
// wording.
std::string RedactAuthText(std::string_view text) {
  static const Regexp kAddress = Regexp::MustCompile(R"re(https?://[^\s"'>)]*)re");
  std::string redacted = redaction::RedactValue(text);
  std::string out = kAddress.ReplaceAllStringFunc(redacted, [](std::string_view addr) {
    // Punctuation ending a sentence is matched as part of the address, so it is split off here and
    // put back after the replacement.
    size_t keep = addr.size();
    while (keep > 0 && std::string_view(".,;:").find(addr[keep - 1]) != std::string_view::npos) --keep;
    std::string_view rest = addr.substr(0, keep);
    std::string_view tail = addr.substr(keep);
    auto u = web::ParseURL(rest);
    // An address that cannot be parsed, or that has neither path nor query, is left as it was; a
    // lone slash already counts as a path.
    if (!u || u->scheme.empty() || u->host.empty() || (u->path.empty() && !u->has_query)) return std::string(addr);
    // A colon inside the host means an IPv6 address, which needs its brackets again so the port
    // can be told apart.
    std::string host = u->host.find(':') != std::string::npos ? "[" + u->host + "]" : u->host;
    if (!u->port.empty()) host += ":" + u->port;
    return u->scheme + "://" + host + "/[REDACTED]" + std::string(tail);
  });
  return std::string(strings::TrimSpace(out));
}

// Identifies a tracker together with its current settings: the normalised id, a colon and the 64
// hex digits of a SHA-256 hash. Changing an encoded setting changes the key and so makes open
// challenges stale. An unconfigured tracker still gets a key, from default settings.
Result<std::string> ChallengeOwnerKey(const config::Config& cfg, std::string_view trackerID) {
  POMEX_RETURN_IF_ERROR(ValidateTrackerConfigIDs(cfg));
  const config::TrackerConfig* found = FindTrackerConfig(cfg, trackerID);
  config::Config one;
  config::TrackerConfig tc = found ? *found : config::TrackerConfig{};
  // Cleared before encoding, so a difference in this field alone does not change the key.
  tc.Unknown = nullptr;
  // The fixed name keeps the spelling of the tracker's entry out of the hash; the id is added
  // separately in normalised form.
  one.Trackers.Trackers["T"] = tc;
  auto encoded = config::MarshalJSON(one);
  if (!encoded) return Unexpected(Errorf("tracker auth: encode challenge owner: %w", encoded.error()));
  return NormalizeTrackerID(trackerID) + ":" + authmaterial::SHA256Hex(*encoded);
}

// The configuration is copied into the backend, so later changes to the caller's object have no
// effect on it.
std::shared_ptr<Backend> NewBackend(const config::Config& cfg, std::shared_ptr<api::Logger> logger,
                                    BackendOptions options) {
  return std::make_shared<realBackend>(cfg, std::move(logger), std::move(options));
}

std::shared_ptr<Service> NewService(const config::Config& cfg, std::shared_ptr<api::Logger> logger) {
  // The service and its backend receive the same configuration and logger, and the backend uses
  // the default options.
  return NewServiceWithBackend(cfg, logger, NewBackend(cfg, logger));
}

}  // namespace pomex::trackerauth
