// A C++ host built as MSVC builds one (see host.c): the header in C++ (extern "C",
// VELMORA_PATH giving wchar_t literals), the records' layout, and the buffer of
// LoadBitmap32 handed back to msvcrt.dll through a small owner type.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "tharnic.h"
#include "velmora.h"

static_assert(sizeof(HoughLine) == 24 && sizeof(ResizeRect) == 16 && sizeof(ContourPoint) == 8);
static_assert(sizeof(VelmoraPathChar) == sizeof(wchar_t));

namespace {

// Owns a buffer from LoadBitmap32 and releases it with msvcrt.dll's free.
class LoadedBitmap {
public:
    ~LoadedBitmap() {
        using FreeFn = void(__cdecl *)(void *);
        if (pixels_ == nullptr) return;
        const auto msvcrtFree = reinterpret_cast<FreeFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "free")));
        if (msvcrtFree != nullptr) msvcrtFree(pixels_);
    }
    Image32 **Out() { return &pixels_; }
    const Image32 *Get() const { return pixels_; }

private:
    Image32 *pixels_ = nullptr;
};

int Fail(const char *what) {
    puts(what);
    return 1;
}

}  // namespace

int main() {
    constexpr int32_t kWidth = 6, kHeight = 4;
    uint8_t pixels[kWidth * kHeight * 4];
    for (int i = 0; i < kWidth * kHeight * 4; ++i) pixels[i] = static_cast<uint8_t>(i * 53 + 7);
    // A record passed by pointer, laid out as the DLL reads it.
    uint8_t resized[8 * 8 * 4] = {};
    const ResizeRect rect{1, 1, 6, 6};
    if (ResizeBilinearRegion(pixels, kWidth, kHeight, resized, 8, 8, &rect) != 1)
        return Fail("ResizeBilinearRegion failed");
    if (ConvertToGray(pixels, kWidth, kHeight) != 1 || pixels[0] != pixels[1] ||
        pixels[1] != pixels[2])
        return Fail("ConvertToGray gave no gray");
    if (TharnicIsEqual(TharnicPi * 2, 6.28318530717958) == 0) return Fail("TharnicIsEqual failed");
    const VelmoraPathChar *name = VELMORA_PATH("msvc_host_日本.bmp");
    if (SaveBitmap32(name, pixels, kWidth, kHeight) != 1) return Fail("SaveBitmap32 failed");
    {
        LoadedBitmap loaded;
        int32_t width = 0, height = 0;
        if (LoadBitmap32(name, loaded.Out(), &width, &height) != 1 || width != kWidth ||
            height != kHeight || memcmp(loaded.Get(), pixels, sizeof pixels) != 0)
            return Fail("LoadBitmap32 did not give back the saved bytes");
    }
    DeleteFileW(name);
    puts("MSVC-mode C++ host: header in C++, wide names, buffer released by msvcrt.dll's free");
    return 0;
}
