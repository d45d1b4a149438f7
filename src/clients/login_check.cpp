// The check a settings screen runs on its qBittorrent clients: a login with the stored user name
// and password, then one authenticated call, each answer put in words a user can act on.
#include "base/format.h"
#include "base/strings.h"
#include "clients/internal.h"
#include "clients/service.h"
#include "redaction/redaction.h"

namespace pomex::clients {

using namespace internal;

namespace {

// A check waits on a settings screen: a client that does not answer in this time is not there.
constexpr int64_t kLoginCheckTimeoutSeconds = 10;
// A single attempt keeps the wait for one client close to the timeout above instead of a multiple
// of it.
constexpr int64_t kLoginCheckAttempts = 1;

// Settings that rule a login out are answered without a request. Otherwise the result stays not OK
// until both the login and the call after it have succeeded.
ClientLoginCheck checkOne(const Context& ctx, const std::string& name, const config::TorrentClientConfig& client) {
  ClientLoginCheck out;
  out.Client = name;
  std::string host(strings::TrimSpace(client.QbitHost()));
  // Must come before the address and password checks: a client behind the proxy may have none of
  // these set and still be fine.
  if (client.UsesJynProxy()) {
    out.Message = "No login to check: this client is reached through the jyn proxy.";
    out.OK = true;
    return out;
  }
  if (host.empty()) {
    out.Message = "No address is set for this client.";
    return out;
  }
  std::string user(strings::TrimSpace(client.QbitUsername()));
  std::string pass(strings::TrimSpace(client.QbitPassword()));
  // Both are trimmed first, so a value of spaces counts as missing.
  if (user.empty() || pass.empty()) {
    out.Message = "A user name and a password are needed to log in to qBittorrent.";
    return out;
  }
  qbittorrent::Config qc;
  qc.Host = host;
  qc.Username = user;
  qc.Password = pass;
  qc.TLSSkipVerify = client.QbitTLSSkipVerify();
  qc.Timeout = kLoginCheckTimeoutSeconds;
  qc.RetryAttempts = kLoginCheckAttempts;
  std::unique_ptr<qbittorrent::Client> api = qbittorrent::NewClient(qc);
  const std::string shown = qbittorrent::qbitShownURL(host);
  Status login = api->LoginCtx(ctx);
  // Asked only after a login that worked. The empty string is a mere filler for the other case and
  // counts as a success, so the test below has to look at login as well.
  Result<std::string> version = login ? api->GetWebAPIVersionCtx(ctx) : Result<std::string>("");
  if (login && version) {
    out.OK = true;
    out.Message =
        Sprintf("qBittorrent at %s accepted the login (Web API %s).", shown, std::string(strings::TrimSpace(*version)));
    return out;
  }
  // At least one of the two failed here. If it was the login, version holds the filler and no
  // error, so login must be tested first.
  const Error& err = login ? version.error() : login.error();
  // Known causes are picked out one by one; whatever is left is reported as a client that could
  // not be reached.
  if (errors::Is(err, qbittorrent::ErrBadCredentials)) {
    out.Message = Sprintf("qBittorrent at %s refused the login: the user name or the password is wrong.", shown);
  } else if (errors::Is(err, qbittorrent::ErrIPIsBanned)) {
    out.Message =
        Sprintf("qBittorrent at %s refuses logins from this address for now: too many failed attempts.", shown);
  } else if (errors::Is(err, qbittorrent::ErrUnexpectedStatus)) {
    // This text comes from the error and not from here, so it is redacted before it is shown.
    out.Message = Sprintf("qBittorrent at %s answered the login unexpectedly (%s).", shown,
                          redaction::RedactValue(err.Message()));
  } else {
    out.Message = Sprintf("qBittorrent at %s could not be reached (%s).", shown, redaction::RedactValue(err.Message()));
  }
  return out;
}

}  // namespace

// Clients of another kind are left out entirely, so the answer can be shorter than the configured
// list. The logins run one after another, and the waits of silent clients add up.
std::vector<ClientLoginCheck> CheckClientLogins(const Context& ctx, const config::Config& cfg) {
  std::vector<ClientLoginCheck> out;
  for (const auto& [name, client] : cfg.TorrentClients) {
    if (!isQbitKind(clientKind(client))) continue;
    out.push_back(checkOne(ctx, name, client));
  }
  return out;
}

}  // namespace pomex::clients
