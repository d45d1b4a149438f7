/*
 * Table-driven checks of the BHD names for sources, types and standard-definition resolutions.
 * Each type case fills a fresh PreparedMetadata and runs it through both Type and SearchType, so
 * the two are held together. The disc cases sit on or near the size limits, where a changed
 * comparison would show.
 */
#include "trackers/bhdmeta/bhdmeta.h"

#include <gtest/gtest.h>

namespace pomex::trackers::bhdmeta {
namespace {

constexpr int64_t kGiB = int64_t{1} << 30;

TEST(BHDSource, Names) {
  struct Case {
    const char* in;
    std::optional<std::string> want;
  };
  // "Remux" is a type and not a source, so it gives nullopt just as empty text does.
  const Case cases[] = {{"  web-dl ", "WEB"}, {"BluRay", "Blu-ray"}, {"Remux", std::nullopt}, {"ntsc dvd", "DVD"},
                        {"UHDTV", "HDTV"},    {"hd dvd", "HD-DVD"},  {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(Source(c.in), c.want) << c.in;
  EXPECT_TRUE(isDVDSource(" pal "));
  EXPECT_FALSE(isDVDSource("HD-DVD"));
}

TEST(BHDType, Releases) {
  struct Case {
    const char* name;
    // The cases below fill these fields by position, so a new or moved field means changing every
    // row. The parsed fields go to m.Release and the plain ones to m itself, which lets a row show
    // which of the two is used.
    std::string disc;
    int64_t size = 0;
    std::string uhd, type, parsedType, source, parsedSource, res, parsedSize;
    std::string want;
  };
  const Case cases[] = {
      {"bd 49 GiB", "BDMV", 49 * kGiB, "", "", "", "", "", "", "", "BD 50"},
      {"uhd 49 GiB", "bdmv", 49 * kGiB, "uhd", "", "", "", "", "", "", "UHD 50"},
      {"bd 60 GiB", "BDMV", 60 * kGiB, "", "", "", "", "", "", "", "Other"},
      {"uhd 60 GiB", "BDMV", 60 * kGiB, "UHD", "", "", "", "", "", "", "UHD 66"},
      {"uhd 20 GiB", "BDMV", 20 * kGiB, "UHD", "", "", "", "", "", "", "BD 25"},
      {"exactly 25 GiB", "BDMV", 25 * kGiB, "", "", "", "", "", "", "", "BD 50"},
      {"size unknown uhd", "BDMV", 0, "UHD", "", "", "", "", "", "", "UHD 100"},
      {"size unknown", "BDMV", 0, "", "", "", "", "", "", "", "Other"},
      {"past 100 GiB", "BDMV", 100 * kGiB, "UHD", "", "", "", "", "", "", "UHD 100"},
      {"dvd9", "DVD", 0, "", "", "", "", "", "", "dvd9", "DVD 9"},
      {"dvd5", "DVD", 0, "", "", "", "", "", "", " DVD5 ", "DVD 5"},
      {"dvd untagged", "DVD", 0, "", "", "", "", "", "", "", "Other"},
      {"parsed remux pal", "", 0, "", "", "Remux", "", "PAL", "", "", "DVD Remux"},
      {"hd-dvd remux uhd", "", 0, "UHD", "REMUX", "", "HD-DVD", "", "", "", "Other"},
      {"uhd remux", "", 0, "UHD", "REMUX", "", "BluRay", "", "", "", "UHD Remux"},
      {"bd remux", "", 0, "", "remux", "", "Blu-ray", "", "", "", "BD Remux"},
      {"encode 1080P", "", 0, "", "ENCODE", "", "", "", "1080P", "", "1080p"},
      {"encode 576i", "", 0, "", "ENCODE", "", "", "", "576i", "", "Other"},
      {"encode 4320p", "", 0, "", "ENCODE", "", "", "", "4320p", "", "Other"},
      {"hddvd disc follows file rules", "HDDVD", 0, "", "ENCODE", "", "", "", "720p", "", "720p"},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    m.DiscType = c.disc;
    m.SourceSize = c.size;
    m.UHD = c.uhd;
    m.Type = c.type;
    m.Release.Type = c.parsedType;
    m.Source = c.source;
    m.Release.Source = c.parsedSource;
    m.Release.Resolution = c.res;
    m.Release.Size = c.parsedSize;
    EXPECT_EQ(Type(m), c.want) << c.name;
    // The comparison is exact, which works because the DVD rows spell the disc type in upper case.
    // For DVDs, SearchType has no value even where Type names one, such as "DVD 9".
    EXPECT_EQ(SearchType(m).has_value(), c.disc != "DVD") << c.name;
  }
}

TEST(BHDIsSD, Resolutions) {
  // "576i" counts as SD here, while Type gives "Other" for it.
  for (const char* r : {"576i", "480p", "540p"}) {
    api::PreparedMetadata m;
    m.Release.Resolution = r;
    EXPECT_TRUE(IsSD(m)) << r;
  }
  // A missing resolution is not taken for SD.
  for (const char* r : {"720p", ""}) {
    api::PreparedMetadata m;
    m.Release.Resolution = r;
    EXPECT_FALSE(IsSD(m)) << r;
  }
}

}  // namespace
}  // namespace pomex::trackers::bhdmeta
