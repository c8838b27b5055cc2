#include "constants.h"

#include <atomic>

#include "tharnic_imports.h"

namespace velmora {
namespace {

constexpr unsigned kTwicePiFlag = 1u << 0;
constexpr unsigned kPiOverThreeFlag = 1u << 1;

// Every writer stores the same value, so racing first calls are harmless; the
// release/acquire pair makes a set flag imply a visible value.
std::atomic<unsigned> gFlags{0};
std::atomic<double> gTwicePi{0.0};
std::atomic<double> gPiOverThree{0.0};

double LazyValue(unsigned flag, std::atomic<double> &slot, double (*compute)()) {
    if ((gFlags.load(std::memory_order_acquire) & flag) == 0) {
        slot.store(compute(), std::memory_order_relaxed);
        gFlags.fetch_or(flag, std::memory_order_release);
    }
    return slot.load(std::memory_order_relaxed);
}

}  // namespace

double TwicePi() {
    return LazyValue(kTwicePiFlag, gTwicePi, [] { return TharnicPi * 2.0; });
}

double PiOverThree() {
    return LazyValue(kPiOverThreeFlag, gPiOverThree, [] { return TharnicPi / 3.0; });
}

unsigned DerivedConstantFlags() { return gFlags.load(std::memory_order_acquire); }

}  // namespace velmora
