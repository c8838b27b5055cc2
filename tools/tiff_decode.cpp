/*
 * Decodes the first image of a TIFF held in memory into 8-bit B, G, R, A pixels through libtiff.
 * DecodeTiff opens the bytes through callbacks that share one Source cursor, lets ReadLayout
 * decide whether to take the image, and checks the pixel cap before allocating. Each row's samples
 * are then widened to 16 bits, divided by alpha where premultiplied, and narrowed to 8. A true
 * return with *handled false leaves the file to another decoder, while false means a refusal
 * explained in *why. Without libtiff in the build, every file is left unhandled.
 */
#include "tiff_decode.h"

#if defined(VELMORA_TOOL_HAVE_LIBTIFF)
#  include <tiffio.h>

#  include <algorithm>
#  include <cstring>
#  include <memory>
#  include <utility>
#endif

namespace velmora::tool {

#if !defined(VELMORA_TOOL_HAVE_LIBTIFF)

bool HaveTiffReader() { return false; }

bool DecodeTiff(const std::vector<uint8_t> &, int64_t, Image *, bool *handled, std::string *) {
    *handled = false;
    return true;
}

#else

namespace {

// libtiff reads the file from memory through these.
struct Source {
    // Borrowed from the caller of DecodeTiff, so the vector must outlive the TIFF handle.
    const std::vector<uint8_t> *bytes;
    uint64_t at = 0;
};

tsize_t ReadProc(thandle_t h, tdata_t buffer, tsize_t size) {
    auto *s = static_cast<Source *>(h);
    // SeekProc may leave the cursor past the end; counting zero bytes left then keeps the
    // subtraction from wrapping. With 100 bytes and the cursor at 90, a request for 20 copies 10,
    // and libtiff sees the short count.
    const uint64_t left = s->at < s->bytes->size() ? s->bytes->size() - s->at : 0;
    const auto n = static_cast<uint64_t>(size) < left ? static_cast<uint64_t>(size) : left;
    std::memcpy(buffer, s->bytes->data() + s->at, n);
    s->at += n;
    return static_cast<tsize_t>(n);
}
tsize_t WriteProc(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    auto *s = static_cast<Source *>(h);
    // toff_t is unsigned, so a backward offset arrives wrapped and the sum wraps back to the
    // intended position. The result isn't limited to the file size; ReadProc deals with that.
    const uint64_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->bytes->size() : 0;
    s->at = base + offset;
    return s->at;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<Source *>(h)->bytes->size(); }
// Returning 0 says that no mapping is available, so libtiff reads through ReadProc.
int MapProc(thandle_t, tdata_t *, toff_t *) { return 0; }
void UnmapProc(thandle_t, tdata_t, toff_t) {}

// libtiff's messages stay off the terminal; the tool gives its own reason.
int SilentError(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// Returns false so that DecodeTiff can set the reason and refuse in one statement.
bool Fail(std::string *why, const char *reason) {
    *why = reason;
    return false;
}

struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
    uint16_t colours = 0;  // 1 gray, 3 RGB
    int alphaSample = -1;  // index of the alpha sample
    // True when the stored colours are already multiplied by alpha and must be divided by it.
    bool associated = false;
};

// The layout, when the first image is one this reader takes.
bool ReadLayout(TIFF *tiff, Layout *l) {
    uint16_t sampleFormat = SAMPLEFORMAT_UINT, extraCount = 0;
    uint16_t *extras = nullptr;
    // These three tags have no usable default, so an image lacking one is not taken.
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l->width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l->height) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l->photometric))
        return false;
    const bool declared = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extras) != 0;
    // The Defaulted calls fill in the TIFF defaults for absent tags. A missing BitsPerSample
    // therefore reads as 1 and is turned away by the depth check below.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l->bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l->samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &l->planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    if (l->photometric == PHOTOMETRIC_MINISBLACK)
        l->colours = 1;
    else if (l->photometric == PHOTOMETRIC_RGB)
        l->colours = 3;
    else
        return false;
    // Tiled images are excluded because DecodeTiff reads by scanline, which libtiff supports only
    // for strips.
    if ((l->bits != 8 && l->bits != 16) || sampleFormat != SAMPLEFORMAT_UINT || TIFFIsTiled(tiff))
        return false;
    if (!declared) {
        // One sample more than the colours, undeclared (as OpenCV writes B, G, R, A):
        // alpha as stored, as OpenCV reads it.
        if (l->samples == l->colours + 1) l->alphaSample = l->colours;
        return l->samples == l->colours || l->samples == l->colours + 1;
    }
    // A few extra samples at most (alpha and the like); more are left to OpenCV.
    if (extraCount > 4 || l->samples != l->colours + extraCount) return false;
    // The first extra sample declared as alpha; other extras are ignored.
    for (uint16_t i = 0; i < extraCount && l->alphaSample < 0; ++i)
        if (extras[i] == EXTRASAMPLE_ASSOCALPHA || extras[i] == EXTRASAMPLE_UNASSALPHA) {
            // Extra samples follow the colours, so in an RGB image whose second extra is alpha the
            // index is 3 + 1 = 4.
            l->alphaSample = l->colours + i;
            l->associated = extras[i] == EXTRASAMPLE_ASSOCALPHA;
        }
    return true;
}

// One sample of a row of 8- or 16-bit samples, scaled to 0..65535.
uint32_t Sample(const uint8_t *row, uint16_t bits, size_t index) {
    // 257 maps the 8-bit range exactly onto 16 bits: 255 * 257 = 65535.
    if (bits == 8) return row[index] * 257u;
    uint16_t v;
    std::memcpy(&v, row + 2 * index, 2);  // libtiff hands out samples in host order
    return v;
}

// Adding 128, half of 257, rounds to the nearest level and undoes the widening in Sample exactly:
// 200 becomes 51400, and 51528 / 257 gives 200 again.
uint8_t To8(uint32_t v) { return static_cast<uint8_t>((v + 128) / 257); }

// A premultiplied colour divided by its alpha, rounded and clamped.
uint32_t Unpremultiply(uint32_t colour, uint32_t alpha) {
    // Under zero alpha the colour can't be recovered, and dividing would fail, so it becomes
    // black.
    if (alpha == 0) return 0;
    // Adding alpha / 2 rounds to nearest. An 8-bit 78 under alpha 100 is 20046 over 25700 here and
    // gives 51117, which To8 turns into 199. A colour larger than its alpha would exceed 65535,
    // hence the clamp below.
    const uint64_t v = (uint64_t{colour} * 65535 + alpha / 2) / alpha;
    return static_cast<uint32_t>(std::min<uint64_t>(v, 65535));
}

}  // namespace

bool HaveTiffReader() { return true; }

bool DecodeTiff(const std::vector<uint8_t> &bytes, int64_t maxPixels, Image *image, bool *handled,
                std::string *why) {
    *handled = false;
    // Declared before the handle so that it is destroyed after it; libtiff keeps a pointer to it
    // until TIFFClose.
    Source source{&bytes};
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    // Handlers set through the options apply to this handle alone, and the 1 that SilentError
    // returns stops libtiff from also calling its global handlers.
    TIFFOpenOptionsSetErrorHandlerExtR(options, SilentError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, SilentError, nullptr);
    const std::unique_ptr<TIFF, void (*)(TIFF *)> tiff(
        TIFFClientOpenExt("memory", "rm", &source, ReadProc, WriteProc, SeekProc, CloseProc,
                          SizeProc, MapProc, UnmapProc, options),
        TIFFClose);
    // The options are needed only during the open call, so they can be freed whether or not it
    // succeeded.
    TIFFOpenOptionsFree(options);
    Layout l;
    if (tiff == nullptr || !ReadLayout(tiff.get(), &l)) return true;
    *handled = true;
    if (std::string problem = PixelCapProblem(l.width, l.height, maxPixels); !problem.empty()) {
        *why = std::move(problem);
        return false;
    }
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    const tmsize_t lineBytes = TIFFScanlineSize(tiff.get());
    // The bytes one row must hold for the sample reads below to stay inside the line buffer. Ten
    // RGBA pixels of 16 bits need 10 * 4 * 16 / 8 = 80 interleaved, or 20 per plane when separate.
    const uint64_t wantBytes = uint64_t{l.width} * (separate ? 1 : l.samples) * l.bits / 8;
    if (lineBytes <= 0 || static_cast<uint64_t>(lineBytes) < wantBytes)
        return Fail(why, "corrupt TIFF (rows shorter than their samples)");
    image->width = static_cast<int32_t>(l.width);
    image->height = static_cast<int32_t>(l.height);
    image->hasAlpha = l.alphaSample >= 0;
    image->isGray = l.colours == 1;
    image->pixels.assign(static_cast<size_t>(l.width) * l.height * 4, 0);
    const int planes = separate ? l.samples : 1;
    // Separate planes need a buffer each, since all the samples of a row must be present before
    // its pixels are assembled.
    std::vector<std::vector<uint8_t> > lines(planes, std::vector<uint8_t>(lineBytes));
    for (uint32_t y = 0; y < l.height; ++y) {
        for (int p = 0; p < planes; ++p)
            if (TIFFReadScanline(tiff.get(), lines[p].data(), y, static_cast<uint16_t>(p)) < 0)
                return Fail(why, "corrupt or truncated TIFF image data");
        // Sample s of pixel x: in its own plane when separate, interleaved otherwise.
        auto at = [&](uint32_t x, int s) {
            return separate ? Sample(lines[s].data(), l.bits, x)
                            : Sample(lines[0].data(), l.bits, size_t{x} * l.samples + s);
        };
        for (uint32_t x = 0; x < l.width; ++x) {
            uint8_t *px = &image->pixels[(size_t{y} * l.width + x) * 4];
            // Without an alpha sample the pixel is fully opaque: 65535 narrows to 255.
            const uint32_t alpha = l.alphaSample >= 0 ? at(x, l.alphaSample) : 65535;
            uint32_t rgb[3];
            for (int c = 0; c < 3; ++c) {
                // Gray images repeat their one sample in all three channels.
                const uint32_t v = at(x, l.colours == 1 ? 0 : c);
                rgb[c] = l.associated ? Unpremultiply(v, alpha) : v;
            }
            // The output order is B, G, R, A, so red and blue swap places. Alpha is stored as
            // read, even where the colours were divided by it.
            px[0] = To8(rgb[2]), px[1] = To8(rgb[1]), px[2] = To8(rgb[0]), px[3] = To8(alpha);
        }
    }
    return true;
}

#endif

}  // namespace velmora::tool
