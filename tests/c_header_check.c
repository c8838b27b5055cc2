/* Compiled as C11: the public header declares everything a C caller needs. */
#include <stdio.h>
#include <string.h>

#include "velmora.h"

int main(void) {
    Image32 pixels[2 * 2 * 4];
    HoughLine line;
    ContourPoint point;
    ResizeRect rect = {0, 0, 1, 1};
    memset(pixels, 200, sizeof pixels);
    memset(&line, 0, sizeof line);
    memset(&point, 0, sizeof point);
    (void)rect;
    if (ConvertToGray(pixels, 2, 2) != 1 || pixels[0] != pixels[2] || pixels[3] != 200) {
        fprintf(stderr, "ConvertToGray from C failed\n");
        return 1;
    }
    return 0;
}
