// UTF-16 to UTF-8 conversion of file names.
#include "format/utf16_path.h"

#include <cstdint>

namespace velmora {
namespace {

constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
// One past the last low surrogate, 0xDFFF, so range tests against it are exclusive.
constexpr char32_t kSurrogateEnd = 0xE000;

// Appends the shortest UTF-8 form, the lead byte carrying the top bits and each later byte six
// more: 0x20AC gives E2 82 AC. Surrogates are not rejected here; the caller has to combine them
// first.
void AppendUtf8(char32_t code, std::string *out) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

bool IsWellFormedUtf16(const char16_t *path) {
    if (path == nullptr) return false;
    for (const char16_t *p = path; *p != u'\0'; ++p) {
        const char32_t code = *p;
        if (code < kHighSurrogateFirst || code >= kSurrogateEnd) continue;
        // A high surrogate must be followed by a low one; anything else, and a low
        // surrogate on its own, is not a character.
        const char32_t next = p[1];
        // Reading p[1] stays inside the string because *p is not the terminator. A high surrogate
        // at the very end sees 0 as `next` and fails here, so the skip below cannot step over the
        // terminator.
        if (code >= kLowSurrogateFirst || next < kLowSurrogateFirst || next >= kSurrogateEnd)
            return false;
        ++p;
    }
    return true;
}

bool Utf16PathToUtf8(const char16_t *path, std::string *utf8) {
    // Checking everything first lets the loop below read p[1] and skip it without tests of its
    // own.
    if (!IsWellFormedUtf16(path)) return false;
    utf8->clear();
    for (const char16_t *p = path; *p != u'\0'; ++p) {
        char32_t code = *p;
        if (code >= kHighSurrogateFirst && code < kSurrogateEnd) {  // a checked pair
            // Ten bits from each half, above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - kHighSurrogateFirst) << 10) + (p[1] - kLowSurrogateFirst);
            ++p;
        }
        AppendUtf8(code, utf8);
    }
    return true;
}

}  // namespace velmora
