// One step of a median network (see scripts/median_networks.py): on the values of wires a
// and b, kBoth puts the smaller into a and the larger into b, kMin only the smaller
// into a, kMax only the larger into b. kNone pads an empty list.
#pragma once

namespace velmora {

enum MedianStepKind : int { kNone, kBoth, kMin, kMax };

struct MedianStep {
    MedianStepKind kind;
    int a;
    int b;
};

}  // namespace velmora
