// stb_image's BMP reader, compiled here with only that format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::tool {

// Decodes a BMP file held in memory into R, G, B, A bytes, row 0 at the top.
bool StbDecodeBmp(const std::vector<uint8_t> &file, std::vector<uint8_t> *rgba, std::string *why);

}  // namespace velmora::tool
