#include "trackers/impl/ar/session.h"

#include <filesystem>
#include <utility>

#include "authmaterial/authmaterial.h"
#include "base/files.h"
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "cookies/encryption.h"
#include "cookies/store.h"
#include "paths/dataroot.h"
#include "trackers/impl/commonhttp/login.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/site_client.h"
#include "trackers/impl/commonhttp/sites.h"
#include "web/html_form.h"
#include "web/url.h"

namespace pomex::trackers::impl::ar {

namespace kit = commonhttp;

namespace {

constexpr size_t kMaxLegacyKeyBytes = 64 * 1024;

const Regexp& loginPagePattern() {
  static const Regexp re = Regexp::MustCompile(R"(login\.php\?act=recover|Forgot your password)");
  return re;
}

bool hasCredentials(const config::TrackerConfig& tc) {
  return !strings::TrimSpace(tc.Username).empty() && !strings::TrimSpace(tc.Password).empty();
}

// Undo steps run to the end even when the caller gave up.
Context undoContext(const Context&) { return Context::Background(); }

bool helperUnavailable(const Error& err) { return errors::Is(err, cookies::ErrAuthHelperUnavailable); }

Result<std::vector<web::Cookie>> loadCookies(const Context& ctx, std::string_view dbPath, std::string_view domain) {
  auto got = cookies::LoadTrackerHTTPCookies(&ctx, dbPath, kTrackerID, domain);
  if (!got) return Unexpected(Errorf("trackers: %w", got.error()));
  return got;
}

Status saveCookies(const Context& ctx, std::string_view dbPath, const std::vector<web::Cookie>& cookies) {
  if (auto st = cookies::SaveTrackerHTTPCookies(&ctx, dbPath, kTrackerID, cookies); !st) {
    return Unexpected(Errorf("trackers: %w", st.error()));
  }
  return OkStatus();
}

// GET or POST through the session, the body read whole within the cap.
struct Page {
  int status = 0;
  std::string body;
};
Result<Page> fetch(const Context& ctx, const SessionClient& client, httpclient::Request req, std::string_view build,
                   std::string_view send, std::string_view read) {
  if (auto u = web::ParseURL(req.url); !u || u->host.empty()) {
    return Unexpected(Errorf("trackers: AR %s: %w", build, errors::New("invalid URL")));
  }
  req.headers.Set("User-Agent", std::string(kUserAgent));
  req.max_body_bytes = kPageReadLimit;
  auto resp = kit::Send(ctx, std::move(req), &client.client);
  if (!resp) return Unexpected(Errorf("trackers: AR %s: %w", send, resp.error()));
  if (resp->body_truncated) {
    return Unexpected(
        Errorf("trackers: AR %s: %w", read, errors::New(Sprintf("body exceeds %d bytes", kPageReadLimit))));
  }
  return Page{resp->status, std::move(resp->body)};
}

struct KeySnapshot {
  bool available = false;
  std::optional<std::string> previous;
  Error unavailable;
};

Result<KeySnapshot> snapshotEncryptedAuthKey(const Context& ctx, const KeyStore& keys, std::string_view dbPath) {
  auto got = keys->Load(ctx, dbPath, kTrackerID, kAuthStateKey);
  if (got) return KeySnapshot{true, *got, Error()};
  if (helperUnavailable(got.error())) return KeySnapshot{false, std::nullopt, got.error()};
  return Unexpected(Errorf("trackers: AR snapshot encrypted auth key: %w", got.error()));
}

Status restoreEncryptedAuthKey(const Context& ctx, const KeyStore& keys, std::string_view dbPath,
                               const KeySnapshot& snap) {
  const Context undo = undoContext(ctx);
  if (snap.previous) {
    if (auto st = keys->Save(undo, dbPath, kTrackerID, kAuthStateKey, *snap.previous); !st) {
      return Unexpected(Errorf("trackers: AR restore encrypted auth key: %w", st.error()));
    }
    return OkStatus();
  }
  if (auto st = keys->Delete(undo, dbPath, kTrackerID, kAuthStateKey); !st) {
    return Unexpected(Errorf("trackers: AR remove restored encrypted auth key: %w", st.error()));
  }
  return OkStatus();
}

class unavailableKeyStore final : public kit::AuthStateStore {
 public:
  Result<std::optional<std::string>> Load(const Context&, std::string_view, std::string_view,
                                          std::string_view) override {
    return Unexpected(cookies::ErrAuthHelperUnavailable);
  }
  Status Save(const Context&, std::string_view, std::string_view, std::string_view, std::string_view) override {
    return Unexpected(cookies::ErrAuthHelperUnavailable);
  }
  Status Delete(const Context&, std::string_view, std::string_view, std::string_view) override {
    return Unexpected(cookies::ErrAuthHelperUnavailable);
  }
};

}  // namespace

KeyStore UnavailableKeyStore() { return std::make_shared<unavailableKeyStore>(); }

std::string siteBaseURL(const config::TrackerConfig& tc) {
  return std::string(strings::TrimRight(kit::BaseURL(kTrackerID, tc.URL), "/")) + "/";
}

std::string cookieDomain(std::string_view base) {
  auto u = web::ParseURL(base);
  return u ? u->host : std::string();
}

SessionClient newSessionClient() {
  auto jar = std::make_shared<web::CookieJar>();
  return SessionClient{kit::NewSiteClient({.jar = jar,
                                           .timeout = kSessionTimeout,
                                           .max_body_bytes = kPageReadLimit,
                                           .user_agent = std::string(kUserAgent)}),
                       jar};
}

std::string extractAuthKey(std::string_view page) {
  web::HTMLDocument doc = web::ParseHTML(page);
  for (const web::HTMLNode* a : web::FindHTML(doc.get(), [](const web::HTMLNode& n) { return n.IsElement("a"); })) {
    auto href = web::HTMLAttr(a, "href");
    if (!href || !strings::Contains(*href, "auth=")) continue;
    auto u = web::ParseURL(*href);
    if (!u) continue;
    for (const auto& [k, v] : u->Query()) {
      if (k != "auth") continue;
      if (auto key = strings::TrimSpace(v); !key.empty()) return std::string(key);
      break;  // the first value only
    }
  }
  return "";
}

std::string authPath(std::string_view dbPath) {
  if (strings::TrimSpace(dbPath).empty()) return "";
  auto p = paths::FileInSubdir(dbPath, "cookies", kLegacyAuthFile);
  return p ? *p : std::string();
}

std::string readAuthKey(const Context& ctx, const KeyStore& keys, std::string_view dbPath) {
  if (auto stored = keys->Load(ctx, dbPath, kTrackerID, kAuthStateKey); stored && *stored) {
    if (auto key = strings::TrimSpace(**stored); !key.empty()) return std::string(key);
  }
  const std::string legacy = authPath(dbPath);
  if (legacy.empty()) return "";
  auto text = files::ReadFile(legacy, kMaxLegacyKeyBytes);
  return text ? std::string(strings::TrimSpace(*text)) : std::string();
}

Status writeAuthKey(const Context& ctx, const KeyStore& keys, std::string_view dbPath, std::string_view key) {
  const std::string trimmed(strings::TrimSpace(key));
  if (trimmed.empty()) return OkStatus();
  POMEX_ASSIGN_OR_RETURN(KeySnapshot snap, snapshotEncryptedAuthKey(ctx, keys, dbPath));
  if (!snap.available) return Unexpected(Errorf("trackers: AR write encrypted auth key: %w", snap.unavailable));
  if (auto st = keys->Save(ctx, dbPath, kTrackerID, kAuthStateKey, trimmed); !st) {
    return Unexpected(Errorf("trackers: AR write encrypted auth key: %w", st.error()));
  }
  const std::string legacy = authPath(dbPath);
  if (legacy.empty()) return OkStatus();
  std::error_code ec;
  std::filesystem::remove(legacy, ec);
  if (!ec || ec == std::errc::no_such_file_or_directory) return OkStatus();
  Error removal = Errorf("trackers: AR remove legacy auth key: %w", files::MakePathError("remove", legacy, ec.value()));
  if (auto undone = restoreEncryptedAuthKey(ctx, keys, dbPath, snap); !undone) {
    return Unexpected(errors::Join({removal, Errorf("trackers: AR rollback encrypted auth key: %w", undone.error())}));
  }
  return Unexpected(removal);
}

Result<Validation> validateSessionWithAuthKeyPersistence(const Context& ctx, const KeyStore& keys,
                                                         const SessionClient& client, std::string_view base,
                                                         std::string_view dbPath, bool persist) {
  POMEX_ASSIGN_OR_RETURN(
      Page page, fetch(ctx, client, httpclient::Request::Get(std::string(base) + "torrents.php"),
                       "session validation request build", "session validation request", "read session response"));
  if (page.status != 200 || loginPagePattern().MatchString(page.body)) return Validation{};
  if (std::string key = extractAuthKey(page.body); !key.empty()) {
    if (persist) POMEX_RETURN_IF_ERROR(writeAuthKey(ctx, keys, dbPath, key));
    return Validation{key, true};
  }
  if (std::string stored = readAuthKey(ctx, keys, dbPath); !stored.empty()) return Validation{stored, true};
  return Validation{};
}

const kit::LoginRecipe& LoginRecipe() {
  static const kit::LoginRecipe recipe = [] {
    kit::LoginRecipe r;
    r.tracker = std::string(kTrackerID);
    r.postPath = "/login.php";
    r.fields = {kit::LoginField::Fixed("keeplogged", "1"), kit::LoginField::Fixed("login", "Login"),
                kit::LoginField::Password("password"), kit::LoginField::Username("username")};
    // The page the login lands on carries the auth key: read whole, whatever its status.
    r.replyRead = kit::LoginRecipe::Read::kWhole;
    r.maxBytes = kPageReadLimit;
    r.texts = kit::AdapterLoginTexts(kTrackerID);
    r.texts.tooLarge = "body exceeds %d bytes";
    r.judge = [](const kit::LoginReply& reply) -> Status {
      if (reply.status != 200 || loginPagePattern().MatchString(reply.body))
        return Unexpected(errors::New("trackers: AR login failed"));
      return OkStatus();
    };
    return r;
  }();
  return recipe;
}

Result<std::string> login(const Context& ctx, const KeyStore& keys, const SessionClient& client, std::string_view base,
                          std::string_view dbPath, const config::TrackerConfig& tc) {
  kit::LoginOptions options;
  options.timeout = kSessionTimeout;
  options.jar = client.jar;
  POMEX_ASSIGN_OR_RETURN(kit::LoginReply reply, kit::RunLogin(ctx, client.client, LoginRecipe(), base,
                                                              {tc.Username, tc.Password, ""}, options));
  if (std::string key = extractAuthKey(reply.body); !key.empty()) return key;
  POMEX_ASSIGN_OR_RETURN(Validation v, validateSessionWithAuthKeyPersistence(ctx, keys, client, base, dbPath, false));
  if (v.valid && !v.key.empty()) return v.key;
  return Unexpected(errors::New("trackers: AR auth key not found after login"));
}

Status ensureLoginPersistenceAvailable(std::string_view dbPath) {
  auto material = authmaterial::LoadFromDBPath(dbPath);
  if (material) return OkStatus();
  if (errors::Is(material.error(), authmaterial::ErrMaterialUnavailable)) {
    return Unexpected(Errorf("trackers: AR encrypted auth storage unavailable before credential login: %w",
                             cookies::ErrAuthHelperUnavailable));
  }
  return Unexpected(Errorf("trackers: AR check encrypted auth storage before credential login: %w", material.error()));
}

Status persistLoginAuthWithWriter(const Context& ctx, std::string_view dbPath, std::string_view domain,
                                  const std::vector<web::Cookie>& loginCookies, std::string_view key,
                                  const KeyWriter& writer) {
  // The cookies stored before, to put back when the key cannot be stored.
  std::vector<web::Cookie> snapshot;
  bool hadCookies = false;
  if (auto loaded = loadCookies(ctx, dbPath, domain)) {
    snapshot = std::move(*loaded);
    hadCookies = !snapshot.empty();
  } else if (!helperUnavailable(loaded.error()) &&
             !strings::Contains(strings::ToLower(loaded.error().Message()), "no cookies found") &&
             !errors::Is(loaded.error(), cookies::ErrTrackerCookiesNotFound)) {
    return Unexpected(loaded.error());
  }
  std::vector<web::Cookie> usable = kit::UsableCookies(loginCookies);
  if (usable.empty()) return Unexpected(errors::New("trackers: AR login returned no usable cookies"));
  POMEX_RETURN_IF_ERROR(saveCookies(ctx, dbPath, usable));
  auto written = writer(ctx, dbPath, key);
  if (written) return OkStatus();
  const Context undo = undoContext(ctx);
  Status restored = hadCookies ? saveCookies(undo, dbPath, snapshot) : [&]() -> Status {
    if (auto st = cookies::DeleteTrackerCookies(&undo, dbPath, kTrackerID); !st) {
      return Unexpected(Errorf("trackers: %w", st.error()));
    }
    return OkStatus();
  }();
  if (!restored) {
    return Unexpected(
        errors::Join({written.error(), Errorf("trackers: AR rollback login cookies: %w", restored.error())}));
  }
  return Unexpected(written.error());
}

Result<Session> resolveSession(const Context& ctx, const KeyStore& keys, std::string_view dbPath,
                               const config::TrackerConfig& tc) {
  const std::string base = siteBaseURL(tc);
  const std::string domain = cookieDomain(base);
  Session session{newSessionClient(), ""};
  auto stored = loadCookies(ctx, dbPath, domain);
  if (stored && !stored->empty()) {
    for (web::Cookie c : *stored) {
      if (strings::TrimSpace(c.domain).empty()) c.domain = domain;
      session.client.jar->Set(std::move(c));
    }
    auto v = validateSessionWithAuthKeyPersistence(ctx, keys, session.client, base, dbPath, true);
    if (v && v->valid) {
      session.authKey = v->key;
      return session;
    }  // a failed check counts as cookies that no longer work
  }
  if (!hasCredentials(tc)) {
    return Unexpected(errors::New("trackers: AR cookie invalid/missing and username/password not configured"));
  }
  POMEX_RETURN_IF_ERROR(ensureLoginPersistenceAvailable(dbPath));
  POMEX_ASSIGN_OR_RETURN(session.authKey, login(ctx, keys, session.client, base, dbPath, tc));
  auto u = web::ParseURL(base);
  std::vector<web::Cookie> jarCookies = u ? session.client.jar->Cookies(*u) : std::vector<web::Cookie>{};
  const KeyWriter writer = [&keys](const Context& c, std::string_view db, std::string_view key) {
    return writeAuthKey(c, keys, db, key);
  };
  POMEX_RETURN_IF_ERROR(persistLoginAuthWithWriter(ctx, dbPath, domain, jarCookies, session.authKey, writer));
  return session;
}

std::string dryRunAuthProblem(const Context& ctx, std::string_view dbPath, const config::TrackerConfig& tc) {
  if (const std::string legacy = authPath(dbPath); !legacy.empty()) {
    std::error_code ec;
    if (std::filesystem::status(legacy, ec).type() != std::filesystem::file_type::not_found && !ec) return "";
  }
  if (auto stored = loadCookies(ctx, dbPath, cookieDomain(siteBaseURL(tc))); stored && !stored->empty()) return "";
  if (hasCredentials(tc)) return "";
  return std::string(kNoAuthReason);
}

}  // namespace pomex::trackers::impl::ar
