/*
 * Rasterizes found lines and points straight into an image's pixels, lines first so that points
 * end up on top, with one helper that clips every write to the image.
 */
#include "overlay.h"

#include <cmath>

namespace velmora::tool {
namespace {

void Plot(Image *image, int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= image->width || y >= image->height) return;
    uint8_t *p = &image->pixels[(static_cast<size_t>(y) * image->width + x) * 4];
    p[0] = b;
    p[1] = g;
    p[2] = r;
    // Bytes go in as blue, green, red, alpha.
    p[3] = 255;
}

}  // namespace

void DrawOverlay(const Overlay &overlay, Image *image) {
    for (const Overlay::Line &line : overlay.lines) {
        const double s = std::sin(line.theta), c = std::cos(line.theta);
        // Dividing by the larger of the two keeps the divisor at about 0.7 or more and leaves no
        // gaps along the line.
        if (std::fabs(s) > std::fabs(c)) {  // closer to vertical: one x per row
            for (int32_t y = 0; y < image->height; ++y)
                Plot(image, std::llround((y * c - line.rho) / s), y, 255, 0, 0);
        } else {
            for (int32_t x = 0; x < image->width; ++x)
                Plot(image, x, std::llround((x * s + line.rho) / c), 255, 0, 0);
        }
    }
    for (const Overlay::Point &p : overlay.points)
        for (int d = -2; d <= 2; ++d) {
            Plot(image, p.x + d, p.y, 0, 255, 0);
            Plot(image, p.x, p.y + d, 0, 255, 0);
        }
}

}  // namespace velmora::tool
