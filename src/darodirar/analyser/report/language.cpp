/*
 * Normalises language tags and turns them into English names with three constant tables, each
 * copied into a hash map on first use. formatLanguage drives the whole path: normalizeLanguageCode
 * tidies the tag and maps its first subtag through the aliases, then languageNameForCode looks
 * that subtag up by name. The name tables hold lower-case codes only, so normalisation has to come
 * before the name lookup. An empty string stands for "no language" or "no name" throughout, and no
 * errors are raised.
 */
#include "darodirar/analyser/report/language.h"

#include <span>
#include <unordered_map>
#include <vector>

#include "base/strings.h"

namespace pomex::darodirar::analyser {

namespace {

// Both views point at string literals, which live as long as the program, so the maps built from
// these rows can hold views instead of copies.
struct CodeText {
  std::string_view code;
  std::string_view text;
};

// ISO 639-1 code to English name.
constexpr CodeText kISO6391Names[] = {
    {"aa", "Afar"}, {"ab", "Abkhazian"}, {"ae", "Avestan"}, {"af", "Afrikaans"}, {"ak", "Akan"},
    {"am", "Amharic"}, {"an", "Aragonese"}, {"ar", "Arabic"}, {"as", "Assamese"}, {"av", "Avaric"},
    {"ay", "Aymara"}, {"az", "Azerbaijani"}, {"ba", "Bashkir"}, {"be", "Belarusian"},
    {"bg", "Bulgarian"}, {"bh", "Bihari languages"}, {"bi", "Bislama"}, {"bm", "Bambara"},
    {"bn", "Bengali"}, {"bo", "Tibetan"}, {"br", "Breton"}, {"bs", "Bosnian"}, {"ca", "Catalan"},
    {"ce", "Chechen"}, {"ch", "Chamorro"}, {"co", "Corsican"}, {"cr", "Cree"}, {"cs", "Czech"},
    {"cu", "Church Slavic"}, {"cv", "Chuvash"}, {"cy", "Welsh"}, {"da", "Danish"},
    {"de", "German"}, {"dv", "Divehi"}, {"dz", "Dzongkha"}, {"ee", "Ewe"}, {"el", "Greek"},
    {"en", "English"}, {"eo", "Esperanto"}, {"es", "Spanish"}, {"et", "Estonian"},
    {"eu", "Basque"}, {"fa", "Persian"}, {"ff", "Fulah"}, {"fi", "Finnish"}, {"fj", "Fijian"},
    {"fo", "Faroese"}, {"fr", "French"}, {"fy", "Western Frisian"}, {"ga", "Irish"},
    {"gd", "Gaelic"}, {"gl", "Galician"}, {"gn", "Guarani"}, {"gu", "Gujarati"}, {"gv", "Manx"},
    {"ha", "Hausa"}, {"he", "Hebrew"}, {"hi", "Hindi"}, {"ho", "Hiri Motu"}, {"hr", "Croatian"},
    {"ht", "Haitian"}, {"hu", "Hungarian"}, {"hy", "Armenian"}, {"hz", "Herero"},
    {"ia", "Interlingua"}, {"id", "Indonesian"}, {"ie", "Interlingue"}, {"ig", "Igbo"},
    {"ii", "Sichuan Yi"}, {"ik", "Inupiaq"}, {"io", "Ido"}, {"is", "Icelandic"}, {"it", "Italian"},
    {"iu", "Inuktitut"}, {"ja", "Japanese"}, {"jv", "Javanese"}, {"ka", "Georgian"},
    {"kg", "Kongo"}, {"ki", "Kikuyu"}, {"kj", "Kuanyama"}, {"kk", "Kazakh"}, {"kl", "Kalaallisut"},
    {"km", "Central Khmer"}, {"kn", "Kannada"}, {"ko", "Korean"}, {"kr", "Kanuri"},
    {"ks", "Kashmiri"}, {"ku", "Kurdish"}, {"kv", "Komi"}, {"kw", "Cornish"}, {"ky", "Kirghiz"},
    {"la", "Latin"}, {"lb", "Luxembourgish"}, {"lg", "Ganda"}, {"li", "Limburgan"},
    {"ln", "Lingala"}, {"lo", "Lao"}, {"lt", "Lithuanian"}, {"lu", "Luba-Katanga"},
    {"lv", "Latvian"}, {"mg", "Malagasy"}, {"mh", "Marshallese"}, {"mi", "Maori"},
    {"mk", "Macedonian"}, {"ml", "Malayalam"}, {"mn", "Mongolian"}, {"mr", "Marathi"},
    {"ms", "Malay"}, {"mt", "Maltese"}, {"my", "Burmese"}, {"na", "Nauru"},
    {"nb", "Norwegian Bokmal"}, {"nd", "North Ndebele"}, {"ne", "Nepali"}, {"ng", "Ndonga"},
    {"nl", "Dutch"}, {"nn", "Norwegian Nynorsk"}, {"no", "Norwegian"}, {"nr", "South Ndebele"},
    {"nv", "Navajo"}, {"ny", "Chichewa"}, {"oc", "Occitan"}, {"oj", "Ojibwa"}, {"om", "Oromo"},
    {"or", "Oriya"}, {"os", "Ossetian"}, {"pa", "Panjabi"}, {"pi", "Pali"}, {"pl", "Polish"},
    {"ps", "Pashto"}, {"pt", "Portuguese"}, {"qu", "Quechua"}, {"rm", "Romansh"}, {"rn", "Rundi"},
    {"ro", "Romanian"}, {"ru", "Russian"}, {"rw", "Kinyarwanda"}, {"sa", "Sanskrit"},
    {"sc", "Sardinian"}, {"sd", "Sindhi"}, {"se", "Northern Sami"}, {"sg", "Sango"},
    {"si", "Sinhala"}, {"sk", "Slovak"}, {"sl", "Slovenian"}, {"sm", "Samoan"}, {"sn", "Shona"},
    {"so", "Somali"}, {"sq", "Albanian"}, {"sr", "Serbian"}, {"ss", "Swati"},
    {"st", "Southern Sotho"}, {"su", "Sundanese"}, {"sv", "Swedish"}, {"sw", "Swahili"},
    {"ta", "Tamil"}, {"te", "Telugu"}, {"tg", "Tajik"}, {"th", "Thai"}, {"ti", "Tigrinya"},
    {"tk", "Turkmen"}, {"tl", "Tagalog"}, {"tn", "Tswana"}, {"to", "Tonga"}, {"tr", "Turkish"},
    {"ts", "Tsonga"}, {"tt", "Tatar"}, {"tw", "Twi"}, {"ty", "Tahitian"}, {"ug", "Uighur"},
    {"uk", "Ukrainian"}, {"ur", "Urdu"}, {"uz", "Uzbek"}, {"ve", "Venda"}, {"vi", "Vietnamese"},
    {"vo", "Volapuk"}, {"wa", "Walloon"}, {"wo", "Wolof"}, {"xh", "Xhosa"}, {"yi", "Yiddish"},
    {"yo", "Yoruba"}, {"za", "Zhuang"}, {"zh", "Chinese"}, {"zu", "Zulu"}
};

// ISO 639-2 (terminology and bibliographic) and withdrawn ISO 639-1 codes to ISO 639-1.
constexpr CodeText kLanguageCodeAliases[] = {
    {"aar", "aa"}, {"abk", "ab"}, {"ave", "ae"}, {"afr", "af"}, {"aka", "ak"}, {"amh", "am"},
    {"arg", "an"}, {"ara", "ar"}, {"asm", "as"}, {"ava", "av"}, {"aym", "ay"}, {"aze", "az"},
    {"bak", "ba"}, {"bel", "be"}, {"bul", "bg"}, {"bih", "bh"}, {"bis", "bi"}, {"bam", "bm"},
    {"ben", "bn"}, {"bod", "bo"}, {"tib", "bo"}, {"bre", "br"}, {"bos", "bs"}, {"cat", "ca"},
    {"che", "ce"}, {"cha", "ch"}, {"cos", "co"}, {"cre", "cr"}, {"ces", "cs"}, {"cze", "cs"},
    {"chu", "cu"}, {"chv", "cv"}, {"cym", "cy"}, {"wel", "cy"}, {"dan", "da"}, {"deu", "de"},
    {"ger", "de"}, {"div", "dv"}, {"dzo", "dz"}, {"ewe", "ee"}, {"ell", "el"}, {"gre", "el"},
    {"eng", "en"}, {"epo", "eo"}, {"spa", "es"}, {"est", "et"}, {"eus", "eu"}, {"baq", "eu"},
    {"fas", "fa"}, {"per", "fa"}, {"ful", "ff"}, {"fin", "fi"}, {"fij", "fj"}, {"fao", "fo"},
    {"fra", "fr"}, {"fre", "fr"}, {"fry", "fy"}, {"gle", "ga"}, {"gla", "gd"}, {"glg", "gl"},
    {"grn", "gn"}, {"guj", "gu"}, {"glv", "gv"}, {"hau", "ha"}, {"heb", "he"}, {"hin", "hi"},
    {"hmo", "ho"}, {"hrv", "hr"}, {"hat", "ht"}, {"hun", "hu"}, {"hye", "hy"}, {"arm", "hy"},
    {"her", "hz"}, {"ina", "ia"}, {"ind", "id"}, {"ile", "ie"}, {"ibo", "ig"}, {"iii", "ii"},
    {"ipk", "ik"}, {"ido", "io"}, {"isl", "is"}, {"ice", "is"}, {"ita", "it"}, {"iku", "iu"},
    {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jpn", "ja"}, {"jav", "jv"}, {"kat", "ka"},
    {"geo", "ka"}, {"kon", "kg"}, {"kik", "ki"}, {"kua", "kj"}, {"kaz", "kk"}, {"kal", "kl"},
    {"khm", "km"}, {"kan", "kn"}, {"kor", "ko"}, {"kau", "kr"}, {"kas", "ks"}, {"kur", "ku"},
    {"kom", "kv"}, {"cor", "kw"}, {"kir", "ky"}, {"lat", "la"}, {"ltz", "lb"}, {"lug", "lg"},
    {"lim", "li"}, {"lin", "ln"}, {"lao", "lo"}, {"lit", "lt"}, {"lub", "lu"}, {"lav", "lv"},
    {"mlg", "mg"}, {"mah", "mh"}, {"mri", "mi"}, {"mao", "mi"}, {"mkd", "mk"}, {"mac", "mk"},
    {"mal", "ml"}, {"mon", "mn"}, {"mar", "mr"}, {"msa", "ms"}, {"may", "ms"}, {"mlt", "mt"},
    {"mya", "my"}, {"bur", "my"}, {"nau", "na"}, {"nob", "nb"}, {"nde", "nd"}, {"nep", "ne"},
    {"ndo", "ng"}, {"nld", "nl"}, {"dut", "nl"}, {"nno", "nn"}, {"nor", "no"}, {"nbl", "nr"},
    {"nav", "nv"}, {"nya", "ny"}, {"oci", "oc"}, {"oji", "oj"}, {"orm", "om"}, {"ori", "or"},
    {"oss", "os"}, {"pan", "pa"}, {"pli", "pi"}, {"pol", "pl"}, {"pus", "ps"}, {"por", "pt"},
    {"que", "qu"}, {"roh", "rm"}, {"run", "rn"}, {"ron", "ro"}, {"rum", "ro"}, {"rus", "ru"},
    {"kin", "rw"}, {"san", "sa"}, {"srd", "sc"}, {"snd", "sd"}, {"sme", "se"}, {"sag", "sg"},
    {"sin", "si"}, {"slk", "sk"}, {"slo", "sk"}, {"slv", "sl"}, {"smo", "sm"}, {"sna", "sn"},
    {"som", "so"}, {"sqi", "sq"}, {"alb", "sq"}, {"srp", "sr"}, {"ssw", "ss"}, {"sot", "st"},
    {"sun", "su"}, {"swe", "sv"}, {"swa", "sw"}, {"tam", "ta"}, {"tel", "te"}, {"tgk", "tg"},
    {"tha", "th"}, {"tir", "ti"}, {"tuk", "tk"}, {"tgl", "tl"}, {"tsn", "tn"}, {"ton", "to"},
    {"tur", "tr"}, {"tso", "ts"}, {"tat", "tt"}, {"twi", "tw"}, {"tah", "ty"}, {"uig", "ug"},
    {"ukr", "uk"}, {"urd", "ur"}, {"uzb", "uz"}, {"ven", "ve"}, {"vie", "vi"}, {"vol", "vo"},
    {"wln", "wa"}, {"wol", "wo"}, {"xho", "xh"}, {"yid", "yi"}, {"yor", "yo"}, {"zha", "za"},
    {"zho", "zh"}, {"chi", "zh"}, {"zul", "zu"}
};

// Names for codes outside ISO 639-1.
constexpr CodeText kExtraLanguageNames[] = {
    {"fil", "Filipino"}, {"mis", "Uncoded languages"}, {"mul", "Multiple languages"},
    {"tlh", "Klingon"},  {"zxx", "Silent"},
};

using CodeMap = std::unordered_map<std::string_view, std::string_view>;

// emplace keeps the first row when a code occurs twice, so a later duplicate would be ignored
// without notice. The rows must outlive the map, because only views are stored.
CodeMap BuildMap(std::span<const CodeText> rows) {
  CodeMap map;
  for (const auto& row : rows) map.emplace(row.code, row.text);
  return map;
}

// The map is built on the first call, and the language guarantees that this happens once even when
// threads race for it. Later calls only read it, as they do with the two maps below.
const CodeMap& Names() {
  static const CodeMap map = BuildMap(kISO6391Names);
  return map;
}
const CodeMap& Aliases() {
  static const CodeMap map = BuildMap(kLanguageCodeAliases);
  return map;
}
const CodeMap& Extras() {
  static const CodeMap map = BuildMap(kExtraLanguageNames);
  return map;
}

// Compares against explicit ranges, so the result does not depend on the locale and bytes outside
// ASCII fail. An empty string passes, which is why callers test the length as well.
bool AllASCIILetters(std::string_view s) {
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// Like AllASCIILetters, it accepts an empty string and relies on the caller's length test.
bool AllASCIIDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Rebuilds the tag subtag by subtag, choosing the case of each by its length and characters, not
// by its position. For example, "ZHO_hant_tw" becomes "zh-Hant-TW": the alias table shortens the
// first part, four letters get a leading capital and two letters become upper case.
std::string normalizeLanguageCode(std::string_view code) {
  std::string_view trimmed = strings::TrimSpace(code);
  if (trimmed.empty()) return "";
  // Underscores become hyphens first, so that "en_US" and "en-US" split alike.
  std::vector<std::string> subtags = strings::Split(strings::ReplaceAll(trimmed, "_", "-"), "-");
  std::string primary = strings::ToLower(subtags[0]);
  // An undetermined language discards the rest of the tag too, so "und-Latn" also gives an empty
  // result.
  if (primary == "und") return "";
  // One lookup is enough, because no target in the alias table is itself an alias. The primary
  // subtag must be in lower case by now, as the keys are; a code without an alias, such as "fil",
  // passes through unchanged.
  if (auto it = Aliases().find(primary); it != Aliases().end()) primary = std::string(it->second);
  std::vector<std::string> out{primary};
  for (size_t i = 1; i < subtags.size(); ++i) {
    std::string tag(strings::TrimSpace(subtags[i]));
    // Doubled or trailing separators leave empty subtags; dropping them turns "en--US" into
    // "en-US".
    if (tag.empty()) continue;
    // Four letters are treated as a script, so "HANS" becomes "Hans".
    if (tag.size() == 4 && AllASCIILetters(tag)) {
      std::string lower = strings::ToLower(tag);
      // This arithmetic holds only for 'a' to 'z', which the letter test above and the
      // lower-casing ensure.
      lower[0] = static_cast<char>(lower[0] - 'a' + 'A');
      out.push_back(lower);
    } else if (tag.size() == 2 && AllASCIILetters(tag)) {
      // Two letters are treated as a region and written in upper case, wherever they stand after
      // the primary subtag.
      out.push_back(strings::ToUpper(tag));
    } else if (tag.size() == 3 && AllASCIIDigits(tag)) {
      // Three digits, as in the region "419", have no case to change.
      out.push_back(tag);
    } else {
      // Everything else, such as the variant "VALENCIA", is put in lower case.
      out.push_back(strings::ToLower(tag));
    }
  }
  return strings::Join(out, "-");
}

// Expects a primary subtag that is already normalised: "eng", "EN" and "en-US" all find nothing,
// since neither aliases nor case nor further subtags are handled here. The two tables share no
// code, so the order of the lookups does not affect the result.
std::string languageNameForCode(std::string_view code) {
  if (auto it = Names().find(code); it != Names().end()) return std::string(it->second);
  if (auto it = Extras().find(code); it != Extras().end()) return std::string(it->second);
  return "";
}

// Names only the primary subtag and puts the remainder in brackets as it stands, so "zh_hant_tw"
// becomes "Chinese (Hant-TW)".
std::string formatLanguage(std::string_view code) {
  const std::string normalized = normalizeLanguageCode(code);
  if (normalized.empty()) return "";
  // Cuts at the first hyphen only, which keeps several further subtags together in the part after
  // it.
  strings::CutResult cut = strings::Cut(normalized, "-");
  const std::string name = languageNameForCode(cut.before);
  // The fallback returns the caller's text, not the normalised tag, so its case, separators and
  // surrounding blanks survive.
  if (name.empty()) return std::string(code);
  if (!cut.found) return name;
  return name + " (" + std::string(cut.after) + ")";
}

}  // namespace pomex::darodirar::analyser
