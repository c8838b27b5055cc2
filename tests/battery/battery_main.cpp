// The cross-platform battery: one deterministic run of calls through every export,
// over several sizes (odd ones among them) and over the parameters whose results hang
// on the last bit of a math function (gamma powers, blur sigmas, Hough angle ranges,
// every RGB and HSI pixel). Each case prints its name and a hash of every result code
// and every output byte. The Linux and the Windows build must print the same lines;
// scripts/windows.sh compares them.
//
// The two random exports draw from the C runtime's own rand, which differs between the
// platforms; for them the hash covers whether the output equals a replay of the
// exports' draws (in the order of src/point/noise.cpp) with that runtime's srand and
// rand, seeded with the same second.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "support/platform.h"
#include "velmora.h"

namespace {

using Bytes = std::vector<uint8_t>;

// FNV-1a over everything a case produces.
class Hash {
public:
    // Each byte is xored in first and multiplied after, so the value depends on the order of the
    // bytes as well as on their content. The product wraps modulo 2^64 by the rules of unsigned
    // arithmetic, which gives the same value on every platform. Adding zero bytes leaves the hash
    // as it was.
    void Add(const void *data, size_t size) {
        const auto *bytes = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 0x100000001B3ull;
    }
    // Hashes the elements as raw memory, without the length, so T must have no padding bytes with
    // undefined content. An empty vector adds nothing.
    template <class T>
    void Add(const std::vector<T> &values) {
        Add(values.data(), values.size() * sizeof(T));
    }
    // Takes result codes, counts and flags. The four bytes go in as they lie in memory, so equal
    // hashes on two builds need the same byte order on both.
    void Add(int32_t value) { Add(&value, sizeof value); }
    uint64_t value() const { return value_; }

private:
    // The starting value of 64-bit FNV-1a. A case that adds nothing would print exactly this
    // value.
    uint64_t value_ = 0xCBF29CE484222325ull;
};

// Used both for source images and for destination sizes of the resizing cases.
struct Size {
    int32_t width, height;
};

// The odd widths make rows whose packed length is not a multiple of four bytes: 3 pixels of 24
// bits take 9 bytes and are padded to 12. The smallest sizes put filter windows over images
// smaller than the window.
constexpr Size kSizes[] = {{1, 1}, {2, 2}, {3, 5}, {7, 5}, {31, 17}, {64, 48}};

// Deterministic bytes: a gradient with structure and a little noise, so that thresholds,
// edges and medians all have something to do.
Bytes Pattern(int32_t width, int32_t height, int channels, uint32_t seed) {
    // The product is taken in size_t because the first factor is cast. Channels are interleaved,
    // so the same function makes color images, gray planes and raw rows of packed pixels.
    Bytes bytes(static_cast<size_t>(width) * height * channels);
    // Unsigned arithmetic wraps by definition, so the sequence is the same with every compiler.
    // The C runtime's rand would not do here, as its numbers differ between platforms.
    uint32_t state = seed * 2654435761u + 12345u;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The generator advances once per byte, so the noise at a position depends on the
                // width and channel count as well as on the seed. Reordering the loops would
                // change every image and with it nearly every hash.
                state = state * 1664525u + 1013904223u;
                // A disc around the centre is raised by 90. Its squared radius is a sixteenth of
                // width² + height²: for 64x48 that is 6400 / 16 = 400, a radius of 20 pixels. At
                // 1x1 and 2x2 the quotient is 0 and no pixel is raised.
                const int blob =
                    (x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) <
                            (width * width + height * height) / 16
                        ? 90
                        : 0;
                // The gradient runs from 0 to 127 across the row, and the top four bits of the
                // state add 0 to 15. The inner condition keeps a one-pixel-wide image from
                // dividing by zero.
                const int value = (x * 255) / (width > 1 ? width - 1 : 1) / 2 + 37 * c + blob +
                                  static_cast<int>(state >> 28);
                // Sums above 255 wrap instead of being cut, which adds sharp jumps to the image.
                // In a 64x48 image, x = 51 on the middle row has gradient 103; with channel 3
                // (111) and the disc (90) that makes 304 before noise, and 304 is stored as 48.
                bytes[(static_cast<size_t>(y) * width + x) * channels + c] =
                    static_cast<uint8_t>(value);
            }
    return bytes;
}

// Four bytes per pixel. The fourth channel is patterned too, so code that reads or changes alpha
// shows in the hash. The default seed differs from Gray's, so the two images of a case do not
// share their noise.
Bytes Color(Size s, uint32_t seed = 1) { return Pattern(s.width, s.height, 4, seed); }
Bytes Gray(Size s, uint32_t seed = 2) { return Pattern(s.width, s.height, 1, seed); }
// A count of pixels, not bytes: callers multiply by 4 for color buffers.
size_t Pixels(Size s) { return static_cast<size_t>(s.width) * s.height; }
// Begins with a space so that it can follow a name directly, as in "CopyRegion 31x17".
std::string Suffix(Size s) {
    std::string suffix = " ";
    suffix += std::to_string(s.width);
    suffix += 'x';
    suffix += std::to_string(s.height);
    return suffix;
}
std::string Named(const char *name, const std::string &suffix) {
    std::string named = name;
    named += suffix;
    return named;
}

template <class T>
T *As(Bytes &bytes) {
    return reinterpret_cast<T *>(bytes.data());
}

// One line of the output. The closure does no work until main runs it, so it must own what it
// uses: the catalogue functions have returned by then, which is why the lambdas capture the size
// by value.
struct Case {
    std::string name;
    std::function<void(Hash &)> run;
};

// ---- the random exports, replayed --------------------------------------------------

// Set when a random export does not match its replay: the battery then fails on its
// own, whatever the other platform prints.
bool gReplayMismatch = false;

// Cuts at both ends, where Pattern wraps: 260 becomes 255 here and -3 becomes 0.
uint8_t Clamp(int value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// Needs level above 0, since it is the divisor of the remainder; RandomCase keeps zero away. Level
// 20 shifts a channel by -10 to 9, level 1 by nothing although it still draws, and 999 is first
// cut to 255, giving -127 to 127.
void ReplayNoise(Bytes &pixels, int32_t level, unsigned seed) {
    if (level > 255) level = 255;
    std::srand(seed);
    const int half = level / 2;
    // Steps over whole pixels and makes exactly three draws for each, leaving alpha alone. One
    // draw more or fewer would shift all the later ones and break the comparison from there on.
    for (size_t i = 0; i < pixels.size(); i += 4)
        for (const int channel : {2, 1, 0})  // R, then G, then B
            pixels[i + channel] = Clamp(pixels[i + channel] + std::rand() % level - half);
}

void ReplayDots(Bytes &pixels, int32_t level, unsigned seed) {
    if (level > 255) level = 255;
    std::srand(seed);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // The first draw decides whether the pixel is recolored, and a skipped pixel uses up only
        // that one draw, while a recolored one takes three more. Level 40 lets through 0 to 40, 41
        // values out of 256; level 255 lets through every pixel.
        if (std::rand() % 256 > level) continue;
        for (const int channel : {2, 1, 0})
            pixels[i + channel] = static_cast<uint8_t>(std::rand() % 256);
    }
}

// Calls a random export and compares it with the replay seeded with the second of the
// call; a call that straddles a second is made again.
void RandomCase(Hash &hash, Size s, int32_t level, bool dots) {
    // Each attempt starts from fresh pixels, because the export has already altered the buffer of
    // the discarded one. Nothing is hashed before an attempt is accepted, so the number of
    // attempts does not show in the output.
    for (int attempt = 0; attempt < 10; ++attempt) {
        Bytes pixels = Color(s, 7);
        Bytes replay = pixels;
        const std::time_t before = std::time(nullptr);
        const Result result = dots ? AddRandomColorDots(pixels.data(), s.width, s.height, level)
                                   : AddRandomNoise(pixels.data(), s.width, s.height, level);
        // Only when the clock reads the same second before and after the call is it certain which
        // second the export could have seen as its seed.
        if (std::time(nullptr) != before) continue;
        // At level 0 the replay stays a copy of the input, so the export is expected to leave the
        // pixels unchanged. This also avoids a remainder by zero in ReplayNoise.
        if (level > 0) {
            // The time goes through an unsigned 64-bit value, so narrowing it keeps the low 32
            // bits whatever the width or sign of time_t.
            const auto seed = static_cast<unsigned>(static_cast<uint64_t>(before));
            dots ? ReplayDots(replay, level, seed) : ReplayNoise(replay, level, seed);
        }
        // The message goes to stderr, which keeps the hash lines on stdout free of extra text.
        if (pixels != replay) {
            std::fprintf(stderr, "%s %dx%d level %d: output differs from the replay of rand\n",
                         dots ? "AddRandomColorDots" : "AddRandomNoise", s.width, s.height, level);
            gReplayMismatch = true;
        }
        // The result code and a yes or no go into the hash, never the pixels: those depend on the
        // platform's rand and would make the two builds print different lines.
        hash.Add(result);
        hash.Add(pixels == replay ? 1 : 0);
        return;
    }
    // Reached when all ten attempts crossed a second. The case then has an empty hash, and the
    // flag makes main return 1.
    std::fprintf(stderr, "every call of a random export straddled a second\n");
    gReplayMismatch = true;
}

// ---- the catalogue -----------------------------------------------------------------

using ImageOp = Result (*)(Image32 *, int32_t, int32_t);

// Registers the cases that map pixels or measure them. Most exports work in place, so the closures
// build a new image before each call; otherwise the second parameter value would run on the output
// of the first.
void AddPointCases(std::vector<Case> &cases, Size s) {
    const std::string at = Suffix(s);
    // Exports that share one signature and take no parameters, so a single closure shape serves
    // them all. Adding such an export means adding a row here.
    const std::pair<const char *, ImageOp> plain[] = {
        {"ConvertToGray", ConvertToGray},         {"ApplyPseudoColor", ApplyPseudoColor},
        {"InvertColors", InvertColors},           {"KeepDominantChannel", KeepDominantChannel},
        {"AutoWhiteBalance", AutoWhiteBalance},   {"ConvertRgbToHsi", ConvertRgbToHsi},
        {"ConvertHsiToRgb", ConvertHsiToRgb},     {"ConvertRgbToYuv", ConvertRgbToYuv},
        {"ConvertYuvToRgb", ConvertYuvToRgb},     {"EqualizeHistogramRgb", EqualizeHistogramRgb},
        {"EqualizeLuminance", EqualizeLuminance}, {"SharpenUnsharpMask", SharpenUnsharpMask},
    };
    // The init capture copies the function pointer into the closure, which outlives this local
    // array. The name needs no such care, as Named copies it into a string at once.
    for (const auto &[name, op] : plain)
        cases.push_back({Named(name, at), [s, op = op](Hash &h) {
                             Bytes p = Color(s);
                             h.Add(op(p.data(), s.width, s.height));
                             h.Add(p);
                         }});
    cases.push_back({Named("BinarizeByBrightness", at), [s](Hash &h) {
                         // The two ends of the byte range and two levels inside it, all folded
                         // into one hash in this order.
                         for (int32_t level : {0, 85, 128, 255}) {
                             Bytes p = Color(s);
                             h.Add(BinarizeByBrightness(p.data(), s.width, s.height, level,
                                                        0x123456, 0xFEDCBA));
                             h.Add(p);
                         }
                     }});
    cases.push_back({Named("BinarizeAuto", at), [s](Hash &h) {
                         Bytes p = Color(s);
                         h.Add(BinarizeAuto(p.data(), s.width, s.height, 0x000000, 0xFFFFFF));
                         h.Add(p);
                     }});
    cases.push_back(
        {Named("ConvertToGrayWeighted", at), [s](Hash &h) {
             // Apart from two sets that add up to 1, one set sums to 3 and one has a negative
             // weight, so the weighted sum can leave the byte range at both ends.
             const double weights[][3] = {
                 {0.299, 0.587, 0.114}, {1, 1, 1}, {0.2, 0.7, 0.1}, {3, 0, -1}};
             for (const auto &w : weights) {
                 Bytes p = Color(s);
                 h.Add(ConvertToGrayWeighted(p.data(), s.width, s.height, w[0], w[1], w[2]));
                 h.Add(p);
             }
         }});
    cases.push_back({Named("AdjustChannelOffsets", at), [s](Hash &h) {
                         // One offset raises, one lowers, and 300 is larger than a byte can hold.
                         Bytes p = Color(s);
                         h.Add(AdjustChannelOffsets(p.data(), s.width, s.height, 10, -20, 300));
                         h.Add(p);
                     }});
    cases.push_back({Named("AdjustContrast", at), [s](Hash &h) {
                         // Covers both signs, the neighbours of zero, and 300, which lies well
                         // past the other levels.
                         for (int32_t level : {-127, -40, -1, 0, 1, 33, 100, 127, 300}) {
                             Bytes p = Color(s);
                             h.Add(AdjustContrast(p.data(), s.width, s.height, level));
                             h.Add(p);
                         }
                     }});
    cases.push_back(
        {Named("ComputeChannelMeans", at), [s](Hash &h) {
             // With simple 0 the export finds a first level automatically and measures twice; with
             // 1 it makes one pass that counts values of 1 and above. The means start at -1, which
             // a mean of byte values cannot be, so a slot left unwritten shows in the hash.
             for (int32_t simple : {0, 1}) {
                 Bytes p = Color(s);
                 std::vector<int32_t> means(3, -1);
                 h.Add(ComputeChannelMeans(p.data(), s.width, s.height, means.data(), simple));
                 h.Add(means);
             }
         }});
    cases.push_back(
        {Named("ComputeHistogram", at), [s](Hash &h) {
             for (int32_t channel : {0, 1, 2, 3}) {
                 Bytes p = Color(s);
                 // Filled with -1, which no count can be, so that a bin left unwritten differs
                 // from an empty one.
                 std::vector<int32_t> histogram(256, -1);
                 h.Add(ComputeHistogram(p.data(), s.width, s.height, histogram.data(), channel));
                 h.Add(histogram);
             }
         }});
    cases.push_back({Named("ThresholdGray", at), [s](Hash &h) {
                         Bytes g = Gray(s);
                         h.Add(ThresholdGray(g.data(), s.width, s.height, 100, 7, 300));
                         h.Add(g);
                         // The first call has overwritten the plane, so it is built again for the
                         // automatic threshold. Both calls feed one hash, and a difference in
                         // either changes the same line.
                         g = Gray(s);
                         h.Add(ThresholdGrayAuto(g.data(), s.width, s.height, 0, 255));
                         h.Add(g);
                     }});
    // Level 0 expects unchanged pixels, level 1 draws without changing a value, and 999 must
    // behave like 255. The level stands in the name, so each one gets its own line.
    for (const int32_t level : {0, 1, 2, 20, 255, 999})
        cases.push_back({Named("AddRandomNoise level ", std::to_string(level) + at),
                         [s, level](Hash &h) { RandomCase(h, s, level, false); }});
    for (const int32_t level : {0, 40, 255})
        cases.push_back({Named("AddRandomColorDots level ", std::to_string(level) + at),
                         [s, level](Hash &h) { RandomCase(h, s, level, true); }});
}

void AddFilterCases(std::vector<Case> &cases, Size s) {
    const std::string at = Suffix(s);
    cases.push_back({Named("CopyRegion", at), [s](Hash &h) {
                         // Half the image rounded up, placed at a third or a quarter of the way
                         // in, stays inside for each entry of kSizes: at 7x5 the color region is
                         // 4x3 starting at (2, 1).
                         const int32_t w = (s.width + 1) / 2, hh = (s.height + 1) / 2;
                         Bytes p = Color(s), out(static_cast<size_t>(w) * hh * 4, 0);
                         h.Add(CopyRegion32(p.data(), s.width, s.height, out.data(), s.width / 3,
                                            s.height / 4, w, hh));
                         h.Add(out);
                         Bytes g = Gray(s), out8(static_cast<size_t>(w) * hh, 0);
                         h.Add(CopyRegion8(g.data(), s.width, s.height, out8.data(), s.width / 4,
                                           s.height / 3, w, hh));
                         h.Add(out8);
                     }});
    cases.push_back({Named("ConvolveKernel", at), [s](Hash &h) {
                         const std::vector<double> sharpen = {0, -1, 0, -1, 5, -1, 0, -1, 0};
                         // Fifteen values cycling through -1.3, -0.3, 0.7 and 1.7. They serve as a
                         // 3x5 and as a 5x3 kernel, so swapped rows and columns would give a
                         // different result.
                         std::vector<double> wide(15);
                         for (size_t i = 0; i < wide.size(); ++i)
                             wide[i] = static_cast<double>(i % 4) - 1.3;
                         // The kernels are held by pointer to the two vectors above, which live
                         // until the closure returns. The divisors include a fraction, a negative
                         // and zero.
                         const struct {
                             const std::vector<double> *kernel;
                             int32_t rows, columns;
                             double divisor;
                         } kernels[] = {{&sharpen, 3, 3, 1.0},
                                        {&wide, 3, 5, 7.1},
                                        {&wide, 5, 3, -3.0},
                                        {&sharpen, 3, 3, 0.0}};
                         for (const auto &k : kernels) {
                             Bytes p = Color(s);
                             h.Add(ConvolveKernel(p.data(), s.width, s.height, k.kernel->data(),
                                                  k.rows, k.columns, k.divisor));
                             h.Add(p);
                         }
                     }});
    cases.push_back({Named("MedianMean", at), [s](Hash &h) {
                         // The first element names the pair type, which lets the others be plain
                         // braces. The two oblong windows tell width from height, and 3x3 and up
                         // are larger than the 1x1 image.
                         for (auto [ww, wh] : {std::pair{3, 3}, {3, 5}, {5, 3}, {1, 1}}) {
                             Bytes p = Color(s);
                             h.Add(MedianFilter32(p.data(), s.width, s.height, ww, wh));
                             h.Add(p);
                             p = Color(s);
                             h.Add(MeanFilter32(p.data(), s.width, s.height, ww, wh));
                             h.Add(p);
                             Bytes g = Gray(s);
                             h.Add(MedianFilterGray(g.data(), s.width, s.height, ww, wh));
                             h.Add(g);
                         }
                     }});
    cases.push_back(
        {Named("ResizeBilinear", at), [s](Hash &h) {
             // Some sizes shrink and some enlarge, depending on the source. The last one follows
             // the source and always enlarges: 64x48 becomes 129x51.
             for (Size d :
                  {Size{1, 1}, Size{5, 3}, Size{33, 19}, Size{s.width * 2 + 1, s.height + 3}}) {
                 Bytes p = Color(s), out(Pixels(d) * 4, 0);
                 h.Add(ResizeBilinear(p.data(), s.width, s.height, out.data(), d.width, d.height));
                 h.Add(out);
             }
         }});
    cases.push_back(
        {Named("ResizeBilinearRegion", at), [s](Hash &h) {
             const ResizeRect rect = {1, 1, 20, 10};
             // The cast gives both list elements one pointer type, without which the list type
             // could not be deduced. The rectangle does not depend on the image, so with the small
             // sizes it reaches past the source, and the result code of such a call is hashed like
             // the others.
             for (const ResizeRect *r : {static_cast<const ResizeRect *>(nullptr), &rect})
                 for (Size d : {Size{5, 3}, Size{30, 15}, Size{s.width * 3, s.height * 2 + 1}}) {
                     Bytes p = Color(s), out(Pixels(d) * 4, 0);
                     h.Add(ResizeBilinearRegion(p.data(), static_cast<uint32_t>(s.width),
                                                static_cast<uint32_t>(s.height), out.data(),
                                                static_cast<uint32_t>(d.width),
                                                static_cast<uint32_t>(d.height), r));
                     h.Add(out);
                 }
         }});
    cases.push_back({Named("ResizeToFit", at), [s](Hash &h) {
                         // A square, a tall and a wide frame, so that either dimension can be the
                         // one that limits the fit.
                         for (Size d : {Size{32, 32}, Size{17, 40}, Size{50, 9}}) {
                             Bytes p = Color(s), out(Pixels(d) * 4, 0);
                             h.Add(ResizeToFit(p.data(), static_cast<uint32_t>(s.width),
                                               static_cast<uint32_t>(s.height), out.data(),
                                               static_cast<uint32_t>(d.width),
                                               static_cast<uint32_t>(d.height)));
                             h.Add(out);
                         }
                     }});
    cases.push_back({Named("GaussianBlurGray", at), [s](Hash &h) {
                         for (double sigma : {0.0, 0.5, 0.8, 1.0, 1.5, 2.3, 3.7}) {
                             Bytes g = Gray(s);
                             h.Add(GaussianBlurGray(g.data(), s.width, s.height, sigma));
                             h.Add(g);
                         }
                     }});
}

void AddFormatCases(std::vector<Case> &cases, Size s) {
    const std::string at = Suffix(s);
    cases.push_back(
        {Named("PixelFormats", at), [s](Hash &h) {
             std::vector<uint32_t> palette(256);
             // The multiplier is odd, so all 256 entries differ even after the cut to 32 bits. Its
             // four bytes differ as well, so swapped channels would show: entry 1 is 0x01030507.
             for (size_t i = 0; i < palette.size(); ++i)
                 palette[i] = static_cast<uint32_t>(i * 0x01030507u);
             for (int32_t bits : {1, 2, 4, 8, 16, 24, 32}) {
                 // Rows are padded to a multiple of 32 bits, as in a Windows bitmap: 31 pixels of
                 // 1 bit fill 4 bytes, and 3 pixels of 24 bits need 72 bits, rounded up to 96, or
                 // 12 bytes.
                 const size_t row = (static_cast<size_t>(s.width) * bits + 31) / 32 * 4;
                 Bytes rows =
                     Pattern(static_cast<int32_t>(row), s.height, 1, static_cast<uint32_t>(bits));
                 Bytes out(Pixels(s) * 4, 0);
                 h.Add(ConvertDibTo32(rows.data(), palette.data(), s.width, s.height, bits,
                                      out.data()));
                 h.Add(out);
             }
             // The zero fill gives the padding at the end of each row a known value, since the
             // whole buffer is hashed, padding included. The packed rows then become the input of
             // Convert24To32.
             Bytes p = Color(s),
                   rows24((static_cast<size_t>(s.width) * 24 + 31) / 32 * 4 * s.height, 0);
             h.Add(Convert32To24(p.data(), s.width, s.height, rows24.data()));
             h.Add(rows24);
             // This buffer is reused by the conversions below without being cleared. A call that
             // wrote nothing would leave the previous result in it, so their order is part of the
             // hash.
             Bytes direct(Pixels(s) * 4, 0);
             h.Add(Convert24To32(rows24.data(), s.width, s.height, direct.data()));
             h.Add(direct);
             Bytes rows16 =
                 Pattern(static_cast<int32_t>((static_cast<size_t>(s.width) * 16 + 31) / 32 * 4),
                         s.height, 1, 5);
             h.Add(Convert16To32(rows16.data(), s.width, s.height, direct.data()));
             h.Add(direct);
             using Palette =
                 Result (*)(const uint8_t *, const uint32_t *, int32_t, int32_t, Image32 *);
             const std::pair<int32_t, Palette> palettes[] = {
                 {8, Convert8To32}, {4, Convert4To32}, {2, Convert2To32}, {1, Convert1To32}};
             for (const auto &[bits, op] : palettes) {
                 const size_t row = (static_cast<size_t>(s.width) * bits + 31) / 32 * 4;
                 // One seed for all four depths; the rows still differ in length, and with it in
                 // their gradient and noise.
                 Bytes rows = Pattern(static_cast<int32_t>(row), s.height, 1, 9);
                 h.Add(op(rows.data(), palette.data(), s.width, s.height, direct.data()));
                 h.Add(direct);
             }
             for (int32_t type : {0, 1, 2, 3}) {
                 Bytes plane(Pixels(s), 0);
                 h.Add(ExtractChannel(p.data(), s.width, s.height, type, plane.data()));
                 h.Add(plane);
             }
         }});
    cases.push_back({Named("DemosaicBayer", at), [s](Hash &h) {
                         // The output starts as a pattern instead of zeros, so a pixel left
                         // unwritten enters the hash as known but distinctive bytes.
                         Bytes mosaic = Gray(s), out = Color(s);
                         h.Add(DemosaicBayer(mosaic.data(), s.width, s.height, out.data()));
                         h.Add(out);
                     }});
    cases.push_back({Named("BitmapFile", at), [s](Hash &h) {
                         // The process number in the name keeps two runs at the same time from
                         // sharing the file. The path itself is not hashed, as it differs between
                         // machines and runs.
                         const std::filesystem::path file =
                             std::filesystem::temp_directory_path() /
                             ("velmora-battery-" + std::to_string(velmora::test::ProcessId()) +
                              ".bmp");
                         const velmora::test::PathString path = velmora::test::NativePath(file);
                         const Bytes p = Color(s);
                         h.Add(SaveBitmap32(path.c_str(), p.data(), s.width, s.height));
                         Bytes written;
                         // Binary mode stops Windows from translating line ends, which would alter
                         // the bytes. If the file cannot be opened, nothing is added and the hash
                         // differs from that of a good run.
                         if (FILE *in = std::fopen(file.string().c_str(), "rb")) {
                             // An int rather than a byte, so that the byte 0xFF is not taken for
                             // EOF.
                             int c = 0;
                             while ((c = std::fgetc(in)) != EOF)
                                 written.push_back(static_cast<uint8_t>(c));
                             std::fclose(in);
                         }
                         h.Add(written);
                         Image32 *loaded = nullptr;
                         int32_t w = 0, hh = 0;
                         h.Add(LoadBitmap32(path.c_str(), &loaded, &w, &hh));
                         h.Add(w);
                         h.Add(hh);
                         // The size comes from the loaded dimensions, so the pixels are read only
                         // when the loader supplied a buffer. That buffer belongs to the caller
                         // and is released with free, which accepts null too.
                         if (loaded != nullptr) h.Add(loaded, static_cast<size_t>(w) * hh * 4);
                         std::free(loaded);
                         std::filesystem::remove(file);
                     }});
}

void AddAnalysisCases(std::vector<Case> &cases, Size s) {
    const std::string at = Suffix(s);
    cases.push_back({Named("ComputeSobelGradients", at), [s](Hash &h) {
                         Bytes g = Gray(s);
                         // All three planes start at 7, so positions the export does not write
                         // enter the hash with a fixed value.
                         std::vector<int32_t> dx(Pixels(s), 7), dy(Pixels(s), 7),
                             magnitude(Pixels(s), 7);
                         h.Add(ComputeSobelGradients(g.data(), s.width, s.height, dx.data(),
                                                     dy.data(), magnitude.data()));
                         h.Add(dx);
                         h.Add(dy);
                         h.Add(magnitude);
                     }});
    cases.push_back(
        {Named("DetectEdgesCanny", at), [s](Hash &h) {
             // The pairs put the first ratio above the second, except the third pair, which
             // reverses them.
             const double ratios[][2] = {{0.7, 0.4}, {0.8, 0.5}, {0.3, 0.6}, {0.95, 0.05}};
             for (int32_t floor : {0, 20})
                 for (const auto &r : ratios) {
                     Bytes g = Gray(s);
                     h.Add(DetectEdgesCanny(g.data(), s.width, s.height, floor, r[0], r[1]));
                     h.Add(g);
                 }
         }});
    cases.push_back({Named("MorphBinary", at), [s](Hash &h) {
                         for (int32_t mode : {0, 1}) {
                             Bytes g = Gray(s);
                             // MorphBinary is called with the values 255 and 0, so the plane is
                             // first reduced to those two: 129 becomes 255 and 128 becomes 0.
                             // MorphChannels below gets the full pattern.
                             for (uint8_t &v : g) v = v > 128 ? 255 : 0;
                             h.Add(MorphBinary(g.data(), s.width, s.height, 255, 0, mode));
                             h.Add(g);
                             Bytes p = Color(s);
                             h.Add(MorphChannels(p.data(), s.width, s.height, 0x0000FFu, 0u, mode));
                             h.Add(p);
                         }
                     }});
    cases.push_back({Named("FindRadialEdges", at), [s](Hash &h) {
                         for (int32_t count : {1, 8, 36, 100}) {
                             Bytes g = Gray(s);
                             // A preset of -9 cannot be a position in the image, so entries left
                             // unwritten stand out.
                             std::vector<int32_t> xs(static_cast<size_t>(count), -9),
                                 ys(static_cast<size_t>(count), -9);
                             h.Add(FindRadialEdges(g.data(), s.width, s.height, xs.data(),
                                                   ys.data(), count, 0, s.width, 0, s.height));
                             h.Add(xs);
                             h.Add(ys);
                         }
                     }});
    cases.push_back(
        {Named("TraceContour", at), [s](Hash &h) {
             Bytes p = Color(s);
             const Bytes g = Gray(s);
             // Replaces the patterned alpha by a mask of ones and zeros taken from the gray plane:
             // 151 gives 1 and 150 gives 0. The colors stay as they were.
             for (size_t i = 0; i < Pixels(s); ++i) p[i * 4 + 3] = g[i] > 150 ? 1 : 0;
             for (int32_t direction : {0, 3, 7}) {
                 // Four points per pixel and 8 spare, so even the 1x1 image has room for 12. The
                 // preset matters because the whole vector is hashed, including points past the
                 // reported count.
                 std::vector<ContourPoint> points(4 * Pixels(s) + 8, ContourPoint{-1, -1});
                 uint64_t count = points.size();
                 h.Add(TraceContour(p.data(), s.width, s.height, 1, 0, points.data(), &count,
                                    direction, nullptr));
                 // Hashed through its address because it has 64 bits; the overload for single
                 // values would narrow it to 32.
                 h.Add(&count, sizeof count);
                 h.Add(points);
             }
         }});
    cases.push_back({Named("DetectHoughLines", at), [s](Hash &h) {
                         // Written out because M_PI is not part of standard C++, so both builds
                         // start from the same literal.
                         const double pi = 3.14159265358979323846;
                         const struct {
                             double tolerance, start, end;
                             int32_t angles;
                             double rhoMin, rhoMax;
                             int32_t rhoBins, threshold;
                         } params[] = {
                             {1.0, 0.0, 0.0, 0, 0.0, 0.0, 0, 3},
                             {0.0, 0.0, pi, 180, 0.0, 0.0, 0, 2},
                             {2.5, 0.1, 2.9, 97, -40.0, 60.0, 77, 2},
                             {4.0, 0.0, 2 * pi, 360, -30.5, 30.5, 61, 1},
                             {5.0, 1.0, 1.0000001, 3, 0.0, 10.0, 13, 1},
                         };
                         for (const auto &q : params) {
                             std::vector<int32_t> edges(Pixels(s), 0);
                             const Bytes g = Gray(s);
                             for (size_t i = 0; i < edges.size(); ++i)
                                 edges[i] = g[i] > 140 ? 1 : 0;
                             // Sets the middle row on top of the thresholded pattern, so each
                             // image holds at least one straight line of edge points.
                             for (int32_t x = 0; x < s.width; ++x)
                                 edges[static_cast<size_t>(s.height / 2) * s.width + x] = 1;
                             std::vector<HoughLine> lines(6);
                             // Sets every byte of the six lines, so entries the export does not
                             // fill have fixed content when the raw memory is hashed.
                             std::memset(lines.data(), 0x5A, lines.size() * sizeof(HoughLine));
                             int32_t count = static_cast<int32_t>(lines.size());
                             h.Add(DetectHoughLines(edges.data(), s.width, s.height, lines.data(),
                                                    &count, 0.0, q.tolerance, q.start, q.end,
                                                    q.angles, q.rhoMin, q.rhoMax, q.rhoBins,
                                                    q.threshold));
                             h.Add(count);
                             h.Add(lines.data(), lines.size() * sizeof(HoughLine));
                             // The edges are hashed as well, so a change the export made to its
                             // input would show.
                             h.Add(edges);
                         }
                     }});
}

// Sweeps that reach many inputs of one math function each.
void AddSweeps(std::vector<Case> &cases) {
    cases.push_back({"ApplyGamma powers 0.05..6.00 over every level", [](Hash &h) {
                         Bytes ramp(256 * 4);
                         // 256 pixels in one row, pixel i having i in all four channels: bytes 400
                         // to 403 all hold 100. One call thus covers every level for one power.
                         for (size_t i = 0; i < ramp.size(); ++i)
                             ramp[i] = static_cast<uint8_t>(i / 4);
                         // Each power is computed from the integer step, from 0.01 up to 6.00, so
                         // rounding does not build up as it would by adding 0.01 repeatedly.
                         for (int step = 1; step <= 600; ++step) {
                             Bytes p = ramp;
                             h.Add(ApplyGamma(p.data(), 256, 1, step * 0.01));
                             h.Add(p);
                         }
                     }});
    cases.push_back({"GaussianBlurGray sigmas 0.05..12.00", [](Hash &h) {
                         const Size s{41, 29};
                         // 240 sigmas from 0.05 to 12.00. The step is also the seed, so each sigma
                         // blurs a different image.
                         for (int step = 1; step <= 240; ++step) {
                             Bytes g = Gray(s, static_cast<uint32_t>(step));
                             h.Add(GaussianBlurGray(g.data(), s.width, s.height, step * 0.05));
                             h.Add(g);
                         }
                     }});
    cases.push_back(
        {"DetectHoughLines angle ranges", [](Hash &h) {
             const Size s{40, 30};
             for (int k = 0; k < 60; ++k) {
                 std::vector<int32_t> edges(Pixels(s), 0);
                 // A sloping line that rises by one to seven eighths of a row per column. With k =
                 // 6, column 39 gives 273 / 8 = 34, which the remainder brings back to row 4 of
                 // 30. The upright line below moves one column with each k.
                 for (int32_t x = 0; x < s.width; ++x)
                     edges[static_cast<size_t>((x * (k % 7 + 1)) / 8 % s.height) * s.width + x] = 1;
                 for (int32_t y = 0; y < s.height; ++y)
                     edges[static_cast<size_t>(y) * s.width + (k % s.width)] = 1;
                 std::vector<HoughLine> lines(4);
                 int32_t count = 4;
                 // Start, width and number of the angles all grow with k: from 0 to 0.05 in 30
                 // angles at k = 0, up to 0.767 to 4.947 in 325 angles at k = 59.
                 h.Add(DetectHoughLines(edges.data(), s.width, s.height, lines.data(), &count, 0.0,
                                        k % 6, 0.013 * k, 0.013 * k + 0.05 + 0.07 * k, 30 + k * 5,
                                        0.0, 0.0, 0, 2));
                 h.Add(count);
                 h.Add(lines.data(), lines.size() * sizeof(HoughLine));
             }
         }});
    cases.push_back({"ConvertRgbPixelToHsi every colour", [](Hash &h) {
                         uint8_t in[4] = {0, 0, 0, 9}, out[4] = {};
                         // All 16,777,216 values of three bytes, the lowest byte of c going to
                         // in[0]. The fourth byte stays 9. The output is not cleared between
                         // calls, so its order is fixed like that of the loop.
                         for (uint32_t c = 0; c < (1u << 24); ++c) {
                             in[0] = static_cast<uint8_t>(c), in[1] = static_cast<uint8_t>(c >> 8),
                             in[2] = static_cast<uint8_t>(c >> 16);
                             h.Add(ConvertRgbPixelToHsi(in, out));
                             h.Add(out, 4);
                         }
                     }});
    cases.push_back({"ConvertHsiPixelToRgb every triple", [](Hash &h) {
                         uint8_t in[4] = {0, 0, 0, 9}, out[4] = {};
                         // Runs over all byte triples, not just those the opposite conversion can
                         // produce, so unusual combinations are compared between the builds too.
                         for (uint32_t c = 0; c < (1u << 24); ++c) {
                             in[0] = static_cast<uint8_t>(c), in[1] = static_cast<uint8_t>(c >> 8),
                             in[2] = static_cast<uint8_t>(c >> 16);
                             h.Add(ConvertHsiPixelToRgb(in, out));
                             h.Add(out, 4);
                         }
                     }});
}

// The order of registration is the order of the printed lines, and comparing the two builds
// depends on it. Building the list runs no export.
std::vector<Case> Battery() {
    std::vector<Case> cases;
    for (const Size s : kSizes) {
        AddPointCases(cases, s);
        AddFilterCases(cases, s);
        AddFormatCases(cases, s);
        AddAnalysisCases(cases, s);
    }
    AddSweeps(cases);
    return cases;
}

}  // namespace

// A new Hash for each case confines a difference to its own line, so the name tells which export
// to look at. The vector returned by Battery lives until the loop ends.
int main() {
    for (const Case &c : Battery()) {
        Hash hash;
        c.run(hash);
        // The cast is needed because uint64_t is unsigned long on 64-bit Linux and unsigned long
        // long on Windows, while the format expects the latter. The hash is padded to 16 digits so
        // the names line up.
        std::printf("%016llx %s\n", static_cast<unsigned long long>(hash.value()), c.name.c_str());
    }
    // Checked after all cases have printed, so a replay mismatch still leaves a complete list to
    // compare.
    return gReplayMismatch ? 1 : 0;
}
