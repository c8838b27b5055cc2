// How the tool reads and writes image files, set once from the command line
// (--keep-orientation, --quality, --compression) before any command runs.
#pragma once

#include <string>
#include <vector>

namespace velmora::tool {

struct FileOptions {
    bool keepOrientation = false;  // rows as stored, not turned by the EXIF orientation
    int quality = -1;              // JPEG and WebP 1..100; -1: JPEG 95, WebP lossless
    int compression = -1;          // PNG zlib level 0..9; -1: OpenCV's default
};

const FileOptions &CurrentFileOptions();

// Takes --max-pixels N, --keep-orientation, --quality N and --compression N out of the
// arguments, wherever they stand; false (with the message printed) for a bad value.
bool TakeFileOptions(std::vector<std::string> *args);

}  // namespace velmora::tool
