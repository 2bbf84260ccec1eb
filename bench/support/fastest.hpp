#pragma once

#include <algorithm>
#include <vector>

namespace brisko::bench {

// On a busy machine the fastest of the repetitions says most about the code itself; registered
// as the statistic "min" beside Google Benchmark's median.
inline double fastest(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

}  // namespace brisko::bench
