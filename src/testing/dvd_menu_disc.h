// A real DVD-Video folder with menus, made by dvdauthor and spumux from tiny FFmpeg clips: the
// manager's title menu, title-set menus and one short title. The disc's layout is what its
// authoring XML says, in structured form, so tests can compare what they read against what was
// authored.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pomex::testing {

struct DVDMenuButtonLayout {
  std::string name;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive, even values
  std::string command;                 // dvdauthor's command text, e.g. "jump menu 2;"
};

struct DVDMenuLayout {
  std::string entry;  // dvdauthor's entry attribute: "title", "root", "ptt", ... ("" for none)
  std::string color;  // background colour of the clip, as FFmpeg names it
  std::vector<DVDMenuButtonLayout> buttons;
};

struct DVDMenuDiscLayout {
  bool pal = false;
  std::vector<DVDMenuLayout> manager;   // the manager's menus (VIDEO_TS.VOB)
  std::vector<DVDMenuLayout> titleSet;  // title set 1's menus (VTS_01_0.VOB)
  double titleSeconds = 2;
};

// The disc of the menu tests: a title menu in the manager with buttons to the title set's root
// menu and chapter menu; the root menu; a chapter menu of six buttons.
DVDMenuDiscLayout StandardDVDMenuDisc();
// n buttons in rows of three, 80 × 30 pixels each, the given commands.
std::vector<DVDMenuButtonLayout> DVDMenuButtons(const std::vector<std::string>& commands);

// Builds the disc under dir; the VIDEO_TS folder's path. Fails the test on any tool error.
std::filesystem::path BuildDVDMenuDisc(const std::filesystem::path& dir, const DVDMenuDiscLayout& layout);

}  // namespace pomex::testing
