/*
 * Builds the option functions, each of which sets a value together with the flag that marks it as
 * given, and reduces a filled record to usable values.
 */
#include "darodirar/analyser/analyze_options.h"

#include <cmath>

namespace pomex::darodirar::analyser {

AnalyzeOption WithParseSpeed(double speed) {
  return [speed](AnalyzeOptions* o) {
    o->ParseSpeed = speed;
    o->HasParseSpeed = true;
  };
}

AnalyzeOption WithTestContinuousFileNames(bool test) {
  return [test](AnalyzeOptions* o) {
    o->TestContinuousFileNames = test;
    o->HasTestContinuousFileNames = true;
  };
}

AnalyzeOptions normalizeAnalyzeOptions(AnalyzeOptions options) {
  if (!options.HasParseSpeed) options.ParseSpeed = kDefaultParseSpeed;
  // NaN compares false both ways; read it as the smallest speed.
  if (std::isnan(options.ParseSpeed) || options.ParseSpeed < 0) options.ParseSpeed = 0;
  if (options.ParseSpeed > 1) options.ParseSpeed = 1;
  // A request without its flag is dropped, just as an unflagged speed gives way to the default.
  options.TestContinuousFileNames = options.TestContinuousFileNames && options.HasTestContinuousFileNames;
  return options;
}

}  // namespace pomex::darodirar::analyser
