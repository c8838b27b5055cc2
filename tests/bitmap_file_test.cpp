// 32-bit BMP files: exact bytes written, round trips, UTF-16 paths, malformed
// input, and agreement with OpenCV's BMP codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "support/images.h"
#include "support/platform.h"
#include "velmora.h"

namespace {

namespace fs = std::filesystem;
using velmora::test::AsPath;
using velmora::test::PatternImage;

using Bytes = std::vector<uint8_t>;

// Stores the low 16 bits of v, low byte first as BMP requires, and drops the rest. The vector is
// not grown, so at + 1 must already be a valid index.
void Put16(Bytes &bytes, size_t at, uint32_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Writes the low half first: 54 becomes 36 00 00 00 in hex. The first call can take v unmasked
// because Put16 drops the upper bits.
void Put32(Bytes &bytes, size_t at, uint32_t v) {
    Put16(bytes, at, v);
    Put16(bytes, at + 2, v >> 16);
}

// The inverse of Put32. The top byte is widened to uint32_t first, since a uint8_t promotes to int
// and a value of 0x80 or more shifted by 24 would reach the sign bit.
uint32_t Get32(const Bytes &bytes, size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (uint32_t{bytes[at + 3]} << 24);
}

// A well-formed 32-bit BMP of the given sizes with `pixels` after the headers.
Bytes BitmapFile(int32_t width, int32_t height, const Bytes &pixels) {
    // Zero filling leaves each field not set below, such as compression at offset 30, at 0. The
    // pixel count is not checked against width and height, which lets tests build files that are
    // too short for their header.
    Bytes file(54 + pixels.size(), 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<uint32_t>(54 + pixels.size()));
    Put32(file, 10, 54);
    Put32(file, 14, 40);
    // The cast keeps the bit pattern of negative sizes, so -2 is stored as FE FF FF FF and reads
    // back as -2.
    Put32(file, 18, static_cast<uint32_t>(width));
    Put32(file, 22, static_cast<uint32_t>(height));
    // One plane at offset 26, then 32 bits per pixel at offset 28.
    Put16(file, 26, 1);
    Put16(file, 28, 32);
    std::copy(pixels.begin(), pixels.end(), file.begin() + 54);
    return file;
}

// Gives each test a folder of its own, created in SetUp and deleted with its contents in TearDown,
// so a test can draw conclusions from what the folder contains.
class BitmapFile_ : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes running at the same time apart; suite and test name
        // separate the tests within one process.
        dir_ =
            fs::temp_directory_path() / ("velmora-" + std::to_string(velmora::test::ProcessId()) +
                                         "-" + info->test_suite_name() + "-" + info->name());
        // Process ids are reused, so a folder from an aborted run may still exist. It has to go
        // first, because create_directories returns false for an existing folder and the assertion
        // would fail.
        fs::remove_all(dir_);
        ASSERT_TRUE(fs::create_directories(dir_));
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::u16string PathOf(const std::u16string &name) const {
        return (dir_ / fs::path(name)).u16string();
    }

    // Replaces an existing file, as opening an ofstream this way truncates it. Binary mode matters
    // on Windows, where text mode would expand each byte 10 into two bytes.
    void WriteFile(const std::u16string &path, const Bytes &bytes) const {
        std::ofstream out(fs::path(path), std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // Reads up to the end of the stream; the empty braces make the end iterator. A file that
    // cannot be opened yields an empty vector.
    static Bytes ReadFile(const std::u16string &path) {
        std::ifstream in(fs::path(path), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    bool DirectoryEmpty() const { return fs::is_empty(dir_); }

    fs::path dir_;
};

// Loads a file; the pixel buffer, if any, is copied out and freed.
struct Loaded {
    // Starts at a value that is neither the 0 of failure nor the 1 of success.
    Result result = -1;
    bool gotBuffer = false;
    // Both sizes start at -7, which no accepted file can have, so a test can tell an output left
    // alone from one that was written.
    int32_t width = -7;
    int32_t height = -7;
    Bytes pixels;
};

Loaded Load(const std::u16string &path) {
    Loaded loaded;
    // The address of a local object serves as a marker that no allocation can equal, and it is not
    // dereferenced. This separates a pointer left alone from one set to null, which a null start
    // value could not do.
    auto *const untouched = reinterpret_cast<Image32 *>(&loaded);
    Image32 *buffer = untouched;
    loaded.result = LoadBitmap32(AsPath(path), &buffer, &loaded.width, &loaded.height);
    if (buffer != untouched) {
        loaded.gotBuffer = true;
        // The copy does not depend on the result, because a load that fails on short pixel data
        // still hands over a buffer that tests inspect. Its length is taken as width * height * 4.
        if (buffer != nullptr && loaded.width > 0 && loaded.height > 0)
            loaded.pixels.assign(buffer, buffer + size_t(loaded.width) * loaded.height * 4);
        // The caller owns the buffer and releases it with free. A null pointer is harmless here.
        std::free(buffer);
    }
    return loaded;
}

using BitmapWrite = BitmapFile_;
using BitmapRead = BitmapFile_;
using BitmapPeer = BitmapFile_;

TEST_F(BitmapWrite, TwoByOneFileIsExactAndReadsBack) {
    const Bytes pixels = {1, 2, 3, 4, 250, 251, 252, 0};
    const std::u16string path = PathOf(u"two.bmp");
    ASSERT_EQ(SaveBitmap32(AsPath(path), pixels.data(), 2, 1), 1);
    // The size field is 54 + 2 * 4 = 62. Everything from offset 30 to 53 is zero, including
    // compression and image size, and the pixels follow in memory order with alpha kept.
    const Bytes expected = {'B', 'M', 62, 0, 0, 0, 0,   0,   0,   0, 54, 0, 0, 0,  // file header
                            40,  0,   0,  0, 2, 0, 0,   0,   1,   0, 0,  0, 1, 0,
                            32,  0,   0,  0, 0, 0, 0,   0,   0,   0,  // info header
                            0,   0,   0,  0, 0, 0, 0,   0,   0,   0, 0,  0, 0, 0,
                            0,   0,   1,  2, 3, 4, 250, 251, 252, 0};
    EXPECT_EQ(ReadFile(path), expected);
    const Loaded loaded = Load(path);
    EXPECT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.width, 2);
    EXPECT_EQ(loaded.height, 1);
    EXPECT_EQ(loaded.pixels, pixels);
}

TEST_F(BitmapWrite, OddSizesRoundTripWithAlphaAndTruncateOldFiles) {
    const std::u16string path = PathOf(u"image.bmp");
    WriteFile(path, Bytes(100000, 0x77));  // a longer file is truncated, not overwritten in part
    for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {3, 5}, {13, 11}}) {
        const Bytes image = PatternImage(w, h);
        ASSERT_EQ(SaveBitmap32(AsPath(path), image.data(), w, h), 1);
        // Rows of 4-byte pixels need no padding even at odd widths: 13 x 11 gives 54 + 572 = 626
        // bytes. A tail left from the 100000-byte file would show here.
        EXPECT_EQ(fs::file_size(fs::path(path)), 54u + image.size());
        const Loaded loaded = Load(path);
        EXPECT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.width, w);
        EXPECT_EQ(loaded.height, h);
        EXPECT_EQ(loaded.pixels, image) << w << "x" << h;
    }
}

// U+1F600 is the surrogate pair D83D DE00 in UTF-16 but a single four-byte sequence in UTF-8.
// Encoding the two halves separately would produce a different name, so the folder listing is
// compared as well as the round trip.
TEST_F(BitmapWrite, NonAsciiPathsWork) {
    // Two-, three- and four-byte UTF-8 sequences, the last from a surrogate pair.
    for (const char16_t *name :
         {u"\u00e9t\u00e9.bmp", u"\u6771\u4eac.bmp", u"smile-\U0001F600.bmp"}) {
        const Bytes image = PatternImage(3, 2);
        const std::u16string path = PathOf(name);
        ASSERT_EQ(SaveBitmap32(AsPath(path), image.data(), 3, 2), 1);
        // Created under its own name: the one entry of the folder has exactly it.
        std::vector<std::u16string> names;
        for (const auto &entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().u16string());
        EXPECT_EQ(names, std::vector<std::u16string>{name});
        const Loaded loaded = Load(path);
        EXPECT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.pixels, image);
        fs::remove(fs::path(path));  // one file at a time in the folder
    }
}

// The image has just 2 x 2 pixels, so the huge sizes must be refused before any pixel is read.
// Refusal must also come before the file is opened for writing, or an empty file would remain in
// the folder.
TEST_F(BitmapWrite, RefusedCallsCreateNoFile) {
    const Bytes image = PatternImage(2, 2);
    const std::u16string path = PathOf(u"refused.bmp");
    struct Case {
        const Image32 *pixels;
        int32_t width, height;
    };
    // 8192 x 8192 is 2^26 pixels: width * height * 32 would overflow int32.
    for (const Case &c : {Case{nullptr, 2, 2},
                          {image.data(), 0, 2},
                          {image.data(), 2, 0},
                          {image.data(), -2, 2},
                          {image.data(), 2, -2},
                          {image.data(), 8192, 8192},
                          {image.data(), 65536, 65536},
                          {image.data(), INT32_MAX, 1}}) {
        EXPECT_EQ(SaveBitmap32(AsPath(path), c.pixels, c.width, c.height), 0)
            << c.width << "x" << c.height;
    }
    EXPECT_EQ(SaveBitmap32(nullptr, image.data(), 2, 2), 0);
    // Ill-formed UTF-16: lone high, lone low, reversed pair, high surrogate at the end.
    const std::u16string dirPath = dir_.u16string() + u"/";
    // The first literal is split in two because a hex escape takes every hex digit that follows:
    // written in one piece, the b would become part of the escape.
    for (const std::u16string &bad : {std::u16string(u"a\xD800"
                                                     u"b"),
                                      std::u16string(u"a\xDC00"), std::u16string(u"\xDC00\xD800"),
                                      std::u16string(u"x\xD83D")}) {
        const std::u16string badPath = dirPath + bad;
        EXPECT_EQ(SaveBitmap32(AsPath(badPath), image.data(), 2, 2), 0);
        EXPECT_EQ(Load(badPath).result, 0);
    }
    EXPECT_TRUE(DirectoryEmpty());
    // A missing parent folder is not created on the way, and a path that names a folder cannot be
    // written as a file. The folder must still be empty after both calls.
    EXPECT_EQ(SaveBitmap32(AsPath(PathOf(u"missing/dir.bmp")), image.data(), 2, 2), 0);
    EXPECT_EQ(SaveBitmap32(AsPath(dir_.u16string()), image.data(), 2, 2), 0);
    EXPECT_TRUE(DirectoryEmpty());
}

TEST_F(BitmapWrite, FailedWriteIsReported) {
    // The device accepts the open and fails every write: a full disk.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The file would be 54 + 64 = 118 bytes, small enough to sit in a stream buffer. The error may
    // then appear only when the buffer is flushed or the file closed, so those steps have to count
    // towards the result.
    const Bytes image = PatternImage(4, 4);
    EXPECT_EQ(SaveBitmap32(AsPath(u"/dev/full"), image.data(), 4, 4), 0);
}

// A file that the loader must refuse, with a label that is printed when an expectation fails.
struct Malformed {
    const char *what;
    Bytes file;
};

std::vector<Malformed> MalformedFiles() {
    const Bytes pixels = PatternImage(2, 2);
    const Bytes good = BitmapFile(2, 2, pixels);
    // Copies the good file and overwrites one field at the given offset, two bytes wide for bytes
    // == 2 and four otherwise. Each such case therefore has a single reason to be refused.
    auto with = [&](size_t at, uint32_t value, int bytes) {
        Bytes file = good;
        bytes == 2 ? Put16(file, at, value) : Put32(file, at, value);
        return file;
    };
    // Changes the sizes in the header but keeps the 16 bytes of pixels, so the huge cases stay
    // small on disk.
    auto sized = [&](int32_t w, int32_t h) { return BitmapFile(w, h, pixels); };
    // Values are stored low byte first, so 0x424D comes out as the letters MB. Some cases catch
    // checks on part of a field: 0x10000036 has 54 in its low byte, and 0x2000 has 32 in its high
    // byte. Others target arithmetic: 65536 * 16384 * 4 is 2^32, which wraps to 0 in 32 bits, and
    // INT32_MIN has no positive counterpart.
    return {
        {"empty", {}},
        {"13 bytes", Bytes(good.begin(), good.begin() + 13)},
        {"file header only", Bytes(good.begin(), good.begin() + 14)},
        {"53 bytes", Bytes(good.begin(), good.begin() + 53)},
        {"signature MB", with(0, 0x424D, 2)},
        {"signature BA", with(0, 0x4142, 2)},
        {"offset 138", with(10, 138, 4)},
        {"offset 0", with(10, 0, 4)},
        {"offset 54 plus high bits", with(10, 0x10000036, 4)},
        {"24 bits", with(28, 24, 2)},
        {"16 bits", with(28, 16, 2)},
        {"8 bits", with(28, 8, 2)},
        {"0 bits", with(28, 0, 2)},
        {"32 bits in the high half", with(28, 0x2000, 2)},
        {"height 0", sized(2, 0)},
        {"height -2 (top-down)", sized(2, -2)},
        {"height INT32_MIN", sized(2, INT32_MIN)},
        {"width 0", sized(0, 2)},
        {"width -1", sized(-1, 2)},
        {"width x 4 past 32 bits", sized(INT32_MAX, 1)},
        {"2^30 pixels", sized(32768, 32768)},
        {"2^32 pixel bytes", sized(65536, 16384)},
        {"both huge", sized(INT32_MAX, INT32_MAX)},
    };
}

// A refused header must leave the buffer pointer and both sizes as they were, which the start
// values set by Load reveal.
TEST_F(BitmapRead, MalformedHeadersFailWithoutTouchingOutputs) {
    const std::u16string path = PathOf(u"bad.bmp");
    for (const Malformed &m : MalformedFiles()) {
        WriteFile(path, m.file);
        const Loaded loaded = Load(path);
        EXPECT_EQ(loaded.result, 0) << m.what;
        EXPECT_FALSE(loaded.gotBuffer) << m.what;
        EXPECT_EQ(loaded.width, -7) << m.what;
        EXPECT_EQ(loaded.height, -7) << m.what;
    }
    // On Linux a folder can be opened for reading and fails only at the first read, so it takes a
    // different path from a missing file.
    for (const std::u16string &notAFile : {dir_.u16string(), PathOf(u"missing.bmp")}) {
        const Loaded loaded = Load(notAFile);
        EXPECT_EQ(loaded.result, 0);
        EXPECT_FALSE(loaded.gotBuffer);
        EXPECT_EQ(loaded.width, -7);
    }
    Image32 *buffer = nullptr;
    int32_t w = 0, h = 0;
    // The file is valid this time, leaving the null argument as the sole reason for each refusal
    // below.
    WriteFile(path, BitmapFile(2, 2, PatternImage(2, 2)));
    EXPECT_EQ(LoadBitmap32(nullptr, &buffer, &w, &h), 0);
    EXPECT_EQ(LoadBitmap32(AsPath(path), nullptr, &w, &h), 0);
    EXPECT_EQ(LoadBitmap32(AsPath(path), &buffer, nullptr, &h), 0);
    EXPECT_EQ(LoadBitmap32(AsPath(path), &buffer, &w, nullptr), 0);
    // Also covers the calls with a null width or height: they must fail before a buffer is handed
    // out, as nothing here would free it.
    EXPECT_EQ(buffer, nullptr);
}

// Unlike a bad header, missing pixel data is noticed after the outputs are set. The call returns
// 0, yet the caller receives the sizes and a buffer it must free.
TEST_F(BitmapRead, TruncatedPixelsFailButHandOverTheBuffer) {
    const std::u16string path = PathOf(u"short.bmp");
    const Bytes pixels = PatternImage(3, 2);
    // The full data is 3 * 2 * 4 = 24 bytes, so the cases are no pixel data, a first pixel cut
    // short, and one byte missing at the end.
    for (size_t kept : {size_t{0}, size_t{1}, pixels.size() - 1}) {
        WriteFile(path, BitmapFile(3, 2, Bytes(pixels.begin(), pixels.begin() + kept)));
        const Loaded loaded = Load(path);  // frees the buffer; ASan reports a leak otherwise
        EXPECT_EQ(loaded.result, 0) << kept;
        EXPECT_TRUE(loaded.gotBuffer) << kept;
        EXPECT_EQ(loaded.width, 3);
        EXPECT_EQ(loaded.height, 2);
        ASSERT_EQ(loaded.pixels.size(), pixels.size());
        // Compares the bytes that were in the file; what the rest of the buffer holds is left
        // open.
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + kept, loaded.pixels.begin()))
            << kept;
    }
}

TEST_F(BitmapRead, FieldsOutsideTheChecksAreIgnored) {
    const std::u16string path = PathOf(u"odd.bmp");
    const Bytes pixels = PatternImage(3, 3);
    // Signature, pixel offset, bit count and sizes stay correct, since the loader checks those.
    // The fields changed below must not affect the result.
    Bytes file = BitmapFile(3, 3, pixels);
    Put32(file, 2, 0xDEADBEEF);       // bfSize
    Put16(file, 6, 0x1234);           // reserved
    Put32(file, 14, 124);             // biSize of a larger header, yet pixels at 54
    Put16(file, 26, 9);               // planes
    Put32(file, 30, 3);               // BI_BITFIELDS
    Put32(file, 34, 12345);           // biSizeImage
    Put32(file, 46, 77);              // biClrUsed
    file.resize(file.size() + 5, 9);  // trailing bytes
    WriteFile(path, file);
    const Loaded loaded = Load(path);
    EXPECT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.width, 3);
    EXPECT_EQ(loaded.height, 3);
    EXPECT_EQ(loaded.pixels, pixels);
}

// OpenCV's BMP codec (imgcodecs) serves as an independent reader and writer.
TEST_F(BitmapPeer, OpenCvReadsOurFilesBottomUp) {
    const int w = 5, h = 3;
    const Bytes image = PatternImage(w, h);
    const std::u16string path = PathOf(u"peer.bmp");
    ASSERT_EQ(SaveBitmap32(AsPath(path), image.data(), w, h), 1);
    // IMREAD_UNCHANGED avoids conversion to another channel count or depth, so the bytes can be
    // compared directly.
    const cv::Mat read = cv::imread(fs::path(path).string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(read.rows, h);
    ASSERT_EQ(read.cols, w);
    ASSERT_EQ(read.depth(), CV_8U);
    // Alpha may or may not be returned, so the count is taken from the result: blue, green and red
    // are compared in any case, alpha when there is a fourth channel. With h = 3, image row 0 is
    // expected in row 2 of the matrix.
    const int channels = read.channels();
    ASSERT_GE(channels, 3);
    // A positive height means the file's first row is the picture's bottom row.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                EXPECT_EQ(read.ptr<uint8_t>(h - 1 - y)[x * channels + c],
                          image[(y * w + x) * 4 + c])
                    << x << "," << y << " channel " << c;
}

TEST_F(BitmapPeer, FilesFromOpenCvLoadIntoTheirBytes) {
    const int w = 7, h = 4;
    const Bytes image = PatternImage(w, h);
    // The matrix wraps the existing pixels without copying, so image must outlive it. The cast is
    // needed because the constructor takes a non-const pointer; imwrite just reads the data.
    const cv::Mat mat(h, w, CV_8UC4, const_cast<uint8_t *>(image.data()));
    const std::u16string path = PathOf(u"from-opencv.bmp");
    ASSERT_TRUE(cv::imwrite(fs::path(path).string(), mat));
    // The header is checked before loading, so a different layout chosen by OpenCV stops the test
    // here and is not mistaken for a loader failure.
    const Bytes file = ReadFile(path);
    ASSERT_GE(file.size(), 54u);
    ASSERT_EQ(Get32(file, 10), 54u);  // a 40-byte information header, no palette
    ASSERT_EQ(Get32(file, 14), 40u);
    ASSERT_EQ(file[28], 32);
    const Loaded loaded = Load(path);
    ASSERT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.width, w);
    EXPECT_EQ(loaded.height, h);
    // The loader returns the pixels in file order without flipping rows: here the 7 * 4 * 4 = 112
    // bytes from offset 54.
    EXPECT_EQ(loaded.pixels, Bytes(file.begin() + 54, file.begin() + 54 + w * h * 4));
    // OpenCV stores its rows bottom-up: our row 0 is its last row.
    ASSERT_EQ(loaded.pixels.size(), image.size());
    // For y = 0 the source is image row 3, bytes 84 to 111, compared with the first 28 bytes
    // loaded.
    for (int y = 0; y < h; ++y)
        EXPECT_TRUE(std::equal(image.begin() + (h - 1 - y) * w * 4, image.begin() + (h - y) * w * 4,
                               loaded.pixels.begin() + y * w * 4))
            << y;
}

}  // namespace
