/*
 * Checks the analysis from option handling to finished report, along with the file reader beneath
 * it and the rendering by format name. Most cases write small files into a temporary directory and
 * compare exact labels, sizes and errors, so a change in wording or rounding shows up here. The
 * reader tests give the file a small byte limit and follow how each window uses it up. The last
 * group calls beginAnalysis directly, to see the state before a container pass runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/files.h"
#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

// Reduces a stream to its name and value pairs in order, so one comparison covers the labels, the
// values and their sequence.
std::vector<std::pair<std::string, std::string>> Lines(const Stream& s) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Field& f : s.Fields) out.emplace_back(f.Name, f.Value);
  return out;
}

using Lines_t = std::vector<std::pair<std::string, std::string>>;

TEST(AnalyzeOptions, Normalisation) {
  struct Case {
    const char* name;
    std::vector<AnalyzeOption> options;
    double speed;
    bool test_names;
  };
  // A speed of 3 written without its flag is ignored and gives 0.5, while WithParseSpeed(7) is
  // flagged and is therefore limited to 1.
  const std::vector<Case> cases = {
      {"none", {}, 0.5, false},
      {"speed without its flag", {[](AnalyzeOptions* o) { o->ParseSpeed = 3; }}, 0.5, false},
      {"below 0", {WithParseSpeed(-2)}, 0, false},
      {"above 1", {WithParseSpeed(7)}, 1, false},
      {"inside", {WithParseSpeed(0.25)}, 0.25, false},
      {"names without their flag", {[](AnalyzeOptions* o) { o->TestContinuousFileNames = true; }}, 0.5, false},
      {"names", {WithTestContinuousFileNames(true)}, 0.5, true},
      {"later option wins, null skipped", {WithParseSpeed(0.1), nullptr, WithParseSpeed(0.9)}, 0.9, false},
  };
  for (const Case& c : cases) {
    AnalyzeOptions record;
    // Applies the options in order to one record, so the later of two speeds remains; an empty
    // function must be skipped, because calling it would throw.
    for (const AnalyzeOption& o : c.options) {
      if (o) o(&record);
    }
    const AnalyzeOptions n = normalizeAnalyzeOptions(record);
    EXPECT_DOUBLE_EQ(n.ParseSpeed, c.speed) << c.name;
    EXPECT_EQ(n.TestContinuousFileNames, c.test_names) << c.name;
    // Normalising changes the values but leaves the flag as the caller set it.
    EXPECT_EQ(n.HasParseSpeed, record.HasParseSpeed) << c.name;
  }
}

TEST(RenderWithOptions, FormatNames) {
  testing::TempDir dir;
  // The explicit length of 12 keeps the zero bytes; without it the string would end after "FORM".
  auto report = AnalyzeFile(Context::Background(), dir.WriteFile("a.aiff", std::string("FORM\0\0\0\0AIFF", 12)));
  ASSERT_TRUE(report.has_value()) << report.error().Message();
  const std::vector<Report> reports = {*report};
  auto json = RenderWithOptions(reports, "  json ", "");
  ASSERT_TRUE(json.has_value());
  EXPECT_NE(json->find("{\"@type\":\"General\",\"FileExtension\":\"aiff\",\n\"Format\":\"AIFF\""), std::string::npos) << *json;
  auto text = RenderWithOptions(reports, "", "");
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->starts_with("General")) << *text;
  // Format and template names are matched without regard to case or surrounding spaces.
  EXPECT_EQ(*RenderWithOptions(reports, "TEXT", " RAW "), *RenderWithOptions(reports, "text", "raw"));
  EXPECT_NE(*RenderWithOptions(reports, "TEXT", "raw"), *text);
  EXPECT_EQ(*RenderWithOptions(reports, "oldxml", ""), *RenderWithOptions(reports, "XML", ""));
  EXPECT_EQ(*RenderWithOptions(reports, "html", ""), RenderWithOptions(reports, "HTML", "").value());
  EXPECT_FALSE(RenderWithOptions(reports, "csv", "")->empty());
  // With no reports these formats still give their bare outer element.
  EXPECT_EQ(*RenderWithOptions({}, "pbcore2", ""), "<pbcoreDescriptionDocument></pbcoreDescriptionDocument>");
  EXPECT_EQ(*RenderWithOptions({}, "PBCORE", ""), "<pbcoreDescriptionDocument></pbcoreDescriptionDocument>");
  EXPECT_EQ(*RenderWithOptions({}, "EBUCORE_JSON", ""), "<ebuCoreMain></ebuCoreMain>");
  EXPECT_EQ(*RenderWithOptions({}, "graph_dot", ""), "digraph darodirar {}");
  EXPECT_EQ(RenderWithOptions({}, "GRAPH_SVG", "")->size(), 46u);
  auto bad = RenderWithOptions(reports, " YaMl ", "");
  ASSERT_FALSE(bad.has_value());
  // The error quotes the name as it was given, spaces and case included, not the form used for
  // matching.
  EXPECT_EQ(bad.error().Message(), "output format not implemented:  YaMl ");
}

TEST(Analyze, MissingFileFailsWithTheStatError) {
  // The directory is missing too, which is a different error from a path that runs through a
  // regular file; only the latter is let through to the open.
  auto r = AnalyzeFile(Context::Background(), "/nonexistent/dir/file.mkv");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "stat /nonexistent/dir/file.mkv: no such file or directory");
}

TEST(Analyze, FilesWithoutParserGiveTheBaseFields) {
  testing::TempDir dir;
  // A fixed seed gives the same noise on every run.
  std::mt19937 rng(11);
  std::string noise(5000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  // Bytes 0 and 4 are where a transport stream, plain or with a time stamp before each packet, has
  // its 0x47 sync byte; setting them to 1 keeps the noise from looking like one.
  noise[0] = 0x01;
  noise[4] = 0x01;
  struct Case {
    const char* name;
    std::string content;
    const char* format;
    const char* size;
  };
  // Sizes are shown in units of 1024: 12 + 2036 = 2048 bytes is "2.00 KiB" and 5000 bytes is "4.88
  // KiB". The same noise is Unknown as .bin and MPEG-PS as .vob, so there the name decides, but an
  // empty .vob stays Unknown.
  const std::vector<Case> cases = {
      {"empty.vob", "", "Unknown", "0 Bytes"},
      {"song.aiff", std::string("FORM\0\0\0\0AIFF", 12) + std::string(2036, 'a'), "AIFF", "2.00 KiB"},
      {"noise.bin", noise, "Unknown", "4.88 KiB"},
      // A program stream without one packet the walker recognises.
      {"noise.vob", noise, "MPEG-PS", "4.88 KiB"},
      // A file its parser cannot read keeps only the base fields.
      {"bare.wav", std::string("RIFF\0\0\0\0WAVE", 12), "Wave", "12 Bytes"},
      {"bare.flac", std::string("fLaC\0\0\0\x22", 8), "FLAC", "8 Bytes"},
      // A movie without a moov box: the parser finds nothing to report.
      {"a.mov", std::string("\0\0\0\x14" "ftypqt  \0\0\0\0", 16), "QuickTime", "16 Bytes"},
  };
  for (const Case& c : cases) {
    const std::string p = dir.WriteFile(c.name, c.content).string();
    auto r = AnalyzeFile(Context::Background(), p);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().Message();
    EXPECT_EQ(r->Ref, p);
    // The whole list is compared, so an extra General field would fail the case as well.
    EXPECT_EQ(Lines(r->General), (Lines_t{{"Complete name", p}, {"Format", c.format}, {"File size", c.size}}))
        << c.name;
    EXPECT_TRUE(r->Streams.empty()) << c.name;
    // The canonical value holds the exact byte count, which the rounded display text cannot show.
    EXPECT_EQ(canonicalSeedValue(r->General, "FileSize").value_or(""), std::to_string(c.content.size())) << c.name;
  }
}

// A file its parser cannot read is no error: the report keeps the General stream.
TEST(Analyze, AnUnreadableInformationFileKeepsTheGeneralStream) {
  testing::TempDir dir;
  auto r = AnalyzeFile(Context::Background(), dir.WriteFile("a.IFO", "x").string());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(r->Streams.empty());
  bool dvd = false;
  for (const Field& f : r->General.Fields) dvd |= f.Name == "Format" && f.Value == "DVD Video";
  EXPECT_TRUE(dvd);
}

TEST(Analyze, ACancelledContextStopsTheAnalysis) {
  testing::TempDir dir;
  auto [ctx, cancel] = WithCancel(Context::Background());
  // Cancelled before the call, so the very first check stops the analysis. The file does exist,
  // which rules out a status error as the cause.
  cancel();
  auto r = AnalyzeFile(ctx, dir.WriteFile("a.aiff", std::string("FORM\0\0\0\0AIFF", 12)).string());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(errors::Is(r.error(), ErrCanceled));
}

TEST(Analyze, ReadsOnlyTheHeadOfALargeFile) {
  testing::TempDir dir;
  const std::filesystem::path p = dir.Join("big.aiff");
  {
    std::ofstream out(p, std::ios::binary);
    out << std::string("FORM\0\0\0\0AIFF", 12);
  }
  // A sparse 64 MiB file: the analysis reads its head, not its body.
  std::filesystem::resize_file(p, 64ull << 20);
  analysisStats stats;
  auto r = AnalyzeFileWithOptions(Context::Background(), p.string(), {}, &stats);
  ASSERT_TRUE(r.has_value());
  // AIFF has no container pass, so the head is the only part of the file that is read.
  EXPECT_EQ(stats.bytesRead, 4096u);
  EXPECT_FALSE(stats.budgetReached);
  EXPECT_FALSE(r->ReadCutShort());
  // Index 2 is the file size, after the complete name and the format.
  EXPECT_EQ(Lines(r->General)[2].second, "64.0 MiB");
}

// Each window counts its own bytes: head and tail may read 300, middle 250. A nested scope puts
// the outer window back when it ends, and that window goes on with what it had left.
TEST(MediaFile, EachReadWindowHasItsOwnLimit) {
  testing::TempDir dir;
  const std::string p = dir.WriteFile("f.bin", std::string(1000, 'z')).string();
  auto f = mediaFile::Open(p, Context::Background(), 300);
  ASSERT_TRUE(f.has_value());
  std::vector<uint8_t> buf(200);
  EXPECT_EQ(f->Window(), kHeadWindow);
  EXPECT_EQ(*f->ReadAt(0, buf), 200u);
  {
    readWindowScope middle(*f, "middle", 250);
    EXPECT_EQ(f->Window(), "middle");
    EXPECT_EQ(*f->ReadAt(400, buf), 200u);
    {
      readWindowScope tail(*f, "tail");  // the file's limit
      EXPECT_EQ(*f->ReadAt(700, buf), 200u);
      EXPECT_EQ(*f->ReadAt(900, buf), 100u);  // the end of the file, not the limit, ends it
      EXPECT_EQ(*f->ReadAt(1000, buf), 0u);
    }
    EXPECT_EQ(*f->ReadAt(600, buf), 50u);  // middle goes on from its 200 bytes
    EXPECT_EQ(*f->ReadAt(600, buf), 0u);
  }
  EXPECT_EQ(f->Window(), kHeadWindow);
  EXPECT_EQ(*f->ReadAt(200, buf), 100u);  // head goes on from its 200 bytes
  // The sum over all windows: head 200 + 100, middle 200 + 50, tail 200 + 100, which makes 850.
  EXPECT_EQ(f->BytesRead(), 850u);
  EXPECT_TRUE(f->BudgetReached());
  // Listed in the order in which they were cut. Tail is absent because the file ended there before
  // a read was shortened by the limit.
  EXPECT_EQ(f->CutWindows(), (std::vector<std::string>{"middle", std::string(kHeadWindow)}));
}

TEST(MediaFile, ReadsStopAtTheBudgetAndAtCancellation) {
  testing::TempDir dir;
  const std::string p = dir.WriteFile("f.bin", std::string(1000, 'z')).string();
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto f = mediaFile::Open(p, ctx, 300);
  ASSERT_TRUE(f.has_value());
  std::vector<uint8_t> buf(200);
  EXPECT_EQ(*f->Read(buf), 200u);
  // 200 of the 300 bytes are used, so the second read is cut to 100. After that a read gives 0
  // bytes and no error.
  EXPECT_EQ(*f->Read(buf), 100u);
  EXPECT_TRUE(f->BudgetReached());
  EXPECT_EQ(*f->ReadAt(0, buf), 0u);
  EXPECT_EQ(f->BytesRead(), 300u);
  // Seeking costs no budget: 10 before the end of 1000 bytes is 990. Going back 2000 from there
  // would land before the start, so that fails.
  EXPECT_EQ(*f->Seek(-10, SEEK_END), 990);
  EXPECT_EQ(f->Position(), 990);
  EXPECT_FALSE(f->Seek(-2000, SEEK_CUR).has_value());
  cancel();
  // The spent budget alone gave 0 bytes without an error, so an error here shows that the cancel
  // is noticed first.
  auto stopped = f->ReadAt(0, buf);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(errors::Is(stopped.error(), ErrCanceled));
  EXPECT_FALSE(f->ReadWindow(0, 10).has_value());
}

}  // namespace
}  // namespace pomex::darodirar::analyser

namespace pomex::darodirar::analyser {
namespace {

// Three packets of 188 bytes, each starting with the sync byte 0x47 and otherwise zero: 564 bytes,
// enough to be detected as MPEG-TS.
std::string TSHead() {
  std::string ts(3 * 188, '\0');
  for (size_t i = 0; i < 3; ++i) ts[i * 188] = 0x47;
  return ts;
}

TEST(BeginAnalysis, NumberedSetsWidenTheAnalysisNotTheParserSize) {
  testing::TempDir dir;
  const std::string first = dir.WriteFile("00001.ts", TSHead()).string();
  dir.WriteFile("00002.ts", std::string(1000, 'x'));
  const std::string last = dir.WriteFile("00003.ts", std::string(2000, 'x')).string();

  auto plain = beginAnalysis(Context::Background(), first, {});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->state.format, "MPEG-TS");
  EXPECT_EQ(plain->state.analysisSize, 564);
  EXPECT_TRUE(plain->state.lastPath.empty());
  // The file is shorter than the detection head, so the position left for the parser is its end.
  EXPECT_EQ(plain->file->Position(), 564);

  // Both members are needed, since normalising drops the request when its flag is not set.
  auto set = beginAnalysis(Context::Background(), first, {.TestContinuousFileNames = true,
                                                           .HasTestContinuousFileNames = true});
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->state.statusSize, 564);
  // 564 + 1000 + 2000 = 3564 bytes, shown as "3.48 KiB" below, while statusSize stays that of the
  // first file alone.
  EXPECT_EQ(set->state.analysisSize, 3564);
  EXPECT_EQ(set->state.lastPath, last);
  EXPECT_EQ(Lines(set->state.general),
            (Lines_t{{"Complete name", first}, {"Format", "MPEG-TS"}, {"File size", "3.48 KiB"},
                     {"CompleteName_Last", last}}));
  EXPECT_EQ(canonicalSeedValue(set->state.general, "FileSize"), "3564");
}

// Title sets need no option: the default options already widen 2048 + 1024 to 3072 bytes. The
// contents are plain letters, so the format comes from the file name.
TEST(BeginAnalysis, DVDTitleSets) {
  testing::TempDir dir;
  const std::string first = dir.WriteFile("VIDEO_TS/VTS_01_1.VOB", std::string(2048, 'a')).string();
  const std::string second = dir.WriteFile("VIDEO_TS/VTS_01_2.VOB", std::string(1024, 'b')).string();
  auto set = beginAnalysis(Context::Background(), first, {});
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->state.format, "MPEG-PS");
  EXPECT_EQ(set->state.analysisSize, 3072);
  EXPECT_EQ(set->state.lastPath, second);
  EXPECT_EQ(set->state.dvdTitleSet, (std::vector<std::string>{first, second}));

  // One title VOB alone is no set; a VOB outside VIDEO_TS never is.
  testing::TempDir alone;
  const std::string only = alone.WriteFile("VIDEO_TS/VTS_02_1.VOB", "x").string();
  auto single = beginAnalysis(Context::Background(), only, {});
  ASSERT_TRUE(single.has_value());
  EXPECT_TRUE(single->state.dvdTitleSet.empty());
  // The one-byte file keeps its own size, because a set needs at least two VOBs.
  EXPECT_EQ(single->state.analysisSize, 1);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
