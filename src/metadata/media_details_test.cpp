// Media details from hand-written report tracks (the formats no local encoder makes: E-AC-3
// JOC, TrueHD Atmos, DTS:X, Dolby Vision), the marks, the audio policy and the refresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "metadata/media_details.h"
#include "metadata/metautil/logger_for_test.h"
#include "testing/temp_dir.h"

namespace pomex::metadata {
namespace {

// Checks the media-details helpers one at a time on values built in memory, without an encoder or
// analyser. Tables drive the audio description, the language prefix, the bloat policy and the
// encode-settings check, while the marks, the container and the overrides are checked on small
// records. audioTrack and withOriginal build the inputs that several tests share. The
// request-scoped test joins the prefix and the policy, calling them repeatedly on one record to
// show that results neither pile up nor go stale.
darodIrarTrack audioTrack(json::Value fields) {
  // The argument is a copy, so setting the type here leaves the caller's value alone.
  fields["@type"] = "Audio";
  return fields;
}

TEST(AudioFromMediaTest, Formats) {
  // Commentary defaults to false, so only the row that expects a skipped commentary track has to
  // spell it out.
  struct Case {
    const char* name;
    std::vector<json::Value> tracks;
    std::string audio, channels;
    bool commentary = false;
  };
  // The channel text depends on count and layout together. Twelve channels with four top ones (Tfl
  // Tfr Tbl Tbr) leave eight, one of them LFE, hence 7.1.4. Six channels whose layout lacks LFE
  // give 6.0, but "Object Based" names no speakers, so eight channels still read as 7.1. Without a
  // layout, three channels become 2.1 and ten become 9.1. With several tracks, the commentary at
  // stream order 1 is passed over for the FLAC at 2, and the id "2 (0x1100)" counts as 2 and beats
  // 3.
  const std::vector<Case> cases = {
      {"no audio", {}, "", ""},
      {"E-AC-3 JOC",
       {audioTrack({{"Format", "E-AC-3"},
                    {"Format_Commercial_IfAny", "Dolby Digital Plus with Dolby Atmos"},
                    {"Format_AdditionalFeatures", "JOC"},
                    {"Channels", "6"},
                    {"ChannelLayout", "L R C LFE Ls Rs"}})},
       "DD+ 5.1 Atmos", "5.1"},
      {"TrueHD Atmos 7.1.4",
       {audioTrack({{"Format", "MLP FBA"},
                    {"Format_AdditionalFeatures", "16-ch"},
                    {"Channels", "12"},
                    {"ChannelLayout", "L R C LFE Ls Rs Lb Rb Tfl Tfr Tbl Tbr"}})},
       "TrueHD 7.1.4 Atmos", "7.1.4"},
      {"TrueHD Atmos without top channels",
       {audioTrack({{"Format", "MLP FBA"},
                    {"Format_AdditionalFeatures", "16-ch"},
                    {"Channels", "8"},
                    {"ChannelLayout", "L R C LFE Ls Rs Lb Rb"}})},
       "TrueHD 7.1 Atmos", "7.1"},
      {"DTS:X from XLL X",
       {audioTrack({{"Format", "DTS"},
                    {"Format_Commercial_IfAny", "DTS-HD Master Audio"},
                    {"Format_AdditionalFeatures", "XLL X"},
                    {"Channels", "8"},
                    {"ChannelLayout", "C L R Ls Rs Lb Rb LFE"}})},
       "DTS:X 7.1", "7.1"},
      {"DTS-HD MA marked DTS:X",
       {audioTrack({{"Format", "DTS"},
                    {"Format_Commercial_IfAny", "DTS-HD Master Audio"},
                    {"Format_AdditionalFeatures", "DTS:X"},
                    {"Channels", "6"},
                    {"ChannelLayout", "C L R Ls Rs LFE"}})},
       "DTS-HD MA DTS:X 5.1", "5.1"},
      {"DTS with XLL", {audioTrack({{"Format", "DTS"}, {"Format_AdditionalFeatures", "XLL"}, {"Channels", "2"}})},
       "DTS-HD MA 2.0", "2.0"},
      {"DTS es lower case", {audioTrack({{"Format", "DTS"}, {"Format_AdditionalFeatures", "es"}, {"Channels", "6"}})},
       "DTS-ES 5.1", "5.1"},
      {"surround EX on 5.1",
       {audioTrack({{"Format", "AC-3"},
                    {"Format_Settings", "Dolby Surround EX"},
                    {"Channels", "6"},
                    {"ChannelLayout", "L R C LFE Ls Rs"}})},
       "DD EX 5.1", "5.1"},
      {"surround EX on stereo", {audioTrack({{"Format", "AC-3"}, {"Format_Settings", "Dolby Surround EX"}, {"Channels", "2"}})},
       "DD 2.0", "2.0"},
      // The analyser's report names an AC-3 stream's mode Format_Settings_Mode.
      {"surround EX as the report's mode",
       {audioTrack({{"Format", "AC-3"},
                    {"Format_Settings_Mode", "Dolby Surround EX"},
                    {"Channels", "6"},
                    {"ChannelLayout", "L R C LFE Ls Rs"}})},
       "DD EX 5.1", "5.1"},
      {"Pro Logic IIz is no EX", {audioTrack({{"Format", "AC-3"}, {"Format_Settings_Mode", "Dolby Pro Logic IIz"}, {"Channels", "6"}})},
       "DD 5.1", "5.1"},
      {"DD 7.1 is DD+", {audioTrack({{"Format", "AC-3"}, {"Channels", "8"}})}, "DD+ 7.1", "7.1"},
      {"Auro3D title", {audioTrack({{"Format", "DTS"}, {"Title", "Auro3D mix"}, {"Channels", "6"}})},
       "DTS 5.1 Auro3D", "5.1"},
      {"channels without digits", {audioTrack({{"Format", "AAC"}, {"Channels", "Object Based"}})}, "AAC Unknown",
       "Unknown"},
      {"ten channels", {audioTrack({{"Format", "FLAC"}, {"Channels", "10"}})}, "FLAC 9.1", "9.1"},
      {"three channels", {audioTrack({{"Format", "FLAC"}, {"Channels", "3"}})}, "FLAC 2.1", "2.1"},
      {"object layout no LFE", {audioTrack({{"Format", "FLAC"}, {"Channels", "8"}, {"ChannelLayout", "Object Based"}})},
       "FLAC 7.1", "7.1"},
      {"layout without LFE", {audioTrack({{"Format", "FLAC"}, {"Channels", "6"}, {"ChannelLayout", "L R C Ls Rs Cb"}})},
       "FLAC 6.0", "6.0"},
      {"commentary first by stream order",
       {audioTrack({{"Format", "AAC"}, {"Title", "Director's Commentary"}, {"StreamOrder", "1"}, {"Channels", "2"}}),
        audioTrack({{"Format", "FLAC"}, {"StreamOrder", "2"}, {"Channels", "6"}})},
       "FLAC 5.1", "5.1", true},
      {"lowest id",
       {audioTrack({{"Format", "AAC"}, {"ID", "3"}, {"Channels", "2"}}),
        audioTrack({{"Format", "Opus"}, {"ID", "2 (0x1100)"}, {"Channels", "2"}})},
       "Opus 2.0", "2.0"},
      {"MPEG layer 3", {audioTrack({{"Format", "MPEG Audio"}, {"Format_Profile", "Layer 3"}, {"Channels", "2"}})},
       "MP3 2.0", "2.0"},
      {"MPEG layer 1", {audioTrack({{"Format", "MPEG Audio"}, {"Format_Profile", "Layer 1"}, {"Channels", "2"}})},
       "MPEG Audio 2.0", "2.0"},
      {"codec id", {audioTrack({{"Format", "Audio"}, {"CodecID", "A_AAC-2"}, {"Channels", "2"}})}, "AAC 2.0", "2.0"},
      {"unknown codec id", {audioTrack({{"Format", "Audio"}, {"CodecID", "A_XYZ"}, {"Channels", "2"}})},
       "Audio 2.0", "2.0"},
  };
  for (const auto& c : cases) {
    api::PreparedMetadata m;
    // No disc data is passed and the record is blank, so the result rests on the tracks alone.
    auto got = audioFromMedia(c.tracks, nullptr, m);
    EXPECT_EQ(got.Description, c.audio) << c.name;
    EXPECT_EQ(got.Channels, c.channels) << c.name;
    EXPECT_EQ(got.Commentary, c.commentary) << c.name;
  }
}

// With a BDMV disc type and disc data present, the first disc audio entry decides and the AAC
// stereo track in the report is ignored.
TEST(AudioFromMediaTest, BlurayFirstAudioWins) {
  discparse::BDInfo bd;
  bd.Audio.push_back({"English", "Dolby TrueHD/Atmos Audio", "7.1", "48 kHz", "", "", "Atmos"});
  api::PreparedMetadata m;
  m.DiscType = "BDMV";
  std::vector<darodIrarTrack> tracks = {audioTrack({{"Format", "AAC"}, {"Channels", "2"}})};
  auto got = audioFromMedia(tracks, &bd, m);
  EXPECT_EQ(got.Description, "TrueHD 7.1 Atmos");
  EXPECT_FALSE(got.Commentary);
  // Blank channels on the disc entry turn into "Unknown"; they are not filled from the report's
  // track, which would have given 2.0.
  bd.Audio[0].Channels = " ";
  EXPECT_EQ(audioFromMedia(tracks, &bd, m).Description, "TrueHD Unknown Atmos");
}

// Makes a record with just the two inputs the language rules compare: the original language and
// the audio languages found. The TMDB optional is filled first because the next line writes
// through it.
api::PreparedMetadata withOriginal(std::string lang, std::vector<std::string> audio) {
  api::PreparedMetadata m;
  m.ExternalMetadata.TMDB = api::TMDBMetadata{};
  m.ExternalMetadata.TMDB->OriginalLanguage = std::move(lang);
  m.AudioLanguages = std::move(audio);
  return m;
}

TEST(AudioLanguageTest, Prefix) {
  struct Case {
    std::string original;
    std::vector<std::string> audio;
    std::string in, out;
    std::string disc;
  };
  // With French as original, English plus French gives Dual-Audio, English alone gives Dubbed, and
  // French alone gives no prefix. A prefix already in the text is removed before the decision, so
  // "Dual-Audio DD+ 5.1" with English only comes back bare, and "dubbed" with nothing after it
  // ends up empty. On a BDMV disc the old prefix is removed and no new one is added. The
  // unrecognised originals "xx" and "und" leave the text without a prefix.
  const std::vector<Case> cases = {
      {"fr", {"English", "French"}, "DD+ 5.1", "Dual-Audio DD+ 5.1", ""},
      {"fr", {"English"}, "DD+ 5.1", "Dubbed DD+ 5.1", ""},
      {"fr", {"French"}, "DD+ 5.1", "DD+ 5.1", ""},
      {"en", {"English", "French"}, "DD+ 5.1", "Dual-Audio DD+ 5.1", ""},
      {"en", {"English"}, "Dual-Audio DD+ 5.1", "DD+ 5.1", ""},
      {"fr", {"French", "German"}, "AAC 2.0", "Dual-Audio AAC 2.0", ""},
      {"xx", {"English", "French"}, "AAC 2.0", "AAC 2.0", ""},
      {"und", {"English"}, "AAC 2.0", "AAC 2.0", ""},
      {"fr", {"English", "French"}, "Dual-Audio DTS 5.1", "DTS 5.1", "BDMV"},
      {"fr", {"English", "French"}, "dubbed", "", ""},
  };
  for (const auto& c : cases) {
    auto m = withOriginal(c.original, c.audio);
    m.DiscType = c.disc;
    EXPECT_EQ(applyAudioLanguagePrefix(c.in, m), c.out) << c.original << " " << c.in;
  }
  // Without TMDB data there is no original language to compare with, so two languages alone do not
  // earn a prefix.
  auto none = withOriginal("", {"English", "French"});
  none.ExternalMetadata.TMDB.reset();
  EXPECT_EQ(applyAudioLanguagePrefix("AAC 2.0", none), "AAC 2.0");
}

// Codes, regional tags and names have to meet in one spelling, or "nb" and "nor" would count as
// two languages. An undetermined "und" becomes "unknown", while blank input stays empty.
TEST(AudioLanguageTest, Canonical) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zh-Hans", "chinese"}, {"Mandarin", "chinese"},   {"cmn", "chinese"},  {"nb", "norwegian"},
      {"Norwegian Bokmål", "norwegian"}, {"nor", "norwegian"}, {"en-US", "english"}, {"fr", "french"},
      {"und", "unknown"},     {"  ", ""}};
  for (const auto& [in, want] : cases) EXPECT_EQ(canonicalAudioLanguage(in), want) << in;
}

// One record meets three outcomes: BHD is blocked, AITHER only gets a warning in the log, and FF
// gets neither. English is the original here, so the reason lists just French and German.
TEST(AudioBloatTest, Policy) {
  metautil::testing::RecordingLogger log;
  auto m = withOriginal("en", {"English", "French", "German"});
  m.Trackers = {"BHD", "AITHER", "FF"};
  applyAudioBloatPolicy(&m, m.Trackers, log);
  // The size is asserted before the lookups below, because operator[] would itself add a missing
  // key.
  ASSERT_EQ(m.BlockedTrackers.size(), 1u);
  EXPECT_EQ(m.BlockedTrackers["BHD"], std::vector<std::string>{"audio"});
  ASSERT_EQ(m.TrackerRuleFailures["BHD"].size(), 1u);
  EXPECT_EQ(m.TrackerRuleFailures["BHD"][0].Rule, "audio_bloat");
  EXPECT_EQ(m.TrackerRuleFailures["BHD"][0].Reason,
            "audio languages French, German are not allowed for this tracker on bloated releases");
  EXPECT_TRUE(log.Has(api::LogLevel::kWarn, "metadata: audio may be considered bloated on AITHER languages=[French German]"));
  EXPECT_FALSE(log.Has(api::LogLevel::kWarn, "on FF"));

  struct Case {
    std::string original;
    std::vector<std::string> audio;
    std::vector<std::string> trackers;
    std::vector<std::string> block, warn;
  };
  // English and the original language are not counted as bloat: Romanian with English passes for
  // SPD, and adding Hungarian brings a warning. BHD only warns when the original language is
  // absent from the audio, as with French and German on an English title. In the last row "bhd"
  // and " BHD " fold into one blocked id.
  const std::vector<Case> cases = {
      {"en", {"French", "German"}, {"BHD"}, {}, {"BHD"}},
      {"ro", {"Romanian", "English", "Hungarian"}, {"SPD"}, {}, {"SPD"}},
      {"ro", {"Romanian", "English"}, {"SPD"}, {}, {}},
      {"fr", {"English", "French"}, {"BHD"}, {}, {}},
      {"en", {"English", "German"}, {"bhd", " BHD "}, {"BHD"}, {}},
  };
  for (const auto& c : cases) {
    auto mm = withOriginal(c.original, c.audio);
    auto d = resolveAudioBloatPolicy(c.trackers, mm);
    std::vector<std::string> block, warn;
    // Only the tracker ids are gathered; the reason text is checked on the record above.
    for (const auto& [k, v] : d.Block) block.push_back(k);
    for (const auto& [k, v] : d.Warn) warn.push_back(k);
    EXPECT_EQ(block, c.block) << c.original;
    EXPECT_EQ(warn, c.warn) << c.original;
  }
}

// The policy may run again on a record it has already changed, so a second call must leave the
// audio text and the marks as the first one did.
TEST(AudioBloatTest, RequestScopedPolicyIsIdempotent) {
  metautil::testing::RecordingLogger log;
  config::Config cfg;
  auto m = withOriginal("en", {"English", "German"});
  m.Trackers = {"BHD"};
  m.Audio = "DD 5.1";
  ASSERT_TRUE(ApplyRequestScopedAudioPolicy(&m, log, cfg));
  // The copy is taken after the first call, so the comparison is between one run and two, not
  // between before and after.
  auto once = m;
  ASSERT_TRUE(ApplyRequestScopedAudioPolicy(&m, log, cfg));
  // The second call receives "Dual-Audio DD 5.1" as its input; if the old prefix were not removed
  // first, the text would carry it twice.
  EXPECT_EQ(m.Audio, "Dual-Audio DD 5.1");
  EXPECT_EQ(m.BlockedTrackers, once.BlockedTrackers);
  EXPECT_EQ(m.TrackerRuleFailures, once.TrackerRuleFailures);
  // count looks without inserting. It proves the key is there, while the comparisons with the copy
  // show that no mark was added twice.
  EXPECT_EQ(m.BlockedTrackers.count("BHD"), 1u);
  // AITHER draws a warning but no mark for these languages, so empty maps afterwards mean the BHD
  // marks were taken away and not replaced.
  m.Trackers = {"AITHER"};
  ASSERT_TRUE(ApplyRequestScopedAudioPolicy(&m, log, cfg));
  EXPECT_TRUE(m.BlockedTrackers.empty()) << "a new tracker selection drops the old marks";
  EXPECT_TRUE(m.TrackerRuleFailures.empty());
  // A null record is accepted and reported as success.
  EXPECT_TRUE(ApplyRequestScopedAudioPolicy(nullptr, log, cfg));
}

TEST(MarksTest, AddAndRemove) {
  // A loses its only reason and goes with it, B loses "claim" and keeps "dupe", and C goes because
  // its list was empty from the start.
  blockMap b = {{"A", {"audio"}}, {"B", {"claim", "dupe"}}, {"C", {}}};
  b = removeTrackerBlockReason(removeTrackerBlockReason(b, "audio"), "claim");
  EXPECT_EQ(b, (blockMap{{"B", {"dupe"}}}));
  // The stored rule has outer blanks and capitals, yet the plain lower-case name has to find it.
  ruleFailureMap r = {{"X", {api::RuleFailure{" Audio_Bloat ", "r", ""}}}};
  EXPECT_TRUE(removeTrackerRule(r, "audio_bloat").empty());
  blockMap add;
  // Both spellings land under AITHER and the second adds nothing; a blank tracker or a blank
  // reason must not even create a key.
  addMetadataTrackerBlockReason(add, "aither", "claim");
  addMetadataTrackerBlockReason(add, "AITHER", "claim");
  addMetadataTrackerBlockReason(add, " ", "claim");
  addMetadataTrackerBlockReason(add, "BHD", " ");
  EXPECT_EQ(add, (blockMap{{"AITHER", {"claim"}}}));
  ruleFailureMap fr;
  addMetadataTrackerRuleFailure(fr, "ptp", "claim_active", "Claimed");
  // This differs from the first failure only in case and blanks, so it counts as the same one. The
  // call after it is dropped because rule and reason are both blank; one of them alone would be
  // enough to be stored.
  addMetadataTrackerRuleFailure(fr, "PTP", " CLAIM_ACTIVE ", "claimed");
  addMetadataTrackerRuleFailure(fr, "PTP", " ", " ");
  ASSERT_EQ(fr["PTP"].size(), 1u);
  // The add function sets only the rule and the reason, so the severity stays empty.
  EXPECT_EQ(fr["PTP"][0].Severity, "");
  EXPECT_EQ(uniqueUpperTrackers({"bhd", " BHD ", "", "ptp"}), (std::vector<std::string>{"BHD", "PTP"}));
}

TEST(ContainerTest, FromFilesAndDisc) {
  ::pomex::testing::TempDir dir;
  auto a = dir.Join("a.mkv").string(), b = dir.Join("b.MP4").string();
  // The sizes differ on purpose: 10 bytes against 20 lets the larger second file win, which shows
  // that list order does not decide when sizes are known. The upper-case extension also has to
  // come back in lower case.
  std::ofstream(a) << std::string(10, 'x');
  std::ofstream(b) << std::string(20, 'x');
  api::PreparedMetadata m;
  m.FileList = {a, b};
  EXPECT_EQ(containerFromMeta(m), "mp4");
  // Neither file exists, so there are no sizes to compare and the first one listed gives the
  // container.
  m.FileList = {dir.Join("gone.mkv").string(), dir.Join("gone.mp4").string()};
  EXPECT_EQ(containerFromMeta(m), "mkv");
  m.FileList.clear();
  // The only dot is in the folder name; "old/file" must not be taken for an extension.
  m.SourcePath = "/x/dir.old/file";
  EXPECT_EQ(containerFromMeta(m), "");
  for (auto [disc, want] : std::vector<std::pair<std::string, std::string>>{
           {"bdmv", "m2ts"}, {"DVD", "vob"}, {" HDDVD ", "evo"}}) {
    // The record still has the source path without an extension, so these answers come from the
    // disc type, matched without regard to case or outer blanks.
    m.DiscType = disc;
    EXPECT_EQ(containerFromMeta(m), want) << disc;
  }
}

// An override that is set replaces the stored value even when it is blank or false: three blanks
// clear the distributor, and false turns the stored 1 into 0.
TEST(OverridesTest, Apply) {
  api::PreparedMetadata m;
  m.Distributor = "Criterion";
  m.StreamOptimized = 1;
  m.ExternalMetadata.TMDB = api::TMDBMetadata{};
  m.MetadataOverrides.Distributor = "   ";
  m.MetadataOverrides.StreamOptimized = false;
  m.MetadataOverrides.OriginalLanguage = " fr ";
  m.MetadataOverrides.WebDV = true;
  applyMetadataOverrides(&m);
  EXPECT_EQ(m.Distributor, "");
  EXPECT_EQ(m.StreamOptimized, 0);
  EXPECT_TRUE(m.WebDV);
  // The language is trimmed on its way into the TMDB data that is present. The two checks below
  // make sure that the override does not create IMDb or TVmaze data that was absent.
  EXPECT_EQ(m.ExternalMetadata.TMDB->OriginalLanguage, "fr");
  EXPECT_FALSE(m.ExternalMetadata.IMDB.has_value());
  EXPECT_FALSE(m.ExternalMetadata.TVmaze.has_value());
}

TEST(EncodeSettingsTest, Normalize) {
  struct Case {
    std::string disc, type, codec;
    bool want;
  };
  // Of these rows only the HEVC encode outside a disc ends up false. A remux, an AV1 encode and a
  // BDMV disc are all accepted, although the records carry no encode settings.
  for (const auto& c : std::vector<Case>{{"", "REMUX", "HEVC", true},
                                         {"", "ENCODE", "HEVC", false},
                                         {"", "encode", "av1", true},
                                         {"bdmv", "ENCODE", "HEVC", true}}) {
    api::PreparedMetadata m;
    m.DiscType = c.disc;
    m.Type = c.type;
    m.VideoCodec = c.codec;
    normalizeDarodIrarSettings(&m);
    EXPECT_EQ(m.ValidDarodIrarSettings, c.want) << c.type << c.codec;
  }
}

}  // namespace
}  // namespace pomex::metadata
