/*
 * Reads the payloads of the ftyp, mvhd, mdhd and hdlr boxes into report fields, header records and
 * a name. The parsers share no state and can be called in any order. Each checks the payload
 * length before it reads at fixed offsets, and answers damaged input with an empty result; the two
 * header records signal success through ok.
 */
#include "darodirar/analyser/container/mp4/mp4_meta.h"

#include <iterator>
#include <string_view>

#include "darodirar/analyser/container/mp4/mp4_box.h"

namespace pomex::darodirar::analyser {

namespace {

std::string_view mp4FormatProfile(std::string_view brand) {
  // The digits start at 3 because iso2 has its own answer below: iso6 gives Base Media, iso2 gives
  // Version 2. An unlisted brand gives an empty view, and parseFtyp then leaves the field out.
  if (brand.size() == 4 && brand.starts_with("iso") && brand[3] >= '3' && brand[3] <= '9') return "Base Media";
  if (brand == "isom") return "Base Media";
  if (brand == "iso2" || brand == "mp42") return "Base Media / Version 2";
  if (brand == "mp41") return "Base Media / Version 1";
  if (brand == "qt  ") return "QuickTime";
  return {};
}

// Does no bounds check, so the caller must have made sure that offset + n lies within data. The
// view points into the payload; results are copied into strings before they are returned.
std::string_view mp4Chars(std::span<const uint8_t> data, size_t offset, size_t n) {
  return {reinterpret_cast<const char*>(data.data() + offset), n};
}

bool mp4IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// QuickTime writes the Macintosh language number below 0x400, where no packed code can lie (a
// packed first letter sets bit 10): 0 is English. ISO 639-2/T codes by number; empty where the
// Macintosh list has no language.
constexpr std::string_view kMacLanguages[] = {
    "eng", "fra", "deu", "ita", "nld", "swe", "spa", "dan", "por", "nor", "heb", "jpn", "ara", "fin", "ell", "isl",
    "mlt", "tur", "hrv", "zho", "urd", "hin", "tha", "kor", "lit", "pol", "hun", "est", "lav", "sme", "fao", "fas",
    "rus", "zho", "nld", "gle", "sqi", "ron", "ces", "slk", "slv", "yid", "srp", "mkd", "bul", "ukr", "bel", "uzb",
    "kaz", "aze", "aze", "hye", "kat", "ron", "kir", "tgk", "tuk", "mon", "mon", "pus", "kur", "kas", "snd", "bod",
    "nep", "san", "mar", "ben", "asm", "guj", "pan", "ori", "mal", "kan", "tam", "tel", "sin", "mya", "khm", "lao",
    "vie", "ind", "tgl", "msa", "msa", "amh", "tir", "orm", "som", "swa", "kin", "run", "nya", "mlg", "epo"};
// The second run of the list starts at 128 (Welsh).
constexpr uint16_t kMacLanguagesSecondRun = 128;
constexpr std::string_view kMacLanguagesFrom128[] = {"cym", "eus", "cat", "lat", "que", "grn", "aym", "tat",
                                                     "uig", "dzo", "jav", "sun", "glg", "afr", "bre", "iku",
                                                     "gla", "glv", "gle", "ton", "grc", "kal", "aze"};
// Packed letters count from 1, so the lowest possible first letter gives 1 << 10 = 0x400.
constexpr uint16_t kPackedLanguageFloor = 0x400;
// A language's number is its index, so a lost or added entry would shift the ones after it. The
// tables cover 0 to 94 and 128 to 150.
static_assert(std::size(kMacLanguages) == 95 && std::size(kMacLanguagesFrom128) == 23);

std::string mp4MacLanguage(uint16_t code) {
  if (code < std::size(kMacLanguages)) return std::string(kMacLanguages[code]);
  // Code 130 gives index 2, "cat". Codes 95 to 127 and those above 150 fall through to the empty
  // string.
  if (code >= kMacLanguagesSecondRun && code - kMacLanguagesSecondRun < std::ssize(kMacLanguagesFrom128)) {
    return std::string(kMacLanguagesFrom128[code - kMacLanguagesSecondRun]);
  }
  return {};
}

}  // namespace

std::vector<Field> parseFtyp(std::span<const uint8_t> payload) {
  if (payload.size() < 8) return {};
  std::vector<Field> out;
  const std::string_view major = mp4Chars(payload, 0, 4);
  if (const auto profile = mp4FormatProfile(major); !profile.empty()) {
    out.push_back({"Format profile", std::string(profile)});
  }
  std::string brands;
  // Compatible brands follow the major brand and the minor version. at never passes the payload's
  // end, so the unsigned subtraction cannot wrap. Of 18 bytes, brands at 8 and 12 are taken and
  // the last two bytes ignored.
  for (size_t at = 8; payload.size() - at >= 4; at += 4) {
    if (!brands.empty()) brands += '/';
    brands += mp4Chars(payload, at, 4);
  }
  if (payload.size() >= 12) out.push_back({"Codec ID", std::string(major) + " (" + brands + ")"});
  return out;
}

mp4MovieHeader parseMvhdMeta(std::span<const uint8_t> payload) {
  mp4MovieHeader out;
  if (payload.size() < 20) return {};
  uint64_t duration = 0;
  // The first byte is the version. Version 1 widens both dates and the duration to 64 bits, which
  // moves the timescale from offset 12 to 20 and raises the needed length to 32.
  switch (payload[0]) {
    case 0:
      out.creationTime = mp4U32(payload, 4);
      out.modificationTime = mp4U32(payload, 8);
      out.timescale = mp4U32(payload, 12);
      duration = mp4U32(payload, 16);
      break;
    case 1:
      if (payload.size() < 32) return {};
      out.creationTime = mp4U64(payload, 4);
      out.modificationTime = mp4U64(payload, 12);
      out.timescale = mp4U32(payload, 20);
      duration = mp4U64(payload, 24);
      break;
    default:
      return {};
  }
  // Guards the division below; the dates already read are dropped too.
  if (out.timescale == 0) return {};
  out.durationSeconds = static_cast<double>(duration) / static_cast<double>(out.timescale);
  out.ok = true;
  return out;
}

mp4MediaHeader parseMdhdMeta(std::span<const uint8_t> payload) {
  mp4MediaHeader out;
  if (payload.size() < 24) return {};
  uint16_t language = 0;
  switch (payload[0]) {
    case 0:
      out.timescale = mp4U32(payload, 12);
      out.durationTicks = mp4U32(payload, 16);
      language = mp4U16(payload, 20);
      break;
    case 1:
      if (payload.size() < 36) return {};
      out.timescale = mp4U32(payload, 20);
      out.durationTicks = mp4U64(payload, 24);
      language = mp4U16(payload, 32);
      break;
    default:
      return {};
  }
  if (out.timescale == 0) return {};
  if (language < kPackedLanguageFloor) {
    out.language = mp4MacLanguage(language);
  } else {
    for (const int shift : {10, 5, 0}) {
      // Three 5-bit letters, the first in the highest bits, with bit 15 ignored: 0x15C7 splits
      // into 5, 14 and 7, "eng".
      const int letter = (language >> shift) & 0x1F;
      if (letter < 1 || letter > 26) {
        // Drops letters already collected, so the language is three letters or nothing.
        out.language.clear();
        break;
      }
      out.language += static_cast<char>(letter + 0x60);
    }
  }
  out.durationSeconds = static_cast<double>(out.durationTicks) / static_cast<double>(out.timescale);
  out.ok = true;
  return out;
}

std::string parseHdlrName(std::span<const uint8_t> payload) {
  if (payload.size() < 25) return {};
  std::string_view name = mp4Chars(payload, 24, payload.size() - 24);
  // QuickTime writes a counted (Pascal) string; ISO files a NUL-terminated one.
  if (const auto count = static_cast<uint8_t>(name[0]); name.size() >= 2 && count < 32 && count <= name.size() - 1) {
    // A first byte below 32 is no printable character, so it is taken as a count if that many
    // bytes follow. A name starting with "S" (83) stays whole.
    name = name.substr(1, count);
  }
  // Without a NUL, find returns npos and the whole name is kept.
  name = name.substr(0, name.find('\0'));
  while (!name.empty() && mp4IsSpace(name.front())) name.remove_prefix(1);
  while (!name.empty() && mp4IsSpace(name.back())) name.remove_suffix(1);
  return std::string(name);
}

}  // namespace pomex::darodirar::analyser
