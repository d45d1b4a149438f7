/*
 * Looks up possible duplicates in MTV's Torznab feed and supplies the name rule for comparing
 * them. A search picks a single key, an id or else the cleaned title, sends one GET and turns each
 * feed item that has a title into an entry. A lookup that cannot be made or read returns a skip
 * note instead of an error, so a caller must tell a skipped search from one that found nothing.
 * The filter rules work apart from the search and rewrite the local release name into the site's
 * spelling.
 */
#include "trackers/impl/mtv/dupe.h"

#include <pugixml.hpp>

#include <charconv>

#include "base/regex.h"
#include "base/strings.h"
#include "endpoints/endpoints.h"
#include "trackers/dupechecking/site_handler.h"

namespace pomex::trackers::impl::mtv {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::SearchResult;
using dupechecking::siteHandler;
using dupechecking::skipSearch;
using dupechecking::trackerCfgWithAPIKey;

// Returns 0 for whatever is not a whole positive number: empty text, "12 MB", "-5", "0" or a value
// beyond 64 bits. Search relies on this by reading 0 as "not known yet".
int64_t parsePositiveInt64(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  // std::from_chars does not accept a leading plus sign, so it is removed first.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  int64_t n = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || n < 1) return 0;
  return n;
}
int64_t parsePositiveInt(std::string_view text) { return parsePositiveInt64(text); }

namespace {

// True when one of the three category fields equals the word, ignoring case and outer spaces. The
// fields may disagree, so a release can match two words at once.
bool mtvCategoryIs(const api::PreparedMetadata& meta, std::string_view word) {
  for (std::string_view t : {std::string_view(meta.ExternalIDs.Category), std::string_view(meta.DarodIrarCategory),
                             std::string_view(meta.Release.Category)}) {
    if (strings::EqualFold(strings::TrimSpace(t), word)) return true;
  }
  return false;
}

// "attr" in any namespace ("torznab:attr" included).
bool isAttrElement(const pugi::xml_node& n) {
  std::string_view name = n.name();
  // The colon is part of the suffix, so an element such as "myattr" does not match.
  return name == "attr" || strings::HasSuffix(name, ":attr");
}

}  // namespace

bool isMTVMovieCategory(const api::PreparedMetadata& meta) { return mtvCategoryIs(meta, "MOVIE"); }
bool isMTVTVCategory(const api::PreparedMetadata& meta) {
  // Movie wins when the fields disagree, which keeps the two categories exclusive. A release may
  // also be neither.
  return !isMTVMovieCategory(meta) && mtvCategoryIs(meta, "TV");
}

std::string cleanMTVSearchTitle(const api::PreparedMetadata& meta) {
  std::string t(strings::TrimSpace(meta.Release.Title));
  if (t.empty()) t = std::string(strings::TrimSpace(meta.ReleaseName));
  if (t.empty()) return "";
  // Only a colon followed by a space is replaced, so "2:22" stays whole.
  t = strings::ReplaceAll(t, ": ", " ");
  // These bytes are the typographic apostrophe in UTF-8. Both kinds are deleted, not replaced by a
  // space, so "Gamma's" becomes the single word "Gammas".
  t = strings::ReplaceAll(t, "\xE2\x80\x99", "");
  t = strings::ReplaceAll(t, "'", "");
  return strings::Join(strings::Fields(t), " ");
}

namespace {

inline constexpr std::string_view kMTVSearchLimit = "100";

class mtvHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string&) const override {
    auto key = trackerCfgWithAPIKey("MTV", cfg_);
    if (!key.found) return skipSearch("missing api_key for tracker");
    commonhttp::SearchQuery q{{"t", {"search"}}, {"apikey", {key.key}}, {"limit", {std::string(kMTVSearchLimit)}}};
    const auto& ids = meta.ExternalIDs;
    // Exactly one key is sent, and an id of 0 counts as absent. The TVDB id is used only for TV
    // releases; a movie that has nothing else falls through to the title.
    if (ids.IMDBID != 0) {
      q["imdbid"] = {"tt" + std::to_string(ids.IMDBID)};
    } else if (ids.TMDBID != 0) {
      q["tmdbid"] = {std::to_string(ids.TMDBID)};
    } else if (isMTVTVCategory(meta) && ids.TVDBID != 0) {
      q["tvdbid"] = {std::to_string(ids.TVDBID)};
    } else {
      std::string title = cleanMTVSearchTitle(meta);
      if (title.empty()) return skipSearch("missing imdb/tmdb/tvdb id or title for MTV dupe search");
      q["q"] = {title};
    }
    // A fixed address: the API key must not follow a url setting to another host.
    std::string url = std::string(strings::TrimRight(endpoints::Base("mtv_site"), "/")) + "/api/torznab";
    // The built address is not used; this only turns a bad URL into a real error before GetText,
    // whose failures end in a skip note.
    if (auto built = commonhttp::WithQuery(url, q); !built)
      return Unexpected(Errorf("build MTV request: %w", built.error()));
    auto resp = commonhttp::GetText(ctx, *http_, url, q, {}, {});
    if (!resp || resp->status < 200 || resp->status > 299) return skipSearch("MTV search failed");

    pugi::xml_document doc;
    if (!doc.load_buffer(resp->body.data(), resp->body.size())) return skipSearch("MTV response parse failed");
    pugi::xml_node root = doc.document_element();
    if (!root) return skipSearch("MTV response parse failed");
    SearchResult out;
    // A null pugixml node yields empty children, so a document without a channel, such as a
    // Torznab error, runs no iteration and gives an empty result without a note.
    for (pugi::xml_node item : root.child("channel").children("item")) {
      std::string title(strings::TrimSpace(item.child_value("title")));
      if (title.empty()) continue;
      int64_t files = parsePositiveInt(item.child_value("files"));
      int64_t size = parsePositiveInt64(item.child_value("size"));
      // Attributes only fill what the item's own elements left at 0, and the first positive value
      // wins: sizes 0, 900 and 1000 in turn give 900.
      for (pugi::xml_node attr : item.children()) {
        if (!isAttrElement(attr)) continue;
        std::string name = strings::ToLower(strings::TrimSpace(attr.attribute("name").value()));
        std::string_view value = strings::TrimSpace(attr.attribute("value").value());
        if (files == 0 && (name == "files" || name == "file_count" || name == "filecount")) {
          files = parsePositiveInt(value);
        } else if (size == 0 && name == "size") {
          size = parsePositiveInt64(value);
        }
      }
      api::DupeEntry e;
      e.Name = title;
      // The title is the only name taken from the item, so it stands as the single file name even
      // when FileCount is higher.
      e.Files = {title};
      e.FileCount = files;
      e.ID = e.Link = std::string(strings::TrimSpace(item.child_value("guid")));
      std::string download(strings::TrimSpace(item.child_value("link")));
      if (download.empty())
        download = std::string(strings::TrimSpace(item.child("enclosure").attribute("url").value()));
      // pugixml has already decoded the entities once; this undoes a second layer in feeds that
      // escape the link twice.
      e.Download = strings::ReplaceAll(download, "&amp;", "&");
      // Without a positive size SizeKnown is left alone, so an unknown size is not passed on as
      // zero bytes.
      if (size > 0) {
        e.SizeBytes = size;
        e.SizeKnown = true;
      }
      out.entries.push_back(std::move(e));
    }
    return out;
  }
};

}  // namespace

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return std::make_shared<mtvHandler>(deps); }

// Each pattern needs a dot on both sides and a digit after it, so "A.DDP.5.1" becomes "A.DDP5.1"
// while "DDPA.5.1" stays. The DD pattern cannot touch DDP, because it wants a dot right after the
// second D.
std::string normalizeMTVName(std::string_view name) {
  static const Regexp ddp = Regexp::MustCompile(R"(\.DDP\.(\d))");
  static const Regexp dd = Regexp::MustCompile(R"(\.DD\.(\d))");
  static const Regexp ac3 = Regexp::MustCompile(R"(\.AC3\.(\d))");
  static const Regexp dts = Regexp::MustCompile(R"(\.DTS\.(\d))");
  std::string s(name);
  s = ddp.ReplaceAllString(s, ".DDP$1");
  s = dd.ReplaceAllString(s, ".DD$1");
  s = ac3.ReplaceAllString(s, ".AC3$1");
  s = dts.ReplaceAllString(s, ".DTS$1");
  return s;
}

dupechecking::FilterRules DupeFilterRules() {
  dupechecking::FilterRules rules;
  rules.filesByContainment = true;
  rules.exactName = [](const api::PreparedMetadata& meta) {
    // The replacements must come before the normalising, whose patterns look for dots and DDP:
    // "Movie DD+ 5.1" turns into "Movie.DDP.5.1" and then "Movie.DDP5.1".
    return normalizeMTVName(strings::ReplaceAll(strings::ReplaceAll(meta.ReleaseName, " ", "."), "DD+", "DDP"));
  };
  return rules;
}

}  // namespace pomex::trackers::impl::mtv
