// The sampled, normalised Gaussian kernel of GaussianBlurGray.
#pragma once

#include <vector>

namespace velmora {

// n = ceil(sigma * 3) * 2 + 1 weights; weight i belongs to the offset i - n / 2 and
// the weights are divided by their sum. Empty (a rejected sigma) when sigma is not
// positive, when n does not fit an int32, or when the weights are undefined (sigma
// so small that its square underflows to 0).
std::vector<double> BuildGaussianKernel(double sigma);

}  // namespace velmora
