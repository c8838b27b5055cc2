#include "image_decode.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "codecs.h"
#include "orientation.h"
#include "platform.h"
#include "stb_bmp.h"
#include "tiff_decode.h"

namespace velmora::tool {
namespace {

// Reads four bytes, lowest first, so 36 00 00 00 gives 54. The caller must know that at + 3 is
// inside the vector. Each byte is widened to uint32_t before the shift, because a byte of 128 or
// more moved up 24 bits would not fit a signed int.
uint32_t Le32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}
uint16_t Le16(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
// The big-endian counterpart, for PNG fields and for TIFF files that start with MM.
uint32_t Be32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 |
           uint32_t{b[at + 3]};
}
uint16_t Be16(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
// Overwrites the low n bytes of v in place, lowest first. The vector must already be long enough,
// since nothing is appended.
void PutLe(std::vector<uint8_t> &b, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Always returns false, so that a caller can set the reason and leave in one return statement. why
// must not be null.
bool Fail(std::string *why, const std::string &reason) {
    *why = reason;
    return false;
}

// Overwrites *why in both cases: it is empty after a size that passes, and holds the refusal
// otherwise.
bool WithinCap(int64_t w, int64_t h, int64_t cap, std::string *why) {
    *why = PixelCapProblem(w, h, cap);
    return why->empty();
}

// --- BMP ---------------------------------------------------------------------------

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// Each step clears the lowest set bit, so the loop runs once per set bit: 0xB (1011) becomes 1010,
// then 1000, then 0, which counts 3.
int BitCount(uint32_t v) {
    int n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

// A bit-field mask must be one run of bits inside the pixel, and the masks must not
// be empty (alpha may be) or overlap.
bool CheckMasks(const BmpHeader &h, std::string *why) {
    const uint64_t limit = h.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    uint32_t seen = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t m = h.masks[i];
        if (m == 0 && i < 3) return Fail(why, "a colour bit-field mask is empty");
        if (m == 0) continue;
        const uint64_t low = m & (~m + 1);
        if (m > limit || ((m + low) & m) != 0 || (seen & m) != 0)
            return Fail(why,
                        "unsupported bit-field masks (each must be one run of bits, the runs "
                        "apart)");
        seen |= m;
    }
    return true;
}

bool HasWideField(const BmpHeader &h) {
    for (uint32_t m : h.masks)
        if (BitCount(m) > 8) return true;
    return false;
}

// One bit field scaled to 0..255: fields of up to 8 bits have their bits repeated
// down to 8 (5-bit 31 is 255), as stb_image does; wider ones are rounded to the
// nearest of 256 levels (a 16-bit field v becomes v / 257), as 16-bit samples are.
uint8_t FieldValue(uint32_t pixel, uint32_t mask) {
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const int bits = BitCount(mask);
    const uint64_t v = (pixel & mask) >> shift;
    if (bits > 8) {
        const uint64_t max = (mask >> shift);
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
    uint32_t out = static_cast<uint32_t>(v) << (8 - bits);
    for (int filled = bits; filled < 8; filled *= 2) out |= out >> filled;
    return static_cast<uint8_t>(out);
}

// 16- and 32-bit bit-field pixels with a field wider than 8 bits, which stb_image
// does not take; the rest as stb_image reads them (alpha all 0 means opaque).
void DecodeWideFields(const std::vector<uint8_t> &b, const BmpHeader &h, Image *image) {
    image->pixels.assign(static_cast<size_t>(h.width) * h.height * 4, 0);
    bool anyAlpha = false;
    for (int32_t y = 0; y < h.height; ++y) {
        const size_t row = h.pixelOffset + h.rowBytes * (h.topDown ? y : h.height - 1 - y);
        for (int32_t x = 0; x < h.width; ++x) {
            const uint32_t v =
                h.bits == 16 ? Le16(b, row + 2 * size_t(x)) : Le32(b, row + 4 * size_t(x));
            uint8_t *px = &image->pixels[(static_cast<size_t>(y) * h.width + x) * 4];
            px[2] = FieldValue(v, h.masks[0]);
            px[1] = FieldValue(v, h.masks[1]);
            px[0] = FieldValue(v, h.masks[2]);
            px[3] = h.masks[3] != 0 ? FieldValue(v, h.masks[3]) : 255;
            anyAlpha |= px[3] != 0;
        }
    }
    if (!anyAlpha)
        for (size_t i = 3; i < image->pixels.size(); i += 4) image->pixels[i] = 255;
}

// Palette index of pixel x of a packed row of 1, 2, 4 or 8 bits (first pixel in the
// most significant bits).
unsigned IndexAt(const uint8_t *row, int bits, int64_t x) {
    // With 4 bits and x = 3, the pixel starts at bit 12: byte 1, shift 8 - 4 - 4 = 0, so the low
    // nibble is returned. With x = 2 the shift is 4 and the high nibble is returned.
    const int64_t bit = x * bits;
    const int shift = 8 - bits - static_cast<int>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

// Needs a header that ParseBmpHeader accepted for uncompressed data, since that is what proves
// that all height rows of rowBytes lie inside the file. Rows are visited in file order, as their
// place in the picture does not matter here.
bool CheckIndices(const std::vector<uint8_t> &b, const BmpHeader &h, std::string *why) {
    const size_t entries = h.palette.size();
    // A full palette covers every value that h.bits can express, so the pixels need no scan. With
    // 4 bits, 16 entries are enough, while 10 entries leave indices 10 to 15 to look for.
    if (entries >= (size_t{1} << h.bits)) return true;
    for (int32_t y = 0; y < h.height; ++y) {
        const uint8_t *row = &b[h.pixelOffset + h.rowBytes * y];
        for (int32_t x = 0; x < h.width; ++x)
            if (IndexAt(row, h.bits, x) >= entries)
                return Fail(why, "palette index " + std::to_string(IndexAt(row, h.bits, x)) +
                                     " past the palette's " + std::to_string(entries) + " entries");
    }
    return true;
}

// The palette indices of RLE8 data, walked without decoding: the runs' index bytes
// and the bytes of absolute runs must lie inside the palette.
bool CheckRle8Indices(const std::vector<uint8_t> &b, const BmpHeader &h, std::string *why) {
    const size_t entries = h.palette.size();
    auto bad = [&](unsigned index) {
        return Fail(why, "palette index " + std::to_string(index) + " past the palette's " +
                             std::to_string(entries) + " entries");
    };
    // RLE8 data is a series of byte pairs. A nonzero first byte repeats the second as an index; a
    // zero first byte makes the second an escape code or the length of an absolute run. Code 0,
    // the end of a line, carries no index and needs no branch.
    for (size_t at = h.pixelOffset; at + 1 < b.size();) {
        const uint8_t count = b[at], value = b[at + 1];
        at += 2;
        if (count != 0) {
            if (value >= entries) return bad(value);
        } else if (value == 1) {
            break;  // end of the bitmap
        } else if (value == 2) {
            at += 2;  // a move: two offsets, no pixels
        } else if (value >= 3) {
            for (size_t i = 0; i < value && at + i < b.size(); ++i)
                if (b[at + i] >= entries) return bad(b[at + i]);
            // Absolute runs are padded to an even number of bytes, so a run of 3 takes up 4.
            // Without the extra step the walk would read the padding as the start of the next
            // pair.
            at += value + (value & 1);
        }
    }
    return true;
}

// The file rewritten in the plain form stb_image reads right: a 40-byte header (108
// with bit fields, so an alpha mask is kept), a palette of 4-byte entries, then the
// rows. This covers OS/2 headers (3-byte palette entries), gaps before the pixels and
// 2-bit rows, which are widened to 4 bits.
std::vector<uint8_t> CanonicalBmp(const std::vector<uint8_t> &b, const BmpHeader &h) {
    const bool fields = h.compression == kBitFields;
    const uint32_t infoSize = fields ? 108 : 40;
    const int bits = h.bits == 2 ? 4 : h.bits;
    // Equals h.rowBytes at every depth except 2 bits, where the widened rows are longer. The plain
    // copy of whole rows below relies on this.
    const uint64_t rowBytes = (static_cast<uint64_t>(h.width) * bits + 31) / 32 * 4;
    const size_t paletteAt = 14 + infoSize;
    const size_t pixelsAt = paletteAt + 4 * h.palette.size();
    // Starts as zeros: header fields not written below stay 0, and the nibble merging for 2-bit
    // rows can use OR.
    std::vector<uint8_t> out(pixelsAt + rowBytes * h.height, 0);
    out[0] = 'B';
    out[1] = 'M';
    PutLe(out, 10, static_cast<uint32_t>(pixelsAt), 4);
    PutLe(out, 14, infoSize, 4);
    PutLe(out, 18, static_cast<uint32_t>(h.width), 4);
    // The sign of the height keeps the row order of the file, so the rows can be copied in the
    // order they are stored.
    PutLe(out, 22, static_cast<uint32_t>(h.topDown ? -h.height : h.height), 4);
    PutLe(out, 26, 1, 2);
    PutLe(out, 28, static_cast<uint32_t>(bits), 2);
    PutLe(out, 30, h.compression, 4);
    PutLe(out, 46, static_cast<uint32_t>(h.palette.size()), 4);
    // The masks go at offset 54, which is 14 + 40, inside the 108-byte header. The palette offset
    // allows for that larger header.
    if (fields)
        for (int i = 0; i < 4; ++i) PutLe(out, 54 + 4 * i, h.masks[i], 4);
    for (size_t i = 0; i < h.palette.size(); ++i) PutLe(out, paletteAt + 4 * i, h.palette[i], 4);
    for (int32_t y = 0; y < h.height; ++y) {
        const uint8_t *from = &b[h.pixelOffset + h.rowBytes * y];
        uint8_t *to = &out[pixelsAt + rowBytes * y];
        if (h.bits != 2) {
            std::memcpy(to, from, rowBytes);
            continue;
        }
        // Puts even pixels in the high nibble and odd ones in the low nibble. The 2-bit row byte
        // 0x1B holds indices 0, 1, 2, 3 and becomes the two bytes 0x01 and 0x23.
        for (int32_t x = 0; x < h.width; ++x)
            to[x / 2] |= static_cast<uint8_t>(IndexAt(from, 2, x) << (x % 2 ? 0 : 4));
    }
    return out;
}

bool GrayPalette(const std::vector<uint32_t> &palette) {
    return std::all_of(palette.begin(), palette.end(), [](uint32_t e) {
        return (e & 0xFF) == ((e >> 8) & 0xFF) && (e & 0xFF) == ((e >> 16) & 0xFF);
    });
}

// An uncompressed BMP through stb_image (or, with wide bit fields, this file's reader).
bool DecodeBmp(const std::vector<uint8_t> &b, const BmpHeader &h, Image *image, std::string *why) {
    if (h.bits <= 8 && !CheckIndices(b, h, why)) return false;
    // The fourth byte of a 32-bit pixel is padding unless a bit-field header gives it a
    // mask; palette and 16- or 24-bit files carry no alpha.
    image->hasAlpha = h.compression == kBitFields && h.masks[3] != 0;
    image->isGray = h.bits <= 8 && GrayPalette(h.palette);
    image->width = h.width;
    image->height = h.height;
    if (h.compression == kBitFields && HasWideField(h)) {
        DecodeWideFields(b, h, image);
        return true;
    }
    const std::vector<uint8_t> canonical = CanonicalBmp(b, h);
    if (!StbDecodeBmp(canonical, &image->pixels, why)) return false;
    // stb_image returns R, G, B, A; the tool holds B, G, R, A.
    for (size_t i = 0; i < image->pixels.size(); i += 4) {
        std::swap(image->pixels[i], image->pixels[i + 2]);
        if (!image->hasAlpha) image->pixels[i + 3] = 255;
    }
    return true;
}

// --- PNG, JPEG, TIFF size and completeness ---------------------------------------------

// PNG: the size from IHDR; the chunks must run up to IEND.
bool ProbePng(const std::vector<uint8_t> &b, int64_t cap, int64_t *w, int64_t *h,
              std::string *why) {
    // 33 bytes are the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13 and
    // checksum 4. That puts the width at offset 16 and the height at 20.
    if (b.size() < 33 || std::memcmp(&b[12], "IHDR", 4) != 0)
        return Fail(why, "truncated PNG header");
    *w = Be32(b, 16);
    *h = Be32(b, 20);
    if (!WithinCap(*w, *h, cap, why)) return false;
    for (size_t at = 8; at + 8 <= b.size();) {
        const uint64_t length = Be32(b, at);
        if (std::memcmp(&b[at + 4], "IEND", 4) == 0) return true;
        // A chunk's length counts its data alone; the other 12 bytes are the length, type and
        // checksum fields. A 13-byte IHDR at offset 8 therefore leads to offset 33.
        at += 12 + length;
        if (length > b.size()) break;
    }
    return Fail(why, "truncated PNG (the file ends before its IEND chunk)");
}

// JPEG: walks the markers to the first frame header for the size and through the
// entropy-coded data to the end-of-image marker, which a truncated file lacks.
bool ProbeJpeg(const std::vector<uint8_t> &b, int64_t cap, int64_t *w, int64_t *h,
               std::string *why) {
    bool haveSize = false, haveScan = false;
    // Starts after the two bytes of the start-of-image marker, which KindOf has already matched.
    size_t at = 2;
    while (at + 1 < b.size()) {
        if (b[at] != 0xFF) {  // stray bytes between segments: skipped, as decoders do
            ++at;
            continue;
        }
        const uint8_t marker = b[at + 1];
        // Repeated 0xFF bytes are fill before a marker. Moving on by one byte lets the last of
        // them pair with the marker code.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xD9) {
            if (!haveSize || !haveScan) return Fail(why, "JPEG without image data");
            return true;
        }
        at += 2;
        // These markers stand alone and have no length field, so reading one would take unrelated
        // bytes for a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (at + 2 > b.size()) break;
        const size_t length = Be16(b, at);
        // The length includes its own two bytes, so less than 2 is invalid and would stall or
        // misplace the walk.
        if (length < 2 || at + length > b.size()) break;
        // Codes C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic coding settings).
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Seven bytes reach to the end of the width: length 2, sample precision 1, height 2, width
        // 2. The height comes first in the file.
        if (frame && !haveSize && length >= 7) {
            *h = Be16(b, at + 3);
            *w = Be16(b, at + 5);
            haveSize = true;
            if (!WithinCap(*w, *h, cap, why)) return false;
        }
        // Jumps over the whole segment, so markers inside a thumbnail embedded in an application
        // segment are not taken for the picture's own.
        at += length;
        if (marker != 0xDA) continue;
        // The scan header has been skipped, so at is now on the compressed data. Progressive files
        // have several scans; the outer loop comes back here for each one.
        haveScan = true;
        // Entropy-coded data: 0xFF is followed by 0 (a stuffed byte), a restart marker
        // or fill; anything else is the next marker.
        while (at + 1 < b.size() && !(b[at] == 0xFF && b[at + 1] != 0 && b[at + 1] != 0xFF &&
                                      (b[at + 1] < 0xD0 || b[at + 1] > 0xD7)))
            ++at;
    }
    return Fail(why, "truncated JPEG (the file ends before its end-of-image marker)");
}

// TIFF: ImageWidth and ImageLength of the first directory. Each must be given once:
// libtiff, which decodes the file, and this check could otherwise take different ones.
bool ProbeTiff(const std::vector<uint8_t> &b, int64_t cap, int64_t *w, int64_t *h,
               std::string *why) {
    const bool little = b[0] == 'I';
    auto u16 = [&](size_t at) { return little ? Le16(b, at) : Be16(b, at); };
    auto u32 = [&](size_t at) { return little ? Le32(b, at) : Be32(b, at); };
    if (b.size() < 8) return Fail(why, "truncated TIFF header");
    const size_t ifd = u32(4);
    if (ifd > b.size() - 2) return Fail(why, "truncated TIFF (directory past the end)");
    const size_t count = u16(ifd);
    *w = *h = -1;
    for (size_t i = 0; i < count && ifd + 2 + 12 * i + 12 <= b.size(); ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        const uint16_t tag = u16(entry), type = u16(entry + 2);
        const int64_t value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : -1;
        if ((tag == 256 && *w >= 0) || (tag == 257 && *h >= 0))
            return Fail(why, "corrupt TIFF (its image size is given twice)");
        if (tag == 256) *w = value;
        if (tag == 257) *h = value;
    }
    if (*w < 0 || *h < 0) return Fail(why, "TIFF without a readable image size");
    return WithinCap(*w, *h, cap, why);
}

// --- PNM and WebP -----------------------------------------------------------------------

// A decimal number of a PNM header after whitespace and comments; false past 10^9.
bool PnmNumber(const std::vector<uint8_t> &b, size_t *at, int64_t *value) {
    while (*at < b.size() && (std::isspace(b[*at]) || b[*at] == '#')) {
        if (b[*at] == '#')
            while (*at < b.size() && b[*at] != '\n') ++*at;
        else
            ++*at;
    }
    if (*at >= b.size() || !std::isdigit(b[*at])) return false;
    *value = 0;
    for (; *at < b.size() && std::isdigit(b[*at]); ++*at) {
        *value = *value * 10 + (b[*at] - '0');
        if (*value > 1000000000) return false;
    }
    return true;
}

// PAM: "WIDTH n", "HEIGHT n", "DEPTH n", "MAXVAL n" lines up to "ENDHDR".
bool PamHeader(const std::vector<uint8_t> &b, size_t *at, int64_t *w, int64_t *h, int64_t *depth,
               int64_t *maxval) {
    *w = *h = *depth = *maxval = -1;
    while (*at < b.size()) {
        size_t end = *at;
        while (end < b.size() && b[end] != '\n') ++end;
        const std::string line(b.begin() + static_cast<std::ptrdiff_t>(*at),
                               b.begin() + static_cast<std::ptrdiff_t>(end));
        *at = end + 1;
        if (line == "ENDHDR") return *w > 0 && *h > 0 && *depth > 0 && *maxval > 0;
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space);
        const std::vector<uint8_t> digits(line.begin() + static_cast<std::ptrdiff_t>(space),
                                          line.end());
        size_t from = 0;
        int64_t v = 0;
        if (!PnmNumber(digits, &from, &v)) continue;
        if (key == "WIDTH") *w = v;
        if (key == "HEIGHT") *h = v;
        if (key == "DEPTH") *depth = v;
        if (key == "MAXVAL") *maxval = v;
    }
    return false;
}

// PBM, PGM, PPM (P1..P6) and PAM (P7): the size from the text header; binary pixel
// data must be all there.
bool ProbePnm(const std::vector<uint8_t> &b, int64_t cap, int64_t *w, int64_t *h,
              std::string *why) {
    const char type = static_cast<char>(b[1]);
    size_t at = 2;
    int64_t maxval = 1, depth = type == '3' || type == '6' ? 3 : 1;
    if (type == '7') {
        if (!PamHeader(b, &at, w, h, &depth, &maxval)) return Fail(why, "bad PAM header");
    } else {
        if (!PnmNumber(b, &at, w) || !PnmNumber(b, &at, h) ||
            (type != '1' && type != '4' && !PnmNumber(b, &at, &maxval)))
            return Fail(why, "bad PNM header");
        ++at;  // the one whitespace byte before binary data
    }
    if (maxval < 1 || maxval > 65535) return Fail(why, "bad PNM maximum value");
    if (!WithinCap(*w, *h, cap, why)) return false;
    if (type <= '3') return true;  // plain text: the decoder counts the values
    const int64_t sampleBytes = maxval > 255 ? 2 : 1;
    const int64_t need = type == '4' ? (*w + 7) / 8 * *h : *w * *h * depth * sampleBytes;
    if (at > b.size() || static_cast<int64_t>(b.size() - at) < need)
        return Fail(why, "truncated PNM (the pixel data is short)");
    return true;
}

// WebP: the size from the first chunk (lossy, lossless or extended); the file must be
// as long as its RIFF header says.
bool ProbeWebp(const std::vector<uint8_t> &b, int64_t cap, int64_t *w, int64_t *h,
               std::string *why) {
    if (b.size() < 30) return Fail(why, "truncated WebP header");
    if (uint64_t{Le32(b, 4)} + 8 > b.size())
        return Fail(why, "truncated WebP (the file ends before its RIFF chunk does)");
    if (std::memcmp(&b[12], "VP8 ", 4) == 0 && b[23] == 0x9D && b[24] == 0x01 && b[25] == 0x2A) {
        *w = Le16(b, 26) & 0x3FFF;
        *h = Le16(b, 28) & 0x3FFF;
    } else if (std::memcmp(&b[12], "VP8L", 4) == 0 && b[20] == 0x2F) {
        const uint32_t bits = Le32(b, 21);
        *w = (bits & 0x3FFF) + 1;
        *h = ((bits >> 14) & 0x3FFF) + 1;
    } else if (std::memcmp(&b[12], "VP8X", 4) == 0) {
        *w = 1 + (Le32(b, 24) & 0xFFFFFF);
        *h = 1 + (uint32_t{Le16(b, 27)} | uint32_t{b[29]} << 16);
    } else {
        return Fail(why, "unsupported WebP data");
    }
    return WithinCap(*w, *h, cap, why);
}

// Whether a PNG's header says its samples are gray (colour type 0, or 4 with alpha).
bool PngIsGray(const std::vector<uint8_t> &b) {
    return KindOf(b) == FileKind::Png && b.size() > 25 && (b[25] == 0 || b[25] == 4);
}

// OpenCV's decode, its messages kept off the terminal, as 8-bit BGR or BGRA.
bool DecodeWithOpenCv(const std::vector<uint8_t> &b, Image *image, std::string *why) {
    cv::Mat decoded, bgra;
    try {
        const QuietStderr quiet;
        decoded = cv::imdecode(b, cv::IMREAD_UNCHANGED);
        if (decoded.empty()) return Fail(why, "corrupt or unsupported image data");
        if (decoded.depth() == CV_16U) decoded.convertTo(decoded, CV_8U, 1.0 / 257.0);
        if (decoded.depth() != CV_8U)
            return Fail(why, "unsupported sample type (only 8 and 16 bits)");
        switch (decoded.channels()) {
            case 1: cv::cvtColor(decoded, bgra, cv::COLOR_GRAY2BGRA); break;
            case 3: cv::cvtColor(decoded, bgra, cv::COLOR_BGR2BGRA); break;
            case 4: bgra = decoded; break;
            default: return Fail(why, "unsupported number of channels");
        }
    } catch (const std::exception &) {
        return Fail(why, "corrupt or unsupported image data");
    }
    image->width = bgra.cols;
    image->height = bgra.rows;
    image->hasAlpha = decoded.channels() == 4;
    image->isGray = decoded.channels() == 1 || PngIsGray(b);
    image->pixels.resize(static_cast<size_t>(bgra.cols) * bgra.rows * 4);
    for (int y = 0; y < bgra.rows; ++y)
        std::memcpy(&image->pixels[static_cast<size_t>(y) * bgra.cols * 4], bgra.ptr(y),
                    static_cast<size_t>(bgra.cols) * 4);
    return true;
}

}  // namespace

FileKind KindOf(const std::vector<uint8_t> &b) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return FileKind::Bmp;
    if (b.size() >= 8 && std::memcmp(b.data(), kPng, 8) == 0) return FileKind::Png;
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return FileKind::Jpeg;
    if (b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                          (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42)))
        return FileKind::Tiff;
    if (b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' && std::isspace(b[2]))
        return FileKind::Pnm;
    if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 &&
        std::memcmp(&b[8], "WEBP", 4) == 0)
        return FileKind::Webp;
    return FileKind::Unknown;
}

bool IsLibraryBitmap(const std::vector<uint8_t> &b) {
    // The height is compared as a signed number, which rules out top-down files, whose height is
    // negative. The 54 bytes are a 14-byte file header plus a 40-byte info header, with the pixels
    // right after them.
    return b.size() >= 54 && b[0] == 'B' && b[1] == 'M' && Le32(b, 10) == 54 && Le32(b, 14) == 40 &&
           Le16(b, 28) == 32 && Le32(b, 30) == kRgb && static_cast<int32_t>(Le32(b, 22)) > 0 &&
           static_cast<int32_t>(Le32(b, 18)) > 0;
}

// Expects a freshly constructed header: palette entries are appended, and the 12-byte form stores
// no compression, leaving the default of 0 in force.
bool ParseBmpHeader(const std::vector<uint8_t> &b, int64_t maxPixels, BmpHeader *h,
                    std::string *why) {
    // 26 bytes hold the file header and the smallest info header, 14 + 12. Larger headers are
    // measured again once their size is known.
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return Fail(why, "not a BMP file");
    h->pixelOffset = Le32(b, 10);
    h->headerSize = Le32(b, 14);
    const uint32_t hs = h->headerSize;
    // 12: OS/2 1.x; 40: Windows; 52, 56: Adobe's with masks; 64: OS/2 2.x; 108: V4; 124: V5.
    if (hs != 12 && hs != 40 && hs != 52 && hs != 56 && hs != 64 && hs != 108 && hs != 124)
        return Fail(why, "unsupported BMP header of " + std::to_string(hs) + " bytes");
    if (b.size() < 14 + hs) return Fail(why, "truncated BMP header");
    const bool os2 = hs == 12;
    int64_t rawHeight = 0;
    // The 12-byte header has 16-bit unsigned sizes, so its rows cannot be marked as top-down.
    if (os2) {
        h->width = Le16(b, 18);
        rawHeight = Le16(b, 20);
        h->bits = Le16(b, 24);
    } else {
        h->width = static_cast<int32_t>(Le32(b, 18));
        rawHeight = static_cast<int32_t>(Le32(b, 22));
        h->bits = Le16(b, 28);
        h->compression = Le32(b, 30);
    }
    const int bits = h->bits;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Fail(why, "unsupported bit depth " + std::to_string(bits));
    if (hs == 64 && h->compression > kRle4)
        return Fail(why, "OS/2 Huffman and RLE24 compression are not supported");
    const bool alphaFields = h->compression == kAlphaBitFields;
    if (alphaFields) h->compression = kBitFields;  // the same, with a fourth mask for alpha
    const uint32_t c = h->compression;
    if (c > kBitFields) return Fail(why, "unsupported BMP compression " + std::to_string(c));
    if ((c == kRle8 && bits != 8) || (c == kRle4 && bits != 4) ||
        (c == kBitFields && bits != 16 && bits != 32))
        return Fail(why, "compression " + std::to_string(c) + " does not fit " +
                             std::to_string(bits) + " bits per pixel");
    // INT32_MIN is refused because its positive counterpart, 2147483648, does not fit the int32_t
    // height.
    if (h->width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        return Fail(
            why, "bad image size " + std::to_string(h->width) + " x " + std::to_string(rawHeight));
    h->topDown = rawHeight < 0;
    h->height = static_cast<int32_t>(rawHeight < 0 ? -rawHeight : rawHeight);
    if (!WithinCap(h->width, h->height, maxPixels, why)) return false;
    if (h->topDown && c != kRgb && c != kBitFields)
        return Fail(why, "a top-down BMP cannot be compressed");

    // Marks the end of what has been read so far. It moves past masks stored after the header, so
    // the palette is looked for in the right place.
    size_t tableAt = 14 + hs;
    if (c == kBitFields) {
        if (hs == 40 || hs == 64) {
            // The masks follow the header: three, or four with an alpha mask.
            const int count = alphaFields ? 4 : 3;
            if (b.size() < tableAt + 4 * count) return Fail(why, "truncated bit-field masks");
            for (int i = 0; i < count; ++i) h->masks[i] = Le32(b, tableAt + 4 * i);
            tableAt += 4 * count;
        } else {
            // Inside the header: red, green, blue, and alpha from 56 bytes on.
            for (int i = 0; i < (hs >= 56 ? 4 : 3); ++i) h->masks[i] = Le32(b, 54 + 4 * i);
        }
        if (!CheckMasks(*h, why)) return false;
    } else if (bits == 16) {
        h->masks[0] = 0x7C00, h->masks[1] = 0x03E0, h->masks[2] = 0x001F;  // 5-5-5
    }
    // The pixels may start after a gap but not inside the header or masks. This also keeps the
    // subtractions from pixelOffset and b.size() below from wrapping.
    if (h->pixelOffset < tableAt || h->pixelOffset > b.size())
        return Fail(why,
                    "pixel data offset " + std::to_string(h->pixelOffset) + " outside the file");
    if (bits <= 8) {
        const size_t entryBytes = os2 ? 3 : 4;
        const uint32_t used = os2 ? 0 : Le32(b, 46);
        // A stated count of 0, or one too large for the depth, means a full palette: at 4 bits, 10
        // gives 10 entries while 0 or 300 gives 16. The next line cuts this down to the entries
        // that fit before the pixels.
        const size_t declared = used != 0 && used < (1u << bits) ? used : size_t{1} << bits;
        const size_t entries = std::min(declared, (h->pixelOffset - tableAt) / entryBytes);
        if (entries == 0) return Fail(why, "the palette is missing");
        for (size_t i = 0; i < entries; ++i) {
            const size_t at = tableAt + entryBytes * i;
            h->palette.push_back(uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 |
                                 uint32_t{b[at + 2]} << 16);
        }
    }
    // Rows are padded to a multiple of 4 bytes. Five pixels of 24 bits are 120 bits; (120 + 31) /
    // 32 is 4 words, so 16 bytes.
    h->rowBytes = (static_cast<uint64_t>(h->width) * bits + 31) / 32 * 4;
    // Only uncompressed rows have a size known in advance. Later code indexes rows without checks
    // on the strength of this test.
    if (c == kRgb || c == kBitFields) {
        const uint64_t need = h->rowBytes * static_cast<uint64_t>(h->height);
        if (need > b.size() - h->pixelOffset)
            return Fail(why, "truncated pixel data (" + std::to_string(b.size() - h->pixelOffset) +
                                 " of " + std::to_string(need) + " bytes)");
    }
    return true;
}

namespace {

// The stored size, before any orientation.
bool ProbeStoredSize(const std::vector<uint8_t> &b, int64_t maxPixels, int64_t *w, int64_t *h,
                     std::string *why) {
    switch (KindOf(b)) {
        case FileKind::Bmp: {
            BmpHeader header;
            if (!ParseBmpHeader(b, maxPixels, &header, why)) return false;
            *w = header.width;
            *h = header.height;
            return true;
        }
        case FileKind::Png: return ProbePng(b, maxPixels, w, h, why);
        case FileKind::Jpeg: return ProbeJpeg(b, maxPixels, w, h, why);
        case FileKind::Tiff: return ProbeTiff(b, maxPixels, w, h, why);
        case FileKind::Pnm: return ProbePnm(b, maxPixels, w, h, why);
        case FileKind::Webp: return ProbeWebp(b, maxPixels, w, h, why);
        case FileKind::Unknown: break;
    }
    return Fail(why, std::string("not a supported image (") + ReadableFormats() + ")");
}

// The picture as stored, rows and columns in the file's order.
// *oriented tells whether the decoder has turned it by its orientation already.
bool DecodeStored(const std::vector<uint8_t> &b, int64_t maxPixels, Image *image, bool *oriented,
                  std::string *why) {
    *oriented = false;
    if (KindOf(b) == FileKind::Bmp) {
        BmpHeader h;
        if (!ParseBmpHeader(b, maxPixels, &h, why)) return false;
        if (h.compression == kRle4)
            return Fail(
                why, "RLE4-compressed BMP files are not supported (save it as 4-bit uncompressed)");
        if (h.compression != kRle8) return DecodeBmp(b, h, image, why);
        if (!CheckRle8Indices(b, h, why)) return false;  // RLE8 goes on to OpenCV
    }
    if (KindOf(b) == FileKind::Tiff) {
        bool handled = false;
        if (!DecodeTiff(b, maxPixels, image, &handled, why)) return false;
        if (handled) return true;
        *oriented = true;  // OpenCV's TIFF reader applies the orientation itself
    }
    bool handled = false;  // by the build's own coder (stb's PNG and JPEG on Windows)
    if (!DecodeWithOwnCoder(b, image, &handled, why)) return false;
    if (handled) return true;
    if (!DecodeWithOpenCv(b, image, why)) {
        if (KindOf(b) == FileKind::Bmp) *why = "corrupt RLE8 pixel data";
        return false;
    }
    return true;
}

}  // namespace

// OpenCV reads the kinds its coders write, and the build's own coder (stb's PNG and JPEG
// on Windows) reads the kinds it writes, so the list follows this build's coders.
std::string ReadableFormats() {
    struct Kind {
        const char *name, *extension;
    };
    static const Kind kKinds[] = {{"PNG", ".png"}, {"JPEG", ".jpg"}, {"TIFF", ".tif"},
                                  {"PBM", ".pbm"}, {"PGM", ".pgm"},  {"PPM", ".ppm"},
                                  {"PAM", ".pam"}, {"WebP", ".webp"}};
    std::string list = "BMP";
    for (const Kind &k : kKinds) {
        const std::string ext = k.extension;
        const bool reads =
            OwnCoderWrites(ext) || cv::haveImageWriter(ext) || (ext == ".tif" && HaveTiffReader());
        if (reads) list += std::string(", ") + k.name;
    }
    return list;
}

bool ProbeSize(const std::vector<uint8_t> &b, int64_t maxPixels, int64_t *w, int64_t *h,
               std::string *why, const DecodeOptions &options) {
    if (!ProbeStoredSize(b, maxPixels, w, h, why)) return false;
    if (!options.keepOrientation && SwapsSides(StoredOrientation(b))) std::swap(*w, *h);
    return true;
}

std::string PixelCapProblem(int64_t width, int64_t height, int64_t maxPixels, int64_t highestCap) {
    if (width <= 0 || height <= 0) return "bad image size";
    if (width <= maxPixels / height && width * height <= maxPixels) return "";
    const bool raisable = width <= highestCap / height && width * height <= highestCap;
    return std::to_string(width) + " x " + std::to_string(height) +
           " pixels is more than the cap of " + std::to_string(maxPixels) + " pixels" +
           (raisable
                ? " (--max-pixels N raises it)"
                : " (and than " + std::to_string(highestCap) + ", the most --max-pixels allows)");
}

uint64_t MaxFileBytes(int64_t maxPixels) {
    return static_cast<uint64_t>(maxPixels) * 8 + (uint64_t{64} << 20);
}

std::string FileSizeProblem(int64_t maxPixels) {
    return "the file is larger than any image within the cap of " + std::to_string(maxPixels) +
           " pixels" + (maxPixels < kHighestMaxPixels ? " (--max-pixels N raises it)" : "");
}

bool DecodeImage(const std::vector<uint8_t> &b, int64_t maxPixels, Image *image, std::string *why,
                 const DecodeOptions &options) {
    int64_t width = 0, height = 0;
    if (!ProbeStoredSize(b, maxPixels, &width, &height, why)) return false;
    bool oriented = false;
    if (!DecodeStored(b, maxPixels, image, &oriented, why)) return false;
    const int orientation = StoredOrientation(b);
    if (oriented && SwapsSides(orientation)) std::swap(width, height);
    if (image->width != width || image->height != height)
        return Fail(why, "the decoded size differs from the header's");
    if (oriented && options.keepOrientation)
        ApplyOrientation(InverseOrientation(orientation), image);
    else if (!oriented && !options.keepOrientation)
        ApplyOrientation(orientation, image);
    return true;
}

// Reads the header as DecodeImage does but leaves the pixels in their packed form, changing only
// the row order and the 16-bit padding.
bool ExtractDib(const std::vector<uint8_t> &b, int64_t maxPixels, DibData *dib, std::string *why) {
    BmpHeader h;
    if (!ParseBmpHeader(b, maxPixels, &h, why)) return false;
    if (h.compression == kRle8 || h.compression == kRle4)
        return Fail(why, "the row converters take uncompressed rows; this BMP is RLE-compressed");
    if (h.bits <= 8 && !CheckIndices(b, h, why)) return false;
    dib->width = h.width;
    dib->height = h.height;
    dib->bitsPerPixel = h.bits;
    // Fills all 256 entries, so any byte used as an index finds one; those past the file's own
    // stay 0.
    dib->palette.assign(256, 0);
    for (size_t i = 0; i < h.palette.size(); ++i) dib->palette[i] = h.palette[i] | 0xFF000000u;
    // 16-bit rows are handed over without padding; the others keep the file's.
    const size_t outRow = h.bits == 16 ? static_cast<size_t>(h.width) * 2 : h.rowBytes;
    // Three 16-bit pixels take 8 bytes in the file with padding, but only 6 here.
    dib->rows.resize(outRow * h.height);
    for (int32_t y = 0; y < h.height; ++y) {
        // Bottom-up files store the lowest row first: with a height of 3, output row 0 comes from
        // file row 2.
        const int32_t fileY = h.topDown ? y : h.height - 1 - y;
        std::memcpy(&dib->rows[outRow * y], &b[h.pixelOffset + h.rowBytes * fileY], outRow);
    }
    return true;
}

}  // namespace velmora::tool
