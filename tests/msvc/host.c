/* A C host built as MSVC builds one (clang in MSVC mode, linked with lld-link against
 * Velmora.lib, Tharnic.lib and VelmoraExplain.lib), whose own C runtime is the Universal
 * CRT. It calls the exports by their header names (the import library binds them to
 * ordinals) and an explainer entry by its name, writes
 * and reads a BMP under a name outside the ANSI code page, and releases
 * LoadBitmap32's buffer with msvcrt.dll's free: the DLL allocated it there, and the
 * host's own free (ucrtbase.dll's) would corrupt that heap. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tharnic.h"
#include "velmora.h"

typedef void(__cdecl *FreeFn)(void *);

/* VelmoraExplain.dll's entry for InvertColors: the same arguments, the reason they fail
 * its checks or NULL. */
__declspec(dllimport) const
    char *ExplainInvertColors(uint8_t *pixels, int32_t width, int32_t height);

static int Fail(const char *what) {
    puts(what);
    return 1;
}

int main(void) {
    enum { kWidth = 4, kHeight = 3, kBytes = kWidth * kHeight * 4 };
    const VelmoraPathChar *name = VELMORA_PATH("msvc_café_日本.bmp");
    uint8_t *pixels = (uint8_t *)malloc(kBytes); /* the host's own heap */
    Image32 *loaded = NULL;
    int32_t width = 0, height = 0;
    FreeFn msvcrtFree;
    void(__cdecl * ownFree)(void *) = free; /* the Universal CRT's */
    int i;
    if (pixels == NULL) return Fail("malloc failed");
    for (i = 0; i < kBytes; ++i) pixels[i] = (uint8_t)(i * 37 + 11);
    if (InvertColors(pixels, kWidth, kHeight) != 1 || pixels[0] != 255 - 11 || pixels[3] != 122)
        return Fail("InvertColors by its ordinal gave a wrong result");
    if (ExplainInvertColors(NULL, kWidth, kHeight) == NULL ||
        strcmp(ExplainInvertColors(NULL, kWidth, kHeight), "the image is null") != 0 ||
        ExplainInvertColors(pixels, kWidth, kHeight) != NULL)
        return Fail("ExplainInvertColors through VelmoraExplain.lib gave a wrong reason");
    if (!TharnicIsEqual(TharnicPi, 3.14159265358979))
        return Fail("TharnicPi through Tharnic.lib is not pi");
    if (SaveBitmap32(name, pixels, kWidth, kHeight) != 1) return Fail("SaveBitmap32 failed");
    if (LoadBitmap32(name, &loaded, &width, &height) != 1 || width != kWidth || height != kHeight ||
        memcmp(loaded, pixels, kBytes) != 0)
        return Fail("LoadBitmap32 did not give back the saved bytes");
    /* Velmora.dll imports msvcrt.dll, so it is loaded while the DLL is. */
    msvcrtFree = (FreeFn)(void (*)(void))GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "free");
    if (msvcrtFree == NULL) return Fail("msvcrt.dll's free not found");
    if ((void (*)(void))msvcrtFree == (void (*)(void))ownFree)
        return Fail("the host's free is msvcrt.dll's: not a Universal CRT host");
    msvcrtFree(loaded);
    free(pixels);
    DeleteFileW(name);
    puts(
        "MSVC-mode C host: exports by ordinal, an explainer entry by name, wide names, "
        "LoadBitmap32's buffer released by msvcrt.dll's free");
    return 0;
}
