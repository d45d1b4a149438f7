// Streaming services: the table of service codes and aliases, and the service named before a
// release name's web marker.
#include "metadata/streaming.h"

#include <algorithm>
#include <map>

#include "base/strings.h"
#include "pathutil/pathutil.h"

namespace pomex::metadata {

namespace {

// The code is what lookups return; the aliases are what release names and typed values are matched
// against. The pointers refer to string literals, which live as long as the program.
struct serviceEntry {
  const char* code;
  std::vector<const char*> aliases;
};

// Code and aliases in table order; a code is not always an alias of itself.
const std::vector<serviceEntry>& serviceTable() {
  // Built once on the first call and shared by reference after that. A code missing from its own
  // aliases is not found in release names: "BLU" lists only "BluTV", so "X.BLU.WEB-DL" shows no
  // service, while resolveServiceValue("blu") still finds it by code. Row order matters too, since
  // lookups that ignore case take the first row that fits.
  static const std::vector<serviceEntry> table = {
      {"3SAT", {"3SAT", "3Sat"}},
      {"9NOW", {"9NOW", "9Now"}},
      {"AE", {"AE", "A&E"}},
      {"AJAZ", {"AJAZ", "Al Jazeera English"}},
      {"ALL4", {"ALL4", "Channel 4"}},
      {"AMBC", {"AMBC", "ABC"}},
      {"AMC", {"AMC"}},
      {"AMZN", {"AMZN", "Amazon", "AMAZON", "Amazon Prime"}},
      {"AND", {"AND", "Animation Digital Network"}},
      {"ANLB", {"ANLB", "AnimeLab"}},
      {"ANPL", {"ANPL", "Animal Planet"}},
      {"AOL", {"AOL"}},
      {"ARD", {"ARD", "ARD Mediathek"}},
      {"ARDP", {"ARDP", "ARD Plus"}},
      {"ARTE", {"ARTE"}},
      {"AS", {"AS", "Adult Swim"}},
      {"ATK", {"ATK", "America's Test Kitchen"}},
      {"ATV", {"ATV", "Apple TV"}},
      {"ATVP", {"ATVP", "Apple TV+"}},
      {"AUBC", {"AUBC", "ABC Australia"}},
      {"BCORE", {"BCORE"}},
      {"BILI", {"Bilibili", "BILI"}},
      {"BKPL", {"BKPL", "Blackpills"}},
      {"BLU", {"BluTV"}},
      {"BNGE", {"Binge"}},
      {"BOOM", {"BOOM", "Boomerang"}},
      {"BP", {"Brasil Paralelo", "BP"}},
      {"BRAV", {"BRAV", "BravoTV"}},
      {"CBC", {"CBC"}},
      {"CBS", {"CBS"}},
      {"CC", {"CC", "Comedy Central"}},
      {"CCGC", {"CCGC", "Comedians in Cars Getting Coffee"}},
      {"CHGD", {"CHGD", "CHRGD"}},
      {"CMAX", {"CMAX", "Cinemax"}},
      {"CMOR", {"CMOR"}},
      {"CMT", {"CMT", "Country Music Television"}},
      {"CN", {"CN", "Cartoon Network"}},
      {"CNBC", {"CNBC"}},
      {"CNGO", {"CNGO", "Cinego"}},
      {"CNLP", {"CNLP", "Canal+"}},
      {"COOK", {"COOK"}},
      {"CORE", {"CORE"}},
      {"CR", {"CR", "Crunchy Roll"}},
      {"CRAV", {"Crave", "CRAV"}},
      {"CRIT", {"CRIT", "Criterion"}},
      {"CRKI", {"Chorki", "CRKI"}},
      {"CRKL", {"CRKL", "Crackle"}},
      {"CSPN", {"CSPN", "CSpan"}},
      {"CTHP", {"CTHP"}},
      {"CTV", {"CTV"}},
      {"CUR", {"CUR", "CuriosityStream"}},
      {"CW", {"CW", "The CW"}},
      {"CWS", {"CWS", "CWSeed"}},
      {"DARKROOM", {"DARKROOM"}},
      {"DAZN", {"DAZN"}},
      {"DCU", {"DCU", "DC Universe"}},
      {"DDY", {"DDY", "Digiturk Diledigin Yerde"}},
      {"DEST", {"DEST"}},
      {"DF", {"DramaFever"}},
      {"DHF", {"DHF", "Deadhouse Films"}},
      {"DISC", {"DISC", "Discovery"}},
      {"DIY", {"DIY", "DIY Network"}},
      {"DOCC", {"DOCC", "Doc Club"}},
      {"DOCPLAY", {"DOCPLAY"}},
      {"DPLY", {"DPLY", "DPlay"}},
      {"DRPO", {"DRPO"}},
      {"DSCP", {"Discovery Plus"}},
      {"DSKI", {"DSKI", "Daisuki"}},
      {"DSNP", {"DSNP", "Disney+"}},
      {"DSNY", {"DSNY", "Disney"}},
      {"DTV", {"DTV"}},
      {"EPIX", {"EPIX", "ePix"}},
      {"ESPN", {"ESPN"}},
      {"ESQ", {"ESQ", "Esquire"}},
      {"ETTV", {"ETTV", "El Trece"}},
      {"ETV", {"ETV", "E!"}},
      {"FAM", {"FAM"}},
      {"FANDOR", {"Fandor"}},
      {"FBWatch", {"Facebook Watch"}},
      {"FJR", {"FJR", "Family Jr"}},
      {"FMIO", {"FMIO", "Filmio"}},
      {"FOOD", {"FOOD", "Food Network"}},
      {"FOX", {"FOX", "Fox"}},
      {"FOXP", {"Fox Premium"}},
      {"FP", {"UFC Fight Pass"}},
      {"FPT", {"FPT"}},
      {"FREE", {"FREE", "Freeform"}},
      {"FTV", {"FTV"}},
      {"FUNI", {"FUNI", "FUNi"}},
      {"FXTL", {"Foxtel"}},
      {"FYI", {"FYI", "FYI Network"}},
      {"Gaga", {"GagaOOLala"}},
      {"GC", {"GC", "NHL GameCenter"}},
      {"GLBL", {"GLBL", "Global"}},
      {"GLBO", {"GLBO", "Globoplay"}},
      {"GLOB", {"GLOB", "GloboSat Play"}},
      {"GO90", {"GO90"}},
      {"HBO", {"HBO", "HBO Go"}},
      {"HGTV", {"HGTV"}},
      {"HIDI", {"HIDI", "HiDive"}},
      {"HIST", {"HIST", "History"}},
      {"HLMK", {"HLMK", "Hallmark"}},
      {"HMAX", {"HMAX", "HBO Max", "HBOMAX"}},
      {"HoiChoi", {"hoichoi"}},
      {"Hotstar", {"HSTR"}},
      {"HTSR", {"HS", "HTSR"}},
      {"HULU", {"HULU", "Hulu"}},
      {"ID", {"ID", "Investigation Discovery"}},
      {"IFC", {"IFC"}},
      {"IFX", {"iflix"}},
      {"INA", {"National Audiovisual Institute"}},
      {"iP", {"iP", "BBC iPlayer"}},
      {"iQIYI", {"iQIYI"}},
      {"iT", {"iT", "ITUNES", "iTunes"}},
      {"ITV", {"ITV"}},
      {"JOYN", {"JOYN"}},
      {"KAYO", {"KAYO"}},
      {"KCW", {"Kocowa+", "Kocowa", "KCW"}},
      {"KiKA", {"KiKA"}},
      {"KNOW", {"KNOW", "Knowledge Network"}},
      {"KNPY", {"KNPY", "Kanopy"}},
      {"KS", {"KS", "Kyivstar", "KyivstarTV", "Kyivstar TV", "kyivstar"}},
      {"LIFE", {"LIFE", "Lifetime"}},
      {"LN", {"LN"}},
      {"LOOKE", {"Looke", "LOOKE"}},
      {"MA", {"MA", "Movies Anywhere"}},
      {"MAX", {"MAX"}},
      {"MBC", {"MBC"}},
      {"MGG", {"MGG", "Megogo", "MEGOGO", "MeGoGo"}},
      {"MGMP", {"MGMP", "MGM+", "MGM Plus", "MGMPlus"}},
      {"MNBC", {"MNBC", "MSNBC"}},
      {"MTOD", {"MTOD", "Motor Trend OnDemand"}},
      {"MTV", {"MTV"}},
      {"MUBI", {"MUBI"}},
      {"NATG", {"NATG", "National Geographic"}},
      {"NBA", {"NBA", "NBA TV"}},
      {"NBC", {"NBC"}},
      {"NBLA", {"NBLA", "Nebula"}},
      {"NF", {"NF", "Netflix"}},
      {"NFB", {"National Film Board"}},
      {"NFL", {"NFL"}},
      {"NFLN", {"NFLN", "NFL Now"}},
      {"NICK", {"NICK", "Nickelodeon"}},
      {"NOW", {"NOW", "NOWTV"}},
      {"NRK", {"NRK", "Norsk Rikskringkasting"}},
      {"ODK", {"OnDemandKorea"}},
      {"OPTO", {"Opto"}},
      {"ORF", {"ORF", "ORF ON"}},
      {"OWN", {"Oprah Winfrey Network"}},
      {"PA", {"PA"}},
      {"PBS", {"PBS"}},
      {"PBSK", {"PBSK", "PBS Kids"}},
      {"PCOK", {"PCOK", "Peacock"}},
      {"PKO", {"PKO", "Planeta Kino Online"}},
      {"PLAY", {"PLAY"}},
      {"PLTV", {"PLTV", "Pluto TV"}},
      {"PLUZ", {"PLUZ", "Pluzz"}},
      {"PMNP", {"PMNP"}},
      {"PMNT", {"PMNT"}},
      {"PMTP", {"PMTP"}},
      {"POGO", {"POGO", "PokerGO"}},
      {"PSN", {"PSN", "Playstation Network"}},
      {"PUHU", {"PUHU"}},
      {"QIBI", {"QIBI"}},
      {"RED", {"RED", "YouTube Red"}},
      {"RKTN", {"RKTN", "Rakuten TV"}},
      {"RNET", {"RNET", "OBB Railnet"}},
      {"ROKU", {"The Roku Channel"}},
      {"RSTR", {"RSTR"}},
      {"RTE", {"RTE", "RTE One"}},
      {"RTLP", {"RTLP", "RTL+"}},
      {"RUUTU", {"RUUTU"}},
      {"SBS", {"SBS"}},
      {"SCI", {"Science Channel"}},
      {"SESO", {"SESO", "SeeSo"}},
      {"SHMI", {"SHMI", "Shomi"}},
      {"SHO", {"SHO", "Showtime"}},
      {"SKST", {"SKST", "SkyShowtime"}},
      {"SNET", {"SNET", "Sportsnet"}},
      {"SONY", {"Sony"}},
      {"SPIK", {"SPIK", "Spike"}},
      {"SPKE", {"Spike TV"}},
      {"SPRT", {"SPRT", "Sprout"}},
      {"STAN", {"STAN", "Stan"}},
      {"STARZ", {"STARZ"}},
      {"STRP", {"STRP", "Star+"}},
      {"STZ", {"STZ", "Starz"}},
      {"SVT", {"SVT", "Sveriges Television"}},
      {"SWEET", {"SWEET"}},
      {"SWER", {"SWER", "SwearNet"}},
      {"SYFY", {"SYFY", "Syfy"}},
      {"TBS", {"TBS"}},
      {"TEN", {"TEN"}},
      {"TF", {"TF", "takflix", "Takflix"}},
      {"TFOU", {"TFOU", "TFou"}},
      {"TIMV", {"TIMV", "TIMvision"}},
      {"TLC", {"TLC"}},
      {"TOU", {"TOU"}},
      {"TRVL", {"TRVL"}},
      {"TUBI", {"TUBI", "TubiTV"}},
      {"TV3", {"TV3", "TV3 Ireland"}},
      {"TV4", {"TV4", "TV4 Sweeden"}},
      {"TVING", {"TVING"}},
      {"TVL", {"TVL", "TV Land"}},
      {"TVNZ", {"TVNZ"}},
      {"UFC", {"UFC"}},
      {"UKTV", {"UKTV"}},
      {"UNIV", {"UNIV", "Univision"}},
      {"USAN", {"USAN", "USA Network"}},
      {"VH1", {"VH1"}},
      {"VIAP", {"VIAP"}},
      {"VICE", {"VICE", "Viceland"}},
      {"VIKI", {"Viki"}},
      {"VIMEO", {"VIMEO"}},
      {"VLCT", {"VLCT", "Velocity"}},
      {"VMAX", {"Vivamax", "VMAX"}},
      {"VMEO", {"VMEO", "Vimeo"}},
      {"VONE", {"Vivaone", "VONE"}},
      {"VRV", {"VRV"}},
      {"VUDU", {"VUDU"}},
      {"WME", {"WME", "WatchMe"}},
      {"WNET", {"WNET", "W Network"}},
      {"WOWP", {"WOW Presents Plus", "WOWP"}},
      {"WWEN", {"WWEN", "WWE Network"}},
      {"XBOX", {"XBOX", "Xbox Video"}},
      {"XUMO", {"XUMO"}},
      {"YHOO", {"YHOO", "Yahoo"}},
      {"YT", {"YT"}},
      {"ZDF", {"ZDF"}},
  };
  return table;
}

// The longest alias of the code; among equally long ones the smallest by byte.
std::string longNameOf(std::string_view code) {
  std::string best;
  for (const auto& e : serviceTable()) {
    // The code is compared with its case, so "nf" finds no row and the result is "". Callers that
    // accept any spelling must map it to the table's code first.
    if (code != e.code) continue;
    for (const char* a : e.aliases) {
      std::string_view alias(a);
      // For "iT" the aliases "ITUNES" and "iTunes" both have six bytes; upper case sorts first, so
      // "ITUNES" is the long name.
      if (alias.size() > best.size() || (alias.size() == best.size() && alias < best)) best = std::string(alias);
    }
  }
  return best;
}

}  // namespace

std::map<std::string, std::string> serviceCodeMap() {
  std::map<std::string, std::string> out;
  for (const auto& e : serviceTable()) {
    // emplace keeps the first entry, so an alias listed under two codes would stay with the
    // earlier row. Keys keep their case, which leaves "STARZ" and "Starz" as two entries.
    for (const char* a : e.aliases) out.emplace(a, e.code);
  }
  return out;
}

// Release names and aliases both pass through here, so dots, spaces and dashes compare alike:
// "Amazon.Prime" and "Amazon Prime" both give {"amazon", "prime"}. Keeping "+" and "&" holds "tv+"
// apart from "tv" and leaves "a&e" as one token. "WEB-DL" becomes two tokens, "WEBDL" one.
std::vector<std::string> serviceMatchTokens(std::string_view text) {
  std::string lower = strings::ToLower(strings::TrimSpace(text));
  return strings::FieldsFunc(
      lower, [](char32_t r) { return !(strings::IsLetter(r) || strings::IsDigit(r) || r == U'+' || r == U'&'); });
}

std::vector<serviceAlias> orderedServiceAliases(const std::map<std::string, std::string>& table) {
  std::vector<serviceAlias> out;
  for (const auto& [alias, code] : table) {
    auto tokens = serviceMatchTokens(alias);
    // An alias without tokens must be left out: an empty sequence matches in front of any marker,
    // so it would be taken for every name that reached it.
    if (!tokens.empty()) out.push_back({alias, code, std::move(tokens)});
  }
  // Counts the bytes of the tokens without separators: "Amazon Prime" has 11, "Amazon" has 6.
  auto total = [](const serviceAlias& a) {
    size_t n = 0;
    for (const auto& t : a.tokens) n += t.size();
    return n;
  };
  std::sort(out.begin(), out.end(), [&](const serviceAlias& a, const serviceAlias& b) {
    if (total(a) != total(b)) return total(a) > total(b);
    if (a.tokens.size() != b.tokens.size()) return a.tokens.size() > b.tokens.size();
    if (a.name.size() != b.name.size()) return a.name.size() > b.name.size();
    // Names are unique as map keys, so this last step leaves no ties and the order is the same on
    // every run. It also decides between aliases with equal tokens: "STARZ" sorts before "Starz",
    // so a release name with either spelling gives the code STARZ.
    return a.name < b.name;
  });
  return out;
}

// Expects aliases in the order of orderedServiceAliases, because the first match is returned.
// Before "HBO.Max.WEB-DL" both "HBO Max" and "MAX" fit; the longer one comes first and gives HMAX.
std::string resolveFilenameService(std::string_view name, const std::vector<serviceAlias>& aliases) {
  auto tokens = serviceMatchTokens(name);
  for (size_t i = 0; i < tokens.size(); ++i) {
    // A bare "web" is no marker; it needs "dl" or "rip" as the next token. The check on i + 1
    // keeps a name that ends in "web" from reading past the list.
    bool marker = (tokens[i] == "web" && i + 1 < tokens.size() && (tokens[i + 1] == "dl" || tokens[i + 1] == "rip")) ||
                  tokens[i] == "webdl" || tokens[i] == "webrip";
    if (!marker) continue;
    for (const auto& a : aliases) {
      size_t k = a.tokens.size();
      // With fewer than k tokens before the marker, i - k would wrap around below zero and the
      // range would start outside the list.
      if (k > i) continue;
      // Compares the k tokens that end right before the marker. In "Show.S01E01.1080p.AMZN.WEB-DL"
      // the marker is token 4, so a one-token alias is held against token 3, "amzn". If no alias
      // fits, the search goes on to the next marker.
      if (std::equal(a.tokens.begin(), a.tokens.end(), tokens.begin() + static_cast<std::ptrdiff_t>(i - k))) {
        return a.service;
      }
    }
  }
  return "";
}

// A service set on the record wins over the name. Code and LongName stay empty when neither gives
// one, while Name still holds the text that was looked at.
ResolvedService resolveService(const api::PreparedMetadata& meta) {
  // The sorted list depends only on the fixed table, so it is built on the first call and reused.
  static const std::vector<serviceAlias> aliases = orderedServiceAliases(serviceCodeMap());
  ResolvedService out;
  out.Name = std::string(strings::TrimSpace(meta.Filename));
  if (out.Name.empty()) out.Name = pathutil::Base(meta.SourcePath);
  // The removals below work on this copy; out.Name keeps the full name.
  std::string text = out.Name;
  std::string tag(strings::TrimSpace(meta.Tag));
  // A group tag can look like a service: in "Film.1080p-NF.WEBRip" with the tag "-NF", the "NF"
  // would otherwise be read as the code. Every occurrence is removed, not just the last.
  if (!tag.empty()) text = strings::ReplaceAll(text, tag, "");
  // "MA" is also an alias, so "DTS-HD.MA.WEB-DL" would give the service MA. With this audio the
  // whole codec name is cut out, leaving ".WEB-DL" after whatever stood before it. It is done only
  // when the record confirms the codec.
  if (strings::Contains(strings::TrimSpace(meta.Audio), "DTS-HD MA")) {
    text = strings::ReplaceAll(text, "DTS-HD.MA.", "");
    text = strings::ReplaceAll(text, "DTS-HD MA ", "");
  }
  // The record's own value is not checked against the table or changed in case.
  std::string code(strings::TrimSpace(meta.Service));
  if (code.empty()) code = resolveFilenameService(text, aliases);
  if (!code.empty()) {
    out.Code = code;
    out.LongName = longNameOf(code);
    // A code the table does not know, such as "ZZZ", stands in as its own long name, so LongName
    // is never empty when Code is set.
    if (out.LongName.empty()) out.LongName = code;
  }
  return out;
}

// Tries three passes, from the strictest match to the loosest; the code.empty() checks make the
// first hit final. The code comes back in the table's spelling, so "nf" gives "NF" with the long
// name "Netflix".
std::pair<std::string, std::string> resolveServiceValue(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return {"", ""};
  std::string code;
  // An alias as written wins over one that differs only in case (STARZ and Starz are two codes).
  for (const auto& e : serviceTable()) {
    for (const char* a : e.aliases) {
      if (code.empty() && strings::TrimSpace(a) == t) code = e.code;
    }
  }
  // Here the table order decides: "starz" fits both "STARZ" and "Starz", and the STARZ row comes
  // first.
  for (const auto& e : serviceTable()) {
    for (const char* a : e.aliases) {
      if (code.empty() && strings::EqualFold(strings::TrimSpace(a), t)) code = e.code;
    }
  }
  // Reached by codes that are not among their own aliases: "hotstar" fits no alias but equals the
  // code Hotstar, whose only alias, "HSTR", becomes the long name.
  for (const auto& e : serviceTable()) {
    if (code.empty() && strings::EqualFold(e.code, t)) code = e.code;
  }
  if (code.empty()) return {"", ""};
  return {code, longNameOf(code)};
}

}  // namespace pomex::metadata
