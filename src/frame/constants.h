// Named constants of the library's arithmetic, and the two process-wide values
// derived from pi.
#pragma once

namespace velmora {

// Gray weights of ConvertToGray and the gray histogram, in red, green, blue order.
constexpr double kGrayWeightRed = 0.301;
constexpr double kGrayWeightGreen = 0.586;
constexpr double kGrayWeightBlue = 0.113;

// Factors of the luma and colour-difference conversions.
constexpr double kYuvChromaScale = 0.6666667;
constexpr double kYuvInverseScale = 1.70648464;

// pi * 2.0 and pi / 3.0 from TharnicPi, each computed the first time it is needed
// and then read back; safe when several threads make the first call together.
double TwicePi();
double PiOverThree();

// Bit 0: twice pi has been computed; bit 1: pi / 3 has been computed.
unsigned DerivedConstantFlags();

// Point operations: tone, colour effects, noise and white balance.
constexpr int kContrastLevelLimit = 127;            // levels are clamped to -127..127
constexpr double kGammaIdentityLow = 0.99;          // powers strictly inside (0.99, 1.01)
constexpr double kGammaIdentityHigh = 1.01;         // leave the image unchanged
constexpr int kRandomLevelLimit = 255;              // noise and dot levels above become 255
constexpr double kWhiteBalanceMinBrightness = 0.7;  // darker pixels keep their colour

// Filters: the Gaussian kernel of the blur reaches ceil(3 sigma) pixels on each side
// of its centre.
constexpr double kGaussianReachInSigmas = 3.0;

}  // namespace velmora
