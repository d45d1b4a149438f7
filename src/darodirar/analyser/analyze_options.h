// The options of one analysis and the rule that normalises them before every analysis.
#pragma once

#include <functional>

namespace pomex::darodirar::analyser {

// Parse speed of an analysis whose caller set none.
inline constexpr double kDefaultParseSpeed = 0.5;

struct AnalyzeOptions {
  double ParseSpeed = 0;  // 0 reads as little as possible, 1 the whole file
  bool HasParseSpeed = false;
  bool TestContinuousFileNames = false;  // look for a numbered file set
  bool HasTestContinuousFileNames = false;
};

// An option changes the record it is handed; callers supply them.
using AnalyzeOption = std::function<void(AnalyzeOptions*)>;

AnalyzeOption WithParseSpeed(double speed);
AnalyzeOption WithTestContinuousFileNames(bool test);

AnalyzeOptions normalizeAnalyzeOptions(AnalyzeOptions options);

}  // namespace pomex::darodirar::analyser
