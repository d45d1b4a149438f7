// The capture engine: one full-colour still per distinct menu screen of a VIDEO_TS folder, as
// a player first shows it: the menu's video frame from FFmpeg with the sub-picture drawn over
// it and the default button highlighted.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "dvdvideo/graph/graph.h"
#include "dvdvideo/nav/nav.h"
#include "dvdvideo/render/render.h"
#include "imaging/png.h"

namespace pomex::dvdvideo::engine {

extern const Error ErrCaptureFailed;  // "DVD menu capture failed"

inline constexpr const char* kEngineVersion = "phase0a-1";
inline constexpr std::chrono::seconds kDefaultProcessTimeout{30};
// Which path rendered a screen.
inline constexpr const char* kRendererDVDVideo = "dvdvideo";
inline constexpr const char* kRendererSectors = "sectors";

struct Progress {
  std::string Phase;
  int64_t Inventoried = 0;
  int64_t VisitedStates = 0;
  int64_t VisitedButtons = 0;
  int64_t Captured = 0;
  int64_t Warnings = 0;
  bool operator==(const Progress&) const = default;
};

struct Options {
  graph::Options Traversal;
  nav::CellScanOptions Scan;
  std::chrono::nanoseconds ProcessTimeout{0};
  bool Deinterlace = false;
  std::optional<render::Capability> Capability;
  // When the FFmpeg build lacks the dvdvideo demuxer, decode each frame from the menu cell's
  // sectors instead of failing.
  bool SectorFallback = false;
  std::function<void(const Progress&)> Progress;
  std::shared_ptr<api::Logger> Logger;
};

struct Capture {
  graph::Coordinate Coordinate;
  graph::Discovery Discovery;
  imaging::RGBAImage Image;
  bool HasOverlay = false;
  bool HasHighlight = false;
  std::string Renderer;  // kRendererDVDVideo or kRendererSectors
};

struct Result {
  std::string EngineVersion;
  render::Capability Capability;
  std::vector<engine::Capture> Captures;
  int64_t Inventoried = 0;
  int64_t Selected = 0;
  int64_t VisitedStates = 0;
  int64_t VisitedButtons = 0;
  bool Complete = false;
  bool Partial = false;
  bool Truncated = false;
  std::vector<graph::Warning> Warnings;
};

std::pair<Result, Error> CaptureDirectory(const Context& ctx, const std::string& folder, render::Runner* runner,
                                          const std::string& executable, Options options);

bool imageIsBlack(const imaging::RGBAImage& img);

}  // namespace pomex::dvdvideo::engine
