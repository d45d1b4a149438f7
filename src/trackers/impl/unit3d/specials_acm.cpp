/*
 * Turns prepared release metadata into the values one tracker site expects: type id, resolution
 * id, torrent name and keywords, and rewrites comparison blocks in description text. The functions
 * share no changing state; the lookup tables are built once and then only read. For the type id
 * the disc type picks the path: BDMV goes by size, DVD through acmDVDType, the rest through
 * acmNonDiscType. The name starts as the base release name, is edited in a fixed order using
 * titles, audio and source, and ends with a marker chosen from the subtitle codes.
 */
#include "trackers/impl/unit3d/specials_acm.h"

#include <algorithm>
#include <map>

#include "base/strings.h"
#include "trackers/impl/unit3d/ids_facts.h"
#include "trackers/impl/unit3d/names.h"

namespace pomex::trackers::impl::unit3d {

namespace {

bool acmEquals(std::string_view s, std::string_view word) { return strings::EqualFold(strings::TrimSpace(s), word); }

// Rows are written code first and inverted here, so a lookup goes from alias to code. Aliases must
// be lower case, because acmSubtitleCodesFor lowers the language before searching.
const std::map<std::string, std::string, std::less<>>& acmSubtitleTable() {
  static const std::map<std::string, std::string, std::less<>> table = [] {
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows{
        {"Ara", {"arabic", "ara", "ar"}},
        {"Por-BR", {"brazilian portuguese", "brazilian", "portuguese-br", "pt-br"}},
        {"Bul", {"bulgarian", "bul", "bg"}},
        {"Chi", {"chinese", "chi", "zh", "chinese (simplified)", "chinese (traditional)"}},
        {"Cro", {"croatian", "hrv", "hr", "scr"}},
        {"Cze", {"czech", "cze", "cz", "cs"}},
        {"Dan", {"danish", "dan", "da"}},
        {"Dut", {"dutch", "dut", "nl"}},
        {"Eng", {"english", "eng", "en", "english (cc)", "english - sdh", "english - forced", "english (forced)",
                 "en (forced)", "english intertitles", "english (intertitles)", "english - intertitles",
                 "en (intertitles)"}},
        {"Est", {"estonian", "est", "et"}},
        {"Fin", {"finnish", "fin", "fi"}},
        {"Fre", {"french", "fre", "fr"}},
        {"Ger", {"german", "ger", "de"}},
        {"Gre", {"greek", "gre", "el"}},
        {"Heb", {"hebrew", "heb", "he"}},
        {"Hin", {"hindi", "hin", "hi"}},
        {"Hun", {"hungarian", "hun", "hu"}},
        {"Ice", {"icelandic", "ice", "is"}},
        {"Ind", {"indonesian", "ind", "id"}},
        {"Ita", {"italian", "ita", "it"}},
        {"Jpn", {"japanese", "jpn", "ja"}},
        {"Kor", {"korean", "kor", "ko"}},
        {"Lav", {"latvian", "lav", "lv"}},
        {"Lit", {"lithuanian", "lit", "lt"}},
        {"Nor", {"norwegian", "nor", "no"}},
        {"Per", {"persian", "fa", "far"}},
        {"Pol", {"polish", "pol", "pl"}},
        {"Por", {"portuguese", "por", "pt"}},
        {"Rom", {"romanian", "rum", "ro"}},
        {"Rus", {"russian", "rus", "ru"}},
        {"Ser", {"serbian", "srp", "sr", "scc"}},
        {"Slo", {"slovak", "slo", "sk"}},
        {"Slv", {"slovenian", "slv", "sl"}},
        {"Spa", {"spanish", "spa", "es"}},
        {"Swe", {"swedish", "swe", "sv"}},
        {"Tha", {"thai", "tha", "th"}},
        {"Tur", {"turkish", "tur", "tr"}},
        {"Ukr", {"ukrainian", "ukr", "uk"}},
        {"Vie", {"vietnamese", "vie", "vi"}},
    };
    std::map<std::string, std::string, std::less<>> t;
    for (const auto& [code, keys] : rows) {
      for (const std::string& k : keys) t.emplace(k, code);
    }
    return t;
  }();
  return table;
}

// The order of the candidates is their priority; the winner comes back trimmed, as a copy
// independent of the viewed strings.
std::string acmFirstNonBlank(std::initializer_list<std::string_view> candidates) {
  for (std::string_view c : candidates) {
    std::string_view t = strings::TrimSpace(c);
    if (!t.empty()) return std::string(t);
  }
  return "";
}

std::string acmDropAKA(std::string text) {
  if (strings::HasPrefix(text, "AKA ")) text.erase(0, 4);
  return text;
}

}  // namespace

namespace {

// Changes single ASCII bytes only and so keeps the length, which lets
// convertACMComparisonToCollapse use offsets found in the lowered copy on the original text.
std::string acmAsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string acmCollapseOne(std::string_view match, int widthBudget) {
  size_t close = match.find(']');
  std::string_view head = match.substr(0, close);
  std::string_view body = close == std::string_view::npos ? std::string_view() : match.substr(close + 1);
  head = strings::TrimPrefix(head, "[comparison=");
  // Blanks inside a label go too, so "Blu ray, WEB" gives "Bluray" and "WEB". The number of labels
  // is also the number of columns.
  std::vector<std::string> labels = strings::Split(strings::ReplaceAll(head, " ", ""), ",");
  const int count = static_cast<int>(labels.size());
  // Integer division: a budget of 1000 gives 333 for three labels, while for two it gives 500, cut
  // to 350.
  const int width = std::min(widthBudget / count, 350);
  if (strings::HasSuffix(body, "[/comparison]")) body.remove_suffix(std::string_view("[/comparison]").size());
  std::vector<std::string> links;
  for (const std::string& piece : strings::Fields(strings::ReplaceAll(body, ",", " "))) {
    std::string t(strings::TrimSpace(piece));
    std::string lower = strings::ToLower(t);
    // The lowered copy serves only this scheme test; the link keeps its own case. Pieces that
    // don't start with a scheme are dropped.
    if (strings::HasPrefix(lower, "http://") || strings::HasPrefix(lower, "https://")) links.push_back(std::move(t));
  }
  // Without a usable link the block goes back exactly as it came.
  if (links.empty()) return std::string(match);
  std::vector<std::string> rows;
  // Each pass takes one row; the inner bound on links.size() lets the last one be short, so seven
  // links under three labels give rows of 3, 3 and 1.
  for (size_t i = 0; i < links.size(); i += static_cast<size_t>(count)) {
    std::string row;
    for (size_t j = i; j < links.size() && j < i + static_cast<size_t>(count); ++j) {
      row += "[url=" + links[j] + "][img=" + std::to_string(width) + "]" + links[j] + "[/img][/url]";
    }
    rows.push_back(std::move(row));
  }
  return "[spoiler=" + strings::Join(labels, " vs ") + "][center]" + strings::Join(labels, " | ") + "[/center]\n" +
         strings::Join(rows, "\n") + "[/spoiler]";
}

}  // namespace

std::string convertACMComparisonToCollapse(std::string_view text, int widthBudget) {
  static constexpr std::string_view kOpen = "[comparison=";
  static constexpr std::string_view kClose = "[/comparison]";
  const std::string lower = acmAsciiLower(text);
  std::string out;
  size_t pos = 0;
  while (true) {
    // Text between pos and the next opening tag is copied unchanged, then pos jumps past the
    // closing tag. An opening tag that is never closed ends the loop, and the final append carries
    // the rest over as is.
    size_t start = lower.find(kOpen, pos);
    if (start == std::string::npos) break;
    size_t end = lower.find(kClose, start + kOpen.size());
    if (end == std::string::npos) break;
    end += kClose.size();
    out.append(text.substr(pos, start - pos));
    out += acmCollapseOne(text.substr(start, end - start), widthBudget);
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

// A marker in the name wins over the size. Otherwise exactly 5 GiB still counts as DVD 5 and one
// byte more as DVD 9; a size of zero or less counts as unknown and gives an empty string.
std::string acmDVDType(const api::PreparedMetadata& meta) {
  std::string name = strings::ToUpper(strings::TrimSpace(baseReleaseName(meta)));
  if (strings::Contains(name, "DVD5")) return "DVD 5";
  if (strings::Contains(name, "DVD9")) return "DVD 9";
  if (meta.SourceSize <= 0) return "";
  return meta.SourceSize <= (int64_t{5} << 30) ? "DVD 5" : "DVD 9";
}

std::string acmNonDiscType(const api::PreparedMetadata& meta) {
  std::string type = strings::ToUpper(strings::TrimSpace(inferUnit3DType(meta)));
  if (type == "REMUX" && acmEquals(meta.UHD, "UHD")) return "UHD REMUX";
  if (type == "REMUX") return "REMUX";
  if (type == "WEBDL" || type == "WEB-DL") return "WEBDL";
  if (type == "HDTV") {
    // The named copy keeps the string alive for the view taken from it. The first digit decides:
    // 480i and 576i give SDTV, while 1080i or an empty resolution gives HDTV.
    const std::string resolution = resolveResolution(meta);
    std::string_view r = strings::TrimSpace(resolution);
    return !r.empty() && (r.front() == '4' || r.front() == '5') ? "SDTV" : "HDTV";
  }
  return "";
}

std::string resolveUnit3DACMTypeID(const api::PreparedMetadata& meta) {
  if (acmEquals(meta.DiscType, "BDMV")) {
    const double gib = static_cast<double>(meta.SourceSize) / static_cast<double>(int64_t{1} << 30);
    int tier = 100;
    if (meta.SourceSize > 0) {
      // The capacities must stay in ascending order, as the first one above the size wins: 30 GiB
      // gives 50, and exactly 25 GiB also gives 50 because the test is strict. An unknown size, or
      // one of 100 GiB and up, keeps the default of 100.
      for (int t : {25, 50, 66, 100}) {
        if (static_cast<double>(t) > gib) {
          tier = t;
          break;
        }
      }
    }
    if (acmEquals(meta.UHD, "UHD")) {
      static const std::map<int, std::string> uhd{{25, "5"}, {50, "3"}, {66, "2"}, {100, "1"}};
      // The lookup cannot throw, because tier is always one of these four keys; a capacity added
      // to the loop needs an entry here too.
      return uhd.at(tier);
    }
    // Without UHD only the two smaller tiers have ids, so 60 GiB, which is tier 66, ends as "0".
    if (tier == 25) return "5";
    return tier == 50 ? "4" : "0";
  }
  if (acmEquals(meta.DiscType, "DVD")) {
    std::string kind = acmDVDType(meta);
    if (kind == "DVD 5") return "14";
    return kind == "DVD 9" ? "16" : "0";
  }
  static const std::map<std::string, std::string, std::less<>> kinds{
      {"HDTV", "17"}, {"SDTV", "13"}, {"REMUX", "7"}, {"WEBDL", "9"}, {"UHD REMUX", "12"}};
  auto it = kinds.find(acmNonDiscType(meta));
  return it == kinds.end() ? "0" : it->second;
}

std::string resolveUnit3DACMResolutionID(const api::PreparedMetadata& meta) {
  std::string r = strings::ToLower(strings::TrimSpace(resolveResolution(meta)));
  if (r == "2160p") return "1";
  if (r == "1080p" || r == "1080i") return "2";
  if (r == "720p") return "3";
  if (r == "576p" || r == "576i") return "4";
  if (r == "480p" || r == "480i") return "5";
  return "10";
}

std::string resolveACMTitle(const api::PreparedMetadata& meta) {
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  const auto& imdb = meta.ExternalMetadata.IMDB;
  return acmDropAKA(acmFirstNonBlank({meta.Release.Title, tmdb ? std::string_view(tmdb->Title) : "",
                                      imdb ? std::string_view(imdb->Title) : ""}));
}

std::string resolveACMOriginalTitle(const api::PreparedMetadata& meta) {
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  const auto& imdb = meta.ExternalMetadata.IMDB;
  // TMDB comes first and the release's own alternative title last, whereas resolveACMTitle starts
  // with the release. The "AKA " prefix is cut after the choice, whichever source won.
  return acmDropAKA(acmFirstNonBlank({tmdb ? std::string_view(tmdb->OriginalTitle) : "",
                                      tmdb ? std::string_view(tmdb->RetrievedAKA) : "",
                                      imdb ? std::string_view(imdb->AKA) : "", meta.Release.Alt}));
}

std::vector<std::string> acmSubtitleCodesFor(const api::PreparedMetadata& meta) {
  std::vector<std::string> codes;
  const auto& table = acmSubtitleTable();
  for (const std::string& s : meta.SubtitleLanguages) {
    auto it = table.find(strings::ToLower(strings::TrimSpace(s)));
    if (it == table.end()) continue;
    // Different aliases can share a code: "Japanese" and "jpn" give one "Jpn". buildACMName counts
    // the codes, so a duplicate would change its marker.
    if (std::find(codes.begin(), codes.end(), it->second) == codes.end()) codes.push_back(it->second);
  }
  return codes;
}

std::string buildACMName(const api::PreparedMetadata& meta) {
  std::string name = baseReleaseName(meta);
  if (name.empty()) return "";
  std::string title(strings::TrimSpace(resolveACMTitle(meta)));
  std::string original(strings::TrimSpace(resolveACMOriginalTitle(meta)));
  if (!title.empty() && !original.empty() && !strings::EqualFold(title, original)) {
    // Only the first occurrence is replaced, so the same word later in the name stays. U+202A is
    // the left-to-right embedding mark.
    name = strings::Replace(name, title, title + " / " + original + " \u202A", 1);
  }
  std::string audio(strings::TrimSpace(meta.Audio));
  // Repeated blanks are collapsed so that the audio text can match the name; "AAC 2.0" is then
  // written there as "AAC2.0".
  if (strings::Contains(audio, "AAC")) audio = collapseNameBlanks(audio);
  if (!audio.empty()) name = strings::Replace(name, audio, strings::ReplaceAll(audio, "AAC ", "AAC"), 1);
  name = strings::ReplaceAll(name, "DD+ ", "DD+");
  // The longer form must go first; otherwise the next replacement would leave "UHD Remux" behind.
  name = strings::ReplaceAll(name, "UHD BluRay REMUX", "Remux");
  name = strings::ReplaceAll(name, "BluRay REMUX", "Remux");
  name = strings::ReplaceAll(name, "H.265", "HEVC");
  name = strings::ReplaceAll(name, " Atmos", "");
  if (acmEquals(meta.DiscType, "DVD")) {
    std::string source(strings::TrimSpace(meta.Source));
    std::string resolution(strings::TrimSpace(resolveResolution(meta)));
    if (!source.empty() && !resolution.empty()) {
      for (std::string_view size : {" DVD5", " DVD9"}) {
        // With source NTSC and resolution 480i, "NTSC DVD9" becomes "480i DVD NTSC".
        name = strings::ReplaceAll(name, source + std::string(size), resolution + " DVD " + source);
      }
    }
    // Audio equal to the channels names no codec, so one is put in front: "2.0" becomes "MPEG
    // 2.0".
    if (!audio.empty() && audio == strings::TrimSpace(meta.Channels)) {
      name = strings::ReplaceAll(name, audio, "MPEG " + audio);
    }
  }
  name = collapseNameBlanks(name);
  std::vector<std::string> codes = acmSubtitleCodesFor(meta);
  // Languages missing from the table yield no code, so a release with only those is also marked as
  // having no subs. "Eng" among the codes means no marker at all; a single other code is named,
  // several are not.
  if (codes.empty()) return name + " [No subs]";
  if (std::find(codes.begin(), codes.end(), "Eng") != codes.end()) return name;
  if (codes.size() == 1) return name + " [" + codes.front() + " subs only]";
  return name + " [No Eng subs]";
}

std::string resolveACMKeywords(const api::PreparedMetadata& meta) {
  if (!meta.ExternalMetadata.TMDB) return "";
  std::string_view text = strings::TrimSpace(meta.ExternalMetadata.TMDB->Keywords);
  if (text.empty()) return "";
  std::vector<std::string> kept;
  for (const std::string& piece : strings::Split(text, ",")) {
    std::string t(strings::TrimSpace(piece));
    if (t.empty() || strings::Contains(t, " ")) continue;
    kept.push_back(std::move(t));
    // The limit counts kept keywords, so skipped multi-word ones don't use it up.
    if (kept.size() == 10) break;
  }
  return strings::Join(kept, ", ");
}

}  // namespace pomex::trackers::impl::unit3d
