// Builds whose OpenCV has every coder the tool needs add none of their own.
#include "codecs.h"

namespace velmora::tool {

bool DecodeWithOwnCoder(const std::vector<uint8_t> &, Image *, bool *handled, std::string *) {
    *handled = false;
    return true;
}

bool OwnCoderWrites(const std::string &) { return false; }

bool EncodeWithOwnCoder(const std::string &, const Image &, const EncodeSettings &,
                        std::vector<uint8_t> *, std::string *why) {
    *why = "no coder of this build's own";
    return false;
}

}  // namespace velmora::tool
