/* A C host that packs its own structs to 1 byte: the records of the public header
 * keep the library's layout all the same, and the host's packing holds again after it. */
#pragma pack(1)
#include <stddef.h>

#include "velmora.h"

#define LAYOUT(condition) _Static_assert(condition, #condition)

LAYOUT(sizeof(ResizeRect) == 16);
LAYOUT(offsetof(ResizeRect, left) == 0);
LAYOUT(offsetof(ResizeRect, top) == 4);
LAYOUT(offsetof(ResizeRect, right) == 8);
LAYOUT(offsetof(ResizeRect, bottom) == 12);
LAYOUT(sizeof(HoughLine) == 24);
LAYOUT(offsetof(HoughLine, theta) == 0);
LAYOUT(offsetof(HoughLine, rho) == 8);
LAYOUT(offsetof(HoughLine, votes) == 16);
LAYOUT(sizeof(ContourPoint) == 8);
LAYOUT(offsetof(ContourPoint, x) == 0);
LAYOUT(offsetof(ContourPoint, y) == 4);

struct HostRecord {
    char tag;
    int32_t value;
};
LAYOUT(sizeof(struct HostRecord) == 5);

int main(void) {
    HoughLine lines[2];
    return (char *)&lines[1] - (char *)&lines[0] == 24 ? 0 : 1;
}
