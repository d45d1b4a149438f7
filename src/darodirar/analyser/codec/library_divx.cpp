/*
 * Maps a DivX writing-library text to a version and date: the fixed prefix is cut off, and the
 * rest is looked up as a string in a table built on first use.
 */
#include "darodirar/analyser/codec/library_divx.h"

#include <map>

namespace pomex::darodirar::analyser {

namespace {

constexpr std::string_view kDivXPrefix = "DivX503b";

struct divxLibraryRecord {
  std::string_view version;
  std::string_view date;
};

const std::map<std::string_view, divxLibraryRecord>& divxBuilds() {
  static const auto* table = new std::map<std::string_view, divxLibraryRecord>{
      {"830", {"5.0.5", "2003-04-24"}},
      {"1025", {"5.1.1 Beta2", "2003-11"}},
      {"1338", {"5.2.1 (DrDivX 106)", "2004-09-08"}},
      {"1571", {"6.0.0", "2005-06-15"}},
      {"1988", {"6.2.5", "2006-07"}},
      {"2207", {"6.5.1", "2007-03"}},
      {"2432", {"6.7.0", "2007-09-20"}},
      {"2816", {"6.8.5", "2009-08-20"}},
  };
  return *table;
}

}  // namespace

libraryVersionDate divxLibraryVersionDate(std::string_view text) {
  if (!text.starts_with(kDivXPrefix)) return {};
  std::string_view build = text.substr(kDivXPrefix.size());
  // The closing p is not part of the build number: DivX503b2816p looks up 2816 and gives 6.8.5.
  if (!build.empty() && build.back() == 'p') build.remove_suffix(1);
  const auto& builds = divxBuilds();
  auto it = builds.find(build);
  // A build missing from the table leaves Found false.
  if (it == builds.end()) return {};
  return {std::string(it->second.version), std::string(it->second.date), true};
}

}  // namespace pomex::darodirar::analyser
