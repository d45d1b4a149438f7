// Whether a complete configuration is usable. Only reads; the first failing rule is the answer.
#include <algorithm>
#include <cctype>

#include "base/format.h"
#include "base/strings.h"
#include "config/internal.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "web/url.h"

namespace pomex::config {

// A name counts as known when, trimmed, it equals exactly one key, or, with no exact match,
// exactly one key once case is ignored. With keys "Main" and "main", the name "main" is one exact
// match and passes, while "MAIN" folds to both and is refused as ambiguous. A blank name is never
// found, so callers that allow blank test for it first.
bool lookupTorrentClient(const std::map<std::string, TorrentClientConfig>& clients, std::string_view name) {
  const std::string wanted(strings::TrimSpace(name));
  if (wanted.empty()) return false;
  int exact = 0, folded = 0;
  for (const auto& [key, _] : clients) {
    const std::string k(strings::TrimSpace(key));
    if (k == wanted) {
      ++exact;
    } else if (strings::EqualFold(k, wanted)) {
      ++folded;
    }
  }
  // The exact count can pass one because keys are trimmed before comparing: "qb" and "qb " are two
  // map keys but one name, and neither is then picked.
  return exact == 1 || (exact == 0 && folded == 1);
}

// Blank and "none" in any letter case mean no client and pass. The untrimmed value goes to the
// lookup, which trims for itself, and into the message, so the user sees the text as written.
Status validateGlobalTorrentClientSelector(const std::map<std::string, TorrentClientConfig>& clients,
                                           std::string_view path, std::string_view value) {
  const std::string_view v = strings::TrimSpace(value);
  if (v.empty() || strings::EqualFold(v, "none") || lookupTorrentClient(clients, value)) return {};
  return Unexpected(Errorf("config: %s references unknown torrent client %q", path, value));
}

Status validateGlobalTorrentClientSelectors(const Config& cfg) {
  const auto& clients = cfg.TorrentClients;
  POMEX_RETURN_IF_ERROR(validateGlobalTorrentClientSelector(clients, "client_setup.default_torrent_client",
                                                            cfg.ClientSetup.DefaultClient));
  // A list is judged entry by entry, so a blank entry passes here just as a blank default client
  // does.
  for (const auto& v : cfg.ClientSetup.InjectClients) {
    POMEX_RETURN_IF_ERROR(validateGlobalTorrentClientSelector(clients, "client_setup.injecting_client_list", v));
  }
  for (const auto& v : cfg.ClientSetup.SearchClients) {
    POMEX_RETURN_IF_ERROR(validateGlobalTorrentClientSelector(clients, "client_setup.searching_client_list", v));
  }
  return {};
}

namespace {

constexpr int64_t kMaxPort = 65535;

// A port the address could not be reached at is refused, naming its field, rather than stored
// and failing at the first upload; 0 in "qbit_port" means none.
Status ValidateClientPorts(const std::string& name, const TorrentClientConfig& c) {
  if (c.QbitPort < 0 || c.QbitPort > kMaxPort) {
    return Unexpected(Errorf("config: torrent_clients.%s.qbit_port must be between 1 and %d", name, kMaxPort));
  }
  for (const auto& [key, address] : {std::pair<std::string_view, const std::string&>{"qbit_url", c.QbitURL},
                                     std::pair<std::string_view, const std::string&>{"url", c.URL}}) {
    const std::string text(strings::TrimSpace(address));
    if (text.empty()) continue;
    // A bare "localhost:8080" gets a scheme first; otherwise the part before the colon could be
    // read as the scheme and the port would be missed.
    auto parsed = web::ParseURL(strings::Contains(text, "://") ? text : "http://" + text);
    if (!parsed || parsed->port.empty()) continue;
    // At most five digits keeps std::stoll within range, and digits alone keep it from throwing or
    // taking a sign. "99999" converts and fails the range test below, while "080808" has six
    // characters, becomes -1 and fails the same test. The unsigned char parameter matters because
    // std::isdigit is undefined for negative values.
    const bool digits = parsed->port.size() <= 5 &&
                        std::all_of(parsed->port.begin(), parsed->port.end(), [](unsigned char ch) { return std::isdigit(ch); });
    const int64_t port = digits ? std::stoll(parsed->port) : -1;
    if (port < 1 || port > kMaxPort) {
      return Unexpected(Errorf("config: torrent_clients.%s.%s port must be between 1 and %d", name, key, kMaxPort));
    }
    break;  // the first address set is the one used
  }
  return {};
}

// Kinds are compared without regard to case or surrounding space, and each has its own required
// fields. A kind that matches no branch passes unchecked.
Status ValidateClient(const std::string& name, const TorrentClientConfig& c) {
  const std::string kind(strings::TrimSpace(c.ClientType()));
  if (strings::EqualFold(kind, "watch")) {
    if (strings::TrimSpace(c.WatchFolder).empty()) {
      return Unexpected(Errorf("config: torrent_clients.%s.watch_folder is required", name));
    }
  } else if (strings::EqualFold(kind, "qbit") || strings::EqualFold(kind, "qbittorrent")) {
    // The host is required even when a proxy URL is set; the proxy lifts only the login and port
    // rules below.
    if (strings::TrimSpace(c.QbitHost()).empty()) {
      return Unexpected(Errorf("config: torrent_clients.%s.url or qbit_url is required", name));
    }
    if (strings::TrimSpace(c.JynProxyURL).empty()) {
      // User name and password are tested untrimmed, so a password made of spaces counts as given.
      if (c.QbitUsername().empty()) return Unexpected(Errorf("config: torrent_clients.%s.username or qbit_user is required", name));
      if (c.QbitPassword().empty()) return Unexpected(Errorf("config: torrent_clients.%s.password or qbit_pass is required", name));
      POMEX_RETURN_IF_ERROR(ValidateClientPorts(name, c));
    }
    const std::string linking = strings::ToLower(strings::TrimSpace(c.Linking));
    if (!(linking.empty() || linking == "none" || linking == "disabled" || linking == "hardlink" || linking == "reflink" ||
          linking == "symlink")) {
      return Unexpected(Errorf("config: torrent_clients.%s.linking must be symlink, hardlink, reflink, or empty", name));
    }
    // Blank, "none" and "disabled" need no folder. The three real link modes need at least one
    // entry that is not blank, so a list of "" and " " is refused like an empty one.
    if (linking == "hardlink" || linking == "reflink" || linking == "symlink") {
      bool any = false;
      for (const auto& f : c.LinkedFolder) any = any || !strings::TrimSpace(f).empty();
      if (!any) return Unexpected(Errorf("config: torrent_clients.%s.linked_folder is required when linking is enabled", name));
    }
  } else if (strings::EqualFold(kind, "jyn")) {
    if (strings::TrimSpace(c.JynProxyURL).empty()) {
      return Unexpected(Errorf("config: torrent_clients.%s.jyn_proxy_url is required", name));
    }
  }
  return {};
}

Status ValidateTracker(const std::string& id, const TrackerConfig& t, const Config& cfg) {
  // Blank passes, as the tracker then names no client of its own. Unlike the global selectors,
  // "none" gets no special treatment here.
  if (!strings::TrimSpace(t.TorrentClient).empty() && !lookupTorrentClient(cfg.TorrentClients, t.TorrentClient)) {
    return Unexpected(Errorf("config: trackers.%s.torrent_client references unknown torrent client %q", id, t.TorrentClient));
  }
  const std::string host = strings::ToLower(strings::TrimSpace(t.ImageHost));
  if (!host.empty()) {
    if (!imagehostpolicy::IsUploadHost(host)) {
      return Unexpected(Errorf("config: trackers.%s.image_host %q is not supported", id, t.ImageHost));
    }
    // A host with an owner may be set only on the tracker whose id equals that owner, ignoring
    // case; an empty owner puts no such limit on it.
    const std::string owner = imagehostpolicy::OwnerForHost(host);
    if (!owner.empty() && !strings::EqualFold(owner, strings::TrimSpace(id))) {
      return Unexpected(Errorf("config: trackers.%s.image_host %q is owned by %s", id, t.ImageHost, owner));
    }
    // An empty allowed list means no restriction for image_host, so only a tracker with a list can
    // fail here. The img_rehost rule below reads the same emptiness the other way and refuses it.
    auto policy = imagehostpolicy::ForTracker(id, t.ImgRehost, t.ImgAPI);
    if (!policy.allowed.empty() && !imagehostpolicy::HostAllowed(host, policy.allowed)) {
      return Unexpected(Errorf("config: trackers.%s.image_host %q is not allowed for this tracker", id, t.ImageHost));
    }
  }
  // This stands outside the host block because rehosting needs a policy even when image_host is
  // blank.
  if (t.ImgRehost && imagehostpolicy::ForTracker(id, true, t.ImgAPI).allowed.empty()) {
    return Unexpected(Errorf("config: trackers.%s.img_rehost requires a tracker image-host policy, but none is defined", id));
  }
  return {};
}

}  // namespace

Status Config::Validate() const {
  if (MainSettings.InputHistoryLimit < 0) {
    return Unexpected(errors::New("config: main_settings.input_history_limit must be zero or greater"));
  }
  if (ScreenshotHandling.Screens < 1) return Unexpected(errors::New("config: screenshot_handling.screens must be greater than zero"));
  if (ScreenshotHandling.MaxMenuItems < 0) {
    return Unexpected(errors::New("config: screenshot_handling.max_menu_items must be zero or greater"));
  }
  if (ScreenshotHandling.MaxMenuItems > kMaxMenuItemsLimit) {
    return Unexpected(Errorf("config: screenshot_handling.max_menu_items must not exceed %d", kMaxMenuItemsLimit));
  }
  if (PostUpload.MaxConcurrentTrackers < 0) {
    return Unexpected(errors::New("config: post_upload.max_concurrent_tracker_uploads must be zero or greater"));
  }
  // The size and count limits matter only while logging to a file, so zeros are accepted when it
  // is off.
  if (Logging.FileEnabled) {
    if (Logging.MaxTotalSizeMB < 1) return Unexpected(errors::New("config: logging.max_total_size_mb must be greater than zero"));
    if (Logging.MaxFiles < 1) return Unexpected(errors::New("config: logging.max_files must be greater than zero"));
  }
  // Clients are checked before the names that refer to them, so a broken client is reported ahead
  // of any selector or tracker that points nowhere.
  for (const auto& [name, client] : TorrentClients) POMEX_RETURN_IF_ERROR(ValidateClient(name, client));
  POMEX_RETURN_IF_ERROR(validateGlobalTorrentClientSelectors(*this));
  for (const auto& [id, entry] : Trackers.Trackers) POMEX_RETURN_IF_ERROR(ValidateTracker(id, entry, *this));
  return {};
}

}  // namespace pomex::config
