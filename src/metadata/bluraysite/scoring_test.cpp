/*
 * Checks the penalties, note texts and selection rules of the scorer with small hand-made records.
 * Local and Full build a disc and a release that agree in every scored respect, and the tests
 * change one side at a time so that a deduction can be traced to its cause. Notes are compared as
 * exact strings, so rewording or reordering them in the scorer breaks these tests.
 */
#include "metadata/bluraysite/scoring.h"

#include <gtest/gtest.h>

namespace pomex::metadata::bluraysite::internal {
namespace {

// The values are positional: for audio they are language, codec, Atmos text, channels and bitrate.
// At 45.3 GB the expected format is BD-50.
DiscSummary Local() {
  DiscSummary bd;
  bd.SizeGB = 45.3;
  bd.Video = {{"MPEG-4 AVC Video", "1080p"}};
  bd.Audio = {{"English", "DTS-HD Master Audio", "", "5.1", "3800 kbps"}};
  bd.Subtitles = {"English"};
  return bd;
}

// Scores 100 against Local(), so a test that alters one spec sees that spec's penalty alone.
api::BlurayReleaseCandidate Full() {
  api::BlurayReleaseCandidate c;
  c.ReleaseID = "1";
  c.Title = "Film Blu-ray";
  c.Specs.Video = {"MPEG-4 AVC", "1080p"};
  c.Specs.Audio = {"English: DTS-HD Master Audio 5.1"};
  c.Specs.Subtitles = {"English"};
  c.Specs.Discs = {"Blu-ray Disc", 1, "BD-50"};
  return c;
}

// The "(-0.0)" in the expected notes is the fixed minus sign of the format string in front of a
// zero penalty.
TEST(ScoringTest, CompleteAgreementScores100) {
  auto c = Full();
  DiscSummary bd = Local();
  scoreCandidate(c, &bd);
  EXPECT_DOUBLE_EQ(c.Score, 100);
  EXPECT_EQ(c.MatchNotes,
            (std::vector<std::string>{"disc format matches BD-50", "video codec matches", "resolution matches",
                                      "audio full=1 partial=0 missing=0 extra=0 (-0.0)",
                                      "subtitles matched=1 missing=0 extra=0 (-0.0)"}));
  EXPECT_FALSE(c.SpecsMissing);
}

TEST(ScoringTest, WithoutLocalSummaryOrSpecs) {
  auto c = Full();
  scoreCandidate(c, nullptr);
  // All specs are present, so only the 15 for the absent summary is taken off.
  EXPECT_DOUBLE_EQ(c.Score, 85);
  EXPECT_EQ(c.MatchNotes, std::vector<std::string>{"local BDInfo unavailable (-15)"});

  api::BlurayReleaseCandidate empty;
  DiscSummary bd = Local();
  scoreCandidate(empty, &bd);
  // Four missing specs take 20 and the empty codec 80, which already reaches zero; audio and
  // subtitles take 5 each, and the result of -10 is raised to 0.
  EXPECT_DOUBLE_EQ(empty.Score, 0);
  EXPECT_TRUE(empty.SpecsMissing);
  EXPECT_EQ(empty.MatchNotes[0], "missing video specs (-5)");
  EXPECT_EQ(empty.MatchNotes[3], "missing disc specs (-5)");
  // Index 4 follows the four missing-spec notes directly because an empty disc format returns
  // before adding a note of its own.
  EXPECT_EQ(empty.MatchNotes[4], "video codec mismatch \"\" vs \"MPEG-4 AVC Video\" (-80)");
  EXPECT_EQ(empty.MatchNotes[5], "resolution matches");
}

// Sizes 25 and 66 sit on the exclusive bounds and therefore expect the next larger format, so
// "BD-66" fails for a disc of 66. The last two rows show that an empty format or a size of zero
// skips the comparison.
TEST(ScoringTest, DiscFormats) {
  struct Case {
    double size;
    const char* format;
    double penalty;
    bool generic;
  } cases[] = {
      {45.3, "BD-50", 0, false}, {45.3, "bd 50", 0, false},  {45.3, "2 BD-50", 0, false},
      {45.3, "BD", 5, true},     {45.3, "BD-25", 50, false}, {45.3, "multiple discs", 50, false},
      {25, "BD-50", 0, false},   {66, "BD-100", 0, false},   {66, "BD-66", 50, false},
      {10, "", 0, false},        {0, "BD-25", 0, false},
  };
  for (const auto& c : cases) {
    auto cand = Full();
    cand.Specs.Discs.Format = c.format;
    DiscSummary bd = Local();
    bd.SizeGB = c.size;
    std::vector<std::string> notes;
    EXPECT_DOUBLE_EQ(scoreDiscFormat(cand, bd, notes), c.penalty) << c.size << " " << c.format;
    EXPECT_EQ(cand.GenericDisc, c.generic) << c.format;
  }
  // The note quotes the candidate's format as it was given, not the lower-cased copy used for
  // matching.
  auto cand = Full();
  cand.Specs.Discs.Format = "BD-25";
  std::vector<std::string> notes;
  scoreDiscFormat(cand, Local(), notes);
  EXPECT_EQ(notes, std::vector<std::string>{"disc format mismatch \"BD-25\" vs BD-50 (-50)"});
}

// "Theora" and "576i" are in no table, so they exercise the substring fallback; an empty codec
// fails whereas an empty resolution passes.
TEST(ScoringTest, CodecsAndResolutions) {
  EXPECT_TRUE(codecMatches("MPEG-4 AVC", "h.264"));
  EXPECT_FALSE(codecMatches("HEVC", "MPEG-4 AVC Video"));
  EXPECT_TRUE(codecMatches("VC1", "VC-1 Video"));
  EXPECT_TRUE(codecMatches("Theora", "theora video"));
  EXPECT_FALSE(codecMatches("", "MPEG-4 AVC"));
  EXPECT_TRUE(resolutionMatches("4K (2160p)", "2160p"));
  EXPECT_FALSE(resolutionMatches("1080p", "2160p"));
  EXPECT_TRUE(resolutionMatches("", "1080p"));
  EXPECT_TRUE(resolutionMatches("1080i", "1080p"));
  EXPECT_FALSE(resolutionMatches("576i", "480i"));
}

TEST(ScoringTest, Audio) {
  DiscSummary bd = Local();
  bd.Audio = {{"English", "DTS-HD Master Audio", "", "5.1", "3800 kbps"},
              {"English", "Dolby Digital Audio", "", "2.0", "192 kbps"}};
  auto c = Full();
  std::vector<std::string> notes;
  // The first track takes the only line. The second is missing, but at 192 kbps and not in first
  // place it costs 2.5 instead of 5.
  EXPECT_DOUBLE_EQ(scoreAudio(c, bd, notes), 2.5);
  EXPECT_EQ(notes, std::vector<std::string>{"audio full=1 partial=0 missing=1 extra=0 (-2.5)"});

  DiscSummary single = Local();
  c.Specs.Audio = {"English: LPCM 2.0"};  // language alone: score 1
  notes.clear();
  // The lone track counts as missing for 10, and the unused line adds 5 as an extra.
  EXPECT_DOUBLE_EQ(scoreAudio(c, single, notes), 15);
  c.Specs.Audio = {"English: DTS-HD Master Audio 7.1"};  // language and codec: partial
  notes.clear();
  EXPECT_DOUBLE_EQ(scoreAudio(c, single, notes), 5);
  c.Specs.Audio = {};
  notes.clear();
  // With no audio lines the scorer returns its 5 before writing a note, hence the empty notes.
  EXPECT_DOUBLE_EQ(scoreAudio(c, single, notes), 5);
  EXPECT_TRUE(notes.empty());

  EXPECT_EQ(audioTrackScore("English: Dolby TrueHD Atmos 7.1",
                            {"English", "Dolby TrueHD/Atmos Audio", "Atmos Audio", "7.1", ""}),
            3);
  EXPECT_EQ(audioTrackScore("French: DTS 5.1", {"English", "DTS", "", "5.1", ""}), 0);
  // "Mono" stands for 1.0, so language and channels give 2 although no codec is named.
  EXPECT_EQ(audioTrackScore("English: Mono", {"English", "LPCM Audio", "", "1.0", ""}), 2);
  EXPECT_EQ(normalizeAudioToken("DTS-HD Master Audio"), "dts-hd");
  EXPECT_EQ(normalizeAudioToken("LPCM Audio"), "pcm");
  EXPECT_EQ(normalizeAudioToken("Opus Audio"), "opus");
  // Covers trimming, the suffix in any case, the inclusive limit of 258 and a signed number.
  for (const char* low : {"192 kbps", "256kbps", " 258 KBPS ", "-5"}) EXPECT_TRUE(lowBitrate(low)) << low;
  for (const char* high : {"640 kbps", "", "kbps", "259"}) EXPECT_FALSE(lowBitrate(high)) << high;
}

TEST(ScoringTest, Subtitles) {
  EXPECT_EQ(normalizeSubtitle("English (SDH)"), "english sdh");
  EXPECT_EQ(normalizeSubtitle("  Portuguese-BR  "), "portuguese br");
  EXPECT_TRUE(subtitlesMatch("Chinese (Traditional)", "Traditional Chinese"));
  EXPECT_FALSE(subtitlesMatch("English", "English SDH"));
  // Two texts without letters or digits don't match, even when identical.
  EXPECT_FALSE(subtitlesMatch("()", "()"));
  auto c = Full();
  c.Specs.Subtitles = {"English SDH", "French"};
  std::vector<std::string> notes;
  // The only disc subtitle is unmatched, which costs 10, and the two unused entries add 5 each.
  EXPECT_DOUBLE_EQ(scoreSubtitles(c, Local(), notes), 20);
  EXPECT_EQ(notes, std::vector<std::string>{"subtitles matched=0 missing=1 extra=2 (-20.0)"});
}

TEST(ScoringTest, OrderingAndSelection) {
  LookupInput input;
  input.ScoreThreshold = 94.5;
  input.SingleThreshold = 89.5;
  api::BlurayMetadata record;
  orderAndSelect(record, input);
  // An empty list uses the single threshold, and the function returns before giving a reason.
  EXPECT_DOUBLE_EQ(record.Threshold, 89.5);
  EXPECT_DOUBLE_EQ(record.BestScore, 0);
  EXPECT_EQ(record.SelectionReason, "");
  input.SingleThreshold = 0;
  orderAndSelect(record, input);
  // A threshold of zero is replaced by the default of 100.
  EXPECT_DOUBLE_EQ(record.Threshold, 100);

  input.SingleThreshold = 89.5;
  auto make = [](std::string id, std::string title, double score) {
    api::BlurayReleaseCandidate c;
    c.ReleaseID = std::move(id);
    c.Title = std::move(title);
    // Built from c.ReleaseID because id has already been moved from. The blanks around it let a
    // later check show that SelectedURL comes out trimmed.
    c.URL = " https://site/" + c.ReleaseID + " ";
    c.Score = score;
    return c;
  };
  // With three candidates the limit is 94.5, which 94.4 just misses, so nothing is selected.
  record.Candidates = {make("a", "Zeta", 94.4), make("b", "Alpha", 94.4), make("c", "Mid", 50)};
  orderAndSelect(record, input);
  EXPECT_EQ(record.Candidates[0].ReleaseID, "b");  // equal scores by title
  EXPECT_DOUBLE_EQ(record.BestScore, 94.4);
  EXPECT_EQ(record.SelectedReleaseID, "");
  EXPECT_EQ(record.SelectionReason, "best score 94.4 below threshold 94.5");

  record.Candidates.push_back(make("d", "Best", 99));
  orderAndSelect(record, input);
  EXPECT_EQ(record.SelectedReleaseID, "d");
  EXPECT_EQ(record.SelectedURL, "https://site/d");
  EXPECT_TRUE(record.AutoSelected);
  EXPECT_EQ(record.SelectionReason, "score");

  // The id is found despite blanks and a different case, and wins with a score of 50, well below
  // the threshold.
  input.SelectedReleaseID = " C ";
  orderAndSelect(record, input);
  EXPECT_EQ(record.SelectedReleaseID, "c");
  EXPECT_FALSE(record.AutoSelected);
  EXPECT_EQ(record.SelectionReason, "manual");
  // The same record had "d" selected just before, so the count shows that only one candidate stays
  // accepted after the choice changes.
  int accepted = 0;
  for (auto& c : record.Candidates) accepted += c.Accepted ? 1 : 0;
  EXPECT_EQ(accepted, 1);

  input.SelectedReleaseID = "zz";  // not a candidate: the automatic choice
  orderAndSelect(record, input);
  EXPECT_EQ(record.SelectedReleaseID, "d");
}

}  // namespace
}  // namespace pomex::metadata::bluraysite::internal
