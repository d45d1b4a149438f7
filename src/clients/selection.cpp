// Which configured clients receive a torrent, the client-name lookup, and the per-request
// category and tag overrides.
#include "base/strings.h"
#include "clients/internal.h"

namespace pomex::clients::internal {

namespace {

std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// A made-up entry that stands for "inject nowhere". hasDisabledTorrentClient recognises it by its
// type, which keeps a deliberate "none" apart from nullopt, where nothing was selected.
Selection disabledEntry() {
  config::TorrentClientConfig c;
  c.Type = "none";
  return Selection{{"none", c}};
}

}  // namespace

std::string clientKind(const config::TorrentClientConfig& c) { return strings::ToLower(strings::TrimSpace(c.ClientType())); }

bool isQbitKind(std::string_view k) { return k == "qbit" || k == "qbittorrent" || k == "jyn"; }

// An exact name beats one that differs in case, and either must be unique. With keys "qbit" and
// "QBIT", "qbit" finds the first, while "Qbit" folds to both and finds nothing.
LookupResult lookupTorrentClientConfig(const ClientTable& clients, std::string_view selector) {
  std::string sel = trimmed(selector);
  if (sel.empty()) return {};
  const std::pair<const std::string, config::TorrentClientConfig>* exact = nullptr;
  const std::pair<const std::string, config::TorrentClientConfig>* folded = nullptr;
  int exacts = 0, foldeds = 0;
  for (const auto& entry : clients) {
    std::string key = trimmed(entry.first);
    if (key == sel) {
      ++exacts;
      exact = &entry;
    } else if (strings::EqualFold(key, sel)) {
      ++foldeds;
      folded = &entry;
    }
  }
  if (exacts == 1) return {exact->first, exact->second, true};
  // Needs zero exact matches: if two keys are equal after trimming, the selector is ambiguous and
  // a folded match must not settle it.
  if (exacts == 0 && foldeds == 1) return {folded->first, folded->second, true};
  return {};
}

// Blank, unknown and ambiguous selectors are skipped silently, and nullopt is returned when none
// resolves. Thus {"none", "seedbox"} gives just seedbox unless a client is really named "none".
std::optional<Selection> selectTorrentClients(const ClientTable& clients, const std::vector<std::string>& selectors) {
  if (clients.empty() || selectors.empty()) return std::nullopt;
  Selection out;
  for (const std::string& s : selectors) {
    if (strings::TrimSpace(s).empty()) continue;
    LookupResult r = lookupTorrentClientConfig(clients, s);
    // Compares the configured name, not the selector, so "seedbox" and "SEEDBOX" add one entry.
    if (r.found && !out.contains(r.name)) out.emplace(r.name, r.cfg);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool isDisableSelector(std::string_view s) { return strings::EqualFold(strings::TrimSpace(s), "none"); }

bool hasNonBlankSelector(const std::vector<std::string>& list) {
  for (const std::string& s : list) {
    if (!strings::TrimSpace(s).empty() && !isDisableSelector(s)) return true;
  }
  return false;
}

// True for {"none", " "}, false for {"none", "a"} and for a list that is empty or all blank.
bool hasDisableOnlySelector(const std::vector<std::string>& list) {
  bool any = false;
  for (const std::string& s : list) {
    if (strings::TrimSpace(s).empty()) continue;
    if (!isDisableSelector(s)) return false;
    any = true;
  }
  return any;
}

// The returned pointer refers into cfg and lasts only as long as that entry. The key is written
// only on a match.
const config::TrackerConfig* trackerConfig(const config::Config& cfg, std::string_view tracker, std::string* key) {
  std::string id = trimmed(tracker);
  if (id.empty()) return nullptr;
  for (const auto& [k, v] : cfg.Trackers.Trackers) {
    if (strings::EqualFold(strings::TrimSpace(k), id)) {
      if (key) *key = k;
      return &v;
    }
  }
  return nullptr;
}

std::string trackerTorrentClient(const config::Config& cfg, std::string_view tracker) {
  const config::TrackerConfig* t = trackerConfig(cfg, tracker);
  return t ? trimmed(t->TorrentClient) : "";
}

// A non-blank client from the request is kept; otherwise the tracker's own client, if set, takes
// its place and so outranks the inject list later.
api::ClientOverrides resolveInjectClientOverrides(const config::Config& cfg, api::ClientOverrides o,
                                                  std::string_view tracker) {
  if (o.Client && !strings::TrimSpace(*o.Client).empty()) return o;
  std::string fromTracker = trackerTorrentClient(cfg, tracker);
  if (!fromTracker.empty()) o.Client = fromTracker;
  return o;
}

// Tries the override, the inject list, the default client and finally a sole configured client.
// The first level that names something decides: an unknown override yields nullopt and does not
// fall through.
std::optional<Selection> resolveInjectClients(const api::ClientOverrides& o, const config::Config& cfg) {
  const ClientTable& clients = cfg.TorrentClients;
  if (clients.empty()) return std::nullopt;
  if (o.Client && !strings::TrimSpace(*o.Client).empty()) {
    if (isDisableSelector(*o.Client)) {
      // For an override, a configured client really named "none" wins over the disabling meaning.
      // The list and the default do not make this check when they say only "none".
      if (auto sel = selectTorrentClients(clients, {*o.Client})) return sel;
      return disabledEntry();
    }
    return selectTorrentClients(clients, {*o.Client});
  }
  const auto& inject = cfg.ClientSetup.InjectClients;
  if (hasDisableOnlySelector(inject)) return disabledEntry();
  if (hasNonBlankSelector(inject)) return selectTorrentClients(clients, inject);
  std::string def = trimmed(cfg.ClientSetup.DefaultClient);
  if (!def.empty()) {
    if (isDisableSelector(def)) return disabledEntry();
    return selectTorrentClients(clients, {def});
  }
  if (clients.size() == 1) return Selection{*clients.begin()};
  return std::nullopt;
}

bool hasDisabledTorrentClient(const Selection& sel) {
  for (const auto& [_, c] : sel) {
    std::string k = clientKind(c);
    if (k == "none" || k == "disabled") return true;
  }
  return false;
}

bool isURLCapableTorrentClient(const config::TorrentClientConfig& c) { return isQbitKind(clientKind(c)); }

// An empty selection passes both loops and so also gets the fallback clients.
Selection withURLCapableInjectFallback(const Selection& sel, const ClientTable& clients) {
  if (hasDisabledTorrentClient(sel)) return sel;
  for (const auto& [_, c] : sel) {
    if (isURLCapableTorrentClient(c)) return sel;
  }
  Selection capable;
  for (const auto& [name, c] : clients) {
    if (isURLCapableTorrentClient(c) && c.FallbackAllowed()) capable.emplace(name, c);
  }
  // With no capable client that allows fallback, the original selection stands.
  if (capable.empty()) return sel;
  return capable;
}

// Works on a copy, so the stored config keeps its values. A field that is set but blank clears the
// category or tags; an unset one leaves them alone.
config::TorrentClientConfig applyClientOverrides(const api::ClientOverrides& o, config::TorrentClientConfig c) {
  if (o.QbitCategory) {
    c.Category = trimmed(*o.QbitCategory);
    c.QbitCategoryValue = c.Category;
  }
  if (o.QbitTag) {
    // Both tag lists are emptied so that the override replaces the configured tags and is not
    // added to them.
    c.Tags.clear();
    c.QbitTagsValue.clear();
    c.QbitTag = trimmed(*o.QbitTag);
  }
  return c;
}

}  // namespace pomex::clients::internal
