/*
 * Checks the exact text and numbers that the stream models, language table, default settings and
 * formatters hand to a report. The stream cases fill plain fields by hand and often reuse one
 * object, so an expectation depends on the assignments above it and the lines cannot be reordered
 * freely. Strings are compared whole, which makes spacing, separators and singular or plural
 * wording part of what is tested.
 */
#include "bdinfo/stream/stream.h"

#include <gtest/gtest.h>

#include "bdinfo/lang/lang.h"
#include "bdinfo/settings/settings.h"
#include "bdinfo/util/format.h"

namespace pomex::bdinfo {
namespace {

TEST(StreamModel, CodecNamesWithAudioFacts) {
  EXPECT_EQ(CodecNameForInfo(nullptr), "UNKNOWN");
  AudioStream a;
  a.StreamType = 0x84;
  a.HasExtensions = true;
  EXPECT_EQ(CodecNameForInfo(&a), "Dolby Digital Plus/Atmos Audio");
  EXPECT_EQ(CodecAltNameForInfo(&a), "DD AC3+");
  EXPECT_EQ(CodecShortNameForInfo(&a), "AC3+");
  // HasExtensions is still true here, yet type 0xA1 gets the plain name: the flag changes the name
  // for some types only.
  a.StreamType = 0xA1;
  EXPECT_EQ(CodecNameForInfo(&a), "Dolby Digital Plus Audio");
  a.StreamType = 0x83;
  EXPECT_EQ(CodecAltNameForInfo(&a), "Dolby Atmos");
  EXPECT_EQ(CodecShortNameForInfo(&a), "Atmos");
  a.HasExtensions = false;
  a.StreamType = 0x82;
  a.AudioMode = 4;
  EXPECT_EQ(CodecNameForInfo(&a), "DTS-ES Audio");
  Stream s;
  s.StreamType = 0x81;
  s.PID = 4352;
  EXPECT_EQ(s.String(), "AC3 (4352)");
  s.PacketCount = 1000;
  // 1000 packets at 192 bytes each make 192000.
  EXPECT_EQ(s.PacketSize(), 192000u);
}

TEST(StreamModel, AudioDescriptions) {
  AudioStream core;
  core.StreamType = 0x81;
  core.ChannelCount = 5;
  core.LFE = 1;
  core.SampleRate = 48000;
  core.BitRate = 640000;
  core.DialNorm = -27;
  // The copy is taken before the fields change, so core keeps 5 channels and 640 kbps for the
  // embedded part of the text.
  AudioStream a = core;
  a.StreamType = 0x84;
  a.ChannelCount = 7;
  a.BitRate = 1536000;
  a.CoreStream = std::make_shared<AudioStream>(core);
  // Bit rates are padded to five places, hence two spaces before 1536 and three before 640, the
  // separator's own space included.
  EXPECT_EQ(a.Description(),
            "7.1 / 48 kHz /  1536 kbps / DN -27dB (AC3 Embedded: 5.1 / 48 kHz /   640 kbps / DN -27dB)");
  AudioStream x;
  // Seven of the twelve labels are main channels, one is LFE and four begin with T, which gives
  // 7.1.4.
  x.ChannelLayoutText = "L R C LFE Ls Rs Lb Rb Tfl Tfr Tbl Tbr";
  EXPECT_EQ(x.ChannelDescription(), "7.1.4");
  x.ChannelLayoutText = "L R C LFE Ls Rs Lb Rb";
  x.ChannelCount = 7;
  x.LFE = 1;
  EXPECT_EQ(x.ChannelDescription(), "7.1");
  AudioStream empty;
  // A layout number alone yields no channel text, so the description begins with the bare
  // separator.
  empty.ChannelLayout = 12;
  empty.SampleRate = 44100;
  EXPECT_EQ(empty.Description(), " / 44 kHz");
  AudioStream dts;
  dts.StreamType = 0x82;
  dts.AudioMode = 4;
  dts.ChannelCount = 5;
  dts.LFE = 1;
  EXPECT_EQ(dts.ChannelDescription(), "5.1-ES");
}

TEST(StreamModel, CloneOwnsItsCoreAndDescriptors) {
  AudioStream a;
  a.CoreStream = std::make_shared<AudioStream>();
  a.CoreStream->BitRate = 5;
  a.Descriptors = std::vector<Descriptor>{{5, {1, 2}}};
  auto c = std::static_pointer_cast<AudioStream>(a.Clone());
  // A memberwise copy would share the core through its shared_ptr; the clone must hold another
  // object with equal contents.
  EXPECT_NE(c->CoreStream.get(), a.CoreStream.get());
  EXPECT_EQ(c->CoreStream->BitRate, 5);
  (*c->Descriptors)[0].Value[0] = 9;
  EXPECT_EQ((*a.Descriptors)[0].Value[0], 1);
}

TEST(StreamModel, VideoAndGraphicsDescriptions) {
  VideoStream v;
  EXPECT_EQ(v.Description(), "");
  v.Height = 1080;
  EXPECT_EQ(v.Description(), "1080p");
  v.SetFrameRate(4);
  v.AspectRatio = 3;
  v.EncodingProfile = "High Profile 4.1";
  EXPECT_EQ(v.Description(), "1080p / 29.970 fps / 16:9 / High Profile 4.1");
  // A whole rate prints without decimals, as 50, while code 4 above prints 29.970.
  v.SetFrameRate(6);
  v.BaseView = true;
  EXPECT_EQ(v.Description(), "Right Eye / 1080p / 50 fps / 16:9 / High Profile 4.1");
  v.SetFrameRate(5);
  // The getter answers the code just set, while FrameRateEnum reads 50000, which fits the 50 fps
  // printed for code 6.
  EXPECT_EQ(v.FrameRate(), 5);
  EXPECT_EQ(v.FrameRateEnum, 50000);
  GraphicsStream g;
  g.Width = 1920;
  g.Height = 1080;
  // With only forced captions set, they are the sole count printed, in the singular for 1; once
  // Captions is 3, the forced ones move into parentheses.
  g.ForcedCaptions = 1;
  EXPECT_EQ(g.Description(), "1920x1080 / 1 Forced Caption");
  g.Captions = 3;
  g.ForcedCaptions = 2;
  EXPECT_EQ(g.Description(), "1920x1080 / 3 Captions (2 Forced Captions)");
}

TEST(Languages, Table) {
  EXPECT_EQ(LanguageNameCount(), 459u);
  EXPECT_EQ(LanguageName("ger"), "German");
  EXPECT_EQ(LanguageName("deu"), "German");
  EXPECT_EQ(LanguageName("gre"), "Greek");
  EXPECT_EQ(LanguageName("ina"), "Interlingua (International");
  EXPECT_EQ(LanguageName("und"), "Undetermined");
  EXPECT_EQ(LanguageName("nob"), "Norwegian Bokmål");
  EXPECT_FALSE(LanguageName("ENG"));
  EXPECT_FALSE(LanguageName("xyz"));
  Stream s;
  s.SetLanguageCode("xyz");
  // A code without a table entry serves as its own name.
  EXPECT_EQ(s.LanguageName, "xyz");
}

TEST(Settings, Defaults) {
  const Settings s = DefaultSettings("reports");
  EXPECT_EQ(s.ReportFileName, "reports/BDInfo_{0}");
  // An empty directory must not leave a leading slash.
  EXPECT_EQ(DefaultSettings("").ReportFileName, "BDInfo_{0}");
  EXPECT_TRUE(s.GenerateStreamDiagnostics && s.EnableSSIF && s.FilterLoopingPlaylists && s.FilterShortPlaylists &&
              s.GenerateTextSummary && s.IncludeVersionAndNotes);
  EXPECT_FALSE(s.ExtendedStreamDiagnostics || s.BigPlaylistOnly || s.KeepStreamOrder || s.GroupByTime || s.ForumsOnly ||
               s.MainPlaylistOnly || s.SummaryOnly);
  EXPECT_EQ(s.FilterShortPlaylistsVal, 20);
}

TEST(Format, TimesAndNumbers) {
  // 5025.5 is 1 × 3600 + 23 × 60 + 45.5.
  EXPECT_EQ(FormatTime(5025.5, true), "1:23:45.500");
  // Rounding would carry this into 2:00:00.
  EXPECT_EQ(FormatTime(7199.9999, false), "1:59:59");
  EXPECT_EQ(FormatTime(90000, false), "25:00:00");
  EXPECT_EQ(FormatTime(-3, true), "0:00:00.000");
  // The pairs cover both sides of the first comma, a value beyond 32 bits, and signs, which must
  // not count as a digit when grouping.
  const std::pair<int64_t, const char*> numbers[] = {
      {0, "0"},          {999, "999"}, {1000, "1,000"},       {25025396736, "25,025,396,736"},
      {-1234, "-1,234"}, {-5, "-5"},   {1000000, "1,000,000"}};
  for (auto [n, want] : numbers) EXPECT_EQ(FormatNumber(n), want);
}

}  // namespace
}  // namespace pomex::bdinfo
