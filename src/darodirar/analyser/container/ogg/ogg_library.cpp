/*
 * Turns an Ogg stream's vendor text into a library name, version and date, and joins these for
 * display. splitOggLibrary breaks the text into words and looks for a date first, since the Theora
 * version is found by its position after the date word. formatOggLibraryDisplay trims the text,
 * splits it and falls back to the trimmed text when no name was set.
 */
#include "darodirar/analyser/container/ogg/ogg_library.h"

#include <optional>
#include <vector>

#include "base/strings.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr size_t kOggDateWordLength = 8;
constexpr size_t kTheoraVersionWords = 3;

bool isDateWord(std::string_view word) {
  if (word.size() != kOggDateWordLength) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

oggLibrary splitOggLibrary(std::string_view format, std::string_view vendor) {
  oggLibrary result;
  const std::vector<std::string> words = strings::Fields(vendor);
  std::optional<size_t> date_index;
  for (size_t i = 0; i < words.size(); ++i) {
    // The first match wins; later eight-digit words are ignored.
    if (isDateWord(words[i])) {
      const std::string& w = words[i];
      result.Date = w.substr(0, 4) + "-" + w.substr(4, 2) + "-" + w.substr(6, 2);
      date_index = i;
      break;
    }
  }
  if (format == "Opus") {
    if (strings::Contains(strings::ToLower(vendor), "opus")) result.Name = "libopus";
  } else if (format == "Theora") {
    result.Name = "libTheora";
    // With the words "a 20200102 3 2 1" the date index is 1 and 5 - 1 - 1 = 3 words follow, giving
    // "3.2.1". With fewer the version stays empty.
    if (date_index && words.size() - *date_index - 1 >= kTheoraVersionWords) {
      result.Version = words[*date_index + 1] + "." + words[*date_index + 2] + "." + words[*date_index + 3];
    }
  } else if (format == "Vorbis") {
    result.Name = "libVorbis";
    if (strings::Contains(vendor, "20020717")) {
      result.Version = "1.0";
    } else if (strings::Contains(vendor, "20070622")) {
      result.Version = "1.2";
    }
  }
  return result;
}

std::string formatOggLibraryDisplay(std::string_view format, std::string_view vendor) {
  const std::string_view trimmed = strings::TrimSpace(vendor);
  const oggLibrary library = splitOggLibrary(format, trimmed);
  if (library.Name.empty()) return std::string(trimmed);
  std::string out = library.Name;
  if (!library.Version.empty()) out += " " + library.Version;
  if (!library.Date.empty()) out += " (" + library.Date + ")";
  return out;
}

}  // namespace pomex::darodirar::analyser
