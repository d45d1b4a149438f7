// The report text of discs held in memory: exact lines of every table, the variants, the
// chapter statistics and the report name.
#include "bdinfo/report/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/format.h"
#include "bdinfo/stream/stream.h"

namespace pomex::bdinfo::report {
namespace {

// One in-memory disc: files own the streams and samples; playlists refer to them.
struct memDisc {
  // The flags are positional: the third bool is IsBDJava, so the default header reads "Protection:
  // AACS" and "Extras: BD-Java". Reordering the members of Disc would change these values without
  // a compile error.
  Disc disc{"Test Disc", "MOVIE", 1234567890, false, false, true, false, false, false, false};
  // Both lists hold unique_ptr so the references handed out by file() and playlist(), and the file
  // pointers kept in clips, stay valid while the vectors grow. Playlists are declared last and are
  // therefore destroyed first, before the files their clips point to.
  std::vector<std::unique_ptr<StreamFile>> files;
  std::vector<std::unique_ptr<PlaylistFile>> playlists;

  // Built without a disc file behind it; name and length are set by hand because nothing is
  // scanned here.
  StreamFile& file(const std::string& name, double length) {
    auto f = std::make_unique<StreamFile>(nullptr);
    f->Name = name;
    f->Length = length;
    files.push_back(std::move(f));
    return *files.back();
  }
  // The settings stored here at construction are separate from the ones a test later passes to
  // render(), so a test that needs both to agree must pass the same object twice. IsInitialized is
  // set by hand because no playlist file is read.
  PlaylistFile& playlist(const std::string& name, Settings st = Settings{}) {
    auto p = std::make_unique<PlaylistFile>(nullptr, st);
    p->Name = name;
    p->IsInitialized = true;
    playlists.push_back(std::move(p));
    return *playlists.back();
  }
  // Gives the playlists in the order they were added, as borrowed pointers that are valid while
  // this memDisc lives.
  std::vector<const PlaylistFile*> list() const {
    std::vector<const PlaylistFile*> out;
    for (const auto& p : playlists) out.push_back(p.get());
    return out;
  }
};

// Adds a clip whose size follows from its packets at 192 bytes each: 100,000 packets give
// 19,200,000 bytes, which over 100 s is 1,536 kbps, shown as 1.54 Mbps. f may be null for a clip
// without a stream file.
StreamClip& addClip(PlaylistFile& p, StreamFile* f, const std::string& name, double relIn, double length,
                    uint64_t packets, int angle = 0) {
  auto c = std::make_unique<StreamClip>();
  c->Name = name;
  c->File = f;
  // Every clip starts at 10 s on its own clock, while relIn is its place in the playlist. Samples
  // must use the clip's clock, so a marker of 10 means playlist time relIn.
  c->TimeIn = 10;
  c->RelativeTimeIn = relIn;
  c->Length = length;
  c->PacketCount = packets;
  c->PacketSeconds = length;
  c->FileSize = packets * 192;
  c->AngleIndex = angle;
  p.StreamClips.push_back(std::move(c));
  return *p.StreamClips.back();
}

// Registers one stream object in the playlist's map, its sorted list and the list for its kind.
// All of them share the object, so a later change through one list shows in the others. With a
// file given, the file gets its own clone carrying byte and packet counts.
template <class T>
std::shared_ptr<T> addStream(PlaylistFile& p, StreamFile* f, uint16_t pid, uint8_t type, int64_t rate,
                             const std::string& lang = "") {
  auto s = std::make_shared<T>();
  s->PID = pid;
  s->StreamType = type;
  s->BitRate = rate;
  if (!lang.empty()) {
    s->SetLanguageCode(lang);
    // Any code other than "eng" is named French, so a test using a third language must extend
    // this.
    s->LanguageName = lang == "eng" ? "English" : "French";
  }
  p.Streams[pid] = s;
  p.SortedStreams.push_back(s);
  if (s->IsVideoStream()) p.VideoStreams.push_back(s);
  if (s->IsAudioStream()) p.AudioStreams.push_back(s);
  if (s->IsGraphicsStream()) p.GraphicsStreams.push_back(s);
  if (s->IsTextStream()) p.TextStreams.push_back(s);
  if (f) {
    // The clone is taken now, so fields the caller sets on the returned stream afterwards do not
    // reach the file's copy.
    auto fs = std::static_pointer_cast<T>(s->Clone());
    // The payload assumes 100 s of stream, matching the feature's file length: 1,000,000 bit/s
    // gives 12,500,000 bytes. At 184 payload bytes per packet that is 67,934 packets, the
    // remainder being dropped. A file of another length would show a different bit rate in the
    // diagnostics.
    fs->PayloadBytes = uint64_t(rate) * 100 / 8;
    fs->PacketCount = fs->PayloadBytes / 184;
    f->Streams[pid] = fs;
  }
  return s;
}

// Works like addStream, then fills in the audio format that the codec descriptions are made from.
// A depth of 0 leaves the bit depth out of the expected text, as in the AC-3 rows.
std::shared_ptr<AudioStream> addAudio(PlaylistFile& p, StreamFile* f, uint16_t pid, uint8_t type, int64_t rate,
                                      const std::string& lang, int channels, int lfe, int depth = 0) {
  auto a = addStream<AudioStream>(p, f, pid, type, rate, lang);
  a->ChannelCount = channels;
  a->LFE = lfe;
  a->SampleRate = 48000;
  a->BitDepth = depth;
  // The file's clone was made inside addStream, before these fields had values, so they have to be
  // set on it a second time.
  if (f) {
    auto* fa = As<AudioStream>(f->Streams[pid]);
    fa->ChannelCount = channels;
    fa->LFE = lfe;
    fa->SampleRate = 48000;
    fa->BitDepth = depth;
  }
  return a;
}

// The feature: 100 s of one clip, a video sample every 0.5 s of 62,500 bytes, chapters at 0 and
// 60 s; AC-3 5.1, AC-3 2.0 and DTS 5.1 in English, French DD+, English PGS.
PlaylistFile& feature(memDisc& d, Settings st = Settings{}) {
  StreamFile& f = d.file("00001.M2TS", 100);
  PlaylistFile& p = d.playlist("00800.MPLS", st);
  addClip(p, &f, "00001.M2TS", 0, 100, 100000);
  // The video comes first, which makes it SortedStreams[0] and the first AC-3 track
  // SortedStreams[1]; the hidden-track test relies on that index.
  addStream<VideoStream>(p, &f, 0x1011, kAVCVideo, 1000000);
  addAudio(p, &f, 0x1100, kAC3Audio, 448000, "eng", 5, 1);
  addAudio(p, &f, 0x1101, kAC3Audio, 192000, "eng", 2, 0);
  addAudio(p, &f, 0x1102, kDTSAudio, 1509000, "eng", 5, 1, 24);
  addAudio(p, &f, 0x1103, kAC3PlusAudio, 640000, "fra", 5, 1);
  addStream<GraphicsStream>(p, &f, 0x1200, kPresentationGraphics, 30123, "eng");
  // The samples are stored on the file under the video's PID, which is how the chapter statistics
  // find them for this playlist.
  auto& samples = f.Diagnostics[0x1011];
  // Markers start at 10 to match the clip's TimeIn, so the first sample falls at playlist time 0.
  // Each one is 62,500 bytes in 0.5 s, which is 1,000 kbps, the video's declared rate, and 200 of
  // them cover the full 100 s.
  for (int i = 0; i < 200; ++i) samples.push_back({62500, 0, 10 + i * 0.5, 0.5, "I"});
  // Chapter starts are in playlist time. The last chapter runs to the end of the playlist, so
  // these two last 60 s and 40 s.
  p.Chapters = {0, 60};
  return p;
}

// Splits at "\n" and drops it. A final newline adds no empty last line, while a carriage return
// stays in the line, so tests of line endings must look at the raw text.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The line that starts with prefix, and the ones after it.
std::vector<std::string> linesFrom(const std::string& text, const std::string& prefix, size_t count) {
  // The first match wins, and a section near the end can yield fewer than count lines. With no
  // match the result is empty, which is why callers assert the size before indexing.
  auto all = lines(text);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind(prefix, 0) == 0) {
      return {all.begin() + long(i), all.begin() + long(std::min(all.size(), i + count))};
    }
  }
  return {};
}

// Left-aligns s in a column of w bytes. A longer value is kept whole and gets no separating space,
// which is the report's own column rule.
std::string pad(const std::string& s, size_t w) { return s.size() >= w ? s : s + std::string(w - s.size(), ' '); }

// Passes an empty path and returns the text alone; the path is covered by the file name test.
std::string render(const memDisc& d, const Settings& st, const Error& scanError = Error(),
                   const std::map<std::string, Error>& fileErrors = {}) {
  return RenderReport("", d.disc, d.list(), scanError, fileErrors, st).Text;
}

TEST(ReportText, FeatureTables) {
  memDisc d;
  feature(d);
  const std::string text = render(d, Settings{});

  const auto table = linesFrom(text, "<--- BEGIN FORUMS PASTE --->", 6);
  ASSERT_EQ(table.size(), 6u);
  // The 112 blanks stand over the title, codec, length, movie size and disc size columns: 64 + 8 +
  // 8 + 16 + 16. Two columns of 8 and the 42 wide main audio column bring the line to 170,
  // trailing blanks included.
  EXPECT_EQ(table[2], std::string(112, ' ') + "Total   Video   " + std::string(42, ' '));
  EXPECT_EQ(table[2].size(), 170u);
  // The secondary column is expected to hold the DTS 5.1 track, not the AC-3 2.0 track listed
  // before it or the French one. As the last column it is not padded.
  EXPECT_EQ(table[5], pad("00800.MPLS", 64) + pad("AVC", 8) + pad("0:01:40", 8) + pad("19,200,000", 16) +
                          pad("1,234,567,890", 16) + pad("1.54", 8) + pad("1.00", 8) + pad("DD AC3 5.1 448Kbps", 42) +
                          "DTS 5.1 1509Kbps (48kHz/24-bit)");

  EXPECT_EQ(linesFrom(text, "PLAYLIST REPORT:", 7),
            (std::vector<std::string>{"PLAYLIST REPORT:", "", "", pad("Name:", 24) + "00800.MPLS",
                                      pad("Length:", 24) + "0:01:40.000 (h:m:s.ms)",
                                      pad("Size:", 24) + "19,200,000 bytes", pad("Total Bitrate:", 24) + "1.54 Mbps"}));
  // A section is its heading, two blank lines, the column names and a dash line, so the rows start
  // at index 5 and index 7 is the third audio track.
  const auto audio = linesFrom(text, "AUDIO:", 8);
  ASSERT_EQ(audio.size(), 8u);
  EXPECT_EQ(audio[3], pad("Codec", 32) + pad("Language", 16) + pad("Bitrate", 16) + pad("Description", 16));
  // The first 64 characters cover codec, language and bit rate (32 + 16 + 16); the description
  // that follows is checked by the golden text.
  EXPECT_EQ(audio[5].substr(0, 64), pad("Dolby Digital Audio", 32) + pad("English", 16) + pad("448 kbps", 16));
  EXPECT_EQ(audio[7].substr(0, 64), pad("DTS Audio", 32) + pad("English", 16) + pad("1509 kbps", 16));
  const auto subs = linesFrom(text, "SUBTITLES:", 6);
  ASSERT_EQ(subs.size(), 6u);
  // Subtitle rates keep three decimals, 30,123 bit/s giving 30.123, while audio rates are whole
  // kbps.
  EXPECT_EQ(subs[5], pad("Presentation Graphics", 32) + pad("English", 16) + pad("30.123 kbps", 16) + pad("", 16));
  EXPECT_EQ(linesFrom(text, "FILES:", 6).back(), pad("00001.M2TS", 16) + pad("0:00:00.000", 16) +
                                                     pad("0:01:40.000", 16) + pad("19,200,000", 16) + pad("1,536", 16));

  const auto chapters = linesFrom(text, "CHAPTERS:", 7);
  ASSERT_EQ(chapters.size(), 7u);
  // The average is 1,008 and not 1,000 because the sample marked at exactly 60 s counts in this
  // chapter: 121 samples of 0.5 Mbit make 60.5 Mbit over 60 s, or 1,008.3 kbps. The second chapter
  // is left with 79 samples. All frames are the same size, and the largest is reported at the
  // first of them, time 0.
  EXPECT_EQ(chapters[5], pad("1", 16) + pad("0:00:00.000", 16) + pad("0:01:00.000", 16) + pad("1,008 kbps", 16) +
                             pad("1,000 kbps", 16) + pad("00:00:00.500", 16) + pad("1,000 kbps", 16) +
                             pad("00:00:00.500", 16) + pad("1,000 kbps", 16) + pad("00:00:00.500", 16) +
                             pad("62,500 bytes", 16) + pad("62,500 bytes", 16) + pad("00:00:00.000", 16));
  // 39.5 Mbit over 40 s is 987.5 kbps: ties go to even.
  EXPECT_EQ(chapters[6], pad("2", 16) + pad("0:01:00.000", 16) + pad("0:00:40.000", 16) + pad("988 kbps", 16) +
                             pad("1,000 kbps", 16) + pad("00:01:00.000", 16) + pad("1,000 kbps", 16) +
                             pad("00:01:00.000", 16) + pad("1,000 kbps", 16) + pad("00:01:00.000", 16) +
                             pad("62,500 bytes", 16) + pad("62,500 bytes", 16) + pad("00:01:00.500", 16));

  const auto diag = linesFrom(text, "STREAM DIAGNOSTICS:", 10);
  ASSERT_EQ(diag.size(), 10u);
  // The rate is worked out from the file's own counts: 12,500,000 bytes over 100 s is 1,000 kbps.
  // The PID appears in decimal and hex, and the language column is blank for a video stream.
  EXPECT_EQ(diag[5], pad("00001.M2TS", 16) + pad("4113 (0x1011)", 16) + pad("0x1B", 16) + pad("AVC", 16) + pad("", 24) +
                         pad("100.000", 24) + pad("1,000", 24) + pad("12,500,000", 16) + pad("67,934", 16));
  // 88 characters cover the four 16 wide columns and the 24 wide language column, which shows both
  // the code and the name.
  EXPECT_EQ(diag[6].substr(0, 88), pad("00001.M2TS", 16) + pad("4352 (0x1100)", 16) + pad("0x81", 16) + pad("AC3", 16) +
                                       pad("eng (English)", 24));

  // The text is cut at the quick summary first, because "Disc Title:" and similar labels also
  // occur earlier, where they are padded to a column and not followed by a single space.
  const std::string quick = text.substr(text.find("QUICK SUMMARY:"));
  EXPECT_EQ(lines(quick.substr(0, quick.find("Video:"))),
            (std::vector<std::string>{"QUICK SUMMARY:", "", "", "Disc Title: Test Disc", "Disc Label: MOVIE",
                                      "Disc Size: 1,234,567,890 bytes", "Protection: AACS", "Playlist: 00800.MPLS",
                                      "Size: 19,200,000 bytes", "Length: 0:01:40.000", "Total Bitrate: 1.54 Mbps"}));
  // Six lines are one video, four audio and one subtitle stream, in playlist order.
  const auto summary = linesFrom(quick, "Video:", 6);
  ASSERT_EQ(summary.size(), 6u);
  EXPECT_EQ(summary[0].rfind("Video: MPEG-4 AVC Video / 1000 kbps / ", 0), 0u);
  EXPECT_EQ(summary[1].rfind("Audio: English / Dolby Digital Audio / ", 0), 0u);
  EXPECT_EQ(summary[5], "Subtitle: English / 30.123 kbps");
  // Six newlines end the text: one closes the last line and five make the blank lines after each
  // playlist's summary.
  EXPECT_TRUE(text.ends_with("Subtitle: English / 30.123 kbps\n\n\n\n\n\n"));
}

TEST(ReportText, HeaderAndDiscLines) {
  // One variation of the disc: change edits the default disc before rendering, and discLines are
  // the lines the report must then open with.
  struct headerCase {
    std::string name;
    std::function<void(Disc&)> change;
    std::vector<std::string> discLines;
  };
  const std::vector<headerCase> cases = {
      {"plain",
       [](Disc&) {},
       {"Disc Title:     Test Disc", "Disc Label:     MOVIE", "Disc Size:      1,234,567,890 bytes",
        "Protection:     AACS", "Extras:         BD-Java", "BDInfo:         0.8.0.0"}},
      {"untitled ultra hd",
       [](Disc& d) {
         // An empty title drops the whole "Disc Title" line, so the report starts with the label.
         d.DiscTitle.clear();
         d.IsUHD = true;
         d.IsBDJava = false;
         d.Is3D = true;
         d.IsPSP = true;
       },
       {"Disc Label:     MOVIE", "Disc Size:      1,234,567,890 bytes", "Protection:     AACS2",
        "Extras:         Ultra HD, Blu-ray 3D, PSP Digital Copy", "BDInfo:         0.8.0.0"}},
      {"bd+",
       [](Disc& d) {
         // With both flags set, BD+ takes the protection line from AACS2, yet Ultra HD still
         // appears among the extras.
         d.IsBDPlus = d.IsUHD = true;
         d.IsBDJava = false;
       },
       {"Disc Title:     Test Disc", "Disc Label:     MOVIE", "Disc Size:      1,234,567,890 bytes",
        "Protection:     BD+", "Extras:         Ultra HD", "BDInfo:         0.8.0.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memDisc d;
    feature(d);
    c.change(d.disc);
    const std::string text = render(d, Settings{});
    auto all = lines(text);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + long(c.discLines.size())), c.discLines);
    // Holds in both directions: the label is missing from the entire text exactly when the title
    // is empty.
    EXPECT_EQ(text.find("Disc Title:") == std::string::npos, d.disc.DiscTitle.empty());
    // The same lines again in the playlist's DISC INFO block.
    EXPECT_EQ(linesFrom(text, "DISC INFO:", 3 + c.discLines.size()).back(), c.discLines.back());
  }
}

TEST(ReportText, NotesWarningsAndFileErrors) {
  memDisc d;
  // 00002 is listed first, but std::map orders by key, so the report can print the errors in name
  // order by walking it.
  std::map<std::string, Error> errors = {{"00002.M2TS", Errorf("short read")}, {"00001.M2TS", Errorf("bad packet")}};
  const std::string text = render(d, Settings{}, Errorf("context canceled"), errors);
  const auto notes = linesFrom(text, "Notes:", 16);
  // Guards the fixed indexes used below, the highest of which is 13.
  ASSERT_GE(notes.size(), 15u);
  // The label is padded to 16 characters like the disc lines above it, leaving trailing blanks
  // with no value behind them.
  EXPECT_EQ(notes[0], "Notes:          ");
  EXPECT_EQ(notes[3], "BDINFO HOME:");
  EXPECT_TRUE(notes[4].starts_with("  ") && notes[4].ends_with(" (old)"));
  EXPECT_TRUE(notes[5].starts_with("    "));
  EXPECT_TRUE(notes[6].ends_with(" (new)"));
  // Requires exactly three leading blanks, one fewer than the matching line under the old home
  // page.
  EXPECT_TRUE(notes[7].starts_with("   ") && notes[7][3] != ' ');
  EXPECT_EQ(notes[8], "");
  EXPECT_EQ(notes[9], "INCLUDES FORUMS REPORT FOR:");
  EXPECT_EQ(notes[12], "");
  EXPECT_EQ(notes[13], "");
  // The scan error is written with no playlists at all; the file errors come sorted by name.
  EXPECT_TRUE(
      text.ends_with("WARNING: Report is incomplete because: context canceled\n"
                     "WARNING: File errors were encountered during scan:\n"
                     "\n00001.M2TS\tbad packet\n"
                     "\n00002.M2TS\tshort read\n"));
  Settings quiet;
  quiet.IncludeVersionAndNotes = false;
  EXPECT_EQ(render(d, quiet).find("Notes:"), std::string::npos);
}

TEST(ReportText, FilteredHiddenAnglesAndGroups) {
  memDisc d;
  PlaylistFile& p = feature(d);
  p.HasHiddenTracks = true;
  // Index 1 is the AC-3 5.1 track. The same object sits in the audio list, so the one flag marks
  // it with "*" in both the audio table and the quick summary.
  p.SortedStreams[1]->IsHidden = true;
  // A second clip over the same file as angle 2. Its 1,000 packets must not enter the playlist
  // size, which stays at 19,200,000 bytes below, while the files table lists it with " (2)" after
  // its name.
  addClip(p, d.files[0].get(), "00001.M2TS", 0, 100, 1000, 2);
  // This playlist is left out through its loop flag under the default settings; at 3,600 s it is
  // by far the longer of the two.
  PlaylistFile& loop = d.playlist("00900.MPLS");
  addClip(loop, nullptr, "00009.M2TS", 0, 3600, 10);
  loop.HasLoops = true;
  Settings st;
  st.GroupByTime = true;
  st.GenerateStreamDiagnostics = false;
  std::string text = render(d, st);
  EXPECT_EQ(text.find("00900.MPLS"), std::string::npos);
  // The number in the group line equals the playlist's 100 s in milliseconds. The group closes
  // right before the chapters, so the stream and file tables lie inside it.
  EXPECT_NE(text.find("\n##########Start group 100000##########\nDISC INFO:"), std::string::npos);
  EXPECT_NE(text.find("\n##########End group##########\n\n\n\n\nCHAPTERS:"), std::string::npos);
  // The hidden-track note is preceded by a lone "\r\n" line, while the other lines end in "\n".
  // The carriage return is part of the expected bytes.
  EXPECT_NE(text.find("(h:m:s.ms)\n" + pad("Size:", 24) + "19,200,000 bytes\n" + pad("Total Bitrate:", 24) +
                      "1.54 Mbps\n\r\n(*) Indicates included stream hidden by this playlist.\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n* Dolby Digital Audio"), std::string::npos);
  EXPECT_NE(text.find("* Audio: English / Dolby Digital Audio"), std::string::npos);
  EXPECT_NE(text.find("\n" + pad("00001.M2TS (2)", 16) + pad("0:00:00.000", 16)), std::string::npos);
  EXPECT_EQ(text.find("STREAM DIAGNOSTICS"), std::string::npos);

  // Only the render settings change; the playlists were built earlier, so the filter has to be
  // read from the settings passed to the report.
  st.FilterLoopingPlaylists = false;
  text = render(d, st);
  // Unfiltered, the looping playlist is written too, after the larger one.
  ASSERT_NE(text.find("PLAYLIST: 00900.MPLS"), std::string::npos);
  // The looping playlist is longer but has just 1,920 bytes, so the order follows size and not
  // length.
  EXPECT_LT(text.find("PLAYLIST: 00800.MPLS"), text.find("PLAYLIST: 00900.MPLS"));
}

// A 70 character name overruns the 64 wide title column by 6. It is printed whole and the columns
// after it shift right, with no truncation and no added space.
TEST(ReportText, LongNameRunsIntoNextColumn) {
  memDisc d;
  PlaylistFile& p = d.playlist(std::string(70, 'N'));
  addClip(p, nullptr, "00001.M2TS", 0, 30, 10);
  const auto table = linesFrom(render(d, Settings{}), "<--- BEGIN FORUMS PASTE --->", 6);
  // 10 packets are 1,920 bytes, and over 30 s that is 512 bit/s, which prints as 0.00 Mbps.
  ASSERT_EQ(table.size(), 6u);
  // No video: empty codec and video bit rate columns, empty audio labels.
  EXPECT_EQ(table[5], std::string(70, 'N') + pad("", 8) + pad("0:00:30", 8) + pad("1,920", 16) +
                          pad("1,234,567,890", 16) + pad("0.00", 8) + pad("", 8) + pad("", 42));
}

// Checks the ranking: length first, then size, then the lower name. With BigPlaylistOnly, size
// comes before length.
TEST(ReportText, MainPlaylistChoice) {
  struct choiceCase {
    std::string name;
    // big sets BigPlaylistOnly and filterShort sets FilterShortPlaylists.
    bool big, filterShort;
    std::vector<std::tuple<std::string, double, uint64_t>> playlists;  // name, length, packets
    std::string want;
  };
  // In the "by size" row, 10 packets over 100 s beat 5 packets over 200 s, the reverse of the
  // first row. In the "all short" row the filter would leave nothing, so the choice falls back to
  // the full list and the 8 s playlist wins.
  const std::vector<choiceCase> cases = {
      {"longest", false, true, {{"00001.MPLS", 100, 10}, {"00002.MPLS", 200, 5}}, "00002.MPLS"},
      {"equal length, larger", false, true, {{"00001.MPLS", 100, 10}, {"00002.MPLS", 100, 20}}, "00002.MPLS"},
      {"all equal, first name", false, true, {{"00009.MPLS", 100, 10}, {"00003.MPLS", 100, 10}}, "00003.MPLS"},
      {"by size", true, true, {{"00001.MPLS", 100, 10}, {"00002.MPLS", 200, 5}}, "00001.MPLS"},
      {"all short: choose among all", false, true, {{"00001.MPLS", 5, 10}, {"00002.MPLS", 8, 5}}, "00002.MPLS"},
      {"short filtered out", false, true, {{"00001.MPLS", 10, 10}, {"00002.MPLS", 30, 5}}, "00002.MPLS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memDisc d;
    // The playlists and the selection get the same settings, so the short-playlist limit is the
    // same wherever it is read.
    Settings st;
    st.BigPlaylistOnly = c.big;
    st.FilterShortPlaylists = c.filterShort;
    for (const auto& [name, length, packets] : c.playlists)
      addClip(d.playlist(name, st), nullptr, "X", 0, length, packets);
    auto main = SelectMainPlaylist(d.list(), st);
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0]->Name, c.want);
  }
  // All equal: the name sorting first, whatever the list order.
  memDisc d;
  addClip(d.playlist("00002.MPLS"), nullptr, "B", 0, 100, 10);
  addClip(d.playlist("00001.MPLS"), nullptr, "A", 0, 100, 10);
  EXPECT_EQ(SelectMainPlaylist(d.list(), Settings{})[0]->Name, "00001.MPLS");
  // With nothing to choose from, the result is an empty list, so callers must check before taking
  // the first element.
  EXPECT_TRUE(SelectMainPlaylist({}, Settings{}).empty());
}

TEST(ReportText, SummaryOnly) {
  memDisc d;
  feature(d);
  PlaylistFile& second = d.playlist("00001.MPLS");
  addClip(second, nullptr, "00005.M2TS", 0, 50, 10);
  Settings st;
  st.SummaryOnly = true;
  const std::string text = render(d, st);
  // One blank line follows the heading here, where the full report has two.
  EXPECT_TRUE(text.starts_with("QUICK SUMMARY:\n\nDisc Title: Test Disc\n"));
  // The second summary starts right after the first one's last line.
  EXPECT_NE(text.find("Subtitle: English / 30.123 kbps\nQUICK SUMMARY:\n\nDisc Title: Test Disc\n"), std::string::npos);
  // The summary-only text ends right after the last line, without the five blank lines of the full
  // report.
  EXPECT_TRUE(text.ends_with("Total Bitrate: 0.00 Mbps\n"));
  // The settings build on each other: SummaryOnly stays on. The 100 s feature outranks the 50 s
  // playlist, so the latter drops out.
  st.MainPlaylistOnly = true;
  EXPECT_EQ(render(d, st).find("00001.MPLS"), std::string::npos);
  // Switching off the text summary wins over SummaryOnly and leaves an empty text, not the full
  // report.
  st.GenerateTextSummary = false;
  EXPECT_EQ(render(d, st), "");
}

TEST(ReportText, ForumsCut) {
  EXPECT_EQ(ExtractForumsBlocks("no blocks here"), "no blocks here");
  // The markers differ in their dashes, three before BEGIN and four before END, and both belong to
  // the extracted block.
  const std::string a = "<--- BEGIN FORUMS PASTE --->\nA\n<---- END FORUMS PASTE ---->";
  const std::string b = "<--- BEGIN FORUMS PASTE --->\nB\n<---- END FORUMS PASTE ---->";
  // Text outside the blocks is dropped. Blocks are joined by one blank line, and the result ends
  // in a single newline.
  EXPECT_EQ(ExtractForumsBlocks("head\n" + a + "\nmid\n" + b + "\ntail"), a + "\n\n" + b + "\n");
  // A block that is opened but not closed is left out, while the complete one before it is kept.
  EXPECT_EQ(ExtractForumsBlocks(a + "x<--- BEGIN FORUMS PASTE --->\nunfinished"), a + "\n");

  memDisc d;
  feature(d);
  Settings st;
  st.ForumsOnly = true;
  const std::string text = render(d, st);
  EXPECT_TRUE(text.starts_with("<--- BEGIN FORUMS PASTE --->\n[code]\n"));
  EXPECT_TRUE(text.ends_with("[/code]\n<---- END FORUMS PASTE ---->\n"));
  EXPECT_EQ(text.find("QUICK SUMMARY"), std::string::npos);
}

// Without a stream file there are no samples, so each statistic must come out as zero while the
// chapter times are still worked out: 1,000 s split at 600 s gives 0:10:00 and 0:06:40.
TEST(ReportText, ChaptersWithoutSamples) {
  memDisc d;
  PlaylistFile& p = d.playlist("00001.MPLS");
  addClip(p, nullptr, "00001.M2TS", 0, 1000, 10);
  p.Chapters = {0, 600};
  std::string out;
  // WriteChapters appends rows and nothing else; the heading and column names come from the
  // caller, which is why a playlist without chapters still shows them in the golden text.
  WriteChapters(out, &p);
  const std::string zeros = pad("0 kbps", 16) + pad("0 kbps", 16) + pad("00:00:00.000", 16) + pad("0 kbps", 16) +
                            pad("00:00:00.000", 16) + pad("0 kbps", 16) + pad("00:00:00.000", 16) + pad("0 bytes", 16) +
                            pad("0 bytes", 16) + pad("00:00:00.000", 16) + "\n";
  EXPECT_EQ(out, pad("1", 16) + pad("0:00:00.000", 16) + pad("0:10:00.000", 16) + zeros + pad("2", 16) +
                     pad("0:10:00.000", 16) + pad("0:06:40.000", 16) + zeros);
  out.clear();
  // A null playlist and one without chapters both append nothing, so one check after both calls is
  // enough.
  WriteChapters(out, nullptr);
  p.Chapters.clear();
  WriteChapters(out, &p);
  EXPECT_EQ(out, "");
}

TEST(ReportText, NumberForms) {
  EXPECT_EQ(FormatMbps(0), "0.00");
  EXPECT_EQ(FormatMbps(1), "0.00");
  EXPECT_EQ(FormatMbps(35123456), "35.12");
  // Ties go to the even last digit: 35.125 becomes 35.12 and 35.135 becomes 35.14.
  EXPECT_EQ(FormatMbps(35125000), "35.12");
  EXPECT_EQ(FormatMbps(35135000), "35.14");
  EXPECT_EQ(FormatTimeHmsms(true, 62.5), "00:01:02.500");
  EXPECT_EQ(FormatTimeHmsms(false, 62.5), "0:01:02.500");
  // Negative times are clamped to zero.
  EXPECT_EQ(FormatTimeHmsms(true, -3), "00:00:00.000");
  // 90,061.9999 s is 25 h, 1 min and 1.9999 s. Hours do not wrap at 24, and milliseconds are cut,
  // not rounded, so the result cannot spill into the next second.
  EXPECT_EQ(FormatTimeHmsms(false, 90061.9999), "25:01:01.999");
  FloatQueue q;
  EXPECT_EQ(q.Dequeue(), 0);
  q.Enqueue(1.5);
  q.Enqueue(2.5);
  EXPECT_EQ(q.Dequeue(), 1.5);
  EXPECT_EQ(q.Dequeue(), 2.5);
  // A drained queue gives 0 again, just like a new one, so callers that must tell a stored 0 from
  // an empty queue need Size().
  EXPECT_EQ(q.Dequeue(), 0);
}

TEST(ReportText, ReportFileNames) {
  struct nameCase {
    std::string pattern, label, want;
  };
  // "{0}" takes the label, and ".txt" is added when the file name has no extension; the dot in
  // "dir.d" belongs to a directory and does not count. A lone "-" stays as it is. Slashes,
  // backslashes, control characters and the leading dots are removed from the label, while the
  // pattern's own slashes remain and still choose the directory.
  const std::vector<nameCase> cases = {
      {"BDInfo_{0}", "MOVIE", "BDInfo_MOVIE.txt"},
      {"report.log", "MOVIE", "report.log"},
      {"-", "MOVIE", "-"},
      {"out/BDInfo_{0}", "../../etc/x", "out/BDInfo_etcx.txt"},
      {"BDInfo_{0}", "A\\B\x01\nC", "BDInfo_ABC.txt"},
      {"dir.d/BDInfo_{0}", "M", "dir.d/BDInfo_M.txt"},
  };
  for (const auto& c : cases) {
    Settings st;
    st.ReportFileName = c.pattern;
    EXPECT_EQ(ReportFileName(st, c.label), c.want) << c.pattern << " " << c.label;
  }
  memDisc d;
  Settings st;
  st.ReportFileName = "BDInfo_{0}";
  // The pattern is used just when no path is given; an explicit path is returned unchanged,
  // without an added extension.
  EXPECT_EQ(RenderReport("", d.disc, {}, Error(), {}, st).Path, "BDInfo_MOVIE.txt");
  EXPECT_EQ(RenderReport("given.txt", d.disc, {}, Error(), {}, st).Path, "given.txt");
}

// The whole text of a two-playlist disc (the feature with PGS and several audio tracks, and a
// plain playlist without streams), byte for byte.
constexpr std::string_view kGoldenTwoPlaylists = R"golden(Disc Title:     Test Disc
Disc Label:     MOVIE
Disc Size:      1,234,567,890 bytes
Protection:     AACS
Extras:         BD-Java
BDInfo:         0.8.0.0


Notes:          


BDINFO HOME:
  BDInfo format home page (old)
    (no longer maintained)
  BDInfo format sources (new)
   (see the program's documentation)

INCLUDES FORUMS REPORT FOR:
  Blu-ray audio and video specifications thread
    (see the program's documentation)




********************
PLAYLIST: 00800.MPLS
********************


<--- BEGIN FORUMS PASTE --->
[code]
                                                                                                                Total   Video                                             
Title                                                           Codec   Length  Movie Size      Disc Size       Bitrate Bitrate Main Audio Track                          Secondary Audio Track
-----                                                           ------  ------- --------------  --------------  ------- ------- ------------------                        ---------------------
00800.MPLS                                                      AVC     0:01:40 19,200,000      1,234,567,890   1.54    1.00    DD AC3 5.1 448Kbps                        DTS 5.1 1509Kbps (48kHz/24-bit)
[/code]


[code]


DISC INFO:


Disc Title:     Test Disc
Disc Label:     MOVIE
Disc Size:      1,234,567,890 bytes
Protection:     AACS
Extras:         BD-Java
BDInfo:         0.8.0.0


PLAYLIST REPORT:


Name:                   00800.MPLS
Length:                 0:01:40.000 (h:m:s.ms)
Size:                   19,200,000 bytes
Total Bitrate:          1.54 Mbps


VIDEO:


Codec                   Bitrate             Description     
-----                   -------             -----------     
MPEG-4 AVC Video        1000 kbps                           


AUDIO:


Codec                           Language        Bitrate         Description     
-----                           --------        -------         -----------     
Dolby Digital Audio             English         448 kbps        5.1 / 48 kHz /   448 kbps
Dolby Digital Audio             English         192 kbps        2.0 / 48 kHz /   192 kbps
DTS Audio                       English         1509 kbps       5.1 / 48 kHz /  1509 kbps / 24-bit
Dolby Digital Plus Audio        French          640 kbps        5.1 / 48 kHz /   640 kbps


SUBTITLES:


Codec                           Language        Bitrate         Description     
-----                           --------        -------         -----------     
Presentation Graphics           English         30.123 kbps                     


FILES:


Name            Time In         Length          Size            Total Bitrate   
----            -------         ------          ----            -------------   
00001.M2TS      0:00:00.000     0:01:40.000     19,200,000      1,536           


CHAPTERS:


Number          Time In         Length          Avg Video Rate  Max 1-Sec Rate  Max 1-Sec Time  Max 5-Sec Rate  Max 5-Sec Time  Max 10Sec Rate  Max 10Sec Time  Avg Frame Size  Max Frame Size  Max Frame Time  
------          -------         ------          --------------  --------------  --------------  --------------  --------------  --------------  --------------  --------------  --------------  --------------  
1               0:00:00.000     0:01:00.000     1,008 kbps      1,000 kbps      00:00:00.500    1,000 kbps      00:00:00.500    1,000 kbps      00:00:00.500    62,500 bytes    62,500 bytes    00:00:00.000    
2               0:01:00.000     0:00:40.000     988 kbps        1,000 kbps      00:01:00.000    1,000 kbps      00:01:00.000    1,000 kbps      00:01:00.000    62,500 bytes    62,500 bytes    00:01:00.500    


STREAM DIAGNOSTICS:


File            PID             Type            Codec           Language                Seconds                 Bitrate                 Bytes           Packets         
----            ---             ----            -----           --------                --------------          --------------          -------------   -----           
00001.M2TS      4113 (0x1011)   0x1B            AVC                                     100.000                 1,000                   12,500,000      67,934          
00001.M2TS      4352 (0x1100)   0x81            AC3             eng (English)           100.000                 448                     5,600,000       30,434          
00001.M2TS      4353 (0x1101)   0x81            AC3             eng (English)           100.000                 192                     2,400,000       13,043          
00001.M2TS      4354 (0x1102)   0x82            DTS             eng (English)           100.000                 1,509                   18,862,500      102,513         
00001.M2TS      4355 (0x1103)   0x84            AC3+            fra (French)            100.000                 640                     8,000,000       43,478          
00001.M2TS      4608 (0x1200)   0x90            PGS             eng (English)           100.000                 30                      376,537         2,046           


[/code]
<---- END FORUMS PASTE ---->


QUICK SUMMARY:


Disc Title: Test Disc
Disc Label: MOVIE
Disc Size: 1,234,567,890 bytes
Protection: AACS
Playlist: 00800.MPLS
Size: 19,200,000 bytes
Length: 0:01:40.000
Total Bitrate: 1.54 Mbps
Video: MPEG-4 AVC Video / 1000 kbps / 
Audio: English / Dolby Digital Audio / 5.1 / 48 kHz /   448 kbps
Audio: English / Dolby Digital Audio / 2.0 / 48 kHz /   192 kbps
Audio: English / DTS Audio / 5.1 / 48 kHz /  1509 kbps / 24-bit
Audio: French / Dolby Digital Plus Audio / 5.1 / 48 kHz /   640 kbps
Subtitle: English / 30.123 kbps







********************
PLAYLIST: 00001.MPLS
********************


<--- BEGIN FORUMS PASTE --->
[code]
                                                                                                                Total   Video                                             
Title                                                           Codec   Length  Movie Size      Disc Size       Bitrate Bitrate Main Audio Track                          Secondary Audio Track
-----                                                           ------  ------- --------------  --------------  ------- ------- ------------------                        ---------------------
00001.MPLS                                                              0:00:50 1,920           1,234,567,890   0.00                                                      
[/code]


[code]


DISC INFO:


Disc Title:     Test Disc
Disc Label:     MOVIE
Disc Size:      1,234,567,890 bytes
Protection:     AACS
Extras:         BD-Java
BDInfo:         0.8.0.0


PLAYLIST REPORT:


Name:                   00001.MPLS
Length:                 0:00:50.000 (h:m:s.ms)
Size:                   1,920 bytes
Total Bitrate:          0.00 Mbps


FILES:


Name            Time In         Length          Size            Total Bitrate   
----            -------         ------          ----            -------------   
00005.M2TS      0:00:00.000     0:00:50.000     1,920           0               


CHAPTERS:


Number          Time In         Length          Avg Video Rate  Max 1-Sec Rate  Max 1-Sec Time  Max 5-Sec Rate  Max 5-Sec Time  Max 10Sec Rate  Max 10Sec Time  Avg Frame Size  Max Frame Size  Max Frame Time  
------          -------         ------          --------------  --------------  --------------  --------------  --------------  --------------  --------------  --------------  --------------  --------------  


STREAM DIAGNOSTICS:


File            PID             Type            Codec           Language                Seconds                 Bitrate                 Bytes           Packets         
----            ---             ----            -----           --------                --------------          --------------          -------------   -----           


[/code]
<---- END FORUMS PASTE ---->


QUICK SUMMARY:


Disc Title: Test Disc
Disc Label: MOVIE
Disc Size: 1,234,567,890 bytes
Protection: AACS
Playlist: 00001.MPLS
Size: 1,920 bytes
Length: 0:00:50.000
Total Bitrate: 0.00 Mbps





)golden";

TEST(ReportText, GoldenTwoPlaylists) {
  memDisc d;
  feature(d);
  // This playlist has no streams, so its video, audio and subtitle sections are missing
  // altogether, while the chapter and diagnostics tables keep their column names with no rows.
  addClip(d.playlist("00001.MPLS"), nullptr, "00005.M2TS", 0, 50, 10);
  EXPECT_EQ(render(d, Settings{}), kGoldenTwoPlaylists);
  // The order given does not matter: playlists go by size.
  std::reverse(d.playlists.begin(), d.playlists.end());
  EXPECT_EQ(render(d, Settings{}), kGoldenTwoPlaylists);
}

}  // namespace
}  // namespace pomex::bdinfo::report
