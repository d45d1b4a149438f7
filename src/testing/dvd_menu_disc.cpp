/*
 * Authors a small DVD-Video folder by running three tools in turn. For each menu FFmpeg renders a
 * half-second clip, spumux muxes the button graphics into it as a sub-picture, and a pgc element
 * naming the clip and the button commands joins a growing XML text. A title clip follows, and
 * dvdauthor turns the XML and the clips into the disc. The steps share one directory and meet
 * through file names built from vmgm1, vtsm1 and so on, so the clips must be on disk before
 * dvdauthor starts. Clips, graphics and XML must agree on one frame size and video standard.
 */
#include "testing/dvd_menu_disc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/process.h"
#include "testing/tools.h"

namespace pomex::testing {

namespace {

// The frame size of the menu clips and button images. BuildDVDMenuDisc spells 352x240 and 352x288
// out again for the XML and the title clip, so both places have to change together.
constexpr int kWidth = 352;
constexpr int kNtscHeight = 240;
constexpr int kPalHeight = 288;

// Binary mode keeps the clip's bytes as they are; a file that cannot be opened reads as an empty
// string.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// The temporary stream closes at the end of the statement, so the file is complete before a tool
// is started on it.
void writeFile(const std::filesystem::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// A PNG of the buttons' rectangles in one colour on a transparent page.
void buttonsPNG(const std::string& ffmpeg, const std::filesystem::path& out, const DVDMenuLayout& menu, int height,
                const std::string& rgb) {
  // A sum with one term per button, each 1 inside its rectangle and 0 outside; the leading 0 lets
  // every term start with a plus. FFmpeg's between includes both ends, so x0=30 and x1=110 colour
  // 81 columns.
  std::string inside = "0";
  for (const DVDMenuButtonLayout& b : menu.buttons) {
    inside += "+between(X," + std::to_string(b.x0) + "," + std::to_string(b.x1) + ")*between(Y," +
              std::to_string(b.y0) + "," + std::to_string(b.y1) + ")";
  }
  std::istringstream parts(rgb);
  std::string r, g, bl;
  parts >> r >> g >> bl;
  // The single quotes keep the commas of the alpha expression from being read as filter
  // separators.
  std::string filter = "color=c=black:s=" + std::to_string(kWidth) + "x" + std::to_string(height) +
                       ",format=rgba,geq=r=" + r + ":g=" + g + ":b=" + bl + ":a='if(" + inside + ",255,0)'";
  RunToolOk({ffmpeg, "-v", "error", "-f", "lavfi", "-i", filter, "-frames:v", "1", "-y", out.string()});
}

// The menu clip with its sub-picture muxed in.
void menuClip(const std::string& ffmpeg, const std::string& spumux, const std::filesystem::path& dir,
              const std::string& name, const DVDMenuLayout& menu, bool pal) {
  int height = pal ? kPalHeight : kNtscHeight;
  std::string rate = pal ? "25" : "30000/1001";
  auto plain = dir / (name + "-plain.mpg");
  // The silent source has no length of its own, so -t ends the clip. The -s after -target replaces
  // the full DVD frame size which that preset selects.
  RunToolOk({ffmpeg,
             "-v",
             "error",
             "-f",
             "lavfi",
             "-i",
             "color=c=" + menu.color + ":s=" + std::to_string(kWidth) + "x" + std::to_string(height) + ":r=" + rate +
                 ":d=0.5",
             "-f",
             "lavfi",
             "-i",
             "anullsrc=r=48000:cl=stereo",
             "-t",
             "0.5",
             "-target",
             pal ? "pal-dvd" : "ntsc-dvd",
             "-s",
             std::to_string(kWidth) + "x" + std::to_string(height),
             "-b:v",
             "800k",
             "-c:a",
             "ac3",
             "-b:a",
             "64k",
             "-y",
             plain.string()});
  // Without buttons there is no sub-picture to mux, so the plain clip takes the name that the pgc
  // element refers to.
  if (menu.buttons.empty()) {
    std::filesystem::copy_file(plain, dir / (name + ".mpg"), std::filesystem::copy_options::overwrite_existing);
    return;
  }
  // Same rectangles, three colours: white for the resting state, yellow for the highlighted
  // button, red for the selected one.
  buttonsPNG(ffmpeg, dir / (name + "-img.png"), menu, height, "255 255 255");
  buttonsPNG(ffmpeg, dir / (name + "-hl.png"), menu, height, "255 255 0");
  buttonsPNG(ffmpeg, dir / (name + "-sel.png"), menu, height, "255 0 0");
  // The image names are relative because spumux runs inside dir.
  std::string xml = "<subpictures><stream><spu start=\"00:00:00.00\" force=\"yes\" image=\"" + name +
                    "-img.png\" highlight=\"" + name + "-hl.png\" select=\"" + name + "-sel.png\">\n";
  for (const DVDMenuButtonLayout& b : menu.buttons) {
    xml += "<button name=\"" + b.name + "\" x0=\"" + std::to_string(b.x0) + "\" y0=\"" + std::to_string(b.y0) +
           "\" x1=\"" + std::to_string(b.x1) + "\" y1=\"" + std::to_string(b.y1) + "\"/>\n";
  }
  xml += "</spu></stream></subpictures>\n";
  writeFile(dir / (name + "-spu.xml"), xml);
  ProcessOptions opts;
  opts.argv = {spumux, "-m", "dvd", (dir / (name + "-spu.xml")).string()};
  opts.dir = dir.string();
  // spumux reads the clip on standard input and returns the muxed stream on standard output, so
  // the output limit must hold a whole clip: 64 MiB here.
  opts.stdin_data = readFile(plain);
  opts.stdout_limit = 64u * 1024 * 1024;
  Result<ProcessResult> res = RunProcess(Context::Background(), opts);
  // The ASSERT macros need a void function and leave only this one: the test is marked failed, but
  // the caller goes on to the next menu.
  ASSERT_TRUE(res) << res.error().Message();
  ASSERT_EQ(res->exit_code, 0) << res->stderr_text;
  writeFile(dir / (name + ".mpg"), res->stdout_text);
}

// The button names must match those in the spumux XML, since dvdauthor ties a command to its
// rectangle by name. The infinite pause holds the menu until a button is chosen, and an empty
// entry leaves the attribute out.
std::string pgcXML(const DVDMenuLayout& m, const std::string& clip) {
  std::string x = "   <pgc" + (m.entry.empty() ? std::string() : " entry=\"" + m.entry + "\"") + ">\n";
  x += "    <vob file=\"" + clip + "\" pause=\"inf\"/>\n";
  for (const DVDMenuButtonLayout& b : m.buttons)
    x += "    <button name=\"" + b.name + "\">" + b.command + "</button>\n";
  return x + "   </pgc>\n";
}

}  // namespace

std::vector<DVDMenuButtonLayout> DVDMenuButtons(const std::vector<std::string>& commands) {
  std::vector<DVDMenuButtonLayout> out;
  for (size_t i = 0; i < commands.size(); ++i) {
    int col = int(i % 3), row = int(i / 3);
    DVDMenuButtonLayout b;
    b.name = "b" + std::to_string(i + 1);
    b.x0 = 30 + 100 * col;
    b.x1 = b.x0 + 80;
    b.y0 = 40 + 60 * row;
    b.y1 = b.y0 + 30;
    b.command = commands[i];
    out.push_back(b);
  }
  return out;
}

// The order of the pushes matters, because the commands address menus by position: "jump menu 2"
// in the root menu reaches the ptt menu pushed after it, and "jump menu 1" leads back.
DVDMenuDiscLayout StandardDVDMenuDisc() {
  DVDMenuDiscLayout s;
  s.manager.push_back(
      DVDMenuLayout{"title", "0x204080",
                    DVDMenuButtons({"jump titleset 1 menu;", "jump titleset 1 menu entry ptt;", "jump title 1;"})});
  s.titleSet.push_back(DVDMenuLayout{"root", "0x803020", DVDMenuButtons({"jump menu 2;", "jump vmgm menu;"})});
  s.titleSet.push_back(
      DVDMenuLayout{"ptt", "0x208040",
                    DVDMenuButtons({"jump title 1 chapter 1;", "jump title 1 chapter 2;", "jump title 1 chapter 3;",
                                    "jump menu 1;", "jump vmgm menu;", "jump title 1;"})});
  return s;
}

std::filesystem::path BuildDVDMenuDisc(const std::filesystem::path& dir, const DVDMenuDiscLayout& layout) {
  std::string ffmpeg, spumux, dvdauthor;
  RequireTool("ffmpeg", &ffmpeg);
  RequireTool("spumux", &spumux);
  RequireTool("dvdauthor", &dvdauthor);
  // A tool path still empty here ends the build with an empty result, before anything is written
  // to dir.
  if (ffmpeg.empty() || spumux.empty() || dvdauthor.empty()) return {};
  std::string format = layout.pal ? "pal" : "ntsc";
  std::string video = "   <video format=\"" + format + "\" resolution=\"352x" + (layout.pal ? "288" : "240") + "\"/>\n";
  // The destination is relative to the directory dvdauthor runs in, which is what makes
  // dir/disc/VIDEO_TS the returned path.
  std::string xml = "<dvdauthor dest=\"disc\" jumppad=\"0\">\n <vmgm>\n  <menus>\n" + video;
  for (size_t i = 0; i < layout.manager.size(); ++i) {
    std::string name = "vmgm" + std::to_string(i + 1);
    menuClip(ffmpeg, spumux, dir, name, layout.manager[i], layout.pal);
    xml += pgcXML(layout.manager[i], name + ".mpg");
  }
  xml += "  </menus>\n </vmgm>\n <titleset>\n  <menus>\n" + video;
  for (size_t i = 0; i < layout.titleSet.size(); ++i) {
    std::string name = "vtsm" + std::to_string(i + 1);
    menuClip(ffmpeg, spumux, dir, name, layout.titleSet[i], layout.pal);
    xml += pgcXML(layout.titleSet[i], name + ".mpg");
  }
  auto title = dir / "title.mpg";
  RunToolOk({ffmpeg,
             "-v",
             "error",
             "-f",
             "lavfi",
             "-i",
             "testsrc=s=352x" + std::string(layout.pal ? "288:r=25" : "240:r=30000/1001") +
                 ":d=" + std::to_string(layout.titleSeconds),
             "-f",
             "lavfi",
             "-i",
             "anullsrc=r=48000:cl=stereo",
             "-t",
             std::to_string(layout.titleSeconds),
             "-target",
             layout.pal ? "pal-dvd" : "ntsc-dvd",
             "-s",
             layout.pal ? "352x288" : "352x240",
             "-b:v",
             "400k",
             "-c:a",
             "ac3",
             "-b:a",
             "64k",
             "-y",
             title.string()});
  // Chapters start at 0, 0.5 and 1 second, so the title has to run longer than one second for the
  // three chapter buttons of the standard disc to have targets.
  xml += "  </menus>\n  <titles>\n" + video +
         "   <pgc><vob file=\"title.mpg\" chapters=\"0,0:00.5,0:01\"/><post>call menu;</post></pgc>\n"
         "  </titles>\n </titleset>\n</dvdauthor>\n";
  writeFile(dir / "dvd.xml", xml);
  ProcessOptions opts;
  opts.argv = {dvdauthor, "-x", (dir / "dvd.xml").string()};
  opts.dir = dir.string();
  opts.env = {{"VIDEO_FORMAT", layout.pal ? "PAL" : "NTSC"}};
  Result<ProcessResult> res = RunProcess(Context::Background(), opts);
  // These checks are non-fatal, as a function returning a value cannot use ASSERT. The path comes
  // back even after a failed run, so the outcome shows in the test result and not in the return
  // value.
  if (!res) {
    ADD_FAILURE() << res.error().Message();
  } else {
    EXPECT_EQ(res->exit_code, 0) << res->stderr_text;
  }
  return dir / "disc" / "VIDEO_TS";
}

}  // namespace pomex::testing
