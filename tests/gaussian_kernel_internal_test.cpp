// The Gaussian kernel builder behind GaussianBlurGray.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "filter/gaussian_kernel.h"

namespace {

using velmora::BuildGaussianKernel;

TEST(GaussianKernel, SizesAndSigmaOneWeights) {
    // Sizes follow 2 * ceil(3 * sigma) + 1: 1.2 gives ceil(3.6) = 4, so 9 weights; 1/3 sits on the
    // edge, where 3 * sigma is exactly 1 and the size stays 3.
    for (auto [sigma, size] :
         {std::pair{1.0, 7}, {0.5, 5}, {1.2, 9}, {0.01, 3}, {1.0 / 3.0, 3}, {2.0, 13}}) {
        const std::vector<double> w = BuildGaussianKernel(sigma);
        ASSERT_EQ(w.size(), static_cast<size_t>(size)) << sigma;
        double sum = 0.0;
        for (size_t i = 0; i < w.size(); ++i) {
            sum += w[i];
            // Mirrored weights must be identical to the last bit, not just close.
            EXPECT_EQ(w[i], w[w.size() - 1 - i]) << sigma << " weight " << i;
        }
        EXPECT_NEAR(sum, 1.0, 1e-15) << sigma;
    }
    const std::vector<double> expected = {0.004433, 0.054006, 0.242036, 0.399050,
                                          0.242036, 0.054006, 0.004433};
    const std::vector<double> w = BuildGaussianKernel(1.0);
    // The table is rounded to six decimals, so the tolerance is half a unit of the last one.
    for (size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], expected[i], 5e-7) << i;
}

TEST(GaussianKernel, RejectsSigmasWithoutAProperKernel) {
    // By the size formula -0.1 would still give one weight and -1/3 a size of -1; both must come
    // back empty.
    for (double sigma :
         {0.0, -0.0, -0.1, -1.0 / 3.0, -2.0, 1e-300, 1e9, std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(BuildGaussianKernel(sigma).empty()) << sigma;
}

}  // namespace
