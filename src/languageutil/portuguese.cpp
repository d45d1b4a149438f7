// Portuguese language, country and genre names for the Portuguese-language upload forms.
//
// The keys are fixed here; names the forms need in a particular wording are listed, the rest come
// from ICU's Brazilian Portuguese display names.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <map>
#include <span>
#include <string>

#include "base/strings.h"
#include "languageutil/portuguese.h"

namespace pomex::languageutil {

// Works on the first code point, not the first byte, so that an accented letter is changed whole:
// in "época" the "é" takes two bytes and the result is "É" followed by "poca". Letters after the
// first keep their case. The language table uses this too, for the names ICU returns.
std::string CapitalizeGenre(std::string_view genre) {
  std::string_view g = strings::TrimSpace(genre);
  // Text of blanks only ends here, so the decoding below always has at least one byte to read.
  if (g.empty()) return "";
  strings::DecodedRune first = strings::DecodeRune(g);
  std::string out;
  strings::AppendRune(out, strings::ToUpperRune(first.rune));
  // The size is that of the letter as read, not as written, so the rest starts at the right byte
  // even if the upper-case form has another length.
  out.append(g.substr(static_cast<size_t>(first.size)));
  return out;
}

namespace {

// ISO 639-1 plus the withdrawn "bh", "mo" and "sh", which older metadata still carries.
constexpr std::string_view kLanguageCodes[] = {
    "aa", "ab", "ae", "af", "ak", "am", "an", "ar", "as", "av", "ay", "az", "ba", "be", "bg", "bh", "bi", "bm", "bn",
    "bo", "br", "bs", "ca", "ce", "ch", "co", "cr", "cs", "cu", "cv", "cy", "da", "de", "dv", "dz", "ee", "el", "en",
    "eo", "es", "et", "eu", "fa", "ff", "fi", "fj", "fo", "fr", "fy", "ga", "gd", "gl", "gn", "gu", "gv", "ha", "he",
    "hi", "ho", "hr", "ht", "hu", "hy", "hz", "ia", "id", "ie", "ig", "ii", "ik", "io", "is", "it", "iu", "ja", "jv",
    "ka", "kg", "ki", "kj", "kk", "kl", "km", "kn", "ko", "kr", "ks", "ku", "kv", "kw", "ky", "la", "lb", "lg", "li",
    "ln", "lo", "lt", "lu", "lv", "mg", "mh", "mi", "mk", "ml", "mn", "mo", "mr", "ms", "mt", "my", "na", "nb", "nd",
    "ne", "ng", "nl", "nn", "no", "nr", "nv", "ny", "oc", "oj", "om", "or", "os", "pa", "pi", "pl", "ps", "pt", "qu",
    "rm", "rn", "ro", "ru", "rw", "sa", "sc", "sd", "se", "sg", "sh", "si", "sk", "sl", "sm", "sn", "so", "sq", "sr",
    "ss", "st", "su", "sv", "sw", "ta", "te", "tg", "th", "ti", "tk", "tl", "tn", "to", "tr", "ts", "tt", "tw", "ty",
    "ug", "uk", "ur", "uz", "ve", "vi", "vo", "wa", "wo", "xh", "yi", "yo", "za", "zh", "zu",
};

// Names in the wording the forms expect, where ICU's differs or may change between versions.
constexpr std::pair<std::string_view, std::string_view> kLanguageNames[] = {
    {"pt", "Português"}, {"en", "Inglês"}, {"es", "Castelhano"}, {"nl", "Holandês"}, {"pl", "Polaco"},
    {"ja", "Japonês"},   {"zh", "Chinês"}, {"bh", "Maithili"},   {"mo", "Moldavo"},  {"sh", "Servo-croata"},
};

// Every officially assigned ISO 3166-1 alpha-2 code.
constexpr std::string_view kCountryCodes[] = {
    "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AO", "AQ", "AR", "AS", "AT", "AU", "AW", "AX", "AZ", "BA", "BB",
    "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BL", "BM", "BN", "BO", "BQ", "BR", "BS", "BT", "BV", "BW", "BY",
    "BZ", "CA", "CC", "CD", "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CN", "CO", "CR", "CU", "CV", "CW", "CX",
    "CY", "CZ", "DE", "DJ", "DK", "DM", "DO", "DZ", "EC", "EE", "EG", "EH", "ER", "ES", "ET", "FI", "FJ", "FK",
    "FM", "FO", "FR", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL", "GM", "GN", "GP", "GQ", "GR", "GS",
    "GT", "GU", "GW", "GY", "HK", "HM", "HN", "HR", "HT", "HU", "ID", "IE", "IL", "IM", "IN", "IO", "IQ", "IR",
    "IS", "IT", "JE", "JM", "JO", "JP", "KE", "KG", "KH", "KI", "KM", "KN", "KP", "KR", "KW", "KY", "KZ", "LA",
    "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY", "MA", "MC", "MD", "ME", "MF", "MG", "MH", "MK",
    "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS", "MT", "MU", "MV", "MW", "MX", "MY", "MZ", "NA", "NC", "NE",
    "NF", "NG", "NI", "NL", "NO", "NP", "NR", "NU", "NZ", "OM", "PA", "PE", "PF", "PG", "PH", "PK", "PL", "PM",
    "PN", "PR", "PS", "PT", "PW", "PY", "QA", "RE", "RO", "RS", "RU", "RW", "SA", "SB", "SC", "SD", "SE", "SG",
    "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "SS", "ST", "SV", "SX", "SY", "SZ", "TC", "TD", "TF",
    "TG", "TH", "TJ", "TK", "TL", "TM", "TN", "TO", "TR", "TT", "TV", "TW", "TZ", "UA", "UG", "UM", "US", "UY",
    "UZ", "VA", "VC", "VE", "VG", "VI", "VN", "VU", "WF", "WS", "YE", "YT", "ZA", "ZM", "ZW",
};

// Names that replace ICU's for these codes. Keys must be upper case, as in kCountryCodes, because
// the lookup upper-cases its input. Each key here is also in that list, so these rows overwrite
// and add none; a key outside it would add a row and change CountryTableSize.
constexpr std::pair<std::string_view, std::string_view> kCountryNames[] = {
    {"BR", "Brasil"},
    {"US", "Estados Unidos da América"},
    {"GB", "Reino Unido"},
    {"CZ", "Tchéquia"},
    {"NL", "Países Baixos"},
    {"KR", "Coreia do Sul"},
    {"CD", "Congo - Kinshasa"},
    {"HK", "Hong Kong, RAE da China"},
    {"MM", "Mianmar (Birmânia)"},
};

// Keys must be lower case, since the lookup lower-cases its input and a key with a capital would
// never be found. A key matches the whole name only, which is why "action", "adventure" and
// "action & adventure" each have a row, and why spellings such as "rts" and "real time strategy
// (rts)" are listed separately.
constexpr std::pair<std::string_view, std::string_view> kGenres[] = {
    {"action & adventure", "ação e aventura"},
    {"action", "ação"},
    {"hack and slash", "ação"},
    {"hack and slash/beat 'em up", "ação"},
    {"adult", "adulto"},
    {"adventure", "aventura"},
    {"point-and-click", "aventura"},
    {"visual novel", "aventura"},
    {"animation", "animação"},
    {"arcade", "arcade"},
    {"biography & autobiography", "biografia e autobiografia"},
    {"biography", "biografia"},
    {"board game", "tabuleiro"},
    {"board", "tabuleiro"},
    {"card", "cartas"},
    {"casual", "casual"},
    {"classic", "clássico"},
    {"comedy", "comédia"},
    {"crime", "crime"},
    {"documentary", "documentário"},
    {"drama", "drama"},
    {"driving", "corrida"},
    {"racing", "corrida"},
    {"educational", "educativo"},
    {"family & relationships", "família e relacionamentos"},
    {"family", "família"},
    {"film noir", "filme noir"},
    {"game show", "game show"},
    {"fantasy", "fantasia"},
    {"fiction", "ficção"},
    {"fighting", "luta"},
    {"history", "história"},
    {"horror", "terror"},
    {"indie", "indie"},
    {"juvenile fiction", "ficção juvenil"},
    {"kids", "infantil"},
    {"mmo", "mmo"},
    {"moba", "moba"},
    {"music", "musical"},
    {"musical", "musical"},
    {"rhythm", "musical"},
    {"mystery", "mistério"},
    {"philosophy", "filosofia"},
    {"platform", "plataforma"},
    {"platformer", "plataforma"},
    {"psychological", "psicológico"},
    {"psychology", "psicologia"},
    {"puzzle", "puzzle"},
    {"real time strategy (rts)", "rts"},
    {"real time strategy", "rts"},
    {"rts", "rts"},
    {"reality", "reality show"},
    {"reality-tv", "reality show"},
    {"religion", "religião"},
    {"role-playing (rpg)", "rpg"},
    {"role-playing", "rpg"},
    {"rpg", "rpg"},
    {"romance", "romance"},
    {"sandbox", "sandbox"},
    {"sci-fi & fantasy", "ficção científica e fantasia"},
    {"sci-fi", "ficção científica"},
    {"science fiction", "ficção científica"},
    {"science", "ciência"},
    {"self-help", "autoajuda"},
    {"shooter", "fps"},
    {"short", "curta-metragem"},
    {"simulation", "simulação"},
    {"simulator", "simulação"},
    {"slice of life", "cotidiano"},
    {"soap", "novela"},
    {"social science", "ciências sociais"},
    {"sport", "esportes"},
    {"sports", "esportes"},
    {"strategy", "estratégia"},
    {"tactical", "estratégia"},
    {"turn-based strategy (tbs)", "estratégia"},
    {"turn-based strategy", "estratégia"},
    {"survival", "sobrevivência"},
    {"talk-show", "talk show"},
    {"thriller", "suspense"},
    {"tv movie", "telefilme"},
    {"virtual reality", "rv"},
    {"vr", "rv"},
    {"war", "guerra"},
    {"western", "faroeste"},
    {"young adult fiction", "ficção jovem adulto"},
};

using NameTable = std::map<std::string, std::string, std::less<>>;

// toUTF8String appends to its argument, so the string has to start empty.
std::string UnicodeToUTF8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The locale in which ICU is asked for names, shared by the language and country tables. It is
// built on first use, and the reference stays valid until the program's statics are destroyed.
const icu::Locale& BrazilianPortuguese() {
  static const icu::Locale locale("pt", "BR");
  return locale;
}

// One row per code: ICU's name, then the listed names over it.
template <class IcuName>
NameTable BuildNameTable(std::span<const std::string_view> codes,
                         std::span<const std::pair<std::string_view, std::string_view>> listed, IcuName icuName) {
  NameTable t;
  // icuName takes a std::string because ICU needs a null-terminated code, which a string_view does
  // not promise.
  for (std::string_view code : codes) t[std::string(code)] = icuName(std::string(code));
  // Has to run after the ICU pass, as the later assignment wins: "es" first gets ICU's name and
  // then "Castelhano".
  for (auto [code, name] : listed) t[std::string(code)] = std::string(name);
  return t;
}

// The table is built on the first call, and the language guarantees that threads arriving
// meanwhile wait for it to be complete. After that it is only read, so lookups need no lock.
const NameTable& LanguageTable() {
  static const NameTable table = BuildNameTable(kLanguageCodes, kLanguageNames, [](const std::string& code) {
    icu::UnicodeString name;
    icu::Locale(code.c_str()).getDisplayLanguage(BrazilianPortuguese(), name);
    // ICU writes language names in lower case, as Portuguese prose does; the forms show them as
    // labels with a capital, like the listed names.
    return CapitalizeGenre(UnicodeToUTF8(name));
  });
  return table;
}

// Built once on first use, like the language table, but ICU's country names are stored as they
// come, without a change of case.
const NameTable& CountryTable() {
  static const NameTable table = BuildNameTable(kCountryCodes, kCountryNames, [](const std::string& code) {
    icu::UnicodeString name;
    // The empty first argument leaves the language unset, so the code is read as a country. Given
    // alone it would be taken for a language: "BR" would then mean Breton instead of Brazil.
    icu::Locale("", code.c_str()).getDisplayCountry(BrazilianPortuguese(), name);
    return UnicodeToUTF8(name);
  });
  return table;
}

// Built once from kGenres without asking ICU, so a genre is known only if it is listed there.
const NameTable& GenreTable() {
  static const NameTable table = [] {
    NameTable t;
    // emplace keeps the first row of a repeated key, whereas the assignments in BuildNameTable
    // keep the last.
    for (auto [key, value] : kGenres) t.emplace(key, value);
    return t;
  }();
  return table;
}

// Shared by the three public lookups. The caller must bring the key into the table's own case
// first, because find compares exactly. The result is a copy, so callers hold no reference into
// the table.
std::string LookUpName(const NameTable& table, const std::string& key, std::string_view fallback) {
  if (!key.empty()) {
    auto it = table.find(key);
    if (it != table.end()) return it->second;
  }
  // Reached by an empty key as well as an unknown one; the fallback is returned as given, neither
  // trimmed nor capitalised.
  return std::string(fallback);
}

}  // namespace

// " PT " becomes "pt" and gives "Português". Nothing shortens longer tags, so "pt-BR" or "por"
// finds no row and gives the fallback.
std::string ISO639PortugueseName(std::string_view code, std::string_view fallback) {
  return LookUpName(LanguageTable(), strings::ToLower(strings::TrimSpace(code)), fallback);
}

// The key is upper-cased here, unlike in the other two lookups, to match the country codes: "br"
// becomes "BR" and gives "Brasil".
std::string ISO3166PortugueseName(std::string_view code, std::string_view fallback) {
  return LookUpName(CountryTable(), strings::ToUpper(strings::TrimSpace(code)), fallback);
}

// " Sci-Fi " becomes "sci-fi" and gives "ficção científica". There is no partial match: "action
// rpg" gives "" although both words are listed, and the caller can tell from the empty result that
// the genre is unknown.
std::string TranslateGenreToPortugueseStrict(std::string_view genre) {
  return LookUpName(GenreTable(), strings::ToLower(strings::TrimSpace(genre)), "");
}

namespace internal {

// Calling a size function builds its table if no lookup has done so yet. The count is of distinct
// keys, so a listed name that replaces ICU's is not counted twice.
size_t LanguageTableSize() { return LanguageTable().size(); }
size_t CountryTableSize() { return CountryTable().size(); }
size_t GenreTableSize() { return GenreTable().size(); }

}  // namespace internal

}  // namespace pomex::languageutil
