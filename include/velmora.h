/*
 * Velmora: image processing over caller-owned memory, through a plain C interface.
 * Licensed under the Apache License, Version 2.0 (see LICENSE).
 *
 * Buffers are tightly packed, row 0 first, no stride or padding unless a function
 * says otherwise:
 *   Image32   width * height pixels of 4 bytes: blue, green, red, alpha.
 *   Gray8     width * height bytes.
 *   IntPlane  width * height signed 32-bit values.
 * PackedColor holds red in bits 0-7, green in 8-15, blue in 16-23; bits 24-31 are
 * ignored and alpha is never set from it.
 * Every function returns 1 on success and 0 on failure; a failed argument check
 * writes nothing. Functions that work in place leave alpha untouched unless noted.
 * The library keeps no state between calls and may be called from several threads
 * on distinct buffers.
 */
#ifndef VELMORA_H
#define VELMORA_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  define VELMORA_API
#elif defined(VELMORA_BUILDING_LIBRARY)
#  define VELMORA_API __attribute__((visibility("default")))
#else
#  define VELMORA_API
#endif

/* The records below keep the layout the library was built with (natural alignment)
 * whatever packing the including code has set. */
#pragma pack(push, 8)

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t Image32;      /* one byte of an Image32 buffer (B, G, R, A per pixel) */
typedef uint8_t Gray8;        /* one byte of a Gray8 buffer */
typedef int32_t IntPlane;     /* one entry of an IntPlane */
typedef uint32_t PackedColor; /* red bits 0-7, green 8-15, blue 16-23 */
typedef int32_t Result;       /* 1 success, 0 failure */

/* File names: NUL-terminated UTF-16. On Windows that is wchar_t (L"photo.bmp"), opened
 * as it is with the runtime's wide-character open; elsewhere the same 16-bit units as
 * char16_t (u"photo.bmp") in C++ and uint_least16_t in C, converted to UTF-8 to open. */
#if defined(_WIN32)
typedef wchar_t VelmoraPathChar;
#elif defined(__cplusplus)
typedef char16_t VelmoraPathChar;
#else
typedef uint_least16_t VelmoraPathChar;
#endif
/* A file-name literal of that type on every platform, in C (C11) and C++:
 * VELMORA_PATH("photo.bmp") is L"photo.bmp" on Windows and u"photo.bmp" elsewhere. */
#if defined(_WIN32)
#  define VELMORA_PATH(text) L##text
#else
#  define VELMORA_PATH(text) u##text
#endif

/* Destination rectangle of ResizeBilinearRegion; right and bottom are inclusive. */
typedef struct ResizeRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} ResizeRect;

/* One line found by DetectHoughLines: rho = y * cos(theta) - x * sin(theta). */
typedef struct HoughLine {
    double theta;  /* radians */
    double rho;    /* pixels */
    int32_t votes; /* mean votes of the cells that formed the line */
} HoughLine;

/* One point of a contour traced by TraceContour. */
typedef struct ContourPoint {
    int32_t x;
    int32_t y;
} ContourPoint;

/* ---- Gray conversion and binarisation ---------------------------------------- */

/* R, G, B := trunc(G*wg + R*wr + B*wb) with the weights normalised to sum 1; negative
 * weights count as 0; fails when they sum to 0 or NaN, or do not normalise to finite
 * values (an infinite weight). Width or height <= 0 does nothing. */
VELMORA_API Result ConvertToGrayWeighted(Image32 *pixels, int32_t width, int32_t height,
                                         double weightRed, double weightGreen, double weightBlue);
/* ConvertToGrayWeighted with the weights 0.301, 0.586, 0.113. */
VELMORA_API Result ConvertToGray(Image32 *pixels, int32_t width, int32_t height);
/* Paints each pixel with `below` when (B + G + R) / 3 < level, else with `atOrAbove`. */
VELMORA_API Result BinarizeByBrightness(Image32 *pixels, int32_t width, int32_t height,
                                        int32_t level, PackedColor below, PackedColor atOrAbove);
/* Converts to gray, picks the level automatically (Otsu), then BinarizeByBrightness.
 * A failure after the gray conversion leaves the image gray. */
VELMORA_API Result BinarizeAuto(Image32 *pixels, int32_t width, int32_t height, PackedColor below,
                                PackedColor atOrAbove);
/* Each byte becomes `below` (low 8 bits) when less than level, else `atOrAbove`. */
VELMORA_API Result ThresholdGray(Gray8 *pixels, int32_t width, int32_t height, int32_t level,
                                 int32_t below, int32_t atOrAbove);
/* ThresholdGray with an automatic (Otsu) level. */
VELMORA_API Result ThresholdGrayAuto(Gray8 *pixels, int32_t width, int32_t height, int32_t below,
                                     int32_t atOrAbove);

/* ---- Tone adjustments ----------------------------------------------------------- */

/* Adds the offsets to R, G, B, clamping to 0..255. Width or height <= 0 does nothing. */
VELMORA_API Result AdjustChannelOffsets(Image32 *pixels, int32_t width, int32_t height,
                                        int32_t offsetRed, int32_t offsetGreen, int32_t offsetBlue);
/* Raises (level > 0) or lowers (level < 0) contrast; levels are clamped to -127..127 and
 * level 0 changes nothing. Width or height <= 0 does nothing. */
VELMORA_API Result AdjustContrast(Image32 *pixels, int32_t width, int32_t height, int32_t level);
/* R, G, B := 255 - value. Width or height <= 0 does nothing. */
VELMORA_API Result InvertColors(Image32 *pixels, int32_t width, int32_t height);
/* R, G, B := trunc(pow(v, power) / pow(255, power) * 255). Fails for power <= 0;
 * 0.99 < power < 1.01 changes nothing. Width or height <= 0 does nothing. */
VELMORA_API Result ApplyGamma(Image32 *pixels, int32_t width, int32_t height, double power);

/* ---- Colour effects and noise ------------------------------------------------- */

/* Maps each pixel's brightness (R + G + B) / 3 onto the ramp cyan, blue, green, yellow,
 * red. Width or height <= 0 does nothing. */
VELMORA_API Result ApplyPseudoColor(Image32 *pixels, int32_t width, int32_t height);
/* Sets the largest of R, G, B to 255 and the others to 0 (ties: blue, then green); a
 * pixel with R = G = B becomes black. Fails for width or height <= 0. */
VELMORA_API Result KeepDominantChannel(Image32 *pixels, int32_t width, int32_t height);
/* Adds rand() % level - level / 2 to each of R, G, B, clamped to 0..255; srand(time)
 * first. level <= 0 does nothing and leaves the generator alone; above 255 means 255.
 * rand and srand are those of the C runtime the library is linked with: on Windows the
 * generator of msvcrt.dll (RAND_MAX 32767), on Linux glibc's (RAND_MAX 2^31 - 1), so
 * the same seed gives other noise on the two platforms. */
VELMORA_API Result AddRandomNoise(Image32 *pixels, int32_t width, int32_t height, int32_t level);
/* Replaces a pixel by a random colour when rand() % 256 <= level (srand(time) first);
 * level <= 0 does nothing and leaves the generator alone; above 255 means 255. */
VELMORA_API Result AddRandomColorDots(Image32 *pixels, int32_t width, int32_t height,
                                      int32_t level);

/* ---- Channel means and white balance ----------------------------------------- */

/* Writes the means of R, G, B (means[0..2]) over the values at or above per-channel
 * levels: level 1 when `simple` is nonzero, else an automatic two-pass measurement.
 * If any pixel has alpha 1, only those pixels are measured. */
VELMORA_API Result ComputeChannelMeans(const Image32 *pixels, int32_t width, int32_t height,
                                       int32_t *means, int32_t simple);
/* Scales R, G, B of pixels at least 0.7 times as bright as the overall mean so that the
 * channel means (ComputeChannelMeans, simple) meet. Width or height <= 0 does nothing. */
VELMORA_API Result AutoWhiteBalance(Image32 *pixels, int32_t width, int32_t height);

/* ---- HSI and luma colour spaces ------------------------------------------------- */

/* RGB to hue, saturation, intensity on 0..240 scales, in place (H in the R slot). */
VELMORA_API Result ConvertRgbToHsi(Image32 *pixels, int32_t width, int32_t height);
/* Inverse of ConvertRgbToHsi, in place. */
VELMORA_API Result ConvertHsiToRgb(Image32 *pixels, int32_t width, int32_t height);
/* One pixel RGB to HSI; writes bytes 0..2 of destination, which may equal source. */
VELMORA_API Result ConvertRgbPixelToHsi(const uint8_t *source, uint8_t *destination);
/* One pixel HSI to RGB; writes bytes 0..2 of destination, which may equal source. */
VELMORA_API Result ConvertHsiPixelToRgb(const uint8_t *source, uint8_t *destination);
/* RGB to luma and colour differences, in place. */
VELMORA_API Result ConvertRgbToYuv(Image32 *pixels, int32_t width, int32_t height);
/* Inverse of ConvertRgbToYuv, in place. */
VELMORA_API Result ConvertYuvToRgb(Image32 *pixels, int32_t width, int32_t height);

/* ---- Histograms and equalisation ---------------------------------------------- */

/* Clears histogram[256], then counts channel 0 gray, 1 red, 2 green or 3 blue. */
VELMORA_API Result ComputeHistogram(const Image32 *image, int32_t width, int32_t height,
                                    int32_t *histogram, int32_t channel);
/* Equalises the histograms of R, G and B separately. */
VELMORA_API Result EqualizeHistogramRgb(Image32 *image, int32_t width, int32_t height);
/* Equalises the Y plane of the YCrCb form (through OpenCV), keeping Cr and Cb; sets
 * every alpha to 255. 0, buffer unchanged: null, a size below 1 x 1, more than
 * 2^31 - 1 bytes, or an OpenCV failure. */
VELMORA_API Result EqualizeLuminance(Image32 *image, int32_t width, int32_t height);
/* Unsharp mask (through OpenCV): B, G, R become 2 * value - blurred, saturated to
 * 0..255, against a 3x3 Gaussian blur with replicated border; alpha is kept as on
 * input. Fails like EqualizeLuminance. */
VELMORA_API Result SharpenUnsharpMask(Image32 *image, int32_t width, int32_t height);

/* ---- Regions and neighbourhood filters ---------------------------------------- */

/* Copies the rectangle (left, top, regionWidth, regionHeight), which must lie inside
 * the source, into a packed destination of regionWidth * regionHeight pixels. */
VELMORA_API Result CopyRegion32(const Image32 *source, int32_t sourceWidth, int32_t sourceHeight,
                                Image32 *destination, int32_t left, int32_t top,
                                int32_t regionWidth, int32_t regionHeight);
/* CopyRegion32 for Gray8 images. */
VELMORA_API Result CopyRegion8(const Gray8 *source, int32_t sourceWidth, int32_t sourceHeight,
                               Gray8 *destination, int32_t left, int32_t top, int32_t regionWidth,
                               int32_t regionHeight);
/* Correlates B, G, R, A with a rows x columns kernel (odd sizes >= 3) divided by
 * divisor; stores the low 8 bits of the truncated quotient, no clamp (a quotient
 * beyond int64 stores 0). Pixels whose window leaves the image keep their values. */
VELMORA_API Result ConvolveKernel(Image32 *image, int32_t width, int32_t height,
                                  const double *kernel, int32_t kernelRows, int32_t kernelColumns,
                                  double divisor);
/* Median of an odd window smaller than the image, per byte lane including alpha;
 * pixels whose window leaves the image keep their values. */
VELMORA_API Result MedianFilter32(Image32 *image, int32_t width, int32_t height,
                                  int32_t windowWidth, int32_t windowHeight);
/* Truncated mean of an odd window smaller than the image, per byte lane including
 * alpha; pixels whose window leaves the image keep their values. */
VELMORA_API Result MeanFilter32(Image32 *image, int32_t width, int32_t height, int32_t windowWidth,
                                int32_t windowHeight);
/* Median of an odd window smaller than a Gray8 image; border elements as above. */
VELMORA_API Result MedianFilterGray(Gray8 *image, int32_t width, int32_t height,
                                    int32_t windowWidth, int32_t windowHeight);
/* Separable Gaussian blur with standard deviation sigma (> 0); the ceil(3 sigma)
 * rows at the top and bottom keep their values, the columns as near the sides are
 * blurred vertically only. */
VELMORA_API Result GaussianBlurGray(Gray8 *image, int32_t width, int32_t height, double sigma);

/* ---- Resampling ---------------------------------------------------------------- */

/* Integer bilinear resampling of all four bytes, corners aligned (the first and last
 * destination pixels sample the first and last source pixels), exact for any size. A
 * destination width or height of 1 is raised to 2, so the destination must hold the
 * raised size; an equal size copies the source. */
VELMORA_API Result ResizeBilinear(const Image32 *source, int32_t sourceWidth, int32_t sourceHeight,
                                  Image32 *destination, int32_t destinationWidth,
                                  int32_t destinationHeight);
/* Single-precision bilinear resampling of blue, green and red; all sides 2..8192.
 * Updates the whole destination, or when `rect` is not null columns left-1..right and
 * rows top-1..bottom (clipped; other pixels are kept); after each of those rows the
 * pixel at column right+1 (or at the pulled-back end near the right edge) copies the
 * pixel to its left, all four bytes. Near the right and bottom edges the last columns
 * and rows of that span are not interpolated but repeat, all four bytes, the pixel to
 * their left and the row above; interpolated pixels keep their alpha. Row height-2 is
 * always copied whole into row height-1. */
VELMORA_API Result ResizeBilinearRegion(const Image32 *source, uint32_t sourceWidth,
                                        uint32_t sourceHeight, Image32 *destination,
                                        uint32_t destinationWidth, uint32_t destinationHeight,
                                        const ResizeRect *rect);
/* Aspect-preserving resampling (through ResizeBilinearRegion) centred in the frame
 * between black bars; every frame byte is written and every alpha is 0. */
VELMORA_API Result ResizeToFit(const Image32 *source, uint32_t sourceWidth, uint32_t sourceHeight,
                               Image32 *frame, uint32_t frameWidth, uint32_t frameHeight);

/* ---- Pixel formats, files and demosaicing ------------------------------------- */

/* Expands packed rows of bitsPerPixel 1, 2, 4, 8, 16, 24 or 32 into an Image32 through
 * the converter below for that depth (32: a plain copy); the palette serves 1 to 8. */
VELMORA_API Result ConvertDibTo32(const uint8_t *source, const uint32_t *palette, int32_t width,
                                  int32_t height, int32_t bitsPerPixel, Image32 *destination);
/* 24-bit rows (padded to 4 bytes), bytes blue, green, red, to Image32; alpha set to 0. */
VELMORA_API Result Convert24To32(const uint8_t *source, int32_t width, int32_t height,
                                 Image32 *destination);
/* 16-bit little-endian rows (no padding) to Image32: bits 15-11 to blue, 10-5 to green,
 * 4-0 to red, unscaled; alpha 255. */
VELMORA_API Result Convert16To32(const uint8_t *source, int32_t width, int32_t height,
                                 Image32 *destination);
/* 8-bit palette indices (rows padded to 4 bytes) to Image32: each pixel receives the
 * four bytes of its palette entry as they lie in memory. Same for 4, 2 and 1 bits. */
VELMORA_API Result Convert8To32(const uint8_t *source, const uint32_t *palette, int32_t width,
                                int32_t height, Image32 *destination);
/* 4-bit palette indices, high nibble first. */
VELMORA_API Result Convert4To32(const uint8_t *source, const uint32_t *palette, int32_t width,
                                int32_t height, Image32 *destination);
/* 2-bit palette indices, most significant pair first. */
VELMORA_API Result Convert2To32(const uint8_t *source, const uint32_t *palette, int32_t width,
                                int32_t height, Image32 *destination);
/* 1-bit palette indices, bit 7 first. */
VELMORA_API Result Convert1To32(const uint8_t *source, const uint32_t *palette, int32_t width,
                                int32_t height, Image32 *destination);
/* Image32 to 24-bit rows padded to 4 bytes; alpha dropped, padding bytes not written. */
VELMORA_API Result Convert32To24(const Image32 *source, int32_t width, int32_t height,
                                 uint8_t *destination);
/* Copies one byte lane of an Image32 (channelType 0..3) into a Gray8 plane. */
VELMORA_API Result ExtractChannel(const Image32 *source, int32_t width, int32_t height,
                                  int32_t channelType, Gray8 *destination);
/* Writes a 32-bit BMP file (54-byte header, then the pixels in memory order). Returns 0
 * without creating a file for a null buffer, a size below 1 or 2^26 pixels or more, or
 * an ill-formed UTF-16 path (a lone surrogate), and 0 when the file cannot be opened or
 * fully written. */
VELMORA_API Result SaveBitmap32(const VelmoraPathChar *path, const Image32 *pixels, int32_t width,
                                int32_t height);
/* Reads a 32-bit BMP file (pixel offset 54, positive sizes) into a new buffer that the
 * caller releases with free() of the C runtime the library is linked with. When the
 * pixel data is short it returns 0 but the buffer and sizes are already stored and the
 * buffer must still be freed. Linux: free(). Windows: the buffer comes from malloc of
 * msvcrt.dll. A host built with mingw-w64 for msvcrt.dll (the default) calls free(). A
 * host built with MSVC, or with any other C runtime (the Universal CRT, a static CRT),
 * must not pass it to its own free(), which would corrupt that runtime's heap; it calls
 * msvcrt.dll's free, which is loaded while Velmora.dll is:
 *   typedef void (__cdecl *FreeFn)(void *);
 *   ((FreeFn)(void (*)(void))GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "free"))(p); */
VELMORA_API Result LoadBitmap32(const VelmoraPathChar *path, Image32 **pixels, int32_t *width,
                                int32_t *height);
/* Demosaics a green-red / blue-green Bayer mosaic into B, G, R; alpha untouched.
 * Width and height must be even (else 0). Missing colours are truncated integer means
 * of the nearest samples of that colour inside the image, so every pixel is set. */
VELMORA_API Result DemosaicBayer(const uint8_t *mosaic, int32_t width, int32_t height,
                                 Image32 *destination);

/* ---- Edge, line and shape analysis -------------------------------------------- */

/* Sobel dx, dy and rounded magnitude planes of a Gray8 image; the frame is zero. */
VELMORA_API Result ComputeSobelGradients(const Gray8 *pixels, int32_t width, int32_t height,
                                         IntPlane *dx, IntPlane *dy, IntPlane *magnitude);
/* Canny edge detection in place: 255 on edges, 0 elsewhere; a 5-pixel border is
 * never an edge. If lowRatio > highRatio, returns 0 with the 128/0 candidate map. */
VELMORA_API Result DetectEdgesCanny(Gray8 *image, int32_t width, int32_t height, int32_t highFloor,
                                    double highRatio, double lowRatio);
/* Hough line extraction from an edge plane (nonzero = edge). *lineCount is the
 * capacity on entry and the number of lines on return; found lines' pixels become -1. */
VELMORA_API Result DetectHoughLines(IntPlane *edges, int32_t width, int32_t height,
                                    HoughLine *lines, int32_t *lineCount, double reserved,
                                    double rhoTolerance, double angleStart, double angleEnd,
                                    int32_t angleCount, double rhoMinimum, double rhoMaximum,
                                    int32_t rhoBinCount, int32_t voteThreshold);
/* Strongest-gradient point on each of `count` rays from the centroid of the blob in
 * the region [xStart, xEnd) x [yFirst, yLast). */
VELMORA_API Result FindRadialEdges(const Gray8 *pixels, int32_t width, int32_t height, int32_t *xs,
                                   int32_t *ys, int32_t count, int32_t xStart, int32_t xEnd,
                                   int32_t yFirst, int32_t yLast);
/* Follows the border of the region whose alpha equals key. *count is the capacity on
 * entry and the number of points on return; start null picks the start automatically. */
VELMORA_API Result TraceContour(const Image32 *pixels, int32_t width, int32_t height, int32_t key,
                                int32_t outsideValue, ContourPoint *points, uint64_t *count,
                                int32_t startDirection, const ContourPoint *start);
/* Binary erosion (mode 0) or dilation of the bytes equal to key. */
VELMORA_API Result MorphBinary(Gray8 *pixels, int32_t width, int32_t height, int32_t key,
                               int32_t fill, int32_t mode);
/* MorphBinary on the R, G and B channels, with per-channel keys and fills. */
VELMORA_API Result MorphChannels(Image32 *pixels, int32_t width, int32_t height, PackedColor keys,
                                 PackedColor fills, int32_t mode);

#ifdef __cplusplus
}
#endif

#pragma pack(pop)

#endif /* VELMORA_H */
