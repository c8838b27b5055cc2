#include "image_io.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "library.h"

namespace fs = std::filesystem;

namespace velmora::tool {
namespace {

// Largest image the tool accepts: keeps every byte count within 32 bits.
constexpr int64_t kMaxPixels = int64_t{1} << 26;

uint32_t Le32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}
uint16_t Le16(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        *error = "cannot read '" + path + "': " + (fs::exists(path, ec) ? "not a file" : "no such file");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        *error = "cannot read '" + path + "'";
        return false;
    }
    return true;
}

std::string Extension(const std::string &path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// A name beside the target for writing; renamed over the target once complete, so
// a failed write never leaves a partial file under the requested name.
std::string TemporaryName(const std::string &path) {
    const fs::path target(path);
    std::string name = ".";
    name += target.stem().string();
    name += ".partial-";
    name += std::to_string(getpid());
    name += target.extension().string();
    return (target.parent_path() / name).string();
}

bool Publish(const std::string &temporary, const std::string &path, std::string *error) {
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        *error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

bool CheckDirectory(const std::string &path, std::string *error) {
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
        *error = "cannot write '" + path + "': no directory '" + parent.string() + "'";
        return false;
    }
    return true;
}

bool IsLibraryBmp(const std::vector<uint8_t> &b) {
    return b.size() >= 54 && b[0] == 'B' && b[1] == 'M' && Le32(b, 10) == 54 && Le16(b, 28) == 32 &&
           static_cast<int32_t>(Le32(b, 22)) > 0;
}

bool ParseDib(const std::vector<uint8_t> &b, const std::string &path, DibData *dib,
              std::string *error) {
    auto fail = [&](const std::string &why) {
        *error = "cannot read '" + path + "': " + why;
        return false;
    };
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return fail("not a BMP file");
    const uint32_t offset = Le32(b, 10);
    const uint32_t infoSize = Le32(b, 14);
    const auto width = static_cast<int32_t>(Le32(b, 18));
    const auto rawHeight = static_cast<int32_t>(Le32(b, 22));
    const int bits = Le16(b, 28);
    const uint32_t compression = Le32(b, 30);
    const uint32_t colorsUsed = Le32(b, 46);
    if (infoSize < 40 || infoSize > b.size() - 14) return fail("unsupported BMP header");
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail("unsupported bit depth " + std::to_string(bits));
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
        return fail("compressed BMP files are not supported");
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return fail("bad image size");
    const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    if (int64_t{width} * height > kMaxPixels) return fail("image too large");
    const size_t fileRow = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    if (offset > b.size() || fileRow * height > b.size() - offset) return fail("truncated pixel data");

    dib->width = width;
    dib->height = height;
    dib->bitsPerPixel = bits;
    dib->palette.assign(256, 0);
    if (bits <= 8) {
        const size_t entries = std::min<size_t>(colorsUsed ? colorsUsed : (1u << bits), 256);
        const size_t at = 14 + infoSize;
        for (size_t i = 0; i < entries && at + 4 * i + 4 <= offset; ++i)
            dib->palette[i] = Le32(b, at + 4 * i) | 0xFF000000u;
    }
    // 16-bit rows are handed over without padding; the others keep the file's.
    const size_t outRow = bits == 16 ? static_cast<size_t>(width) * 2 : fileRow;
    dib->rows.resize(outRow * height);
    for (int32_t y = 0; y < height; ++y) {
        const int32_t fileY = rawHeight > 0 ? height - 1 - y : y;
        std::memcpy(&dib->rows[outRow * y], &b[offset + fileRow * fileY], outRow);
    }
    return true;
}

}  // namespace

void FlipRows(std::vector<uint8_t> &bytes, size_t rowBytes, int32_t height) {
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(bytes.begin() + top * rowBytes, bytes.begin() + (top + 1) * rowBytes,
                         bytes.begin() + bottom * rowBytes);
}

bool ReadDib(const std::string &path, DibData *dib, std::string *error) {
    std::vector<uint8_t> bytes;
    return ReadFileBytes(path, &bytes, error) && ParseDib(bytes, path, dib, error);
}

bool ReadImage(const std::string &path, Image *image, std::string *error) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, &bytes, error)) return false;
    if (IsLibraryBmp(bytes)) {
        Image32 *pixels = nullptr;
        int32_t width = 0, height = 0;
        const auto wide = fs::path(path).string<VelmoraPathChar>();
        const Result ok = Velmora().LoadBitmap32(wide.c_str(), &pixels, &width, &height);
        if (ok) image->pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
        std::free(pixels);
        if (!ok) {
            *error = "cannot read '" + path + "': LoadBitmap32 failed";
            return false;
        }
        image->width = width;
        image->height = height;
        FlipRows(image->pixels, static_cast<size_t>(width) * 4, height);
        return true;
    }
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        DibData dib;
        if (!ParseDib(bytes, path, &dib, error)) return false;
        image->width = dib.width;
        image->height = dib.height;
        image->pixels.assign(static_cast<size_t>(dib.width) * dib.height * 4, 0);
        if (!Velmora().ConvertDibTo32(dib.rows.data(), dib.palette.data(), dib.width, dib.height,
                                      dib.bitsPerPixel, image->pixels.data())) {
            *error = "cannot read '" + path + "': ConvertDibTo32 failed";
            return false;
        }
        return true;
    }
    cv::Mat decoded;
    try {
        decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception &) {
        decoded.release();
    }
    if (decoded.empty() || decoded.depth() != CV_8U ||
        int64_t{decoded.cols} * decoded.rows > kMaxPixels) {
        *error = "cannot read '" + path + "': not a supported image (BMP, PNG, JPEG, TIFF)";
        return false;
    }
    cv::Mat bgra;
    const int channels = decoded.channels();
    if (channels == 1) cv::cvtColor(decoded, bgra, cv::COLOR_GRAY2BGRA);
    else if (channels == 3) cv::cvtColor(decoded, bgra, cv::COLOR_BGR2BGRA);
    else bgra = decoded;
    image->width = bgra.cols;
    image->height = bgra.rows;
    image->pixels.resize(static_cast<size_t>(bgra.cols) * bgra.rows * 4);
    for (int y = 0; y < bgra.rows; ++y)
        std::memcpy(&image->pixels[static_cast<size_t>(y) * bgra.cols * 4], bgra.ptr(y),
                    static_cast<size_t>(bgra.cols) * 4);
    return true;
}

bool WriteImage(const std::string &path, const Image &image, std::string *error) {
    if (!CheckDirectory(path, error)) return false;
    const std::string ext = Extension(path);
    const std::string temporary = TemporaryName(path);
    bool written = false;
    if (ext == ".bmp") {
        Image bottomUp = image;
        FlipRows(bottomUp.pixels, static_cast<size_t>(image.width) * 4, image.height);
        const auto wide = fs::path(temporary).string<VelmoraPathChar>();
        written = Velmora().SaveBitmap32(wide.c_str(), bottomUp.pixels.data(), image.width,
                                         image.height) != 0;
    } else if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff") {
        const cv::Mat bgra(image.height, image.width, CV_8UC4,
                           const_cast<uint8_t *>(image.pixels.data()));
        try {
            cv::Mat out = bgra;
            if (ext == ".jpg" || ext == ".jpeg") cv::cvtColor(bgra, out, cv::COLOR_BGRA2BGR);
            written = cv::imwrite(temporary, out);
        } catch (const cv::Exception &) {
            written = false;
        }
    } else {
        *error = "cannot write '" + path + "': unknown format (use .bmp, .png, .jpg or .tif)";
        return false;
    }
    if (!written) {
        std::error_code ec;
        fs::remove(temporary, ec);
        *error = "cannot write '" + path + "'";
        return false;
    }
    return Publish(temporary, path, error);
}

bool WriteBmp24(const std::string &path, const std::vector<uint8_t> &rows, int32_t width,
                int32_t height, std::string *error) {
    if (!CheckDirectory(path, error)) return false;
    const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    const auto dataBytes = static_cast<uint32_t>(rowBytes * height);
    std::vector<uint8_t> out(54, 0);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, 54 + dataBytes, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, dataBytes, 4);
    for (int32_t y = height - 1; y >= 0; --y)
        out.insert(out.end(), rows.begin() + rowBytes * y, rows.begin() + rowBytes * (y + 1));
    return WriteText(path, std::string(out.begin(), out.end()), error);
}

bool WriteText(const std::string &path, const std::string &text, std::string *error) {
    if (path == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return true;
    }
    if (!CheckDirectory(path, error)) return false;
    const std::string temporary = TemporaryName(path);
    {
        std::ofstream out(temporary, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.good()) {
            std::error_code ec;
            fs::remove(temporary, ec);
            *error = "cannot write '" + path + "'";
            return false;
        }
    }
    return Publish(temporary, path, error);
}

bool GrayOf(const Image &image, GrayPlane *gray) {
    std::vector<uint8_t> work = image.pixels;
    gray->width = image.width;
    gray->height = image.height;
    gray->bytes.assign(static_cast<size_t>(image.width) * image.height, 0);
    return Velmora().ConvertToGray(work.data(), image.width, image.height) &&
           Velmora().ExtractChannel(work.data(), image.width, image.height, 0, gray->bytes.data());
}

bool ImageOfGray(const GrayPlane &gray, Image *image) {
    // Convert8To32 takes rows padded to 4 bytes, as in a BMP file.
    const size_t padded = (static_cast<size_t>(gray.width) + 3) / 4 * 4;
    std::vector<uint8_t> rows(padded * gray.height, 0);
    for (int32_t y = 0; y < gray.height; ++y)
        std::memcpy(&rows[padded * y], &gray.bytes[static_cast<size_t>(gray.width) * y],
                    static_cast<size_t>(gray.width));
    uint32_t palette[256];
    for (uint32_t v = 0; v < 256; ++v) palette[v] = 0xFF000000u | v << 16 | v << 8 | v;
    image->width = gray.width;
    image->height = gray.height;
    image->pixels.assign(static_cast<size_t>(gray.width) * gray.height * 4, 0);
    return Velmora().Convert8To32(rows.data(), palette, gray.width, gray.height,
                                  image->pixels.data()) != 0;
}

}  // namespace velmora::tool
