#include "pathutil/user_input.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"
#include "web/url.h"

namespace pomex::pathutil {
namespace {

namespace fs = std::filesystem;

// A path as a file manager writes it in a URL: each element percent-encoded.
std::string escapedURLPath(const std::string& path) {
  std::string out;
  for (const fs::path& part : fs::path(path).relative_path()) out += "/" + web::PathEscape(part.string());
  return out;
}

// What a file manager or a shell puts on the clipboard names the file; text that already names a
// file stays as it is, whatever characters it holds.
TEST(FromUserInputTest, PastedForms) {
  testing::TempDir dir;
  const std::string film = dir.WriteFile("My Film (2020)/it's a film.mkv", "x").string();
  const std::string odd = dir.WriteFile("back\\slash 'q'.mkv", "x").string();
  const std::string folder = dir.Join("My Film (2020)").string();
  struct Case {
    std::string text;
    std::string want;
  };
  const std::string escaped = [&] {
    std::string out;
    for (char c : film) {
      if (c == ' ' || c == '(' || c == ')' || c == '\'') out += '\\';
      out += c;
    }
    return out;
  }();
  const Case cases[] = {
      {film, film},
      {"  " + film + "\n", film},
      {"'" + folder + "'", folder},
      {"\"" + film + "\"", film},
      {"'" + folder + "/it'\\''s a film.mkv'", film},
      {escaped, film},
      {"file://" + escapedURLPath(film), film},
      {"file://localhost" + escapedURLPath(film), film},
      {"FILE://LOCALHOST" + escapedURLPath(film), film},
      {"file:" + folder, folder},
      // A URI list: the first entry, comments and blank lines passed over.
      {"# copied\r\nfile://" + escapedURLPath(film) + "\r\nfile:///other.mkv\r\n", film},
      // A name that holds a backslash and quotes is taken as it stands.
      {odd, odd},
      // Nothing to undo, and what cannot be a local path, stay as typed.
      {"/no/such/file.mkv", "/no/such/file.mkv"},
      {"file://server/share/film.mkv", "file://server/share/film.mkv"},
      {"'unclosed", "'unclosed"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FromUserInput(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace pomex::pathutil
