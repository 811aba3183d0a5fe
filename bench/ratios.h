#pragma once

#include <string>

namespace kelvano::bench {

// A figure to report once every benchmark has run: `numerator` and `denominator` name
// benchmarks of this run, and the ratio of their times per iteration is printed with the aim.
struct Ratio {
    std::string title;
    std::string numerator;
    std::string denominator;
    std::string aim;
    // Report denominator / numerator instead (a speed rather than a cost).
    bool inverted = false;
    // When set: the difference numerator − denominator of this counter, instead of a ratio.
    std::string counter;
};

// Registers a figure (call from a static initialiser).
bool addRatio(Ratio ratio);

}  // namespace kelvano::bench
