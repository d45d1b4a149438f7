/*
 * Pins the piece exponent rules with tables of sizes, options and tracker URLs, calling the
 * calculations directly and then through choosePieceExp, where the exact error texts are compared.
 * The tracker cases read the real tracker table, so a change to a row there can fail tests here.
 * Two short tests at the end cover the table lookup and the preset name helpers. All calls leave
 * verbose off, and no test depends on another.
 */
#include "halyn/torrent/piece_length.h"

#include <gtest/gtest.h>

#include "halyn/preset/preset.h"
#include "halyn/trackers/piece_config.h"

namespace pomex::halyn::torrent {
namespace {

constexpr int64_t kOneMiB = int64_t{1} << 20;
constexpr int64_t kOneGiB = int64_t{1} << 30;

// The maximum of 27 is passed so that the default cap of 24 does not hide the upper steps: without
// it, 32 GiB + 1 would give 24 instead of 25.
TEST(PieceLengthTest, DefaultLadderAtEveryBoundary) {
  // Every bound is inclusive: n gets the step, n + 1 the next one.
  const std::pair<int64_t, unsigned> bounds[] = {
      {64 * kOneMiB, 15}, {128 * kOneMiB, 16}, {256 * kOneMiB, 17}, {512 * kOneMiB, 18},
      {1 * kOneGiB, 19},  {2 * kOneGiB, 20},   {4 * kOneGiB, 21},   {8 * kOneGiB, 22},
      {16 * kOneGiB, 23}, {32 * kOneGiB, 24},  {64 * kOneGiB, 25},  {128 * kOneGiB, 26},
  };
  for (auto [size, exp] : bounds) {
    EXPECT_EQ(calculatePieceLength(size, 27u, {}, false), exp) << size;
    EXPECT_EQ(calculatePieceLength(size + 1, 27u, {}, false), exp + 1) << size + 1;
  }
  // Far beyond the last bound the exponent stays at 27, the step already reached at 128 GiB + 1.
  EXPECT_EQ(calculatePieceLength(200 * kOneGiB, 27u, {}, false), 27u);
}

TEST(PieceLengthTest, AutomaticChoiceCapsAndOptions) {
  struct Case {
    int64_t size;
    std::optional<unsigned> max;
    std::vector<std::string> urls;
    unsigned want;
  };
  // A maximum of 14 or 15 ends at 16, because calculatePieceLength returns the minimum before it
  // reads the ladder. Size 0 without a maximum gives 15: it is treated as 1 byte and takes the
  // lowest step, and the default ladder has no floor of 16.
  const Case cases[] = {
      {64 * kOneMiB, std::nullopt, {}, 15},
      {64 * kOneMiB + 1, std::nullopt, {}, 16},
      {1 * kOneGiB, std::nullopt, {}, 19},
      {40 * kOneGiB, std::nullopt, {}, 24},  // the ladder says 25, the cap is 24
      {200 * kOneGiB, 27u, {}, 27},
      {200 * kOneGiB, 14u, {}, 16},
      {1, 15u, {}, 16},
      {0, std::nullopt, {}, 15},
      {40 * kOneGiB, 22u, {}, 22},
      // A tracker ladder ignores the option and is raised to 16.
      {100 * kOneGiB, 20u, {"https://tracker.gazellegames.net/announce"}, 26},
      {10 * kOneMiB, std::nullopt, {"https://tracker.gazellegames.net/announce"}, 16},
      // Rows without a ladder take the default one, capped at 24.
      {200 * kOneGiB, std::nullopt, {"https://tracker.anthelion.me/x/announce"}, 24},
      {200 * kOneGiB, std::nullopt, {"https://hawke.uno/announce/k"}, 24},
      // PTP ladder bounds.
      {58 * kOneMiB, std::nullopt, {"http://please.passthepopcorn.me:2710/k/announce"}, 16},
      {58 * kOneMiB + 1, std::nullopt, {"http://please.passthepopcorn.me:2710/k/announce"}, 17},
      {14234 * kOneMiB + 1, std::nullopt, {"http://please.passthepopcorn.me:2710/k/announce"}, 24},
      // MTV caps its default ladder at 23.
      {100 * kOneGiB, std::nullopt, {"https://tracker.morethantv.me/announce"}, 23},
      // Torrent-Syndikat never chooses 21.
      {3 * kOneGiB, std::nullopt, {"https://announce.torrent-syndikat.org/x"}, 20},
  };
  for (const Case& c : cases) {
    // The size and first URL are printed on failure because EXPECT_EQ keeps going, so several
    // failing rows can show up in one run.
    EXPECT_EQ(calculatePieceLength(c.size, c.max, c.urls, false), c.want)
        << c.size << " " << (c.urls.empty() ? "" : c.urls[0]);
  }
}

TEST(PieceLengthTest, TargetPieceCount) {
  // 10 GiB / 1000 is 10737418 bytes, which rounds down to 2^23, or 8 MiB.
  EXPECT_EQ(calculatePieceLengthFromTarget(10 * kOneGiB, 1000, std::nullopt, {}, false), 23u);
  // A target of 0 is refused by choosePieceExp, but called directly the function avoids the
  // division and returns the minimum.
  EXPECT_EQ(calculatePieceLengthFromTarget(10 * kOneGiB, 0, std::nullopt, {}, false), 16u);
  // The next three calls wish for 100 GiB pieces, exponent 36, so only the cap shows: 24 by
  // default, 27 when given as the maximum, and 23 when the tracker row is stricter than that
  // maximum.
  EXPECT_EQ(calculatePieceLengthFromTarget(1000 * kOneGiB, 10, std::nullopt, {}, false), 24u);
  EXPECT_EQ(calculatePieceLengthFromTarget(1000 * kOneGiB, 10, 27u, {}, false), 27u);
  EXPECT_EQ(calculatePieceLengthFromTarget(1000 * kOneGiB, 10, 27u, {"https://tracker.morethantv.me/a"}, false), 23u);
}

// Each row sets only the options under test and leaves the others unset. The order of the checks
// is covered as well, since a row expects one exact message.
TEST(PieceLengthTest, OptionChecks) {
  struct Case {
    std::optional<unsigned> exp, max;
    std::optional<uint64_t> target;
    std::vector<std::string> urls;
    std::string err;  // empty: passes
  };
  // A maximum of 14 passes although 16 is the smallest explicit exponent: the calculation raises
  // it later. The row with a maximum of 30 and a target of 10 shows that the target path checks
  // the maximum too, and the row with 20 and 5 fails although each value would pass alone.
  const Case cases[] = {
      {std::nullopt, 13u, std::nullopt, {}, "max piece length exponent must be between 14 (16 KiB) and 27 (128 MiB), got: 13"},
      {std::nullopt, 28u, std::nullopt, {}, "max piece length exponent must be between 14 (16 KiB) and 27 (128 MiB), got: 28"},
      {std::nullopt, 14u, std::nullopt, {}, ""},
      {std::nullopt, 27u, std::nullopt, {}, ""},
      {std::nullopt, std::nullopt, 0u, {}, "target piece count must be greater than zero"},
      {std::nullopt, 30u, 10u, {}, "max piece length exponent must be between 14 (16 KiB) and 27 (128 MiB), got: 30"},
      {15u, std::nullopt, std::nullopt, {}, "piece length exponent must be between 16 (64 KiB) and 27 (128 MiB), got: 15"},
      {28u, std::nullopt, std::nullopt, {}, "piece length exponent must be between 16 (64 KiB) and 27 (128 MiB), got: 28"},
      {16u, std::nullopt, std::nullopt, {}, ""},
      {27u, std::nullopt, std::nullopt, {}, ""},
      {20u, std::nullopt, 5u, {}, "cannot use both piece length and target piece count; use one or the other"},
      {25u, std::nullopt, std::nullopt, {"https://x.beyond-hd.me/a"},
       "piece length exponent must be between 16 (64 KiB) and 24 (16 MiB) for https://x.beyond-hd.me/a, got: 25"},
      // The default ladder recommends 15 for small content, so every explicit exponent is refused.
      {20u, std::nullopt, std::nullopt, {"https://x.beyond-hd.me/a"},
       "piece length exponent 15 for https://x.beyond-hd.me/a is outside allowed range 16-24"},
  };
  for (const Case& c : cases) {
    CreateOptions o;
    o.PieceLengthExp = c.exp;
    o.MaxPieceLength = c.max;
    o.TargetPieceCount = c.target;
    o.TrackerURLs = c.urls;
    // 10 MiB lies below the first ladder bound of 64 MiB, so the default ladder gives 15. The last
    // row depends on this; a size above 64 MiB would recommend at least 16 and its error would
    // vanish.
    Result<unsigned> got = choosePieceExp(o, 10 * kOneMiB);
    if (c.err.empty()) {
      // The message is built only when the expectation fails, so error() is not called on a
      // successful result.
      EXPECT_TRUE(got) << got.error().Message();
    } else {
      // ASSERT leaves the test at once, which keeps error() from being read on a result that holds
      // a value. Rows after it are then not run.
      ASSERT_FALSE(got) << c.err;
      EXPECT_EQ(got.error().Message(), c.err);
    }
  }
}

// The same options object is built up step by step, so each expectation depends on the assignments
// before it.
TEST(PieceLengthTest, SizeLimitCeilingAndFormat) {
  CreateOptions o;
  EXPECT_EQ(sizeLimitCeiling(o), 24u);
  o.MaxPieceLength = 30;
  // 30 goes past the check in choosePieceExp, which is not called here, and is cut to the overall
  // maximum of 27.
  EXPECT_EQ(sizeLimitCeiling(o), 27u);
  o.TrackerURLs = {"https://tracker.gazellegames.net/a"};
  // MaxPieceLength is still 30, so the smaller row cap of 26 decides.
  EXPECT_EQ(sizeLimitCeiling(o), 26u);
  // With no MaxTorrentSize set, the limit is the row's own. The explicit 1000 that follows
  // replaces it.
  EXPECT_EQ(torrentSizeLimit(o), 1048576u);
  o.MaxTorrentSize = 1000;
  EXPECT_EQ(torrentSizeLimit(o), 1000u);
  // 15 and 20 fall on either side of the switch from KiB to MiB, and 20 is the first exponent
  // printed in MiB.
  EXPECT_EQ(formatPieceSize(15), "32 KiB");
  EXPECT_EQ(formatPieceSize(20), "1 MiB");
  EXPECT_EQ(formatPieceSize(27), "128 MiB");
}

TEST(TrackerTableTest, FirstMatchingRowWins) {
  // Adding or removing a row in the tracker table means changing this count.
  ASSERT_EQ(trackers::trackerPieceConfigs().size(), 20u);
  // The second domain stands in the query, so a match is not confined to the host part of the URL.
  const trackers::TrackerPieceConfig* row = trackers::findTrackerConfig("https://hdbits.org/announce?nebulance.io");
  ASSERT_NE(row, nullptr);
  // Both the HDB and the NBL patterns occur; NBL comes first in the table.
  EXPECT_EQ(row, &trackers::trackerPieceConfigs()[1]);
  EXPECT_EQ(trackers::findTrackerConfig("https://example.org/announce"), nullptr);
  // An empty result here is what sends calculatePieceLength on to the default ladder.
  EXPECT_FALSE(trackers::GetTrackerPieceSizeExp("https://upload.cx/a", 1));
}

TEST(PresetTest, DomainPrefix) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "modified"},
      {"://", "modified"},
      {"www.", "modified"},
      {"https://tracker.example.org:8080/announce", "example"},
      {"https://example.org/a", "example"},
      {"  http://www.host.net/x ", "host"},
      {"localhost", "localhost"},
      {"udp://a.b.c.d:1/x", "c"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(preset::GetDomainPrefix(in), want) << in;
  // Ten different characters, the space among them, each become one underscore, while the dot
  // stays.
  EXPECT_EQ(preset::sanitizeFilename("a/b\\c:d*e?f\"g<h>i|j k.l"), "a_b_c_d_e_f_g_h_i_j_k.l");
}

}  // namespace
}  // namespace pomex::halyn::torrent
