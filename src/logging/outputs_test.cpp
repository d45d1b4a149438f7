/*
 * Logs secrets in several shapes through a real logger at trace level, then searches all four
 * outputs for what must not be there: both console streams, the kept entries and the file. The
 * value is held before the first line is logged and forgotten after the last. A few final checks
 * look for the replacement text, so that losing a whole line would not pass as redaction.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/files.h"
#include "logging/logger.h"
#include "redaction/held_secrets.h"
#include "testing/temp_dir.h"

namespace pomex::logging {
namespace {

// Gathers one console stream in memory, under a lock because the logger may write from different
// threads.
class Sink final : public Writer {
 public:
  Status Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    text_.append(data);
    return OkStatus();
  }
  std::string Text() const {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

// What the program logs about a download address, a held value a site echoes as a dump, and raw
// control bytes: no key, no held value and no raw NUL reaches the file at the most verbose level,
// the kept entries or either console stream.
TEST(LoggerTest, NoDownloadKeyHeldValueOrRawControlByteInAnyOutput) {
  pomex::testing::TempDataRoot root;
  const std::string db = root.DBPath().string();
  // 8 MiB over two files leaves 4 MiB each, so these few lines stay in the one file read below.
  auto made = NewWithLevel("trace", true, 8, 2, db, "");
  ASSERT_TRUE(made) << made.error().Message();
  std::shared_ptr<Logger> logger = *made;
  auto out_sink = std::make_shared<Sink>(), err_sink = std::make_shared<Sink>();
  logger->SetConsoleOutput(out_sink, err_sink);
  redaction::HoldSecretValues("logger test", {"zqcanary7001"});
  const std::string keys[] = {"abcDEF0123456789abcdeF01", "Zq0123456789abcdefABCDEF0123456789abcdXY"};
  for (const std::string& key : keys) {
    const std::string url = "https://site.example/torrent/download/12345." + key;
    logger->Infof("trackers: AITHER download URL: %s", url);
    logger->Warnf("clients: injection blocked err=%s", "Get \"" + url + "\": EOF");
    logger->Warnf("core: upload prepared blocked err=%s", "fetch " + url + ": timeout");
    logger->Tracef("trackers: response body: {\"data\":\"%s\"}", url);
  }
  using namespace std::string_literals;
  logger->Tracef("echo 7A:71:63:61:6E:61:72:79:37:30:30:31 hex 7a7163616e61727937303031");
  // The s suffix keeps the text past its first NUL. The literal is split before each digit because
  // "\07" would be read as a single octal escape instead of a NUL and a 7.
  logger->Tracef("%s", "utf16 z\0q\0c\0a\0n\0a\0r\0y\0" "7\0" "0\0" "0\0" "1\0 end"s);
  logger->Errorf("%s", "a nul\0 and an escape \x1b[2J here"s);
  redaction::ForgetSecretValues("logger test");
  std::string entries;
  // Read after the value was forgotten: the entries must have been sanitised when recorded, not
  // when handed out.
  for (const Entry& e : logger->Recent(0)) entries += e.Level + " " + e.Message + "\n";
  ASSERT_TRUE(logger->Close());
  auto path = LogPath(db);
  ASSERT_TRUE(path);
  auto read = files::ReadFile(*path, size_t{1} << 20);
  ASSERT_TRUE(read);
  const std::string out = out_sink->Text(), err = err_sink->Text(), file = *read;
  for (const auto& [name, text] : {std::pair{"stdout", out}, {"stderr", err}, {"entries", entries}, {"file", file}}) {
    SCOPED_TRACE(name);
    // Guards the searches below, which an empty output would pass without proving anything.
    EXPECT_FALSE(text.empty());
    for (const std::string& key : keys) EXPECT_EQ(text.find(key), std::string::npos) << text;
    EXPECT_EQ(text.find("7a7163616e61727937303031"), std::string::npos) << text;
    EXPECT_EQ(text.find("7A:71:63"), std::string::npos) << text;
    EXPECT_EQ(text.find('\0'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  }
  // Only the key goes; the number before it stays readable in the log.
  EXPECT_NE(err.find("12345.[REDACTED]"), std::string::npos) << err;
  EXPECT_NE(err.find("a nul\\x00 and an escape \\x1b[2J here"), std::string::npos) << err;
  EXPECT_NE(file.find("utf16 [REDACTED] end"), std::string::npos) << file;
}

}  // namespace
}  // namespace pomex::logging
