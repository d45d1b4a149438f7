/*
 * Drives the Matroska pass from a ready-made parser result and checks what lands in the General
 * stream and in the finished report. The fixture first builds the state the pass works on: a
 * 1000-byte file, its open handle and the General base fields. A test then fills a
 * matroskaAnalysisResult, hands it to applyMatroskaResult and reads General through its canonical
 * seed or its text fields. Finish comes last: it runs the shared finishing, then the Matroska end
 * steps, and returns a report that the writers can render.
 */
#include <gtest/gtest.h>

#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/format.h"
#include "darodirar/analyser/general.h"
#include "darodirar/analyser/matroska_pass.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "testing/temp_dir.h"

namespace pomex::darodirar::analyser {
namespace {

// A parsed Matroska result run through the pass and the end steps, as the driver runs them once
// the parser exists.
class MatroskaPass : public ::testing::Test {
 protected:
  // Four signature bytes and 996 zeros make a 1000-byte file. The same number goes into both sizes
  // and the base fields, so the rates and remainders in the tests can be worked out by hand.
  void SetUp() override {
    path = dir.WriteFile("movie.mkv", std::string("\x1A\x45\xDF\xA3", 4) + std::string(996, '\0')).string();
    auto opened = mediaFile::Open(path, Context::Background());
    ASSERT_TRUE(opened.has_value());
    file = std::move(*opened);
    state.path = path;
    state.format = std::string(kFormatMatroska);
    state.statusSize = state.analysisSize = 1000;
    // The state keeps only the address of file, which is declared before state and so is destroyed
    // after it.
    state.file = &file;
    state.general = buildGeneralBaseFields(path, kFormatMatroska, 1000, "");
  }

  // Values go in without a label or display text, so a track carries structured values only.
  static Stream Track(std::string_view kind, std::vector<std::pair<std::string, std::string>> values) {
    canonicalStreamBuilder b = newCanonicalStreamBuilder(std::string(kind));
    for (const auto& [k, v] : values) b.Fill(k, v, "", "");
    Stream s = b.Snapshot(false, false, false, false);
    s.Kind = std::string(kind);
    return s;
  }

  // The report takes copies of General and the streams, so copying must wait until the last step
  // that changes them.
  Report Finish() {
    applySharedGeneralFinishing(state.general, state.streams, state.format, state.info, state.analysisSize);
    finalizeCanonicalGeneralFields(&state.general);
    sortFields("General", state.general.Fields);
    sortStreams(state.streams);
    runMatroskaEndSteps(state);
    Report r;
    r.Ref = path;
    r.General = state.general;
    r.Streams = state.streams;
    attachCanonicalStore(&r);
    return r;
  }

  std::string G(std::string_view key) { return canonicalSeedValue(state.general, key).value_or("<none>"); }
  std::string GText(std::string_view label) {
    for (const Field& f : state.general.Fields) {
      if (f.Name == label) return f.Value;
    }
    return "<none>";
  }

  testing::TempDir dir;
  std::string path;
  mediaFile file;
  analysisState state;
};

TEST_F(MatroskaPass, GeneralValuesFromTheResult) {
  matroskaAnalysisResult result;
  result.ok = true;
  // Rounded straight to three decimals this would be 5.000, yet 5.001 is expected below. The bit
  // rate is 1000 * 8 / 5.0005 = 1599.84, reported as 1600.
  result.info.DurationSeconds = 5.0004999999;
  result.general = {{"Unique ID", " 123456 (0x1E240)"},
                    {"Writing application", " mkvmerge v80.0 ('Roundabout') 64-bit "},
                    {"Writing library", "libebml v1.4.4 + libmatroska v1.7.1"},
                    {"Title", "A Title"},
                    {"ErrorDetectionType", "Per level 1"},
                    {"Format", "not replacing the base field"}};
  result.globalTags = {{"ENCODER", "Lavf60.3.100"}};
  result.attachmentNames = {"cover.jpg", "font.ttf"};
  result.streams = {Track("Video", {{"FrameCount", "120"}, {"UniqueID", "1"}}),
                    Track("Text", {{"CodecID", "D_WEBVTT/SUBTITLES"}})};
  ASSERT_TRUE(applyMatroskaResult(state, result).has_value());

  EXPECT_EQ(G("UniqueID"), "123456");
  EXPECT_EQ(GText("Writing application"), "mkvmerge v80.0 ('Roundabout') 64-bit");
  EXPECT_EQ(G("Encoded_Application"), " mkvmerge v80.0 ('Roundabout') 64-bit ");
  EXPECT_EQ(GText("Writing library"), "libebml v1.4.4 + libmatroska v1.7.1 / Lavf60.3.100");
  EXPECT_EQ(G("Encoded_Library"), "libebml v1.4.4 + libmatroska v1.7.1 / Lavf60.3.100");
  EXPECT_EQ(GText("Format"), "Matroska");
  EXPECT_EQ(G("Title"), "A Title");
  EXPECT_EQ(G("Movie"), "A Title");
  EXPECT_EQ(G("IsStreamable"), "No");
  EXPECT_EQ(projectedCanonicalSeedValue(state.general, "Duration"), "5.001");
  EXPECT_EQ(G("OverallBitRate"), "1600");
  EXPECT_EQ(G("FrameCount"), "120");
  bool extra = false;
  // The flag starts false, so a General without an extra object fails too. Comparing the rendered
  // form also fixes the member order: error detection type, then attachments.
  for (const fieldEntry& e : state.general.canonicalSeed) {
    if (entryKey(e) == "extra" && e.Node) {
      extra = renderStructuredNode(*e.Node) ==
              R"({"ErrorDetectionType":"Per level 1","Attachments":"cover.jpg / font.ttf"})";
    }
  }
  EXPECT_TRUE(extra);

  const Report report = Finish();
  // A parsed Matroska file renders in every writer.
  for (const char* format : {"TEXT", "JSON", "XML", "HTML", "CSV"}) {
    auto doc = RenderWithOptions({report}, format, "");
    ASSERT_TRUE(doc.has_value()) << format;
    EXPECT_NE(doc->find("Matroska"), std::string::npos) << format << "\n" << *doc;
  }
  EXPECT_NE(RenderWithOptions({report}, "TEXT", "raw")->find("Matroska"), std::string::npos);
}

// A global ENCODER tag joins the library line when it names Lavf, as in the test above; "x264
// core" adds nothing. The result has no duration either, so General must get none.
TEST_F(MatroskaPass, EncoderTagsOtherThanLavfLeaveTheLibraryAlone) {
  matroskaAnalysisResult result;
  result.ok = true;
  result.general = {{"Writing library", "libebml v1.4.4 + libmatroska v1.7.1"}};
  result.globalTags = {{"ENCODER", "x264 core"}};
  ASSERT_TRUE(applyMatroskaResult(state, result).has_value());
  EXPECT_EQ(GText("Writing library"), "libebml v1.4.4 + libmatroska v1.7.1");
  EXPECT_EQ(G("IsStreamable"), "Yes");
  EXPECT_EQ(G("Duration"), "<none>");
}

// The General size is what the streams leave over: 1000 - 600 - 300 = 100. It is read again after
// Finish because the later steps must not lose it.
TEST_F(MatroskaPass, StreamSizesAndTheRetainedGeneralSize) {
  matroskaAnalysisResult result;
  result.ok = true;
  result.info.DurationSeconds = 10;
  result.streams = {Track("Video", {{"StreamSize", "600"}, {"BitRate_Mode", "VBR"}}),
                    Track("Audio", {{"StreamSize", "300"}, {"BitRate_Mode", "VBR"}})};
  ASSERT_TRUE(applyMatroskaResult(state, result).has_value());
  EXPECT_EQ(canonicalSeedJSONOnlyValue(state.general, "StreamSize"), "100");
  EXPECT_EQ(G("OverallBitRate_Mode"), "VBR");
  const Report report = Finish();
  EXPECT_EQ(canonicalSeedJSONOnlyValue(report.General, "StreamSize"), "100");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
