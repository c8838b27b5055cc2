// The lazily computed constants twice pi and pi / 3.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/constants.h"
#include "tharnic.h"

namespace {

TEST(DerivedConstants, ConcurrentFirstCallsAgree) {
    // Holds only if nothing earlier in the process has asked for either constant, so a new test
    // here that calls them first would break it.
    EXPECT_EQ(velmora::DerivedConstantFlags(), 0u);
    std::vector<double> twice(8), third(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Each thread writes only its own element, so the vectors need no lock; they are read
            // after the joins.
            twice[i] = velmora::TwicePi();
            third[i] = velmora::PiOverThree();
        });
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(twice[i], TharnicPi * 2.0);
        EXPECT_EQ(third[i], TharnicPi / 3.0);
    }
    EXPECT_EQ(velmora::DerivedConstantFlags(), 3u);
    EXPECT_EQ(velmora::TwicePi(), twice[0]);
}

}  // namespace
