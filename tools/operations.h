// The table of operations that `velmora list`, `velmora run` and `--help` work from:
// one entry per export, with its parameters, their defaults and ranges, and the call.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "image_io.h"
#include "overlay.h"
#include "velmora.h"

namespace velmora::tool {

enum class ParamType { Int, UInt, Double, Color, DoubleList };

struct Param {
    const char *name;
    ParamType type;
    // A number, or one of w, h, w/2, h/2, w-1, h-1 (the input's width and height).
    const char *defaultValue;
    const char *help;
    double min = -2147483648.0;
    double max = 2147483647.0;
};

// What the operation works on: the input image, its gray plane, or the packed rows of
// the input BMP file.
enum class Work { Image, Gray, Dib };

// What the run writes to OUTPUT: the working data of its kind (Natural: the image, or
// the gray plane for gray work), a text file, or a 24-bit BMP of rows24.
enum class Output { Natural, Image, Text, Bmp24 };

// One call's state: the parsed parameters, the working data and what it produced.
struct Run {
    Image image;       // Work::Image: the input, changed in place or replaced
    GrayPlane gray;    // Work::Gray: the input's gray plane, changed in place or replaced
    DibData dib;       // Work::Dib: the input file's rows
    std::string text;  // text results; written instead of an image when not empty
    std::vector<uint8_t> rows24;  // Convert32To24's output, written as a 24-bit BMP
    Overlay overlay;              // lines and points to draw over the input
    std::map<std::string, double> numbers;
    std::map<std::string, std::vector<double>> lists;
    // When a call returned 0: the argument check it failed, from the explainer of
    // argument checks (explain/explain.h), or empty when none is known.
    std::string reason;

    int32_t Int(const char *name) const { return static_cast<int32_t>(numbers.at(name)); }
    uint32_t UInt(const char *name) const { return static_cast<uint32_t>(numbers.at(name)); }
    double Double(const char *name) const { return numbers.at(name); }
    PackedColor Color(const char *name) const { return static_cast<PackedColor>(numbers.at(name)); }
};

struct Operation {
    const char *name;
    const char *summary;
    Work work;
    std::vector<Param> params;
    Result (*call)(Run &run);
    Output output = Output::Natural;
    // A usage problem the tool can see before the call (exit 2), or an empty string.
    std::string (*precheck)(const Run &run) = nullptr;
    // The size of the image the operation makes, checked against the cap before
    // anything is allocated.
    void (*outputSize)(const Run &run, int64_t *width, int64_t *height) = nullptr;
    bool findsShapes = false;    // it finds lines or points, so --overlay applies
    bool fileBytes = false;      // reads and writes a 32-bit BMP's bytes as they stand
    bool libraryReader = false;  // reads its input with LoadBitmap32 only
};

const std::vector<Operation> &Operations();
const Operation *FindOperation(const std::string &name);

}  // namespace velmora::tool
