// Lines and points that analysis operations found, drawn over a copy of the input.
#pragma once

#include <cstdint>
#include <vector>

#include "image_io.h"

namespace velmora::tool {

struct Overlay {
    struct Line {
        double theta, rho;  // rho = y cos(theta) - x sin(theta)
    };
    struct Point {
        int32_t x, y;
    };
    std::vector<Line> lines;
    std::vector<Point> points;
    bool Empty() const { return lines.empty() && points.empty(); }
};

// Draws the lines in red and the points as small green crosses.
void DrawOverlay(const Overlay &overlay, Image *image);

}  // namespace velmora::tool
