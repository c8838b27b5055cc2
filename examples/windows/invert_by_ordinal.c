/* Loads Velmora.dll and calls InvertColors by its ordinal, 9: the DLL has no names. */
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

typedef int32_t (*InvertColorsFn)(uint8_t *pixels, int32_t width, int32_t height);

int main(void) {
    HMODULE velmora = LoadLibraryW(L"Velmora.dll");
    if (velmora == NULL) return fprintf(stderr, "cannot load Velmora.dll\n"), 1;
    FARPROC address = GetProcAddress(velmora, MAKEINTRESOURCEA(9));
    if (address == NULL) return fprintf(stderr, "no ordinal 9\n"), 1;
    InvertColorsFn invert = (InvertColorsFn)(void (*)(void))address;
    uint8_t pixels[2 * 4] = {10, 20, 30, 255, 200, 100, 0, 7}; /* B, G, R, A */
    int32_t result = invert(pixels, 2, 1);
    printf("result %d: %u %u %u %u, %u %u %u %u\n", (int)result, pixels[0], pixels[1], pixels[2],
           pixels[3], pixels[4], pixels[5], pixels[6], pixels[7]);
    FreeLibrary(velmora);
    return result == 1 ? 0 : 1;
}
