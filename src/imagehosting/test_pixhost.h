// A loopback pixhost for the service's tests: it takes each picture as it arrives and, while
// `slow` is set, answers only `late` after.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "testing/testing.h"

namespace pomex::imagehosting {

inline void routeSlowPixhost(pomex::testing::FakeServer& server, std::atomic<bool>& slow,
                             std::chrono::milliseconds late) {
  server.Handle("POST", "/pix/images", [&slow, late](const pomex::testing::RecordedRequest& req) {
    const auto* part = req.Part("img");
    std::string name = part ? part->file_name : "none";
    auto answer = pomex::testing::FakeResponse::JSON(R"({"th_url":"https://t1.pixhost.to/thumbs/1/)" + name +
                                                     R"(","show_url":"https://pixhost.to/show/1/)" + name + "\"}");
    if (slow.load()) answer.delay = late;
    return answer;
  });
}

}  // namespace pomex::imagehosting
