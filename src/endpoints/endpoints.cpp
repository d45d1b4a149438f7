/*
 * Maps short service names to base addresses, with a built-in table that a JSON file can override.
 * Base() consults the overrides first and falls back to the table. LoadFile() checks a whole file
 * before it swaps the overrides in, so readers see either the old set or the new one. The override
 * map is shared by the whole process and guarded by one reader-writer lock. An environment
 * variable can name the file to load.
 */
#include "endpoints/endpoints.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <sstream>

#include "base/format.h"
#include "base/strings.h"
#include "web/url.h"

namespace pomex::endpoints {
namespace {

// Sorted by name; Base() looks names up by binary search.
constexpr std::array kTable = {
    Entry{"anilist", "https://graphql.anilist.co", "AniList GraphQL API"},
    Entry{"asc_site", "https://cliente.amigos-share.club", "ASC site (upload forms, description layout)"},
    Entry{"bhdtv_upload", "https://www.bit-hdtv.com/takeupload.php", "BHDTV upload form"},
    Entry{"bluray_site", "https://www.blu-ray.com", "Blu-ray release site"},
    Entry{"btn_api", "https://api.broadcasthe.net", "BTN JSON-RPC API"},
    Entry{"btn_backup_site", "https://backup.broadcasthe.net", "BTN backup site (claims login)"},
    Entry{"btn_site", "https://broadcasthe.net", "BTN site (claims login)"},
    Entry{"czt_site", "https://czteam.pro", "CZT site (upload form)"},
    Entry{"dalexni", "https://dalexni.com", "dalexni image host"},
    Entry{"dc_images", "https://img.digitalcore.club", "DC tracker image host (ShareX upload API)"},
    Entry{"ff_site", "https://www.funfile.org", "FF site (upload form)"},
    Entry{"fl_site", "https://filelist.io", "FL site (login, upload form)"},
    Entry{"hdb_images", "https://img.hdbits.org", "HDB tracker image host"},
    Entry{"hds_site", "https://hd-space.org", "HDS site (upload form)"},
    Entry{"hdt_site", "https://hd-torrents.net", "HDT site when no url is set"},
    Entry{"imdb_graphql", "https://api.graphql.imdb.com", "IMDb GraphQL API"},
    Entry{"imdb_site", "https://www.imdb.com", "IMDb web site"},
    Entry{"imgbb", "https://api.imgbb.com", "imgbb image host API"},
    Entry{"imgbox", "https://imgbox.com", "imgbox image host"},
    Entry{"is_site", "https://immortalseed.me", "IS site (upload form)"},
    Entry{"lensdump", "https://lensdump.com", "lensdump image host"},
    Entry{"lostimg", "https://lostimg.cc", "lostimg image host (LST)"},
    Entry{"mtv_site", "https://www.morethantv.me", "MTV site (torznab duplicate search)"},
    Entry{"onlyimage", "https://onlyimage.org", "onlyimage image host"},
    Entry{"passtheimage", "https://passtheima.ge", "passtheimage image host"},
    Entry{"pixhost", "https://api.pixhost.to", "pixhost image host API"},
    Entry{"pts_site", "https://www.ptskit.org", "PTS site (upload form)"},
    Entry{"ptscreens", "https://ptscreens.com", "ptscreens image host"},
    Entry{"rf_images", "https://img.reelflix.xyz", "RF tracker image host"},
    Entry{"rtf_site", "https://retroflix.club", "RTF site when no url is set"},
    Entry{"seedpool_cdn", "https://cdn.seedpool.org", "seedpool image CDN"},
    Entry{"spd_site", "https://speedapp.io", "SPD site (banned-group list when no url is set)"},
    Entry{"srrdb", "https://api.srrdb.com", "srrDB scene database API"},
    Entry{"srrdb_download", "https://www.srrdb.com", "srrDB file downloads (NFO)"},
    Entry{"thexem", "https://thexem.info", "TheXEM scene numbering API"},
    Entry{"thr_images", "https://img.torrenthr.org", "THR tracker image host"},
    Entry{"thr_site", "https://www.torrenthr.org", "THR site (login, upload form)"},
    Entry{"tmdb", "https://api.themoviedb.org/3", "TMDB API"},
    Entry{"tmdb_images", "https://image.tmdb.org/t/p/original", "TMDB image host"},
    Entry{"trash_guides", "https://raw.githubusercontent.com/TRaSH-Guides/Guides/master",
          "TRaSH guides raw files (release-group custom formats)"},
    Entry{"tvdb", "https://api4.thetvdb.com/v4", "TVDB API"},
    Entry{"tvmaze", "https://api.tvmaze.com", "TVmaze API"},
    Entry{"utppm", "https://utp.pm", "utppm image host"},
    Entry{"youtube", "https://www.youtube.com", "video site (trailer links)"},
};

// The strict comparison also rejects duplicate names, since equal neighbours are not in ascending
// order.
constexpr bool sortedByName() {
  for (size_t i = 1; i < kTable.size(); ++i) {
    if (!(kTable[i - 1].name < kTable[i].name)) return false;
  }
  return true;
}
// A misplaced row stops the build; otherwise the binary search could miss names that are present.
static_assert(sortedByName(), "keep the endpoint table sorted by name");

// Returns a pointer into the static table, valid for the life of the program, or null for an
// unknown name. lower_bound yields the first name not less than the one sought, so equality must
// still be checked.
const Entry* find(std::string_view name) {
  auto it = std::lower_bound(kTable.begin(), kTable.end(), name,
                             [](const Entry& e, std::string_view n) { return e.name < n; });
  return it != kTable.end() && it->name == name ? &*it : nullptr;
}

// Function-local statics are created on first use, so other static initialisers can call into this
// code without depending on initialisation order.
std::shared_mutex& mu() {
  static std::shared_mutex m;
  return m;
}
// Hold mu() while using the returned reference: shared to read, exclusive to change. The
// transparent comparator lets find() take a string_view without building a string.
std::map<std::string, std::string, std::less<>>& overrides() {
  static std::map<std::string, std::string, std::less<>> o;
  return o;
}

// Strips surrounding space and every trailing slash, then requires an http or https scheme and a
// host. The result is the trimmed text, not one rebuilt from the parsed URL, while the error
// quotes the raw input.
Result<std::string> validAddress(std::string_view name, std::string_view raw) {
  std::string value(strings::TrimSpace(raw));
  while (value.ends_with('/')) value.pop_back();
  auto url = web::ParseURL(value);
  if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty()) {
    return Unexpected(Errorf("endpoints: %s: %q is not an absolute http or https address", name, raw));
  }
  return value;
}

}  // namespace

// Shows the built-in defaults; overrides do not appear here.
std::span<const Entry> Table() { return kTable; }

// Returns a copy, because the map entry may be replaced as soon as the lock is released. An
// unknown name gives an empty string, not an error.
std::string Base(std::string_view name) {
  {
    // Held for the override lookup alone; the table is constant and needs no lock.
    std::shared_lock lock(mu());
    auto& o = overrides();
    if (auto it = o.find(name); it != o.end()) return it->second;
  }
  const Entry* e = find(name);
  return e ? std::string(e->defaultBase) : std::string();
}

// Everything is gathered in out first and any failure returns before the lock is taken, so a bad
// file leaves the active overrides as they were.
Result<Overrides> LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Unexpected(Errorf("endpoints: open %s: cannot read the file", path));
  std::string text;
  // Asks for one byte more than allowed: a file of exactly the limit passes, and a larger one is
  // detected without reading all of it.
  text.resize(kMaxOverrideFileBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the stream's fail state, so the byte count from gcount()
  // decides the length, not the state.
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxOverrideFileBytes) {
    return Unexpected(Errorf("endpoints: %s: larger than %d bytes", path, kMaxOverrideFileBytes));
  }
  // With exceptions switched off, a syntax error comes back as a discarded value, which the next
  // check turns into an error result.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return Unexpected(Errorf("endpoints: %s: not a JSON object of name to address", path));
  }
  Overrides out;
  out.file = path;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    // A single unknown name rejects the whole file, so a misspelt key is reported instead of
    // silently ignored.
    if (!find(it.key())) return Unexpected(Errorf("endpoints: %s: unknown name %q", path, it.key()));
    if (!it->is_string()) return Unexpected(Errorf("endpoints: %s: %q must be a text", path, it.key()));
    POMEX_ASSIGN_OR_RETURN(std::string value, validAddress(it.key(), it->get<std::string>()));
    out.addresses[it.key()] = std::move(value);
  }
  std::unique_lock lock(mu());
  auto& o = overrides();
  // Replaces the earlier set instead of merging: names missing from the new file return to their
  // defaults, and an empty object clears all overrides.
  o.clear();
  for (const auto& [k, v] : out.addresses) o.emplace(k, v);
  return out;
}

Result<Overrides> LoadFromEnvironment() {
  const char* path = std::getenv(std::string(kEnvironmentVariable).c_str());
  // An unset or blank variable is not an error. It yields an empty result and leaves overrides
  // loaded earlier in force.
  if (path == nullptr || strings::TrimSpace(path).empty()) return Overrides{};
  return LoadFile(std::string(strings::TrimSpace(path)));
}

// Later Base() calls return table defaults again; strings already handed out are copies and keep
// their value.
void ResetOverrides() {
  std::unique_lock lock(mu());
  overrides().clear();
}

}  // namespace pomex::endpoints
