/*
 * Table tests for SanitizeMessage and DBRelativePathLabel, comparing whole output strings, so a
 * change in where a path ends shows up as well as a change in what replaces it. The message cases
 * run masking, path shortening and control escapes in one call, so they also fix the order of
 * those steps. Tests that depend on the home folder set HOME for their own scope, because the
 * sanitiser reads it from the environment on each call that scans for paths.
 */
#include "logging/sanitize.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "testing/temp_dir.h"

namespace pomex::logging {
namespace {

struct Case {
  std::string_view name;
  std::string_view in;
  std::string_view want;
};

// HOME is set to a folder under none of the built-in prefixes, so the /work/alice case can match
// only through the home rule. A blank belongs to a path unless a name=value field follows it: the
// network path case swallows " done", while "/home/bob/movie.mkv size=5" stops before " size=5".
TEST(SanitizeMessageTest, Paths) {
  testing::ScopedEnv home("HOME", "/work/alice");
  const Case cases[] = {
      {"empty", "", ""},
      {"blanks only", "   ", "   "},
      {"drive path into tmp with blanks and a reason",
       R"(upload failed: C:\Users\John Doe\.pomex\tmp\My Movie\DarodIrar.json: access denied)",
       "upload failed: .pomex/tmp/My Movie/DarodIrar.json: access denied"},
      {"plain word joins the label", R"(open C:\Users\John Doe\.pomex\tmp\x\file.txt failed)",
       "open .pomex/tmp/x/file.txt failed"},
      {"drive path outside the data root", R"(read D:\Media\Movie.mkv: eof)", "read [local path]: eof"},
      {"file address unchanged", "open file:///C:/Users/x/.pomex/db.sqlite now",
       "open file:///C:/Users/x/.pomex/db.sqlite now"},
      {"https address unchanged", "GET https://example.com/home/x ok", "GET https://example.com/home/x ok"},
      {"drive path after equals", R"(path=C:\data\x.mkv)", "path=[local path]"},
      {"drive letter after a letter", R"(abcC:\x)", R"(abcC:\x)"},
      {"network path", R"(copy \\server\share\x done)", "copy [local path]"},
      {"home path before a field", "/home/bob/movie.mkv size=5", "[local path] size=5"},
      {"data root under home kept from marker", "/home/bob/.POMEX/Cache/tmdb.json: stale",
       ".POMEX/Cache/tmdb.json: stale"},
      {"logs marker", "rotate /var/lib/x/.pomex/logs/pomex.log", "rotate .pomex/logs/pomex.log"},
      {"stop characters", R"(("/tmp/a.txt", /mnt/b])", R"(("[local path]", [local path]])"},
      {"after a colon is no path", "scheme:/home/x", "scheme:/home/x"},
      {"unlisted prefix", "/srv/data/x", "/srv/data/x"},
      {"superuser home", "load /root/.config/x.yaml", "load [local path]"},
      {"user home outside listed prefixes", "scan /work/alice/Movies/x.mkv", "scan [local path]"},
      {"home prefix needs a whole element", "/work/alicexyz/f", "/work/alicexyz/f"},
      {"secrets first", "token=abc123 /home/u/x", "token=[REDACTED] [local path]"},
      {"a masked part inside a path", "client A: add torrent /home/u/[REDACTED]/x.mkv: done",
       "client A: add torrent [local path]: done"},
      {"two paths with masked parts", "/tmp/[REDACTED]/a, /mnt/[REDACTED]]/b",
       "[local path], [local path]]/b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SanitizeMessage(c.in), c.want) << c.name << "\n  input: " << c.in;
  }
}

// Control characters are escaped last, whether or not the masking or the paths changed the line:
// a line left as it came is escaped from the message itself.
TEST(SanitizeMessageTest, ControlCharactersAreEscapedAfterEverythingElse) {
  using namespace std::string_literals;
  // A fixed HOME keeps the expected text the same on every machine.
  testing::ScopedEnv home("HOME", "/work/alice");
  // The inputs are std::string made with the s suffix where they hold NUL bytes, since a plain
  // literal would be cut at the first one. "\x01" and "done" are separate literals because a hex
  // escape takes in every hex digit after it, and "d" is one.
  const std::pair<std::string, std::string> cases[] = {
      {"\0\0\0"s, "\\x00\\x00\\x00"},
      {"L\0o\0g\0"s, "L\\x00o\\x00g\\x00"},
      {" \0 "s, " \\x00 "},
      {"\v"s, "\\x0b"},
      {"open /tmp/x\n\x01" "done", "open [local path]\n\\x01done"},
      {"\x01 token=abc123 x", "\\x01 token=[REDACTED] x"},
      {"c1 \xC2\x85 at /home/u/f", "c1 \\u0085 at [local path]"},
      {"no control at all", "no control at all"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(SanitizeMessage(in), want) << in;
}

// There is no time limit here; a slow scan would show as a test that hardly ends. Rescanning from
// each of the 1,048,576 letters would take about 5.5e11 steps.
TEST(SanitizeMessageTest, LongWordsStayLinear) {
  // A long run of scheme characters must not be rescanned from every letter.
  const std::string word(1 << 20, 'z');
  // Compared with == inside EXPECT_TRUE, so a failure does not print two strings of a megabyte
  // each.
  EXPECT_TRUE(SanitizeMessage(word + " /tmp/x") == word + " [local path]");
}

// Matching is done on a lowercase copy, but the label is cut from the text with its case kept:
// "C:/u/.Pomex/TMP/b c" matches at offset 4, the slash, and is cut from offset 5.
TEST(DBRelativePathLabelTest, Table) {
  struct LabelCase {
    std::string_view in;
    std::optional<std::string> want;
  };
  const LabelCase cases[] = {
      {".pomex/tmp/a", ".pomex/tmp/a"},
      {"  C:\\u\\.Pomex\\TMP\\b c ", ".Pomex/TMP/b c"},
      {" .POMEX\\logs\\x ", ".POMEX/logs/x"},
      {"/x/.pomex/cache/y", ".pomex/cache/y"},
      {"/x/.pomex/logs/pomex.log", ".pomex/logs/pomex.log"},
      {"/x/.pomex/db.sqlite", std::nullopt},
      {"/x/pomex/tmp/y", std::nullopt},
      {"/x/a.pomex/tmp/y", std::nullopt},
      // The first marker in list order decides.
      {"/a/.pomex/cache/.pomex/tmp/z", ".pomex/tmp/z"},
  };
  for (const LabelCase& c : cases) EXPECT_EQ(DBRelativePathLabel(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace pomex::logging
