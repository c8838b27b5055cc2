// DemosaicBayer: bilinear demosaicing of a green-red / blue-green Bayer mosaic into
// the blue, green and red bytes of an Image32.
//
// Even rows hold green (even columns) and red (odd columns); odd rows hold blue (even
// columns) and green (odd columns). At every pixel the colour the sensor measured is
// taken as it is, and each missing colour is the truncated integer mean of its
// nearest samples: the two along the row or the two along the column for red and
// blue at a green site, the four diagonal ones for red at blue and blue at red, and
// the four on the axes for green. At the image border the means take the samples
// that lie inside the image, so every pixel, corners and edges included, gets a value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "format/demosaic_kernels.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

using namespace velmora;

namespace {

// Which samples a missing colour is averaged from.
enum class Neighbours { Row, Column, Axes, Diagonals };

// Border rule: the mean over the chosen neighbours of (x, y) that lie inside the
// mosaic. Every image of at least 2 x 2 leaves each set at least one member.
int MeanInside(const Mosaic &m, ptrdiff_t x, ptrdiff_t y, Neighbours which) {
    static constexpr ptrdiff_t kRow[][2] = {{-1, 0}, {1, 0}};
    static constexpr ptrdiff_t kColumn[][2] = {{0, -1}, {0, 1}};
    static constexpr ptrdiff_t kAxes[][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    static constexpr ptrdiff_t kDiagonals[][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const ptrdiff_t(*offsets)[2] = kRow;
    int count = 2;
    switch (which) {
        case Neighbours::Row: offsets = kRow; break;
        case Neighbours::Column: offsets = kColumn; break;
        case Neighbours::Axes:
            offsets = kAxes;
            count = 4;
            break;
        case Neighbours::Diagonals:
            offsets = kDiagonals;
            count = 4;
            break;
    }
    int sum = 0;
    int inside = 0;
    for (int i = 0; i < count; ++i) {
        const ptrdiff_t nx = x + offsets[i][0];
        const ptrdiff_t ny = y + offsets[i][1];
        if (nx < 0 || ny < 0 || nx >= m.width || ny >= m.height) continue;
        sum += m.At(nx, ny);
        ++inside;
    }
    // Both sides are even and at least 2, so every pixel has a neighbour inside the
    // mosaic in each of these directions: inside is at least 1.
    return sum / inside;  // NOLINT(clang-analyzer-core.DivideZero)
}

// One pixel by the border rule, for the first and last rows and columns.
void DemosaicBorderPixel(const Mosaic &m, ptrdiff_t x, ptrdiff_t y, uint8_t *pixel) {
    const int own = m.At(x, y);
    const bool evenRow = y % 2 == 0;
    const bool evenColumn = x % 2 == 0;
    if (evenRow && evenColumn)  // green between reds
        Store(pixel, MeanInside(m, x, y, Neighbours::Row), own,
              MeanInside(m, x, y, Neighbours::Column));
    else if (evenRow)  // red
        Store(pixel, own, MeanInside(m, x, y, Neighbours::Axes),
              MeanInside(m, x, y, Neighbours::Diagonals));
    else if (evenColumn)  // blue
        Store(pixel, MeanInside(m, x, y, Neighbours::Diagonals),
              MeanInside(m, x, y, Neighbours::Axes), own);
    else  // green between blues
        Store(pixel, MeanInside(m, x, y, Neighbours::Column), own,
              MeanInside(m, x, y, Neighbours::Row));
}

}  // namespace

namespace velmora {

// Columns start .. width - 2 of an interior row y (start odd), where every neighbour
// exists. The columns come in pairs (odd x, even x + 1); width is even, so the last
// pair ends at width - 2.
void DemosaicInteriorColumns(const Mosaic &m, ptrdiff_t y, uint8_t *row, ptrdiff_t start) {
    const uint8_t *above = m.bytes + (y - 1) * m.width;
    const uint8_t *here = above + m.width;
    const uint8_t *below = here + m.width;
    if (y % 2 != 0) {
        for (ptrdiff_t x = start; x + 1 < m.width; x += 2) {
            uint8_t *green = row + x * kStride;
            uint8_t *blue = green + kStride;
            Store(green, (above[x] + below[x]) / 2, here[x], (here[x - 1] + here[x + 1]) / 2);
            Store(blue, (above[x] + above[x + 2] + below[x] + below[x + 2]) / 4,
                  (here[x] + here[x + 2] + above[x + 1] + below[x + 1]) / 4, here[x + 1]);
        }
    } else {
        for (ptrdiff_t x = start; x + 1 < m.width; x += 2) {
            uint8_t *red = row + x * kStride;
            uint8_t *green = red + kStride;
            Store(red, here[x], (here[x - 1] + here[x + 1] + above[x] + below[x]) / 4,
                  (above[x - 1] + above[x + 1] + below[x - 1] + below[x + 1]) / 4);
            Store(green, (here[x] + here[x + 2]) / 2, here[x + 1],
                  (above[x + 1] + below[x + 1]) / 2);
        }
    }
}

void DemosaicInteriorRowPortable(const Mosaic &m, ptrdiff_t y, uint8_t *row) {
    DemosaicInteriorColumns(m, y, row, 1);
}

}  // namespace velmora

namespace {

// ---- the plain path: the literal steps (the outer rows, the interior rows, then
// the open positions) into three planes, then the planes into the destination ----

class ColourPlanes {
public:
    explicit ColourPlanes(const Mosaic &m)
        : width_(m.width), red_(Plane(m)), green_(Plane(m)), blue_(Plane(m)) {}

    void Set(ptrdiff_t x, ptrdiff_t y, int red, int green, int blue) {
        const size_t k = Index(x, y);
        red_[k] = static_cast<uint8_t>(red);
        green_[k] = static_cast<uint8_t>(green);
        blue_[k] = static_cast<uint8_t>(blue);
    }

    // Step 5: blue, green and red of every pixel in memory order; alpha is kept.
    void WriteTo(uint8_t *destination, size_t count) const {
        for (size_t k = 0; k < count; ++k, destination += kBytesPerPixel) {
            destination[kBlue] = blue_[k];
            destination[kGreen] = green_[k];
            destination[kRed] = red_[k];
        }
    }

private:
    static std::unique_ptr<uint8_t[]> Plane(const Mosaic &m) {
        return std::make_unique<uint8_t[]>(static_cast<size_t>(m.width * m.height));
    }
    size_t Index(ptrdiff_t x, ptrdiff_t y) const { return static_cast<size_t>(y * width_ + x); }

    ptrdiff_t width_;
    std::unique_ptr<uint8_t[]> red_, green_, blue_;
};

int Half(int a, int b) { return (a + b) / 2; }
int Third(int a, int b, int c) { return (a + b + c) / 3; }
int Quarter(int a, int b, int c, int d) { return (a + b + c + d) / 4; }

// Steps 2 and 3: the first and the last row, in pairs of columns.
void OuterRowsPlain(const Mosaic &m, ColourPlanes &planes) {
    const auto S = [&m](ptrdiff_t x, ptrdiff_t y) { return m.At(x, y); };
    const ptrdiff_t h = m.height;
    const ptrdiff_t u = h - 2;
    planes.Set(0, 0, S(1, 0), S(0, 0), S(0, 1));
    planes.Set(0, h - 1, S(1, u), Half(S(0, u), S(1, h - 1)), S(0, h - 1));
    for (ptrdiff_t x = 2; x + 1 < m.width; x += 2) {
        const bool last = x + 1 == m.width - 1;
        planes.Set(x, 0, Half(S(x - 1, 0), S(x + 1, 0)), S(x, 0), S(x, 1));
        planes.Set(x + 1, 0, S(x + 1, 0),
                   last ? Half(S(x + 1, 1), S(x, 0)) : Third(S(x + 1, 1), S(x + 2, 0), S(x, 0)),
                   last ? S(x, 1) : Half(S(x, 1), S(x + 2, 1)));
        planes.Set(x, h - 1, Half(S(x - 1, u), S(x + 1, u)),
                   Third(S(x + 1, h - 1), S(x, u), S(x - 1, h - 1)), S(x, h - 1));
        planes.Set(x + 1, h - 1, S(x + 1, u), S(x + 1, h - 1),
                   last ? S(x, h - 1) : Half(S(x, h - 1), S(x + 2, h - 1)));
    }
}

// Step 4: the interior rows in pairs (y, y + 1) and columns in pairs (x, x + 1).
void InteriorRowsPlain(const Mosaic &m, ColourPlanes &planes) {
    const auto S = [&m](ptrdiff_t x, ptrdiff_t y) { return m.At(x, y); };
    for (ptrdiff_t y = 1; y + 3 <= m.height; y += 2)
        for (ptrdiff_t x = 1; x + 3 <= m.width; x += 2) {
            planes.Set(x, y, Half(S(x, y - 1), S(x, y + 1)), S(x, y),
                       Half(S(x - 1, y), S(x + 1, y)));
            planes.Set(
                x + 1, y, Quarter(S(x, y - 1), S(x + 2, y - 1), S(x, y + 1), S(x + 2, y + 1)),
                Quarter(S(x, y), S(x + 2, y), S(x + 1, y - 1), S(x + 1, y + 1)), S(x + 1, y));
            planes.Set(x, y + 1, S(x, y + 1),
                       Quarter(S(x, y), S(x + 1, y + 1), S(x - 1, y + 1), S(x, y + 2)),
                       Quarter(S(x - 1, y), S(x + 1, y), S(x - 1, y + 2), S(x + 1, y + 2)));
            planes.Set(x + 1, y + 1, Half(S(x, y + 1), S(x + 2, y + 1)), S(x + 1, y + 1),
                       Half(S(x + 1, y), S(x + 1, y + 2)));
        }
}

// The positions the steps leave open: column 1 of the first and last rows, and
// columns 0 and width - 1 of the interior rows, by the border rule.
void OpenPositionsPlain(const Mosaic &m, ColourPlanes &planes) {
    const auto fill = [&](ptrdiff_t x, ptrdiff_t y) {
        uint8_t pixel[kBytesPerPixel] = {};
        DemosaicBorderPixel(m, x, y, pixel);
        planes.Set(x, y, pixel[kRed], pixel[kGreen], pixel[kBlue]);
    };
    fill(1, 0);
    fill(1, m.height - 1);
    for (ptrdiff_t y = 1; y + 1 < m.height; ++y) {
        fill(0, y);
        fill(m.width - 1, y);
    }
}

void DemosaicPlain(const Mosaic &m, uint8_t *destination) {
    ColourPlanes planes(m);
    OuterRowsPlain(m, planes);
    InteriorRowsPlain(m, planes);
    OpenPositionsPlain(m, planes);
    planes.WriteTo(destination, static_cast<size_t>(m.width * m.height));
}

// ---- the fast path ----

const KernelTable<DemosaicRowKernel> kInteriorRows = {
    .plain = DemosaicInteriorRowPortable,
    .sse2 = VELMORA_SSE2_KERNEL(DemosaicInteriorRowSse2),
    .avx2 = VELMORA_AVX2_KERNEL(DemosaicInteriorRowAvx2),
};

// The fast path: every pixel straight into the destination, no planes.
void Demosaic(const Mosaic &m, uint8_t *destination) {
    const DemosaicRowKernel interiorRow = SelectKernel(kInteriorRows);
    const ptrdiff_t rowBytes = m.width * kStride;
    const ptrdiff_t lastColumn = m.width - 1;
    for (ptrdiff_t y = 0; y < m.height; ++y) {
        uint8_t *row = destination + y * rowBytes;
        if (y == 0 || y == m.height - 1) {
            for (ptrdiff_t x = 0; x < m.width; ++x) DemosaicBorderPixel(m, x, y, row + x * kStride);
            continue;
        }
        DemosaicBorderPixel(m, 0, y, row);
        interiorRow(m, y, row);
        DemosaicBorderPixel(m, lastColumn, y, row + lastColumn * kStride);
    }
}

using DemosaicPath = void (*)(const Mosaic &m, uint8_t *destination);

const KernelTable<DemosaicPath> kDemosaicPaths = {
    .plain = DemosaicPlain,
    .portable = Demosaic,
};

}  // namespace

extern "C" VELMORA_API Result DemosaicBayer(const uint8_t *mosaic, int32_t width, int32_t height,
                                            Image32 *destination) {
    return Guarded([&]() -> Result {
        if (mosaic == nullptr || destination == nullptr) return 0;
        if (width <= 0 || height <= 0) return 0;
        // The mosaic pattern repeats every 2 x 2 pixels; only whole tiles are accepted.
        if (width % 2 != 0 || height % 2 != 0) return 0;
        const Mosaic m{mosaic, width, height};
        SelectKernel(kDemosaicPaths)(m, destination);
        return 1;
    });
}
