// While the exports are still being written, the robustness harnesses link with weak
// references to all of them and skip the ones the library does not define yet.
// Include after velmora.h. ExportLinked(ordinal) says whether the export exists.
#pragma once

#include "velmora.h"

#pragma weak BinarizeByBrightness
#pragma weak AddRandomNoise
#pragma weak AddRandomColorDots
#pragma weak ConvertToGrayWeighted
#pragma weak ConvertToGray
#pragma weak ApplyPseudoColor
#pragma weak AdjustChannelOffsets
#pragma weak AdjustContrast
#pragma weak InvertColors
#pragma weak ApplyGamma
#pragma weak KeepDominantChannel
#pragma weak AutoWhiteBalance
#pragma weak ConvertRgbToHsi
#pragma weak ConvertHsiToRgb
#pragma weak ConvertRgbToYuv
#pragma weak ConvertYuvToRgb
#pragma weak ComputeChannelMeans
#pragma weak CopyRegion32
#pragma weak ConvolveKernel
#pragma weak ResizeBilinear
#pragma weak ResizeBilinearRegion
#pragma weak ResizeToFit
#pragma weak ComputeHistogram
#pragma weak DetectEdgesCanny
#pragma weak MedianFilter32
#pragma weak MeanFilter32
#pragma weak GaussianBlurGray
#pragma weak ComputeSobelGradients
#pragma weak DetectHoughLines
#pragma weak ConvertDibTo32
#pragma weak Convert24To32
#pragma weak Convert16To32
#pragma weak Convert8To32
#pragma weak Convert4To32
#pragma weak Convert2To32
#pragma weak Convert1To32
#pragma weak Convert32To24
#pragma weak BinarizeAuto
#pragma weak ExtractChannel
#pragma weak MorphBinary
#pragma weak MorphChannels
#pragma weak ThresholdGray
#pragma weak ThresholdGrayAuto
#pragma weak FindRadialEdges
#pragma weak MedianFilterGray
#pragma weak ConvertHsiPixelToRgb
#pragma weak ConvertRgbPixelToHsi
#pragma weak TraceContour
#pragma weak SaveBitmap32
#pragma weak CopyRegion8
#pragma weak EqualizeHistogramRgb
#pragma weak LoadBitmap32
#pragma weak DemosaicBayer
#pragma weak SharpenUnsharpMask
#pragma weak EqualizeLuminance

namespace velmora::test {

inline const void *ExportAddress(int ordinal) {
    static const void *const kAddresses[] = {
        nullptr,
        reinterpret_cast<const void *>(&BinarizeByBrightness),
        reinterpret_cast<const void *>(&AddRandomNoise),
        reinterpret_cast<const void *>(&AddRandomColorDots),
        reinterpret_cast<const void *>(&ConvertToGrayWeighted),
        reinterpret_cast<const void *>(&ConvertToGray),
        reinterpret_cast<const void *>(&ApplyPseudoColor),
        reinterpret_cast<const void *>(&AdjustChannelOffsets),
        reinterpret_cast<const void *>(&AdjustContrast),
        reinterpret_cast<const void *>(&InvertColors),
        reinterpret_cast<const void *>(&ApplyGamma),
        reinterpret_cast<const void *>(&KeepDominantChannel),
        reinterpret_cast<const void *>(&AutoWhiteBalance),
        reinterpret_cast<const void *>(&ConvertRgbToHsi),
        reinterpret_cast<const void *>(&ConvertHsiToRgb),
        reinterpret_cast<const void *>(&ConvertRgbToYuv),
        reinterpret_cast<const void *>(&ConvertYuvToRgb),
        reinterpret_cast<const void *>(&ComputeChannelMeans),
        reinterpret_cast<const void *>(&CopyRegion32),
        reinterpret_cast<const void *>(&ConvolveKernel),
        reinterpret_cast<const void *>(&ResizeBilinear),
        reinterpret_cast<const void *>(&ResizeBilinearRegion),
        reinterpret_cast<const void *>(&ResizeToFit),
        reinterpret_cast<const void *>(&ComputeHistogram),
        reinterpret_cast<const void *>(&DetectEdgesCanny),
        reinterpret_cast<const void *>(&MedianFilter32),
        reinterpret_cast<const void *>(&MeanFilter32),
        reinterpret_cast<const void *>(&GaussianBlurGray),
        reinterpret_cast<const void *>(&ComputeSobelGradients),
        reinterpret_cast<const void *>(&DetectHoughLines),
        reinterpret_cast<const void *>(&ConvertDibTo32),
        reinterpret_cast<const void *>(&Convert24To32),
        reinterpret_cast<const void *>(&Convert16To32),
        reinterpret_cast<const void *>(&Convert8To32),
        reinterpret_cast<const void *>(&Convert4To32),
        reinterpret_cast<const void *>(&Convert2To32),
        reinterpret_cast<const void *>(&Convert1To32),
        reinterpret_cast<const void *>(&Convert32To24),
        reinterpret_cast<const void *>(&BinarizeAuto),
        reinterpret_cast<const void *>(&ExtractChannel),
        reinterpret_cast<const void *>(&MorphBinary),
        reinterpret_cast<const void *>(&MorphChannels),
        reinterpret_cast<const void *>(&ThresholdGray),
        reinterpret_cast<const void *>(&ThresholdGrayAuto),
        reinterpret_cast<const void *>(&FindRadialEdges),
        reinterpret_cast<const void *>(&MedianFilterGray),
        reinterpret_cast<const void *>(&ConvertHsiPixelToRgb),
        reinterpret_cast<const void *>(&ConvertRgbPixelToHsi),
        reinterpret_cast<const void *>(&TraceContour),
        reinterpret_cast<const void *>(&SaveBitmap32),
        reinterpret_cast<const void *>(&CopyRegion8),
        reinterpret_cast<const void *>(&EqualizeHistogramRgb),
        reinterpret_cast<const void *>(&LoadBitmap32),
        reinterpret_cast<const void *>(&DemosaicBayer),
        reinterpret_cast<const void *>(&SharpenUnsharpMask),
        reinterpret_cast<const void *>(&EqualizeLuminance),
    };
    // The range check runs before the table is indexed, so 0, negative ordinals and 56 or more
    // give null and never read outside the array. The bound 55 is the index of the last entry and
    // has to grow together with the table; a longer table with the old bound would report its new
    // exports as absent.
    return ordinal >= 1 && ordinal <= 55 ? kAddresses[ordinal] : nullptr;
}

// A harness should ask this before it calls an export through its declared name, because calling a
// weak function that was not defined jumps to address zero. An ordinal outside the table answers
// false, just like an export that is not written yet.
inline bool ExportLinked(int ordinal) { return ExportAddress(ordinal) != nullptr; }

}  // namespace velmora::test
