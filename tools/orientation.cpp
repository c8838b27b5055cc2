/*
 * Finds the orientation number in an encoded image's bytes and rearranges decoded pixels to match
 * such a number. StoredOrientation chooses a reader by file kind: the JPEG, PNG and WebP readers
 * step from one length-prefixed block to the next until they meet the EXIF one, then pass it to
 * the TIFF directory parser, which a TIFF file reaches directly. The walkers compare a block's
 * length with the bytes left before using it, and a search that finds nothing usable ends in 1.
 * ApplyOrientation is separate from the reading and needs only the number and the four-byte
 * pixels.
 */
#include "orientation.h"

#include <cstring>

namespace velmora::tool {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;

// The Orientation entry of the first directory of a TIFF structure (an EXIF block is
// one), or 1.
int TiffOrientation(const uint8_t *t, size_t size) {
    if (size < 8) return 1;
    const bool little = t[0] == 'I' && t[1] == 'I';
    if (!little && !(t[0] == 'M' && t[1] == 'M')) return 1;
    auto u16 = [&](size_t at) {
        return static_cast<uint16_t>(little ? t[at] | t[at + 1] << 8 : t[at] << 8 | t[at + 1]);
    };
    auto u32 = [&](size_t at) {
        return little ? uint32_t{u16(at)} | uint32_t{u16(at + 2)} << 16
                      : uint32_t{u16(at)} << 16 | uint32_t{u16(at + 2)};
    };
    const size_t ifd = u32(4);
    // size is at least 8 here, so size - 2 cannot wrap, and the offset from the file is compared
    // before anything is added to it.
    if (ifd > size - 2) return 1;
    const size_t count = u16(ifd);
    for (size_t i = 0; i < count && ifd + 2 + 12 * i + 12 <= size; ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) != kOrientationTag || u16(entry + 2) != 3) continue;  // SHORT
        // A SHORT sits in the first two bytes of the entry's four-byte value field in either byte
        // order, so reading at offset 8 suits both.
        const int value = u16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

int ExifOrientation(const uint8_t *block, size_t size) {
    // An EXIF block may start with "Exif\0\0" (JPEG always, WebP and PNG sometimes).
    if (size >= 6 && std::memcmp(block, "Exif\0\0", 6) == 0) block += 6, size -= 6;
    return TiffOrientation(block, size);
}

uint32_t Be32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// JPEG: the first APP1 segment holding EXIF, among the segments before the scan.
int JpegOrientation(const std::vector<uint8_t> &b) {
    for (size_t at = 2; at + 4 <= b.size() && b[at] == 0xFF;) {
        const uint8_t marker = b[at + 1];
        if (marker == 0xDA || marker == 0xD9) break;
        // The length counts its own two bytes but not the marker: a segment at 2 with length 100
        // puts the next marker at 104.
        const size_t length = static_cast<size_t>(b[at + 2] << 8 | b[at + 3]);
        if (length < 2 || at + 2 + length > b.size()) break;
        if (marker == 0xE1 && length >= 8 && std::memcmp(&b[at + 4], "Exif\0\0", 6) == 0)
            return ExifOrientation(&b[at + 4], length - 2);
        at += 2 + length;
    }
    return 1;
}

// PNG: the eXIf chunk.
int PngOrientation(const std::vector<uint8_t> &b) {
    for (size_t at = 8; at + 12 <= b.size();) {
        const uint64_t length = Be32(b, at);
        // The loop condition keeps this subtraction from wrapping; the 12 bytes are the length,
        // type and checksum around the data.
        if (length > b.size() - at - 12) break;
        if (std::memcmp(&b[at + 4], "eXIf", 4) == 0) return ExifOrientation(&b[at + 8], length);
        if (std::memcmp(&b[at + 4], "IDAT", 4) == 0) break;  // eXIf comes before the data
        at += 12 + length;
    }
    return 1;
}

// WebP: the EXIF chunk of a RIFF file.
int WebpOrientation(const std::vector<uint8_t> &b) {
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint64_t length = uint32_t{b[at + 4]} | uint32_t{b[at + 5]} << 8 |
                                uint32_t{b[at + 6]} << 16 | uint32_t{b[at + 7]} << 24;
        if (length > b.size() - at - 8) break;
        if (std::memcmp(&b[at], "EXIF", 4) == 0) return ExifOrientation(&b[at + 8], length);
        // Chunks are padded to an even size and the pad byte is not in the length: length 5 moves
        // on by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    return 1;
}

}  // namespace

int StoredOrientation(const std::vector<uint8_t> &bytes) {
    switch (KindOf(bytes)) {
        case FileKind::Jpeg: return JpegOrientation(bytes);
        case FileKind::Png: return PngOrientation(bytes);
        case FileKind::Tiff: return TiffOrientation(bytes.data(), bytes.size());
        case FileKind::Webp: return WebpOrientation(bytes);
        default: return 1;
    }
}

void ApplyOrientation(int orientation, Image *image) {
    if (orientation < 2 || orientation > 8) return;
    const int64_t w = image->width, h = image->height;
    const bool swap = SwapsSides(orientation);
    const int64_t outW = swap ? h : w, outH = swap ? w : h;
    // Rows may change length and pixels move across the image, so the result needs its own buffer;
    // writing in place would overwrite pixels still to be read.
    std::vector<uint8_t> out(image->pixels.size());
    for (int64_t y = 0; y < outH; ++y)
        for (int64_t x = 0; x < outW; ++x) {
            // The stored pixel that the shown position (x, y) takes.
            int64_t sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;                  // mirrored
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;  // turned 180
                case 4: sy = h - 1 - y; break;                  // mirrored upside down
                case 5: sx = y, sy = x; break;                  // transposed
                // In a stored 4x3 image, shown (0, 0) takes stored (0, 2): the bottom-left corner
                // moves to the top left.
                case 6: sx = y, sy = h - 1 - x; break;          // turned 90 clockwise
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;  // transverse
                case 8: sx = w - 1 - y, sy = x; break;          // turned 90 anticlockwise
            }
            std::memcpy(&out[static_cast<size_t>(y * outW + x) * 4],
                        &image->pixels[static_cast<size_t>(sy * w + sx) * 4], 4);
        }
    image->pixels.swap(out);
    image->width = static_cast<int32_t>(outW);
    image->height = static_cast<int32_t>(outH);
}

}  // namespace velmora::tool
