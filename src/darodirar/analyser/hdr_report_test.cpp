// One HDR10 HEVC stream, encoded once and copied into every container that carries it: each text
// report states the HDR format, the colour description, the mastering display and both light
// levels that its structured report holds, in the text report's order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/strings.h"
#include "darodirar/analyser/entry.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

using nlohmann::json;

// Mastering primaries other than the colour primaries, and a peak other than MaxCLL, so that no
// line can stand in for another.
constexpr const char* kHDRReportX265 =
    "log-level=error:hdr10=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:"
    "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(40000000,50):max-cll=1000,400";

struct hdrReportLine {
  const char* label;
  const char* text;
  const char* key;  // the structured value behind the line
};
// In the text report's order.
const std::vector<hdrReportLine> kHDRReportLines = {
    {"HDR format", "SMPTE ST 2086, HDR10 compatible", "HDR_Format"},
    {"Color primaries", "BT.2020", "colour_primaries"},
    {"Transfer characteristics", "PQ", "transfer_characteristics"},
    {"Matrix coefficients", "BT.2020 non-constant", "matrix_coefficients"},
    {"Mastering display color primaries", "Display P3", "MasteringDisplay_ColorPrimaries"},
    {"Mastering display luminance", "min: 0.0050 cd/m2, max: 4000 cd/m2", "MasteringDisplay_Luminance"},
    {"Maximum Content Light Level", "1000 cd/m2", "MaxCLL"},
    {"Maximum Frame-Average Light Level", "400 cd/m2", "MaxFALL"},
};

class HDRReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    Encode("hdr10", {"-pix_fmt", "yuv420p10le", "-x265-params", kHDRReportX265, "-color_primaries", "bt2020",
                     "-color_trc", "smpte2084", "-colorspace", "bt2020nc"});
    Encode("sdr", {"-pix_fmt", "yuv420p", "-x265-params", "log-level=error"});
  }
  // A few frames written by ffmpeg into Matroska, remuxed by mkvmerge and copied into MP4, MPEG-TS
  // and BDAV.
  static void Encode(const std::string& base, std::vector<std::string> args) {
    std::vector<std::string> encode = {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-frames:v", "5",
                                       "-c:v", "libx265", "-preset", "ultrafast"};
    encode.insert(encode.end(), args.begin(), args.end());
    encode.push_back(P(base + ".mkv"));
    FF(encode);
    testing::RunToolOk({"mkvmerge", "-q", "-o", P(base + ".mkvmerge.mkv"), P(base + ".mkv")});
    FF({"-i", P(base + ".mkv"), "-c", "copy", P(base + ".mp4")});
    FF({"-i", P(base + ".mkv"), "-c", "copy", "-f", "mpegts", P(base + ".ts")});
    FF({"-i", P(base + ".mkv"), "-c", "copy", "-f", "mpegts", "-mpegts_m2ts_mode", "1", P(base + ".m2ts")});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string P(std::string_view name) { return dir_->Join(name).string(); }
  static void FF(std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    testing::RunToolOk(argv);
  }

  // The Video section's lines of the text report, as (label, value).
  static std::vector<std::pair<std::string, std::string>> VideoText(const Report& report) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string text = RenderWithOptions({report}, "TEXT", "").value_or("");
    bool video = false;
    for (const std::string& line : strings::Split(text, "\n")) {
      if (line.empty()) {
        video = false;
      } else if (line == "Video") {
        video = true;
      } else if (video) {
        const strings::CutResult kv = strings::Cut(line, " : ");
        out.emplace_back(std::string(strings::TrimSpace(kv.before)), std::string(kv.after));
      }
    }
    return out;
  }

  static json VideoJSON(const Report& report) {
    const json doc = json::parse(RenderWithOptions({report}, "JSON", "").value_or("{}"));
    for (const json& t : doc["media"]["track"]) {
      if (t.value("@type", "") == "Video") return t;
    }
    return json::object();
  }

  struct videoReport {
    std::vector<std::pair<std::string, std::string>> lines;
    json structured;
  };
  static videoReport Video(const std::string& name) {
    videoReport out;
    auto report = AnalyzeFile(Context::Background(), P(name));
    EXPECT_TRUE(report.has_value());
    if (!report) return out;
    out.lines = VideoText(*report);
    out.structured = VideoJSON(*report);
    EXPECT_FALSE(out.lines.empty()) << "no Video section";
    return out;
  }

  static testing::TempDir* dir_;
};

testing::TempDir* HDRReport::dir_ = nullptr;

constexpr const char* kHDRReportContainers[] = {".mkv", ".mkvmerge.mkv", ".mp4", ".ts", ".m2ts"};

TEST_F(HDRReport, EveryContainerStatesTheHDR10LinesInOrder) {
  for (const char* container : kHDRReportContainers) {
    const std::string name = std::string("hdr10") + container;
    SCOPED_TRACE(name);
    const auto [lines, structured] = Video(name);
    size_t previous = 0;
    for (size_t i = 0; i < kHDRReportLines.size(); ++i) {
      const hdrReportLine& want = kHDRReportLines[i];
      SCOPED_TRACE(want.label);
      EXPECT_TRUE(structured.contains(want.key)) << "the structured report lacks " << want.key;
      std::vector<size_t> at;
      for (size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].first == want.label) at.push_back(n);
      }
      EXPECT_EQ(at.size(), 1u);
      if (at.size() != 1) continue;
      EXPECT_EQ(lines[at[0]].second, want.text);
      if (i > 0) {
        EXPECT_GT(at[0], previous) << "out of order";
      }
      previous = at[0];
    }
  }
}

// The same stream without HDR metadata or a colour description: no container makes the lines up.
TEST_F(HDRReport, AStreamWithoutThemHasNone) {
  for (const char* container : kHDRReportContainers) {
    const std::string name = std::string("sdr") + container;
    SCOPED_TRACE(name);
    const auto [lines, structured] = Video(name);
    for (const hdrReportLine& line : kHDRReportLines) {
      EXPECT_FALSE(structured.contains(line.key)) << line.key;
      for (const auto& [label, value] : lines) EXPECT_NE(label, line.label) << value;
    }
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
