/*
 * Checks hdrFormatText against a table of rows, each giving the text already present, the facts
 * found in the stream and the exact string wanted. The rows go from no format to combinations, and
 * the last three feed a finished text back with the same facts and want it unchanged.
 */
#include "darodirar/analyser/codec/hdr_format_text.h"

#include <gtest/gtest.h>

namespace pomex::darodirar::analyser {
namespace {

TEST(HDRFormatText, NamesEachFormatOnce) {
  // Profile 8 with compatibilityID 1 is written "8.1", while the codec string pads profile and
  // level to two digits, "08.06".
  const dolbyVisionConfig p81{
      .versionMajor = 1, .profile = 8, .level = 6, .rpuPresent = true, .blPresent = true, .compatibilityID = 1};
  const std::string dv = "Dolby Vision, Version 1.0, Profile 8.1, dvhe.08.06, BL+RPU, no metadata compression, "
                         "HDR10 compatible";
  const std::string hdr10 = "SMPTE ST 2086, HDR10 compatible";
  // After Dolby Vision the mastering display part also says "Version HDR10", which the text for
  // HDR10 alone leaves out, so the two strings cannot be shared.
  const std::string hdr10AfterDV = " / SMPTE ST 2086, Version HDR10, HDR10 compatible";
  const std::string plusA = "SMPTE ST 2094 App 4, Version 1, HDR10+ Profile A compatible";
  const std::string plusB = "SMPTE ST 2094 App 4, Version 1, HDR10+ Profile B compatible";
  struct Case {
    const char* name;
    std::string existing;
    hdrFormatFacts facts;
    std::string want;
  };
  // mastering is a count, not a flag: next to Dolby Vision, 2 repeats the part twice. An existing
  // Dolby Vision text wins over the one p81 would give.
  const Case cases[] = {
      {"no format", "", {}, ""},
      {"HDR10", "", {.mastering = 1}, hdr10},
      {"Dolby Vision alone", "", {.dolbyVision = &p81}, dv},
      {"Dolby Vision and the stream's mastering display", "", {.dolbyVision = &p81, .mastering = 1}, dv + hdr10AfterDV},
      {"Dolby Vision with the sample entry's and the stream's", "", {.dolbyVision = &p81, .mastering = 2},
       dv + hdr10AfterDV + hdr10AfterDV},
      {"a container's Dolby Vision text is kept", "Dolby Vision, Profile 5", {.dolbyVision = &p81, .mastering = 1},
       "Dolby Vision, Profile 5" + hdr10AfterDV},
      {"HDR10+", "", {.hdr10Plus = true, .hdr10PlusVersion = 1}, plusA},
      {"HDR10+ with tone mapping after Dolby Vision", dv,
       {.dolbyVision = &p81, .hdr10Plus = true, .hdr10PlusVersion = 1, .hdr10PlusToneMapping = true}, dv + " / " + plusB},
      {"a second pass over HDR10", hdr10, {.mastering = 1}, hdr10},
      {"a second pass over Dolby Vision and HDR10", dv + hdr10AfterDV, {.dolbyVision = &p81, .mastering = 1},
       dv + hdr10AfterDV},
      {"a second pass over HDR10+", plusA, {.hdr10Plus = true, .hdr10PlusVersion = 1}, plusA},
  };
  for (const Case& c : cases) EXPECT_EQ(hdrFormatText(c.existing, c.facts), c.want) << c.name;
}

}  // namespace
}  // namespace pomex::darodirar::analyser
