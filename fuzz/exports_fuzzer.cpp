// Fuzz target over every export. The first byte picks the export; the rest
// decodes its sizes and parameters (0, negative, 1, odd and extreme sizes, NaN and
// infinite doubles, null pointers where the export checks them). Every caller buffer
// is allocated exactly as large as the export's documentation asks for those sizes,
// between guard zones. After the call the target aborts when
//   - a guard zone was touched (or, under AddressSanitizer, at the touch itself),
//   - a read-only buffer changed,
//   - the result is neither 0 nor 1,
//   - the call failed yet changed a caller buffer, for exports that write nothing
//     on failure.
// Calls that would need more than kMaxBufferBytes of caller memory or more than
// kMaxWork operations are skipped, so each input runs in milliseconds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz_support.h"
#include "velmora.h"

namespace velmora::fuzz {
namespace {

// Both sides are widened to 64 bits before the multiplication. The callers pass sizes in int32
// range, so the product stays below 2^62, and four bytes per pixel still fit in 64 bits. A zero or
// negative side gives 0, which leads to an empty buffer and a zero work factor.
uint64_t Elements(int64_t width, int64_t height) {
    return width > 0 && height > 0 ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height)
                                   : 0;
}

// Bytes of `height` packed rows of `width` pixels of `bits` each, every row padded
// to a multiple of 4 bytes.
uint64_t PaddedRows(int64_t width, int64_t height, int bits) {
    if (width <= 0 || height <= 0) return 0;
    // The bits are rounded up to whole bytes first and the bytes to a multiple of 4 second. Five
    // pixels of 1 bit take (5 + 7) / 8 = 1 byte and a row of 4; five of 24 bits take 15 bytes and
    // a row of 16.
    const uint64_t row = (static_cast<uint64_t>(width) * bits + 7) / 8;
    return ((row + 3) / 4 * 4) * static_cast<uint64_t>(height);
}

// One decoded call: owns the caller's buffers and checks them afterwards.
class Call {
public:
    // Keeps a reference to the input, so the FuzzInput must outlive the Call. The ordinal serves
    // only to label failures.
    Call(FuzzInput &input, int ordinal) : input_(input), ordinal_(ordinal) {}

    // A buffer the export writes (or reads and writes).
    uint8_t *Out(uint64_t bytes) { return Add(bytes, /*readOnly=*/false); }
    // A buffer the export only reads.
    uint8_t *In(uint64_t bytes) { return Add(bytes, /*readOnly=*/true); }
    template <class T>
    T *OutOf(uint64_t count) {
        // Bytes bounds the count before it multiplies by the element size, so a huge count skips
        // the input instead of wrapping to a small buffer.
        return reinterpret_cast<T *>(Out(Bytes(count, sizeof(T))));
    }
    template <class T>
    T *InOf(uint64_t count) {
        return reinterpret_cast<T *>(In(Bytes(count, sizeof(T))));
    }

    // The pointer, or now and then null (for parameters the export checks).
    template <class T>
    T *MaybeNull(T *pointer) {
        // The buffer stays registered when null is returned, so Check still examines its guards,
        // and its contents where they must not change. Null replaces only the argument that the
        // export sees.
        return input_.OneIn(16) ? nullptr : pointer;
    }

    // Skips the input when the product of the factors (a rough count of the call's
    // operations) is over budget; the product saturates instead of wrapping.
    void Work(std::initializer_list<uint64_t> factors) {
        // The division tests the next product before it is formed, so the multiplication cannot
        // wrap. A zero factor turns the product into 0 and nothing after it can go over budget;
        // that is why callers write window + 1 or lines + 1 where a count may be 0 but the other
        // factors still cost time.
        uint64_t product = 1;
        for (const uint64_t factor : factors) {
            if (factor != 0 && product > kMaxWork / factor) throw SkipInput{};
            product *= factor;
        }
    }
    // The braces select the list overload, because C++ prefers a std::initializer_list parameter
    // for a braced argument. Without them this function would call itself forever.
    void Work(uint64_t operations) { Work({operations}); }

    // Takes the buffers' current contents as the baseline of the checks, for cases
    // that decode values into a buffer after allocating it.
    void Settle() {
        // Must run after the last decoded value is stored and before the export is called.
        // Earlier, Check would blame the export for the decoder's own writes; later, it would hide
        // what the export changed. Empty buffers are skipped because their vectors may have a null
        // data pointer, which memcpy must not get.
        for (size_t i = 0; i < buffers_.size(); ++i)
            if (!before_[i].empty())
                std::memcpy(before_[i].data(), buffers_[i].data(), before_[i].size());
    }

    // Checks the buffers after the call; `failureMayWrite` for exports whose
    // documentation lets a failed call leave partial results.
    void Check(Result result, bool failureMayWrite = false) {
        // A result of 0 is failure and 1 is success. This is tested first because the rule for
        // unchanged buffers below depends on telling the two apart.
        if (result != 0 && result != 1) Fail("result is neither 0 nor 1", ordinal_);
        for (size_t i = 0; i < buffers_.size(); ++i) {
            if (!buffers_[i].GuardsIntact()) Fail("guard bytes overwritten", ordinal_);
            // A read-only buffer must keep its baseline whatever the result is. A writable one
            // must keep it only after a failure, and only if the export promises that. So a
            // successful in-place filter is held to its guards alone, while one that returned 0
            // must leave the image byte for byte as it was.
            const bool mustBeUnchanged = readOnly_[i] || (result == 0 && !failureMayWrite);
            if (mustBeUnchanged && !before_[i].empty() &&
                std::memcmp(buffers_[i].data(), before_[i].data(), before_[i].size()) != 0)
                Fail(readOnly_[i] ? "read-only buffer changed" : "failed call changed a buffer",
                     ordinal_);
        }
    }

    FuzzInput &input() { return input_; }

private:
    static uint64_t Bytes(uint64_t count, size_t size) {
        // Dividing the limit instead of multiplying the count keeps the test itself from
        // overflowing. Once it passes, count * size is at most kMaxBufferBytes.
        if (count > kMaxBufferBytes / size) throw SkipInput{};
        return count * size;
    }

    uint8_t *Add(uint64_t bytes, bool readOnly) {
        // The limit covers all buffers of one call together. The sum can wrap for an enormous
        // request, so the request is also tested alone. Both tests come before the allocation.
        total_ += bytes;
        if (bytes > kMaxBufferBytes || total_ > kMaxBufferBytes) throw SkipInput{};
        buffers_.emplace_back(static_cast<size_t>(bytes), input_);
        GuardedBuffer &buffer = buffers_.back();
        // The copy taken here is the baseline that Check compares with. A case that writes into
        // the buffer afterwards has to call Settle to renew it.
        before_.emplace_back(buffer.data(), buffer.data() + buffer.size());
        readOnly_.push_back(readOnly);
        return buffer.data();
    }

    FuzzInput &input_;
    int ordinal_;
    uint64_t total_ = 0;
    // Adding at the end of a deque leaves the existing elements where they are, so pointers
    // already handed out survive later Add calls. The index i means the same buffer here, in
    // before_ and in readOnly_, so the three must grow together, as they do in Add.
    std::deque<GuardedBuffer> buffers_;
    std::vector<std::vector<uint8_t>> before_;
    std::vector<bool> readOnly_;
};

// A per-process file for the two file exports.
const std::string &ScratchPath() {
    // Built once, on first use, and then kept for the whole process. The process id in the name
    // keeps fuzzers that run side by side from overwriting each other's file.
    static const std::string path =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/velmora_fuzz_" +
        std::to_string(getpid()) + ".bmp";
    return path;
}

// The exports' path type: wchar_t on Windows, char16_t elsewhere (ASCII names here).
using PathString = std::basic_string<VelmoraPathChar>;
// Widens each char to one path unit without decoding anything, so it is right only for ASCII text.
PathString Utf16(const std::string &text) { return PathString(text.begin(), text.end()); }

// A file name for SaveBitmap32: the scratch file, one in a missing folder, an empty
// name, or one with a lone surrogate.
PathString DecodePath(FuzzInput &in) {
    // Three of the eight values lead to a bad name and the other five to the scratch file, so most
    // saves can get as far as writing.
    switch (in.Byte() % 8) {
        // The parent folder here is the scratch name with ".missing" added, which this target
        // never creates, so opening the file has to fail.
        case 0: return Utf16(ScratchPath() + ".missing/x.bmp");
        case 1: return PathString();
        case 2: return Utf16(ScratchPath()) + static_cast<VelmoraPathChar>(0xD800);
        default: return Utf16(ScratchPath());
    }
}

// The four in-place Image32 operations without options share one shape.
using ImageOperation = Result (*)(Image32 *, int32_t, int32_t);

// The budget is tested before Out, so an oversized image is dropped before memory is allocated and
// filled for it. The same order of decoding, Work, buffers, call and Check recurs in the other
// helpers. RunExport leaves mayWriteOnFailure at false for every operation it passes, so a failed
// call must leave the image untouched.
void InPlaceImage(Call &call, ImageOperation operation, bool mayWriteOnFailure = false) {
    FuzzInput &in = call.input();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    call.Work({Elements(width, height), 8});
    uint8_t *pixels = call.MaybeNull(call.Out(Elements(width, height) * 4));
    call.Check(operation(pixels, width, height), mayWriteOnFailure);
}

// Shared by the 4-byte and the 1-byte region copy. There is no Work budget here: the cap that Add
// puts on the two buffers together is what skips large sizes.
void RegionCopy(Call &call, int bytesPerElement) {
    FuzzInput &in = call.input();
    const int32_t sourceWidth = in.Size();
    const int32_t sourceHeight = in.Size();
    const int32_t left = in.Coordinate(sourceWidth);
    const int32_t top = in.Coordinate(sourceHeight);
    // The second choice ends the region exactly at the right edge when left is not negative: a
    // source width of 10 and a left of 3 give 7. A left of -2 counts as 0 and gives 10, and a left
    // beyond the edge gives a negative width. The subtraction runs in 64 bits because extreme
    // sizes and coordinates would overflow int32.
    const int32_t regionWidth =
        in.OneIn(2) ? in.Size() : Narrow(int64_t{sourceWidth} - std::max(left, 0));
    const int32_t regionHeight =
        in.OneIn(2) ? in.Size() : Narrow(int64_t{sourceHeight} - std::max(top, 0));
    const uint8_t *source =
        call.MaybeNull(call.In(Elements(sourceWidth, sourceHeight) * bytesPerElement));
    uint8_t *destination =
        call.MaybeNull(call.Out(Elements(regionWidth, regionHeight) * bytesPerElement));
    const Result result = bytesPerElement == 4
                              ? CopyRegion32(source, sourceWidth, sourceHeight, destination, left,
                                             top, regionWidth, regionHeight)
                              : CopyRegion8(source, sourceWidth, sourceHeight, destination, left,
                                            top, regionWidth, regionHeight);
    call.Check(result);
}

// Median and mean filters: image, size, odd window smaller than the image.
void WindowFilter(Call &call, int bytesPerElement,
                  Result (*filter)(uint8_t *, int32_t, int32_t, int32_t, int32_t), bool median) {
    FuzzInput &in = call.input();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    // The usual choice yields the odd sizes 1 to 11: a byte of 8 gives 1 + 2 * 2 = 5. The other
    // choice takes any decoded size, so even, negative and oversized windows reach the argument
    // checks too.
    const int32_t windowWidth = in.OneIn(4) ? in.Size() : 1 + 2 * (in.Byte() % 6);
    const int32_t windowHeight = in.OneIn(4) ? in.Size() : 1 + 2 * (in.Byte() % 6);
    // A window that is not smaller than the image counts as 0, so the budget treats the call as
    // cheap and lets it through to be rejected. Counting its real area would skip just those
    // inputs.
    const uint64_t window =
        windowWidth < width && windowHeight < height ? Elements(windowWidth, windowHeight) : 0;
    // The median carries an extra factor of about half the window. For a 100 x 100 image of 4
    // bytes and a 5 x 5 window, the mean counts 10000 * 4 * 26 = 1040000 and the median 13 times
    // that, 13520000.
    call.Work({Elements(width, height), uint64_t(bytesPerElement), window + 1,
               median ? window / 2 + 1 : 1});
    uint8_t *image = call.MaybeNull(call.Out(Elements(width, height) * bytesPerElement));
    call.Check(filter(image, width, height, windowWidth, windowHeight));
}

// Palette rows of 1, 2, 4 or 8 bits.
void PaletteRows(Call &call, int bits) {
    FuzzInput &in = call.input();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    call.Work({Elements(width, height), 4});
    const uint8_t *source = call.MaybeNull(call.In(PaddedRows(width, height, bits)));
    // The palette has exactly one entry for each value a pixel can hold, 2 for 1 bit and 256 for 8
    // bits, so a lookup past the last index lands in a guard zone.
    const uint32_t *palette = call.MaybeNull(call.InOf<uint32_t>(uint64_t{1} << bits));
    uint8_t *destination = call.MaybeNull(call.Out(Elements(width, height) * 4));
    Result result = 0;
    switch (bits) {
        case 1: result = Convert1To32(source, palette, width, height, destination); break;
        case 2: result = Convert2To32(source, palette, width, height, destination); break;
        case 4: result = Convert4To32(source, palette, width, height, destination); break;
        default: result = Convert8To32(source, palette, width, height, destination); break;
    }
    call.Check(result);
}

void ConvertDib(Call &call) {
    FuzzInput &in = call.input();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    // The last four depths have no case in the switch below. They get empty source and palette
    // buffers, so an export that read a pixel before checking the depth would leave its buffer at
    // once.
    static const int32_t kDepths[] = {1, 2, 4, 8, 16, 24, 32, 0, 12, -1, 64};
    const int32_t bits = kDepths[in.Byte() % (sizeof kDepths / sizeof kDepths[0])];
    uint64_t sourceBytes = 0;
    switch (bits) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 24: sourceBytes = PaddedRows(width, height, bits); break;
        // Rows of 16 bits are packed without padding, unlike those in the group above. A 3 x 2
        // image takes 12 bytes here, where padded rows would take 16; allocating the larger size
        // would let an overread of up to 4 bytes pass unseen.
        case 16: sourceBytes = Elements(width, height) * 2; break;
        case 32: sourceBytes = Elements(width, height) * 4; break;
        default: break;  // rejected before anything is read
    }
    call.Work({Elements(width, height), 4});
    const uint8_t *source = call.MaybeNull(call.In(sourceBytes));
    // The range test also protects the shift, since shifting by -1 or by 64 is undefined in C++.
    const uint32_t *palette =
        call.MaybeNull(call.InOf<uint32_t>(bits >= 1 && bits <= 8 ? uint64_t{1} << bits : 0));
    uint8_t *destination = call.MaybeNull(call.Out(Elements(width, height) * 4));
    call.Check(ConvertDibTo32(source, palette, width, height, bits, destination));
}

// Handles ordinals 31, 32 and 37, which differ in the packed format and the direction. The packed
// side is the source for 31 and 32 and the destination for 37; the other side has 4 bytes per
// pixel without padding.
void DirectRows(Call &call, int ordinal) {
    FuzzInput &in = call.input();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    call.Work({Elements(width, height), 4});
    // For a width of 5, a 16-bit row takes 10 bytes, while a 24-bit row takes 15 bytes padded to
    // 16. The size has to follow the ordinal exactly, or the guard zones sit in the wrong place.
    const uint64_t packed =
        ordinal == 32 ? Elements(width, height) * 2 : PaddedRows(width, height, 24);
    if (ordinal == 37) {
        const uint8_t *source = call.MaybeNull(call.In(Elements(width, height) * 4));
        uint8_t *destination = call.MaybeNull(call.Out(packed));
        call.Check(Convert32To24(source, width, height, destination));
        return;
    }
    const uint8_t *source = call.MaybeNull(call.In(packed));
    uint8_t *destination = call.MaybeNull(call.Out(Elements(width, height) * 4));
    call.Check(ordinal == 31 ? Convert24To32(source, width, height, destination)
                             : Convert16To32(source, width, height, destination));
}

void PixelConversion(Call &call, Result (*convert)(const uint8_t *, uint8_t *)) {
    FuzzInput &in = call.input();
    const uint8_t *source = call.MaybeNull(call.In(4));
    uint8_t *destination = call.MaybeNull(call.Out(4));
    if (in.OneIn(4)) {
        // Source and destination may be the same pixel.
        uint8_t *both = call.Out(4);
        // This buffer does not go through MaybeNull, so the aliased call gets two valid, equal
        // pointers. It is registered as writable, since a read-only one would be reported as
        // changed after a successful conversion. The two buffers allocated above stay registered
        // and are checked although the export never sees them.
        call.Check(convert(both, both));
        return;
    }
    call.Check(convert(source, destination));
}

void Convolve(Call &call) {
    FuzzInput &in = call.input();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    // The usual choice gives 1 to 9 rows, even counts included. The same holds for the columns,
    // and the two are drawn apart, so kernels need not be square.
    const int32_t rows = in.OneIn(4) ? in.Size() : 1 + in.Byte() % 9;
    const int32_t columns = in.OneIn(4) ? in.Size() : 1 + in.Byte() % 9;
    const double divisor = in.Double();
    const uint64_t kernelCount = Elements(rows, columns);
    // A kernel larger than the image costs nothing in the budget, as with the filter windows, but
    // here a kernel of the image's own size still counts in full. The kernel buffer below is sized
    // by kernelCount in both cases, because the caller has to supply the whole kernel either way.
    const uint64_t window = rows <= height && columns <= width ? kernelCount : 0;
    call.Work({Elements(width, height), window + 1, 4});
    uint8_t *image = call.MaybeNull(call.Out(Elements(width, height) * 4));
    // Registered as read-only but written by the decoding loop below. The Settle call after the
    // loop makes the decoded values the baseline; without it Check would report a changed
    // read-only buffer.
    double *kernel = call.MaybeNull(call.InOf<double>(kernelCount));
    if (kernel != nullptr && in.OneIn(2))
        for (uint64_t i = 0; i < kernelCount; ++i) kernel[i] = in.Double();
    call.Settle();
    call.Check(ConvolveKernel(image, width, height, kernel, rows, columns, divisor));
}

void Resize(Call &call) {
    FuzzInput &in = call.input();
    const int32_t sourceWidth = in.Size();
    const int32_t sourceHeight = in.Size();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    // A requested width or height of 1 writes two.
    const int64_t raisedWidth = width == 1 ? 2 : width;
    const int64_t raisedHeight = height == 1 ? 2 : height;
    call.Work({Elements(raisedWidth, raisedHeight), 16});
    const uint8_t *source = call.MaybeNull(call.In(Elements(sourceWidth, sourceHeight) * 4));
    uint8_t *destination = call.MaybeNull(call.Out(Elements(raisedWidth, raisedHeight) * 4));
    // The export gets the requested sizes, and only the buffer and the budget use the raised ones.
    // A request of 1 x 5 therefore has room for 2 * 5 pixels, 40 bytes.
    call.Check(ResizeBilinear(source, sourceWidth, sourceHeight, destination, width, height));
}

// Sizes 2..8192 are the only ones ResizeBilinearRegion reads or writes with.
uint64_t RegionElements(uint32_t width, uint32_t height) {
    return width >= 2 && width <= 8192 && height >= 2 && height <= 8192 ? uint64_t{width} * height
                                                                        : 0;
}

void ResizeRegion(Call &call) {
    FuzzInput &in = call.input();
    // A negative size becomes a large unsigned one, -1 turning into 4294967295. RegionElements
    // then counts it as out of range and gives 0.
    const uint32_t sourceWidth = static_cast<uint32_t>(in.Size());
    const uint32_t sourceHeight = static_cast<uint32_t>(in.Size());
    const uint32_t width = static_cast<uint32_t>(in.Size());
    const uint32_t height = static_cast<uint32_t>(in.Size());
    const uint64_t sourceCount = RegionElements(sourceWidth, sourceHeight);
    // The destination also stays empty when only the source size is out of range, so a call that
    // wrote pixels for a bad source would hit a guard zone.
    const uint64_t count = sourceCount == 0 ? 0 : RegionElements(width, height);
    call.Work({count, 16});
    const uint8_t *source = call.MaybeNull(call.In(sourceCount * 4));
    uint8_t *destination = call.MaybeNull(call.Out(count * 4));
    ResizeRect *rect = nullptr;
    // Null is a regular value for the rectangle, so it is chosen openly here instead of through
    // MaybeNull. The rectangle is a read-only buffer, and its fields and the swaps below need the
    // Settle call before the export runs.
    if (!in.OneIn(3)) {
        rect = call.InOf<ResizeRect>(1);
        // Each edge is decoded on its own from the destination size. The swaps below only put each
        // pair in order; they do not clamp the edges to the image.
        rect->left = in.Coordinate(static_cast<int32_t>(width));
        rect->top = in.Coordinate(static_cast<int32_t>(height));
        rect->right = in.Coordinate(static_cast<int32_t>(width));
        rect->bottom = in.Coordinate(static_cast<int32_t>(height));
        // The rectangle's contract: left <= right and top <= bottom.
        if (rect->left > rect->right) std::swap(rect->left, rect->right);
        if (rect->top > rect->bottom) std::swap(rect->top, rect->bottom);
    }
    call.Settle();
    call.Check(
        ResizeBilinearRegion(source, sourceWidth, sourceHeight, destination, width, height, rect));
}

void ResizeFit(Call &call) {
    FuzzInput &in = call.input();
    const uint32_t sourceWidth = static_cast<uint32_t>(in.Size());
    const uint32_t sourceHeight = static_cast<uint32_t>(in.Size());
    const uint32_t frameWidth = static_cast<uint32_t>(in.Size());
    const uint32_t frameHeight = static_cast<uint32_t>(in.Size());
    const uint64_t sourceCount = RegionElements(sourceWidth, sourceHeight);
    // The frame is written whole whenever the resampling succeeds; it cannot succeed
    // from a source outside 2..8192, so such calls get an empty frame.
    const uint64_t frameCount = sourceCount == 0 ? 0 : uint64_t{frameWidth} * frameHeight;
    call.Work({frameCount, 16});
    const uint8_t *source = call.MaybeNull(call.In(sourceCount * 4));
    // OutOf checks the count before multiplying by 4, which matters because these sizes span the
    // whole uint32 range. A frame of 2^31 x 2^31 has 2^62 pixels, and its size in bytes would wrap
    // to 0.
    uint8_t *frame = call.MaybeNull(reinterpret_cast<uint8_t *>(call.OutOf<uint32_t>(frameCount)));
    call.Check(ResizeToFit(source, sourceWidth, sourceHeight, frame, frameWidth, frameHeight));
}

void Sobel(Call &call) {
    FuzzInput &in = call.input();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    const uint64_t count = Elements(width, height);
    call.Work({count, 16});
    const uint8_t *pixels = call.MaybeNull(call.In(count));
    int32_t *dx = call.MaybeNull(call.OutOf<int32_t>(count));
    int32_t *dy = call.MaybeNull(call.OutOf<int32_t>(count));
    int32_t *magnitude = call.MaybeNull(call.OutOf<int32_t>(count));
    // The three planes may hold partial results after a failure, but the pixels are read-only and
    // are still compared. Together the buffers take 1 + 3 * 4 = 13 bytes per pixel of the shared
    // memory limit.
    call.Check(ComputeSobelGradients(pixels, width, height, dx, dy, magnitude), true);
}

void Canny(Call &call) {
    FuzzInput &in = call.input();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    const int32_t highFloor = in.Level();
    // The small choice gives steps of a tenth from 0.0 to 1.1, so it also yields a ratio just
    // above 1. The two ratios are drawn separately, so the low one may exceed the high one.
    const double highRatio = in.OneIn(2) ? (in.Byte() % 12) / 10.0 : in.Double();
    const double lowRatio = in.OneIn(2) ? (in.Byte() % 12) / 10.0 : in.Double();
    call.Work({Elements(width, height), 64});
    uint8_t *image = call.MaybeNull(call.Out(Elements(width, height)));
    call.Check(DetectEdgesCanny(image, width, height, highFloor, highRatio, lowRatio), true);
}

void Hough(Call &call) {
    FuzzInput &in = call.input();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    static const int32_t kCapacities[] = {1,  2, 3,  8,
                                          16, 0, -1, std::numeric_limits<int32_t>::min()};
    const int32_t capacity = kCapacities[in.Byte() % 8];
    static const int32_t kAngleCounts[] = {0, 0, 1, 2, 45, 90, 180, -1};
    const int32_t angleCount = kAngleCounts[in.Byte() % 8];
    static const int32_t kBinCounts[] = {0, -1, 1, 2, 10, 100, 1000, 0};
    const int32_t binCount = kBinCounts[in.Byte() % 8];
    const double reserved = in.OneIn(2) ? 0.0 : in.Double();
    const double tolerance = in.OneIn(2) ? in.Byte() % 8 : in.Double();
    const double angleStart = in.OneIn(2) ? 0.0 : in.Double();
    const double angleEnd = in.OneIn(2) ? 3.14159 : in.Double();
    const double rhoMinimum = in.OneIn(2) ? -static_cast<double>(in.Byte()) : in.Double();
    const double rhoMaximum = in.OneIn(2) ? static_cast<double>(in.Byte()) : in.Double();
    const int32_t threshold = in.OneIn(2) ? in.Byte() % 16 : in.Level();
    const uint64_t count = Elements(width, height);
    // The accumulator and the erasing grow with the rho bins (one per pixel of
    // diagonal by default) and the angles.
    const double diagonal = std::sqrt(static_cast<double>(count == 0 ? 0 : width) * width +
                                      static_cast<double>(count == 0 ? 0 : height) * height);
    // Without an explicit bin count the estimate is twice the diagonal plus 1. A 3 x 4 image has a
    // diagonal of 5 and gets 11 bins; an empty image has a diagonal of 0 and gets 1.
    const uint64_t bins = binCount >= 1 ? binCount : static_cast<uint64_t>(2 * diagonal) + 1;
    // A count of zero or less is budgeted as 90 angles, so it still costs 91 here and does not
    // pass as free.
    const uint64_t angles = (angleCount > 0 ? angleCount : 90) + 1;
    const uint64_t lines = capacity > 0 ? capacity : 0;
    // Two budgets are tested because either part can dominate. For 3 x 4 pixels with default bins
    // and angles and a capacity of 2, this one is (12 + 44 + 1) * 91 * 3 = 15561, and the next is
    // 3 * 64 * 5 * 91 = 87360.
    call.Work({count + bins * 4 + 1, angles, lines + 1});
    call.Work({lines + 1, 64, uint64_t(std::max({width, height, 0})) + 1, angles});
    // The accumulator is not a caller buffer, so the limit in Add does not cover it. This skips
    // inputs with more than 8388608 pairs of bin and angle, which is 32 MiB at 4 bytes each.
    if (bins * angles * 4 > (uint64_t{32} << 20)) throw SkipInput{};
    int32_t *edges = call.MaybeNull(call.OutOf<int32_t>(count));
    // Thins the plane by clearing each value that is not a multiple of 4: 8 stays, 7 becomes 0.
    // This has to come before Settle and the copy below, which both take the thinned plane as
    // their baseline.
    if (edges != nullptr)
        for (uint64_t i = 0; i < count; ++i) edges[i] = edges[i] % 4 == 0 ? edges[i] : 0;
    HoughLine *records = call.MaybeNull(call.OutOf<HoughLine>(lines));
    int32_t *lineCount = call.MaybeNull(call.OutOf<int32_t>(1));
    // The count parameter works both ways: it carries the capacity in and the number of lines
    // found out. A negative capacity is passed on as it is, while the record buffer for it is
    // empty.
    if (lineCount != nullptr) *lineCount = capacity;
    call.Settle();
    // A separate copy is needed because Check is told below that a failure may write, and it then
    // skips every writable buffer. The edge plane has the stricter rule, so it is compared by
    // hand. A null plane gives an empty copy.
    std::vector<int32_t> edgesBefore(edges, edges == nullptr ? edges : edges + count);
    const Result result =
        DetectHoughLines(edges, width, height, records, lineCount, reserved, tolerance, angleStart,
                         angleEnd, angleCount, rhoMinimum, rhoMaximum, binCount, threshold);
    if (result == 0 && edges != nullptr && count > 0 &&
        std::memcmp(edgesBefore.data(), edges, count * sizeof(int32_t)) != 0)
        Fail("failed call changed the edge plane", 29);
    // Reading through lineCount relies on the export returning 0 when that pointer is null. The
    // same reliance holds for xs, ys and countInOut in the helpers below.
    if (result == 1 && (*lineCount < 0 || *lineCount > capacity))
        Fail("line count outside 0..capacity", 29);
    call.Check(result, /*failureMayWrite=*/true);
}

void RadialEdges(Call &call) {
    FuzzInput &in = call.input();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    static const int32_t kCounts[] = {3, 4, 8, 16, 37, 360, 2, 0, -1};
    const int32_t count = kCounts[in.Byte() % 9];
    // The bounds are not put in order, so the start may lie beyond the end. No answer can satisfy
    // such a region, so if the export returned 1 with at least one ray, the loop below would
    // report it.
    const int32_t xStart = in.Coordinate(width);
    const int32_t xEnd = in.Coordinate(width);
    const int32_t yFirst = in.Coordinate(height);
    const int32_t yLast = in.Coordinate(height);
    const uint64_t rays = count > 0 ? count : 0;
    call.Work({Elements(width, height), 32});
    // The rays have their own budget, each costing about the longer side of the image. The 0 in
    // the maximum keeps two negative sizes from turning into a huge unsigned factor.
    call.Work({rays, uint64_t(std::max({width, height, 0})) + 2});
    const uint8_t *pixels = call.MaybeNull(call.In(Elements(width, height)));
    int32_t *xs = call.MaybeNull(call.OutOf<int32_t>(rays));
    int32_t *ys = call.MaybeNull(call.OutOf<int32_t>(rays));
    const Result result =
        FindRadialEdges(pixels, width, height, xs, ys, count, xStart, xEnd, yFirst, yLast);
    if (result == 1)
        for (uint64_t k = 0; k < rays; ++k)
            if (xs[k] < xStart || xs[k] > xEnd || ys[k] < yFirst || ys[k] > yLast)
                Fail("ray answer outside the region", 44);
    call.Check(result);
}

void Contour(Call &call) {
    FuzzInput &in = call.input();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    const int32_t key = in.OneIn(2) ? in.Byte() % 4 : in.Level();
    const int32_t outside = in.OneIn(2) ? in.Byte() % 4 : in.Level();
    static const uint64_t kCapacities[] = {0, 1, 2, 5, 8, 100, 1000, 4};
    const uint64_t capacity = kCapacities[in.Byte() % 8];
    const int32_t direction = in.OneIn(4) ? in.Level() : in.Byte() % 8;
    call.Work({Elements(width, height), 4});
    call.Work({capacity, 16});
    const uint8_t *pixels = call.MaybeNull(call.In(Elements(width, height) * 4));
    if (pixels != nullptr && in.OneIn(2)) {
        // Labels from a small alphabet, so regions form.
        uint8_t *labels = const_cast<uint8_t *>(pixels);
        // Reduces the fourth byte of each pixel to 0, 1 or 2, so neighbours often share a value.
        // The cast is legal because Add returned writable memory, and Settle below takes the new
        // labels as the baseline of this read-only buffer.
        for (uint64_t i = 0; i < Elements(width, height); ++i) labels[i * 4 + 3] %= 3;
    }
    ContourPoint *points = call.MaybeNull(call.OutOf<ContourPoint>(capacity));
    uint64_t *countInOut = call.MaybeNull(call.OutOf<uint64_t>(1));
    // On entry the count holds the room in points, and after a success it must not exceed that. A
    // capacity of 0 comes with an empty point buffer, so writing even one point would reach a
    // guard zone.
    if (countInOut != nullptr) *countInOut = capacity;
    const ContourPoint *start = nullptr;
    if (in.OneIn(2)) {
        // The start is optional and stays null in the other branch. Its coordinates are not
        // clamped, so it can lie outside the image. It is registered as read-only, so an export
        // that moved the caller's start point would be reported.
        ContourPoint *given = call.InOf<ContourPoint>(1);
        given->x = in.Coordinate(width);
        given->y = in.Coordinate(height);
        start = given;
    }
    call.Settle();
    const Result result =
        TraceContour(pixels, width, height, key, outside, points, countInOut, direction, start);
    if (result == 1 && *countInOut > capacity) Fail("count above the capacity", 48);
    call.Check(result, /*failureMayWrite=*/true);
}

void Morph(Call &call, bool channels) {
    FuzzInput &in = call.input();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    // Key and fill are decoded in both variants although only MorphBinary receives them;
    // MorphChannels takes two further 32-bit values instead.
    const int32_t key = in.OneIn(2) ? in.Byte() : in.Level();
    const int32_t fill = in.OneIn(2) ? in.Byte() : in.Level();
    const int32_t mode = in.OneIn(2) ? in.Byte() % 2 : in.Level();
    call.Work({Elements(width, height), 40});
    uint8_t *pixels = call.MaybeNull(call.Out(Elements(width, height) * (channels ? 4 : 1)));
    const Result result = channels ? MorphChannels(pixels, width, height, in.U32(), in.U32(), mode)
                                   : MorphBinary(pixels, width, height, key, fill, mode);
    // Only MorphChannels may leave partial results after a failure. A failed MorphBinary must
    // leave the image unchanged.
    call.Check(result, /*failureMayWrite=*/channels);
}

// SaveBitmap32 writes the scratch file; a successful save of a valid image must load
// back as the same bytes.
void SaveAndLoad(Call &call) {
    FuzzInput &in = call.input();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    const PathString path = DecodePath(in);
    const uint64_t count = Elements(width, height);
    call.Work({count, 8});
    const uint8_t *pixels = call.MaybeNull(call.In(count * 4));
    const Result saved = SaveBitmap32(path.c_str(), pixels, width, height);
    // The round trip runs only when there are pixels to compare. A failed save goes straight to
    // Check, which then tests the result code and that the pixels were not altered.
    if (saved == 1 && pixels != nullptr && count > 0) {
        Image32 *loaded = nullptr;
        int32_t loadedWidth = 0;
        int32_t loadedHeight = 0;
        const Result read = LoadBitmap32(path.c_str(), &loaded, &loadedWidth, &loadedHeight);
        // The order of the conditions matters: the bytes are compared only after the load
        // succeeded with the same sizes, so memcmp neither gets a null image nor reads past a
        // smaller one.
        const bool same = read == 1 && loadedWidth == width && loadedHeight == height &&
                          std::memcmp(loaded, pixels, count * 4) == 0;
        // The loaded image belongs to the caller and is released with free. After a failed load
        // the pointer may still be null, which free accepts.
        std::free(loaded);
        if (!same) Fail("saved image does not load back", 49);
    }
    call.Check(saved);
}

// LoadBitmap32 from a file of fuzzed bytes (the dedicated target goes deeper).
void Load(Call &call) {
    FuzzInput &in = call.input();
    // One branch gives 54 to 309 bytes, enough for the headers patched below, and the other 0 to
    // 255, which includes an empty file and cut-off headers.
    std::vector<uint8_t> file(in.Byte() % 2 ? 54 + in.Byte() : in.Byte());
    in.Fill(file.data(), file.size());
    if (file.size() >= 54 && in.OneIn(2)) {
        const uint8_t header[] = {'B', 'M'};
        std::memcpy(file.data(), header, 2);
        // In the BMP layout, bytes 10 to 13 are the offset of the pixel data and bytes 28 and 29
        // the bits per pixel, both little-endian. This makes the pixels follow the 54 header bytes
        // at 32 bits each. The other header fields stay fuzzed, so the loader gets past its first
        // tests and meets odd sizes.
        file[10] = 54, file[11] = file[12] = file[13] = 0;
        file[28] = 32, file[29] = 0;
    }
    // Opening with "wb" cuts the file to zero length, so nothing from an earlier run or a saved
    // image remains behind the new bytes. If the file cannot be opened, the input ends without a
    // verdict.
    FILE *out = std::fopen(ScratchPath().c_str(), "wb");
    if (out == nullptr) return;
    // An empty file is written as such: fwrite must not see the empty vector's null data.
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    Image32 *pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    const PathString path = Utf16(ScratchPath());
    const Result result = LoadBitmap32(path.c_str(), &pixels, &width, &height);
    if (result == 1 && (width <= 0 || height <= 0 || pixels == nullptr))
        Fail("loaded image without pixels", 52);
    std::free(pixels);
    // No buffer was registered with the Call, so this tests only that the result is 0 or 1. The
    // pixels come from the loader and have no guard zones.
    call.Check(result, true);
}

void Demosaic(Call &call) {
    FuzzInput &in = call.input();
    const int32_t width = in.Size();
    const int32_t height = in.Size();
    call.Work({Elements(width, height), 16});
    const uint8_t *mosaic = call.MaybeNull(call.In(Elements(width, height)));
    uint8_t *destination = call.MaybeNull(call.Out(Elements(width, height) * 4));
    call.Check(DemosaicBayer(mosaic, width, height, destination));
}

// The number of exports: the rows of the export registry.
constexpr int kExportCount = 0
#define VELMORA_EXPORT(ordinal, name, group, kinds) +1
#include "frame/export_registry.inc"
#undef VELMORA_EXPORT
    ;

void RunExport(int ordinal, FuzzInput &in) {
    // Owns every buffer of this one call. When the function returns, or SkipInput unwinds through
    // it, the destructor releases them, so nothing carries over to the next input.
    Call call(in, ordinal);
    switch (ordinal) {
        case 1: {
            // Declarators are evaluated from left to right, which fixes how input bytes map to
            // parameters. Changing their order would give saved inputs a different meaning.
            const int32_t width = in.Size(), height = in.Size(), level = in.Level();
            const PackedColor below = in.U32(), above = in.U32();
            call.Work(Elements(width, height));
            uint8_t *pixels = call.MaybeNull(call.Out(Elements(width, height) * 4));
            call.Check(BinarizeByBrightness(pixels, width, height, level, below, above));
            break;
        }
        case 2:
        case 3: {
            const int32_t width = in.Size(), height = in.Size(), level = in.Level();
            call.Work({Elements(width, height), 4});
            uint8_t *pixels = call.MaybeNull(call.Out(Elements(width, height) * 4));
            call.Check(ordinal == 2 ? AddRandomNoise(pixels, width, height, level)
                                    : AddRandomColorDots(pixels, width, height, level));
            break;
        }
        case 4: {
            const int32_t width = in.Size(), height = in.Size();
            const double red = in.Double(), green = in.Double(), blue = in.Double();
            call.Work(Elements(width, height));
            uint8_t *pixels = call.MaybeNull(call.Out(Elements(width, height) * 4));
            call.Check(ConvertToGrayWeighted(pixels, width, height, red, green, blue));
            break;
        }
        case 5: InPlaceImage(call, ConvertToGray); break;
        case 6: InPlaceImage(call, ApplyPseudoColor); break;
        case 7: {
            const int32_t width = in.Size(), height = in.Size();
            const int32_t red = in.Level(), green = in.Level(), blue = in.Level();
            call.Work(Elements(width, height));
            uint8_t *pixels = call.MaybeNull(call.Out(Elements(width, height) * 4));
            call.Check(AdjustChannelOffsets(pixels, width, height, red, green, blue));
            break;
        }
        case 8: {
            const int32_t width = in.Size(), height = in.Size(), level = in.Level();
            call.Work(Elements(width, height));
            uint8_t *pixels = call.MaybeNull(call.Out(Elements(width, height) * 4));
            call.Check(AdjustContrast(pixels, width, height, level));
            break;
        }
        case 9: InPlaceImage(call, InvertColors); break;
        case 10: {
            const int32_t width = in.Size(), height = in.Size();
            const double power = in.Double();
            call.Work({Elements(width, height), 8});
            uint8_t *pixels = call.MaybeNull(call.Out(Elements(width, height) * 4));
            call.Check(ApplyGamma(pixels, width, height, power));
            break;
        }
        case 11: InPlaceImage(call, KeepDominantChannel); break;
        case 12: InPlaceImage(call, AutoWhiteBalance); break;
        case 13: InPlaceImage(call, ConvertRgbToHsi); break;
        case 14: InPlaceImage(call, ConvertHsiToRgb); break;
        case 15: InPlaceImage(call, ConvertRgbToYuv); break;
        case 16: InPlaceImage(call, ConvertYuvToRgb); break;
        case 17: {
            const int32_t width = in.Size(), height = in.Size(), simple = in.Byte() % 3;
            call.Work({Elements(width, height), 4});
            const uint8_t *pixels = call.MaybeNull(call.In(Elements(width, height) * 4));
            // Exactly three values, 12 bytes, whatever the image size, so a fourth mean would land
            // in a guard zone.
            int32_t *means = call.MaybeNull(call.OutOf<int32_t>(3));
            call.Check(ComputeChannelMeans(pixels, width, height, means, simple));
            break;
        }
        case 18: RegionCopy(call, 4); break;
        case 19: Convolve(call); break;
        case 20: Resize(call); break;
        case 21: ResizeRegion(call); break;
        case 22: ResizeFit(call); break;
        case 23: {
            const int32_t width = in.Size(), height = in.Size();
            const int32_t channel = in.OneIn(2) ? in.Byte() % 5 : in.Level();
            call.Work(Elements(width, height));
            const uint8_t *image = call.MaybeNull(call.In(Elements(width, height) * 4));
            int32_t *histogram = call.OutOf<int32_t>(256);  // not checked: never null
            call.Check(ComputeHistogram(image, width, height, histogram, channel), true);
            break;
        }
        case 24: Canny(call); break;
        case 25: WindowFilter(call, 4, MedianFilter32, true); break;
        case 26: WindowFilter(call, 4, MeanFilter32, false); break;
        case 27: {
            const int32_t width = in.Size(), height = in.Size();
            // Sigmas whose kernel fits the call's budget, and ones beyond any int32
            // kernel size, which must be rejected rather than allocated.
            static const double kSigmas[] = {0.5,  1.0,        1.2,  2.0, 3.3,  0.0,
                                             -0.2, -1.0 / 3.0, -1.0, 1e9, 1e300};
            const double sigma = in.OneIn(3)
                                     ? in.Double()
                                     : kSigmas[in.Byte() % (sizeof kSigmas / sizeof kSigmas[0])];
            // Sigmas above 20 and below 1e9 would ask for long kernels that the export may really
            // compute, so they are skipped. Larger ones pass through and must be refused.
            if (std::isfinite(sigma) && sigma > 20.0 && sigma < 1e9) throw SkipInput{};
            // The estimate is 6 * sigma + 3 cut to an integer: 2.0 gives 15, 3.3 gives 22 and the
            // limit of 20 gives 123. The range test comes first because converting NaN, an
            // infinity or a huge value to an integer is undefined. Sigmas outside the range count
            // as a kernel of 1, so they reach the export.
            const uint64_t kernel = std::isfinite(sigma) && sigma > 0 && sigma <= 20.0
                                        ? static_cast<uint64_t>(6 * sigma + 3)
                                        : 1;
            call.Work({Elements(width, height), 2, kernel});
            uint8_t *image = call.MaybeNull(call.Out(Elements(width, height)));
            call.Check(GaussianBlurGray(image, width, height, sigma));
            break;
        }
        case 28: Sobel(call); break;
        case 29: Hough(call); break;
        case 30: ConvertDib(call); break;
        case 31:
        case 32:
        case 37: DirectRows(call, ordinal); break;
        case 33: PaletteRows(call, 8); break;
        case 34: PaletteRows(call, 4); break;
        case 35: PaletteRows(call, 2); break;
        case 36: PaletteRows(call, 1); break;
        case 38: {
            const int32_t width = in.Size(), height = in.Size();
            const PackedColor below = in.U32(), above = in.U32();
            call.Work({Elements(width, height), 4});
            uint8_t *pixels = call.MaybeNull(call.Out(Elements(width, height) * 4));
            call.Check(BinarizeAuto(pixels, width, height, below, above), true);
            break;
        }
        case 39: {
            const int32_t width = in.Size(), height = in.Size();
            const int32_t type = in.OneIn(2) ? in.Byte() % 5 : in.Level();
            call.Work(Elements(width, height));
            const uint8_t *source = call.MaybeNull(call.In(Elements(width, height) * 4));
            uint8_t *destination = call.MaybeNull(call.Out(Elements(width, height)));
            call.Check(ExtractChannel(source, width, height, type, destination));
            break;
        }
        case 40: Morph(call, false); break;
        case 41: Morph(call, true); break;
        case 42:
        case 43: {
            // The level is decoded for both ordinals, though only ThresholdGray receives it, so
            // the same bytes yield the same below and above in either case.
            const int32_t width = in.Size(), height = in.Size(), level = in.Level();
            const int32_t below = in.Level(), above = in.Level();
            call.Work({Elements(width, height), 2});
            uint8_t *pixels = call.MaybeNull(call.Out(Elements(width, height)));
            call.Check(ordinal == 42 ? ThresholdGray(pixels, width, height, level, below, above)
                                     : ThresholdGrayAuto(pixels, width, height, below, above));
            break;
        }
        case 44: RadialEdges(call); break;
        case 45: WindowFilter(call, 1, MedianFilterGray, true); break;
        case 46: PixelConversion(call, ConvertHsiPixelToRgb); break;
        case 47: PixelConversion(call, ConvertRgbPixelToHsi); break;
        case 48: Contour(call); break;
        case 49: SaveAndLoad(call); break;
        case 50: RegionCopy(call, 1); break;
        case 51: InPlaceImage(call, EqualizeHistogramRgb); break;
        case 52: Load(call); break;
        case 53: Demosaic(call); break;
        case 54: InPlaceImage(call, SharpenUnsharpMask); break;
        case 55: InPlaceImage(call, EqualizeLuminance); break;
        // An ordinal without a case does nothing and reports nothing. A new row in the export
        // registry therefore needs its own case here before it is exercised.
        default: break;
    }
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace velmora::fuzz;
    FuzzInput input(data, size);
    // Maps the first byte to 1..kExportCount, which assumes that the registry's ordinals run
    // without gaps from 1. One byte can select at most 256 exports.
    const int ordinal = 1 + input.Byte() % kExportCount;
    try {
        // SkipInput only means that the input was too expensive, so it is swallowed below and the
        // input counts as handled. It has to be caught here, since an exception that left this
        // function would look like a crash to the fuzzer.
        RunExport(ordinal, input);
    } catch (const SkipInput &) {
    }
    return 0;
}
