// A real logger for tests that must see everything the program writes about a run: every
// level down to TRACE, both console streams, the log file under a data root and the entries
// kept for the front end.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/files.h"
#include "logging/logger.h"

namespace pomex::logging::testing {

class CapturedLog {
 public:
  // The log file goes under the data root of db_path.
  explicit CapturedLog(std::string db_path) : db_path_(std::move(db_path)) {
    auto made = NewWithLevel("trace", true, 8, 2, db_path_, "");
    if (made) logger_ = *made;
    if (logger_) logger_->SetConsoleOutput(out_, err_);
  }

  std::shared_ptr<Logger> logger() const { return logger_; }
  std::string Stdout() const { return out_->Text(); }
  std::string Stderr() const { return err_->Text(); }
  // The file's lines; the file is closed first, so call this after the run.
  std::string File() {
    if (logger_) (void)logger_->Close();
    auto path = LogPath(db_path_);
    if (!path) return "";
    auto text = files::ReadFile(*path, size_t{64} << 20);
    return text ? *text : "";
  }
  std::string Entries() const {
    std::string all;
    if (logger_)
      for (const Entry& e : logger_->Recent(0)) all += e.Level + " " + e.Message + "\n";
    return all;
  }
  // Everything above, one text.
  std::string All() { return Stdout() + Stderr() + File() + Entries(); }

 private:
  struct Sink : Writer {
    Status Write(std::string_view data) override {
      std::lock_guard lock(mu);
      text.append(data);
      return OkStatus();
    }
    std::string Text() const {
      std::lock_guard lock(mu);
      return text;
    }
    mutable std::mutex mu;
    std::string text;
  };

  std::string db_path_;
  std::shared_ptr<Sink> out_ = std::make_shared<Sink>();
  std::shared_ptr<Sink> err_ = std::make_shared<Sink>();
  std::shared_ptr<Logger> logger_;
};

}  // namespace pomex::logging::testing
