// A DVD-Video folder of titles made by dvdauthor from FFmpeg test clips: PAL 352 x 288, each
// title one program chain with its chapters, every clip with the same AC-3 audio streams, and
// the first title with a spumux subtitle. The disc's layout is what its authoring XML says, in
// structured form, so tests can compare what they read against what was authored.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pomex::testing {

struct DVDTitleLayout {
  int seconds = 4;
  std::vector<int> chapters = {0};  // chapter starts in whole seconds, as chapters= lists them
};

struct DVDTitleDiscLayout {
  std::vector<DVDTitleLayout> titles;
  std::vector<std::string> audioLanguages = {"en"};  // one AC-3 stream each
  std::string subtitleLanguage;                      // none when empty
  int videoKbps = 600;
  // Moving grain, so that the encoder spends the whole rate and a few seconds fill megabytes.
  bool grain = false;
};

// Two titles (6 s with chapters at 0, 2, 4 s; 4 s with chapters at 0, 2), English and German
// audio, a French subtitle.
DVDTitleDiscLayout StandardDVDTitleDisc();

// Builds the disc under dir; the VIDEO_TS folder's path. Fails the test on any tool error.
std::filesystem::path BuildDVDTitleDisc(const std::filesystem::path& dir, const DVDTitleDiscLayout& layout);
// Damage to an information file as a disc shows it: its first sector zeroed, or garbage after
// its identifier as a bad sector leaves it.
enum class DVDInfoDamage { Zeroed, Garbage };
void SpoilDVDInfoFile(const std::filesystem::path& file, DVDInfoDamage how);

// The clip title i (from 0) was authored from, for probing.
std::filesystem::path DVDTitleClip(const std::filesystem::path& dir, size_t i);

}  // namespace pomex::testing
