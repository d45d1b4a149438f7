/*
 * Authors a PAL DVD-Video folder without menus. FFmpeg renders one clip per title with a tone for
 * each audio language, spumux adds a subtitle to the first clip if a language is set, and
 * dvdauthor joins the clips into one title set. The list of authored paths links the steps: its
 * first entry is swapped for the subtitled clip before the XML is written. The clip and XML paths
 * begin with dir while the tools run inside it, so dir has to be absolute. A separate function
 * overwrites the start of an info file for tests of damaged discs.
 */
#include "testing/dvd_title_disc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/process.h"
#include "testing/tools.h"

namespace pomex::testing {

namespace {

// Sine tones of different pitch, so the audio streams differ.
std::string toneSource(size_t i, int seconds) {
  // Stream 0 sounds at 440 Hz, stream 1 at 550 Hz.
  return "sine=f=" + std::to_string(440 + 110 * i) + ":r=48000:d=" + std::to_string(seconds);
}

}  // namespace

DVDTitleDiscLayout StandardDVDTitleDisc() {
  DVDTitleDiscLayout s;
  s.titles = {DVDTitleLayout{6, {0, 2, 4}}, DVDTitleLayout{4, {0, 2}}};
  s.audioLanguages = {"en", "de"};
  s.subtitleLanguage = "fr";
  return s;
}

// The index counts from 0 and the file name from 1. This stays the clip without a subtitle, as the
// muxed one is written to title1-sub.mpg.
std::filesystem::path DVDTitleClip(const std::filesystem::path& dir, size_t i) {
  return dir / ("title" + std::to_string(i + 1) + ".mpg");
}

std::filesystem::path BuildDVDTitleDisc(const std::filesystem::path& dir, const DVDTitleDiscLayout& layout) {
  std::string ffmpeg, spumux, dvdauthor;
  RequireTool("ffmpeg", &ffmpeg);
  RequireTool("spumux", &spumux);
  RequireTool("dvdauthor", &dvdauthor);
  if (ffmpeg.empty() || spumux.empty() || dvdauthor.empty()) return {};
  std::vector<std::string> authored;  // the clip of each title as muxed
  for (size_t i = 0; i < layout.titles.size(); ++i) {
    const int secs = layout.titles[i].seconds;
    // One GOP a second, so that whole-second chapters fall on VOBU starts.
    const std::string picture =
        "testsrc=s=352x288:r=25:d=" + std::to_string(secs) + (layout.grain ? ",noise=alls=40:allf=t" : "");
    std::vector<std::string> argv = {ffmpeg, "-v", "error", "-f", "lavfi", "-i", picture};
    for (size_t a = 0; a < layout.audioLanguages.size(); ++a) {
      argv.insert(argv.end(), {"-f", "lavfi", "-i", toneSource(a, secs)});
    }
    // Input 0 is the picture, so language a is input a + 1. Without explicit maps FFmpeg would
    // keep a single audio stream.
    argv.insert(argv.end(), {"-map", "0:v"});
    for (size_t a = 0; a < layout.audioLanguages.size(); ++a)
      argv.insert(argv.end(), {"-map", std::to_string(a + 1) + ":a"});
    // The size and GOP options must stay behind -target to override its presets.
    argv.insert(argv.end(),
                {"-target", "pal-dvd", "-s", "352x288", "-g", "25", "-b:v", std::to_string(layout.videoKbps) + "k",
                 "-c:a", "ac3", "-b:a", "64k", "-ac", "2", "-y", DVDTitleClip(dir, i).string()});
    RunToolOk(argv);
    authored.push_back(DVDTitleClip(dir, i).string());
  }
  if (!layout.subtitleLanguage.empty() && !authored.empty()) {
    RunToolOk({ffmpeg, "-v", "error", "-f", "lavfi", "-i",
               "color=c=black@0.0:s=352x288,format=rgba,drawbox=x=40:y=220:w=120:h=30:color=white:t=fill", "-frames:v",
               "1", "-y", (dir / "subtitle.png").string()});
    // The subtitle shows from second 1 to second 3, so the first title has to last at least three
    // seconds to carry it whole.
    std::ofstream(dir / "subtitle.xml") << "<subpictures><stream><spu start=\"00:00:01.00\" end=\"00:00:03.00\" "
                                           "image=\"subtitle.png\"/></stream></subpictures>\n";
    ProcessOptions mux;
    mux.argv = {spumux, "-m", "dvd", (dir / "subtitle.xml").string()};
    mux.dir = dir.string();
    std::ifstream in(authored.front(), std::ios::binary);
    mux.stdin_data = std::string(std::istreambuf_iterator<char>(in), {});
    mux.stdout_limit = 64u << 20;
    Result<ProcessResult> muxed = RunProcess(Context::Background(), mux);
    if (!muxed || muxed->exit_code != 0) {
      ADD_FAILURE() << "spumux: " << (muxed ? muxed->stderr_text : muxed.error().Message());
      return {};
    }
    authored.front() = (dir / "title1-sub.mpg").string();
    std::ofstream(authored.front(), std::ios::binary) << muxed->stdout_text;
  }
  std::string xml =
      "<dvdauthor dest=\"disc\" jumppad=\"0\">\n <vmgm/>\n <titleset>\n  <titles>\n"
      "   <video format=\"pal\" resolution=\"352x288\"/>\n";
  // These elements follow the order in which the tones were mapped, which pairs each language with
  // its stream.
  for (const std::string& lang : layout.audioLanguages) xml += "   <audio lang=\"" + lang + "\"/>\n";
  if (!layout.subtitleLanguage.empty()) xml += "   <subpicture lang=\"" + layout.subtitleLanguage + "\"/>\n";
  for (size_t i = 0; i < layout.titles.size(); ++i) {
    std::string chapters;
    // Chapters 0, 2 and 4 become "0,2,4", start times in seconds.
    for (int c : layout.titles[i].chapters) chapters += (chapters.empty() ? "" : ",") + std::to_string(c);
    xml += "   <pgc><vob file=\"" + authored[i] + "\" chapters=\"" + chapters + "\"/></pgc>\n";
  }
  xml += "  </titles>\n </titleset>\n</dvdauthor>\n";
  std::ofstream(dir / "dvd.xml") << xml;
  ProcessOptions author;
  author.argv = {dvdauthor, "-x", (dir / "dvd.xml").string()};
  author.dir = dir.string();
  author.env = {{"VIDEO_FORMAT", "PAL"}};
  Result<ProcessResult> done = RunProcess(Context::Background(), author);
  if (!done || done->exit_code != 0) {
    ADD_FAILURE() << "dvdauthor: " << (done ? done->stderr_text : done.error().Message());
    return {};
  }
  return dir / "disc" / "VIDEO_TS";
}

void SpoilDVDInfoFile(const std::filesystem::path& file, DVDInfoDamage how) {
  // Opening for both reading and writing keeps the existing contents, so only the first 2048
  // bytes, one DVD sector, are overwritten.
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  if (how == DVDInfoDamage::Zeroed) {
    f.write(std::string(2048, '\0').data(), 2048);
    return;
  }
  // The first 12 bytes stay as they are; a DVD info file has its identifier there.
  f.seekp(12);
  // The fixed seed and the wrapping 32-bit arithmetic give the same bytes on every run.
  uint32_t x = 12345;
  for (int i = 12; i < 2048; ++i) {
    x = x * 1103515245 + 12345;
    f.put(char(x >> 16));
  }
}

}  // namespace pomex::testing
