// Random noise and random colour dots, replayed draw for draw.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.h"
#include "velmora.h"

namespace {

using velmora::test::PatternImage;

using RandomEffect = Result (*)(Image32 *, int32_t, int32_t, int32_t);

struct RandomRun {
    std::vector<uint8_t> image;
    unsigned seed;
    int nextDraw;  // the generator's next value after the call
};

// Runs the effect within one clock second, so that the seed it took is known: the
// call is repeated on a fresh copy whenever the second changes during it.
RandomRun RunWithKnownSeed(RandomEffect effect, const std::vector<uint8_t> &input, int32_t width,
                           int32_t height, int32_t level) {
    for (;;) {
        RandomRun run{input, 0, 0};
        const std::time_t before = std::time(nullptr);
        EXPECT_EQ(effect(run.image.data(), width, height, level), 1);
        run.nextDraw = std::rand();
        if (std::time(nullptr) == before) {
            run.seed = static_cast<unsigned>(before);
            return run;
        }
    }
}

int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The noise replayed from the seed: one draw each for R, G and B of every pixel.
std::vector<uint8_t> ReplayNoise(std::vector<uint8_t> image, int32_t level) {
    level = level > 255 ? 255 : level;
    for (size_t i = 0; i < image.size(); i += 4)
        for (size_t channel : {2, 1, 0})
            image[i + channel] = static_cast<uint8_t>(
                Clamp255(image[i + channel] + std::rand() % level - level / 2));
    return image;
}

// The dots replayed: a test draw per pixel, three colour draws when it is replaced.
std::vector<uint8_t> ReplayDots(std::vector<uint8_t> image, int32_t level) {
    for (size_t i = 0; i < image.size(); i += 4) {
        if (std::rand() % 256 > level) continue;
        for (size_t channel : {2, 1, 0})
            image[i + channel] = static_cast<uint8_t>(std::rand() % 256);
    }
    return image;
}

TEST(AddRandomNoise, ReplaysFromTheClockSeed) {
    const std::vector<uint8_t> input = PatternImage(13, 7);
    for (int32_t level : {1, 2, 37, 255, 1000}) {
        const RandomRun run = RunWithKnownSeed(AddRandomNoise, input, 13, 7, level);
        std::srand(run.seed);
        EXPECT_EQ(run.image, ReplayNoise(input, level)) << level;
        EXPECT_EQ(run.nextDraw, std::rand()) << level;  // no extra or missing draws
        for (size_t i = 0; i < input.size(); ++i) {
            const int change = run.image[i] - input[i];
            if (i % 4 == 3 || level == 1) {
                EXPECT_EQ(change, 0) << i;
            } else if (level == 2 && input[i] > 0) {
                EXPECT_TRUE(change == 0 || change == -1) << i;
            }
        }
    }
}

TEST(AddRandomColorDots, ReplaysFromTheClockSeed) {
    const std::vector<uint8_t> input = PatternImage(17, 9);
    for (int32_t level : {1, 128, 254, 255, 999}) {
        const RandomRun run = RunWithKnownSeed(AddRandomColorDots, input, 17, 9, level);
        std::srand(run.seed);
        EXPECT_EQ(run.image, ReplayDots(input, level)) << level;
        EXPECT_EQ(run.nextDraw, std::rand()) << level;
        if (level >= 255) {
            // Every pixel is replaced: four draws per pixel.
            std::srand(run.seed);
            for (size_t draw = 0; draw < 17 * 9 * 4; ++draw) std::rand();
            EXPECT_EQ(run.nextDraw, std::rand());
        }
        for (size_t i = 3; i < input.size(); i += 4) EXPECT_EQ(run.image[i], input[i]);
    }
}

TEST(RandomEffects, NoLevelLeavesImageAndGeneratorAlone) {
    std::vector<uint8_t> image = PatternImage(5, 3);
    const std::vector<uint8_t> original = image;
    std::srand(4242);
    const int first = std::rand();
    for (RandomEffect effect : {AddRandomNoise, AddRandomColorDots}) {
        for (int32_t level : {0, -3, std::numeric_limits<int32_t>::min()}) {
            std::srand(4242);
            EXPECT_EQ(effect(image.data(), 5, 3, level), 1);
            EXPECT_EQ(std::rand(), first);
        }
        EXPECT_EQ(effect(nullptr, 5, 3, 10), 0);
        for (auto [w, h] : {std::pair{0, 3}, {5, 0}, {-5, -3}})
            EXPECT_EQ(effect(image.data(), w, h, 255), 1);
    }
    EXPECT_EQ(image, original);
}

}  // namespace
