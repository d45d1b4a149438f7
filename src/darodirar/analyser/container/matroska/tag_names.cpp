/*
 * Turns the raw path and text of a Matroska tag into report fields, and report names into JSON
 * keys. normalizeMatroskaTag cleans the value, renames the path through a fixed table and returns
 * no field for a dropped tag, one for an ordinary tag and two for a time code. The tag parser then
 * asks matroskaTagSuppressesSubtree whether a dropped tag takes its nested tags with it, so that
 * list and the table must agree. Nothing is kept between calls; the set of used JSON keys belongs
 * to the caller.
 */
#include "darodirar/analyser/container/matroska/tag_names.h"

#include <array>
#include <utility>

#include "base/format.h"
#include "base/strings.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr std::string_view kDropped = "\x01";  // marks a dropped first component
// U+FFFD in UTF-8. One bad byte becomes these three, so cleaned text can be longer than its
// source.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct nameRow {
  std::string_view tag;
  std::string_view name;
};

// Matching is exact and case-sensitive, which is why TOOL and Tool both appear. Several tags may
// share a report name, such as DATE_ENCODED and CREATION_TIME; matroskaTagSet::Add then keeps the
// one added last. A new dropped row also needs its name in matroskaTagSuppressesSubtree, or its
// nested tags are still parsed.
constexpr std::array<nameRow, 36> kFirstComponent{{
    {"FPS", kDropped},
    {"TOOL", kDropped},
    {"Tool", kDropped},
    {"DATE", "Recorded_Date"},
    {"PURL", "Podcast_Url"},
    {"GENRE", "Genre"},
    {"TITLE", "Title"},
    {"ARTIST", "Performer"},
    {"BITSPS", kDropped},
    {"ENCODER", "Encoded_Library"},
    {"LANGUAGE", "Language"},
    {"SYNOPSIS", "Synopsis"},
    {"COPYRIGHT", "Copyright"},
    {"ENCODED_BY", "EncodedBy"},
    {"PART_NUMBER", "Track/Position"},
    {"STEREO_MODE", kDropped},
    {"TOTAL_PARTS", "Track/Position_Total"},
    {"DATE_TAGGED", "Tagged_Date"},
    {"DESCRIPTION", "Description"},
    {"MAJOR_BRAND", kDropped},
    {"TERMS_OF_USE", "TermsOfUse"},
    {"AERMS_OF_USE", "TermsOfUse"},
    {"CONTENT_TYPE", "ContentType"},
    {"DATE_ENCODED", "Encoded_Date"},
    {"DATE_RELEASE", "Released_Date"},
    {"CREATION_TIME", "Encoded_Date"},
    {"MINOR_VERSION", kDropped},
    {"DATE_RECORDED", "Recorded_Date"},
    {"DATE_RELEASED", "Released_Date"},
    {"DATE_DIGITIZED", "Mastered_Date"},
    {"ENCODER_OPTIONS", "Encoded_Library_Settings"},
    {"ENCODER_SETTINGS", "Encoded_Library_Settings"},
    {"COMPATIBLE_BRANDS", kDropped},
    {"ORIGINAL_MEDIA_TYPE", "OriginalSourceForm"},
    {"ORIGINAL_SOURCE_FORM", "OriginalSourceForm"},
    {"HANDLER_NAME", "Title"},
}};

constexpr std::array<std::string_view, 7> kInternalEverywhere{
    "BPS", "DURATION", "NUMBER_OF_BYTES", "NUMBER_OF_FRAMES", "_STATISTICS_TAGS", "_STATISTICS_WRITING_APP",
    "_STATISTICS_WRITING_DATE_UTC"};
constexpr std::array<std::string_view, 5> kInternalForTracks{"ENCODER", "SOURCE_ID", "CREATION_TIME",
                                                             "ENCODER_OPTIONS", "ENCODER_SETTINGS"};

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8Length(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
  // continuation byte such as 0x80 fits no case and gives 0.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII. The size test has to precede the loop,
  // which reads the following bytes.
  if (n == 0 || (n == 2 && b < 0xC2) || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  if (n == 3) {
    const auto c = static_cast<unsigned char>(s[i + 1]);
    // After 0xE0 a second byte below 0xA0 is an overlong form; after 0xED one from 0xA0 up would
    // encode a UTF-16 surrogate.
    if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c >= 0xA0)) return 0;
  }
  if (n == 4) {
    const auto c = static_cast<unsigned char>(s[i + 1]);
    // 0xF0 followed by less than 0x90 is overlong. 0xF4 followed by 0x90 or more, and the lead
    // bytes 0xF5 to 0xF7, lie beyond U+10FFFF.
    if ((b == 0xF0 && c < 0x90) || (b == 0xF4 && c >= 0x90) || b > 0xF4) return 0;
  }
  return n;
}

}  // namespace

std::string sanitizeMatroskaTagValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8Length(text, i);
    if (n == 0) {
      out += kReplacement;
      // Step one byte only, so that a valid character right behind the bad byte is still found.
      ++i;
      continue;
    }
    const auto b = static_cast<unsigned char>(text[i]);
    // Tab, line feed and carriage return survive. The two-byte case covers U+0080 to U+009F,
    // stored as 0xC2 0x80 to 0xC2 0x9F.
    const bool control = (n == 1 && ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F)) ||
                         (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F);
    if (control) {
      out += kReplacement;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

bool matroskaTagLooksTechnical(std::string_view value) {
  const std::string v = strings::ToLower(strings::TrimSpace(value));
  if (v == "handler" || v == "soun" || v == "vide" || v == "soundhandler" || v == "videohandler" ||
      v == "sound handler" || v == "video handler") {
    return true;
  }
  // Catches longer names by their ending: "Main Video Handler" matches after lowering.
  return v.size() >= 8 && v.ends_with(" handler");
}

bool matroskaTagSuppressesSubtree(const std::vector<std::string>& path, std::string_view value) {
  if (path.size() != 1) return false;
  const std::string& n = path[0];
  if (n == "FPS" || n == "TOOL" || n == "Tool" || n == "BITSPS" || n == "MAJOR_BRAND" || n == "STEREO_MODE" ||
      n == "MINOR_VERSION" || n == "COMPATIBLE_BRANDS") {
    return true;
  }
  // These two depend on the value: a HANDLER_NAME of "VideoHandler" hides its subtree, while
  // "Opening scene" is kept and reported as a title.
  return (n == "TIMECODE" || n == "HANDLER_NAME") && matroskaTagLooksTechnical(value);
}

std::vector<matroskaTagField> normalizeMatroskaTag(const std::vector<std::string>& path, std::string_view value) {
  const std::string_view trimmed = strings::TrimSpace(value);
  if (path.empty() || trimmed.empty() || trimmed == "N/A") return {};
  matroskaTagField f;
  f.rawName = strings::Join(path, "/");
  f.value = sanitizeMatroskaTagValue(trimmed);
  std::vector<std::string> parts = path;
  std::string& first = parts[0];
  // The bounds are the shortest and longest tags in the table, FPS with 3 characters and
  // ORIGINAL_SOURCE_FORM with 20. A longer row would never be looked up unless the limit rises
  // with it.
  if (first.size() >= 3 && first.size() <= 20) {
    if (first == "SAMPLE" && parts.size() == 2 && parts[1] == "PART_NUMBER") return {};
    if (first == "SAMPLE" && parts.size() == 2 && parts[1] == "TITLE") {
      parts = {"Title_More"};
    } else if (first == "TIMECODE") {
      first = matroskaTagLooksTechnical(f.value) ? std::string() : "TimeCode_FirstFrame";
    } else if (first == "HANDLER_NAME") {
      first = matroskaTagLooksTechnical(f.value) ? std::string() : "Title";
    } else {
      for (const nameRow& row : kFirstComponent) {
        if (row.tag != first) continue;
        if (row.tag == "DATE") {
          // 2020-05-01T10:00:00 becomes 2020-05-01 10:00:00.
          if (size_t t = f.value.find('T'); t != std::string::npos) f.value[t] = ' ';
        }
        if (row.tag == "CREATION_TIME" || row.tag == "DATE_DIGITIZED") f.value += " UTC";
        first = row.name == kDropped ? std::string() : std::string(row.name);
        break;
      }
    }
  }
  // Applies to every component, not just the first: ORIGINAL/URL becomes Original/Url.
  for (std::string& p : parts) {
    if (p == "BARCODE") p = "BarCode";
    if (p == "COMMENT") p = "Comment";
    if (p == "ORIGINAL") p = "Original";
    if (p == "URL") p = "Url";
  }
  f.name = strings::Join(parts, "/");
  // A dropped tag without nested components ends here, its only component having been emptied.
  if (f.name.empty()) return {};
  std::vector<matroskaTagField> out{f};
  // A time code brings a second field that names its origin. The order of 0 is a placeholder until
  // matroskaTagSet::Add numbers the field.
  if (f.name == "TimeCode_FirstFrame") out.push_back({f.rawName, "TimeCode_Source", "Matroska tags", 0});
  return out;
}

bool matroskaTagIsInternal(std::string_view raw_name, std::string_view kind) {
  const size_t slash = raw_name.rfind('/');
  // Only the last component counts, so A/BPS is judged as BPS.
  const std::string_view last = slash == std::string_view::npos ? raw_name : raw_name.substr(slash + 1);
  for (std::string_view n : kInternalEverywhere) {
    if (n == last) return true;
  }
  if (kind == "General") return false;
  for (std::string_view n : kInternalForTracks) {
    if (n == last) return true;
  }
  return false;
}

// Characters that are neither listed separators nor ASCII letters, digits or underscores vanish:
// "Track/Position" gives Track_Position and "3D" gives _3D.
std::string darodIrarJSONName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == ' ' || c == '*' || c == ',' || c == '.' || c == '/' || c == ':' || c == '@') {
      out += '_';
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      out += c;
    }
  }
  if (out.empty()) return "Unknown";
  if (out[0] >= '0' && out[0] <= '9') out.insert(out.begin(), '_');
  return out;
}

std::string matroskaDynamicJSONName(std::string_view name, std::set<std::string>* used) {
  std::string key = darodIrarJSONName(name);
  // Different names can reduce to one key, so a clash adds the bytes of the original name in hex:
  // "A B" after a used A_B becomes A_B_412042.
  if (key == "Unknown" || used->count(key) > 0) {
    key += "_";
    for (char c : name) key += Sprintf("%02X", static_cast<unsigned char>(c));
  }
  while (used->count(key) > 0) key += "_Tag";
  used->insert(key);
  return key;
}

}  // namespace pomex::darodirar::analyser
