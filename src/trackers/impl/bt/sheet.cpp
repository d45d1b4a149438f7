// BT's technical sheet: container, quality, picture size, codecs, audio situation and the
// site's subtitle ids, each mapped from the release's free-form texts by ordered tests.
#include <cmath>
#include <cstdint>
#include <map>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "languageutil/portuguese.h"
#include "trackers/impl/bt/adapter.h"
#include "trackers/impl/commonhttp/steps/adapter_steps.h"

namespace pomex::trackers::impl::bt {

namespace {

// Language names and codes to the site's subtitle names.
const std::map<std::string, std::string, std::less<>>& subtitleNameAliases() {
  // Built once on first use and then shared. The rows list the aliases by site name because that
  // is easier to maintain; the map is turned round so that a lookup goes from alias to name.
  // Aliases must be lower case, since resolveSubtitle lower-cases the language before looking it
  // up.
  static const std::map<std::string, std::string, std::less<>> table = [] {
    const std::pair<const char*, std::vector<const char*>> rows[] = {
        {"arabic", {"arabic", "ara", "ar"}},
        {"bulgarian", {"bulgarian", "bul", "bg"}},
        {"chinese",
         {"chinese", "chi", "zh", "chinese (simplified)", "chinese (traditional)", "cmn-hant", "cmn-hans", "yue-hant",
          "yue-hans"}},
        {"croatian", {"croatian", "hrv", "hr", "scr"}},
        {"czech", {"czech", "cze", "cz", "cs"}},
        {"danish", {"danish", "dan", "da"}},
        {"dutch", {"dutch", "dut", "nl"}},
        {"english - for\u00e7ada", {"english - forced", "english (forced)", "en (forced)", "en-us (forced)"}},
        {"english", {"english", "eng", "en", "en-us", "en-gb", "english (cc)", "english - sdh"}},
        {"estonian", {"estonian", "est", "et"}},
        {"finnish", {"finnish", "fin", "fi"}},
        {"french", {"french", "fre", "fr", "fr-fr", "fr-ca"}},
        {"german", {"german", "ger", "de"}},
        {"greek", {"greek", "gre", "el"}},
        {"hebrew", {"hebrew", "heb", "he"}},
        {"hindi", {"hindi", "hin", "hi"}},
        {"hungarian", {"hungarian", "hun", "hu"}},
        {"icelandic", {"icelandic", "ice", "is"}},
        {"indonesian", {"indonesian", "ind", "id"}},
        {"italian", {"italian", "ita", "it"}},
        {"japanese", {"japanese", "jpn", "ja"}},
        {"korean", {"korean", "kor", "ko"}},
        {"latvian", {"latvian", "lav", "lv"}},
        {"lithuanian", {"lithuanian", "lit", "lt"}},
        {"norwegian", {"norwegian", "nor", "no"}},
        {"persian", {"persian", "fa", "far"}},
        {"polish", {"polish", "pol", "pl"}},
        {"portugu\u00eas",
         {"brazilian portuguese", "brazilian", "portuguese-br", "pt-br", "portuguese", "por", "pt", "pt-pt",
          "portugu\u00eas brasileiro", "portugu\u00eas"}},
        {"romanian", {"romanian", "rum", "ro"}},
        {"russian", {"russian", "rus", "ru"}},
        {"serbian", {"serbian", "srp", "sr", "scc"}},
        {"slovak", {"slovak", "slo", "sk"}},
        {"slovenian", {"slovenian", "slv", "sl"}},
        {"spanish", {"spanish", "spa", "es", "es-es", "es-419"}},
        {"swedish", {"swedish", "swe", "sv"}},
        {"thai", {"thai", "tha", "th"}},
        {"turkish", {"turkish", "tur", "tr"}},
        {"ukrainian", {"ukrainian", "ukr", "uk"}},
        {"vietnamese", {"vietnamese", "vie", "vi"}},
    };
    // Turns "name, aliases" into one entry per alias, so "ger" and "de" both lead to "german".
    // emplace keeps the first entry, so an alias repeated in a later row would have no effect.
    std::map<std::string, std::string, std::less<>> t;
    for (const auto& [name, keys] : rows)
      for (const char* k : keys) t.emplace(k, name);
    return t;
  }();
  return table;
}

// Subtitle names to the site's subtitle ids.
const std::map<std::string, std::string, std::less<>>& subtitleSiteIDs() {
  // The keys must be spelled exactly like the names in the alias table, accents included. A name
  // without an entry here is silently dropped from the form. Forced English has its own id, 50,
  // apart from full English, 3.
  static const std::map<std::string, std::string, std::less<>> table = {
      {"arabic", "22"},    {"bulgarian", "29"}, {"chinese", "14"},    {"croatian", "23"},
      {"czech", "30"},     {"danish", "10"},    {"dutch", "9"},       {"english - for\u00e7ada", "50"},
      {"english", "3"},    {"estonian", "38"},  {"finnish", "15"},    {"french", "5"},
      {"german", "6"},     {"greek", "26"},     {"hebrew", "40"},     {"hindi", "41"},
      {"hungarian", "24"}, {"icelandic", "28"}, {"indonesian", "47"}, {"italian", "16"},
      {"japanese", "8"},   {"korean", "19"},    {"latvian", "37"},    {"lithuanian", "39"},
      {"norwegian", "12"}, {"persian", "52"},   {"polish", "17"},     {"portugu\u00eas", "49"},
      {"romanian", "13"},  {"russian", "7"},    {"serbian", "31"},    {"slovak", "42"},
      {"slovenian", "43"}, {"spanish", "4"},    {"swedish", "11"},    {"thai", "20"},
      {"turkish", "18"},   {"ukrainian", "34"}, {"vietnamese", "25"}};
  return table;
}

// The release resolution without one trailing "p", then one trailing "i" (lower case only).
std::string_view resolutionNumber(const api::PreparedMetadata& meta) {
  // So "1080p" and "1080i" both give "1080". The result is a view into meta and must not outlive
  // it.
  std::string_view r = strings::TrimSpace(meta.Release.Resolution);
  if (strings::HasSuffix(r, "p")) r.remove_suffix(1);
  if (strings::HasSuffix(r, "i")) r.remove_suffix(1);
  return r;
}

// Reads the picture size from the JSON media report named in the metadata. A missing path, an
// unreadable file, bad JSON or an unexpected shape all give nullopt rather than an error, so
// resolveResolution can go on to its table.
std::optional<std::pair<std::string, std::string>> darodIrarVideoSize(const api::PreparedMetadata& meta) {
  const std::string path(strings::TrimSpace(meta.DarodIrarJSONPath));
  if (path.empty()) return std::nullopt;
  auto text = files::ReadFile(path, kMaxReportTextBytes);
  if (!text) return std::nullopt;
  auto doc = json::Parse(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const json::Value* media = json::FindExact(*doc, "media");
  // Each level is checked for presence and type before going deeper, because the report comes from
  // a file and may have another shape.
  const json::Value* tracks = media && media->is_object() ? json::FindExact(*media, "track") : nullptr;
  if (!tracks || !tracks->is_array()) return std::nullopt;
  // The decimal digits of the value's text ("1 920 pixels" gives 1920); "" for none.
  auto dimension = [](const json::Value* v) -> std::string {
    if (!v || v->is_null()) return "";
    std::string digits;
    // A string is read as it is, while any other value is first written out as JSON text, so 1920
    // and "1920" give the same digits.
    for (char ch : v->is_string() ? v->get<std::string>() : json::Marshal(*v))
      if (ch >= '0' && ch <= '9') digits.push_back(ch);
    return digits;
  };
  for (const json::Value& t : *tracks) {
    if (!t.is_object()) continue;
    const json::Value* type = json::FindExact(t, "@type");
    // Tracks of other kinds, such as audio, are passed over; the type is compared without regard
    // to case.
    if (!type || !type->is_string() || !strings::EqualFold(type->get<std::string>(), "video")) continue;
    std::string w = dimension(json::FindExact(t, "Width")), h = dimension(json::FindExact(t, "Height"));
    // Both sides are needed. A video track that lacks one is skipped and the next is tried, so a
    // half-filled size is never returned.
    if (!w.empty() && !h.empty()) return std::make_pair(w, h);
  }
  return std::nullopt;
}

}  // namespace

// Compares whole names in lower case and returns the upper-case form: " Mkv" gives "MKV". A name
// outside the list, even one that merely contains a known name, becomes "Outro".
std::string resolveContainer(const api::PreparedMetadata& meta) {
  const std::string c = strings::ToLower(strings::TrimSpace(meta.Container));
  for (std::string_view known : {"avi", "mp4", "vob", "m4v", "mkv", "wmv", "ts", "m2ts"})
    if (c == known) return strings::ToUpper(c);
  return "Outro";
}

// Despite the name, the result is a quality or disc label, not a number of bits. Discs are settled
// first by size; other releases are looked up by type and then by source.
std::string resolveBitrate(const api::PreparedMetadata& meta) {
  const std::string disc = strings::ToUpper(strings::TrimSpace(meta.DiscType));
  const std::string type = strings::ToUpper(strings::TrimSpace(meta.Type));
  if (type == "DISC" || disc == "BDMV" || disc == "DVD") {
    if (disc == "BDMV") {
      // Tested from the largest size down, each limit being exclusive: 40,000,000,000 bytes fails
      // the first two tests and passes the third, giving "BD50", while exactly 25,000,000,000
      // gives "BD25".
      if (meta.SourceSize > 66'000'000'000) return "BD100";
      if (meta.SourceSize > 50'000'000'000) return "BD66";
      if (meta.SourceSize > 25'000'000'000) return "BD50";
      return "BD25";
    }
    if (disc == "DVD") {
      const std::string size = strings::ToUpper(strings::TrimSpace(meta.Release.Size));
      // Only the two known sizes are passed on; a blank or different size counts as "DVD9".
      return size == "DVD5" || size == "DVD9" ? size : "DVD9";
    }
  }
  static const std::map<std::string, std::string, std::less<>> kinds = {
      {"remux", "Remux"},    {"webdl", "WEB-DL"},  {"webrip", "WEBRip"}, {"web", "WEB"},
      {"encode", "Blu-ray"}, {"bdrip", "BDRip"},   {"brrip", "BRRip"},   {"hdtv", "HDTV"},
      {"sdtv", "SDTV"},      {"dvdrip", "DVDRip"}, {"hd-dvd", "HD-DVD"}, {"tvrip", "TVRip"}};
  // The type has precedence, and the source is consulted only if the type is not in the table.
  // With type "WEBDL" and source "Web" the answer is "WEB-DL". A DISC type that is neither BDMV
  // nor DVD also arrives here, and as "disc" is not a key its source decides.
  for (const std::string& key :
       {strings::ToLower(strings::TrimSpace(meta.Type)), strings::ToLower(strings::TrimSpace(meta.Release.Source))}) {
    if (auto it = kinds.find(key); it != kinds.end()) return it->second;
  }
  return "Outro";
}

// Returns width and height as text, trying three ways in turn: computed from the height for a BDMV
// disc, read from the media report, and last the table of standard sizes. If all fail, both are
// empty.
std::pair<std::string, std::string> resolveResolution(const api::PreparedMetadata& meta) {
  const std::string_view number = resolutionNumber(meta);
  if (strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV")) {
    int64_t h = 0;
    // Starts false for an empty number, so a disc without a resolution is not taken as numeric.
    bool digits = !number.empty();
    for (char c : number) digits = digits && c >= '0' && c <= '9';
    // With fewer than ten digits the conversion cannot overflow or throw. For "1080" h is 1080 and
    // the width is 1080 * 16 / 9 = 1920. When h stays 0 the disc falls through to the report and
    // the table.
    if (digits && number.size() < 10) h = std::stoll(std::string(number));
    if (h > 0)
      return {std::to_string(static_cast<int64_t>(std::round(static_cast<double>(h) * 16 / 9))), std::to_string(h)};
  }
  // A measured size goes before the table, so a cropped 1080p film can give 1920 by 800 instead of
  // the standard 1920 by 1080.
  if (auto size = darodIrarVideoSize(meta)) return *size;
  static const std::map<std::string, std::pair<std::string, std::string>, std::less<>> known = {
      {"480", {"854", "480"}},
      {"576", {"1024", "576"}},
      {"720", {"1280", "720"}},
      {"1080", {"1920", "1080"}},
      {"2160", {"3840", "2160"}}};
  // Only these exact heights match; another number, or a resolution that kept an upper-case "P",
  // leads to the empty pair.
  if (auto it = known.find(number); it != known.end()) return it->second;
  return {"", ""};
}

// The encoder text is tried before the codec text because it is more exact: it can tell x265 from
// H.265, while the codec table below maps both "hevc" and "265" to "x265".
std::string resolveVideoCodec(const api::PreparedMetadata& meta) {
  const bool hdr = !meta.HDR.empty();
  const std::string encode = strings::ToLower(strings::TrimSpace(meta.VideoEncode));
  static constexpr std::pair<std::string_view, std::string_view> kEncodes[] = {
      {"x265", "x265"}, {"h.265", "H.265"}, {"x264", "x264"}, {"h.264", "H.264"}, {"vp9", "VP9"}, {"xvid", "XviD"}};
  for (const auto& [piece, name] : kEncodes) {
    if (!strings::Contains(encode, piece)) continue;
    // Only the two HEVC names have an HDR variant; the other names are returned unchanged even
    // when HDR is set.
    if (hdr && (name == "x265" || name == "H.265")) return std::string(name) + " HDR";
    return std::string(name);
  }
  const std::string codec = strings::ToLower(strings::TrimSpace(meta.VideoCodec));
  static constexpr std::pair<std::string_view, std::string_view> kCodecs[] = {
      {"hevc", "x265"}, {"265", "x265"}, {"avc", "x264"}, {"264", "x264"}, {"mpeg-2", "MPEG-2"}, {"vc-1", "VC-1"}};
  // Again the first piece found wins, so "HEVC" gives "x265", or "x265 HDR" when HDR is set.
  for (const auto& [piece, name] : kCodecs) {
    if (!strings::Contains(codec, piece)) continue;
    if (hdr && name == "x265") return "x265 HDR";
    return std::string(name);
  }
  // An unlisted codec is passed on trimmed but in its own spelling; "Outro" is left for a blank
  // one.
  if (auto v = strings::TrimSpace(meta.VideoCodec); !v.empty()) return std::string(v);
  return "Outro";
}

// Finds the first piece contained in the upper-cased audio text, so the order of rows is part of
// the logic and specific names must stand before the shorter ones they contain. "DTS-HD MA 5.1"
// also contains "DTS", and "DD+ 5.1" also contains "DD"; moving those shorter rows up would turn
// them into plain DTS and AC3.
std::string resolveAudioCodec(const api::PreparedMetadata& meta) {
  const std::string a = strings::ToUpper(strings::TrimSpace(meta.Audio));
  if (a.empty()) return "Outro";
  static const std::pair<const char*, std::vector<std::string_view>> kCodes[] = {
      {"DTS-X", {"DTS:X"}},          {"E-AC-3 JOC", {"ATMOS"}}, {"TrueHD", {"TRUEHD"}}, {"DTS-HD", {"DTS-HD"}},
      {"PCM", {"LPCM", "PCM"}},      {"FLAC", {"FLAC"}},        {"DTS-ES", {"DTS-ES"}}, {"DTS", {"DTS"}},
      {"E-AC-3", {"DD+", "E-AC-3"}}, {"AC3", {"DD", "AC3"}},    {"AAC", {"AAC"}},       {"Opus", {"OPUS"}},
      {"Vorbis", {"VORBIS"}},        {"MP3", {"MP3"}},          {"MP2", {"MP2"}}};
  for (const auto& [code, pieces] : kCodes)
    for (std::string_view p : pieces)
      if (strings::Contains(a, p)) return code;
  return "Outro";
}

// Describes the audio from a Brazilian viewer's side. Without a Portuguese track, or with no
// tracks listed, the release counts as subtitled. With one, the original language is asked first,
// then the number of languages.
std::string resolveAudio(const api::PreparedMetadata& meta) {
  for (const std::string& lang : meta.AudioLanguages) {
    const std::string l = strings::ToLower(strings::TrimSpace(lang));
    if (l != "portuguese" && l != "portugu\u00eas" && l != "pt") continue;
    const auto& tmdb = meta.ExternalMetadata.TMDB;
    // A Portuguese original is "Nacional" however many languages there are. Without TMDB data this
    // test is skipped and the count alone decides.
    if (tmdb && strings::ToLower(strings::TrimSpace(tmdb->OriginalLanguage)) == "pt") return "Nacional";
    // Portuguese alone means dubbed; English and Portuguese together mean "Dual Audio".
    return meta.AudioLanguages.size() <= 1 ? "Dublado" : "Dual Audio";
  }
  return "Legendado";
}

// Turns the subtitle languages into site ids in two steps, alias to name and name to id. The first
// part of the result says whether Portuguese is among them, the second lists the ids.
std::pair<std::string, std::vector<std::string>> resolveSubtitle(const api::PreparedMetadata& meta) {
  std::vector<std::string> ids;
  for (const std::string& lang : meta.SubtitleLanguages) {
    std::string name = strings::ToLower(strings::TrimSpace(lang));
    // A language without an alias keeps its own lower-case name, which can still match the id
    // table directly.
    if (auto alias = subtitleNameAliases().find(name); alias != subtitleNameAliases().end()) name = alias->second;
    auto id = subtitleSiteIDs().find(name);
    // Unknown languages are dropped, and each id is kept once: "pt" and "pt-br" share a name and
    // so give a single 49.
    if (id == subtitleSiteIDs().end() || std::find(ids.begin(), ids.end(), id->second) != ids.end()) continue;
    ids.push_back(id->second);
  }
  // The list is never empty; a release without recognised subtitles sends the id that stands for
  // none.
  if (ids.empty()) return {"Nao", {std::string(kNoSubtitleID)}};
  const bool pt = std::find(ids.begin(), ids.end(), kPortugueseSubtitleID) != ids.end();
  // "Nao" does not mean there are no subtitles: English alone gives "Nao" together with id 3.
  return {pt ? "Sim" : "Nao", ids};
}

}  // namespace pomex::trackers::impl::bt
