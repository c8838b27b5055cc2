// velmora: the command-line host of the library.
//   velmora demo [INPUT.bmp] [--out DIR]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora.h"

namespace {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // Image32
};

// A photograph-like test scene: gradients, a bright disc, bars and fine texture.
Image GenerateScene(int32_t width, int32_t height) {
    Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    uint32_t noise = 12345;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t *p = &image.pixels[(static_cast<size_t>(y) * width + x) * 4];
            noise = noise * 1664525u + 1013904223u;
            const int jitter = static_cast<int>(noise >> 29) - 4;
            const int dx = x - width / 2, dy = y - height / 2;
            const bool disc = dx * dx + dy * dy < (height / 4) * (height / 4);
            const bool bar = (x / 24) % 4 == 0 && y > height * 3 / 4;
            int r = 40 + 150 * x / width, g = 60 + 120 * y / height, b = 120;
            if (disc) r = g = b = 220;
            if (bar) r = g = b = 20;
            auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            p[0] = clamp(b + jitter);
            p[1] = clamp(g + jitter);
            p[2] = clamp(r + jitter);
            p[3] = 255;
        }
    return image;
}

void PutLe(std::vector<uint8_t> &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Writes a 32-bit top-down-stored BMP (bottom-up rows, as BMP readers expect).
bool WriteBmp(const std::string &path, const Image &image) {
    const uint32_t dataBytes = static_cast<uint32_t>(image.pixels.size());
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    PutLe(out, 54 + dataBytes, 4);
    PutLe(out, 0, 4);
    PutLe(out, 54, 4);
    PutLe(out, 40, 4);
    PutLe(out, static_cast<uint32_t>(image.width), 4);
    PutLe(out, static_cast<uint32_t>(image.height), 4);
    PutLe(out, 1, 2);
    PutLe(out, 32, 2);
    PutLe(out, 0, 4);
    PutLe(out, dataBytes, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    const size_t rowBytes = static_cast<size_t>(image.width) * 4;
    for (int32_t y = image.height - 1; y >= 0; --y)
        out.insert(out.end(), image.pixels.begin() + y * rowBytes,
                   image.pixels.begin() + (y + 1) * rowBytes);
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && ok;
}

template <class Step>
bool Timed(const char *name, Step step) {
    const auto start = std::chrono::steady_clock::now();
    const Result result = step();
    const auto end = std::chrono::steady_clock::now();
    std::printf("%-28s %s %8.3f ms\n", name, result ? "ok    " : "FAILED",
                std::chrono::duration<double, std::milli>(end - start).count());
    return result != 0;
}

int Demo(int argc, char **argv) {
    std::string outDir = "demo-out";
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            outDir = argv[++i];
        } else {
            std::fprintf(stderr, "velmora demo: unexpected argument '%s'\n", argv[i]);
            return 2;
        }
    }
    std::filesystem::create_directories(outDir);
    Image scene = GenerateScene(640, 480);
    std::printf("input: generated scene %dx%d\n", scene.width, scene.height);
    if (!WriteBmp(outDir + "/input.bmp", scene)) return 1;

    Image gray = scene;
    if (!Timed("ConvertToGray", [&] { return ConvertToGray(gray.pixels.data(), gray.width, gray.height); }))
        return 1;
    Image binary = scene;
    if (!Timed("BinarizeAuto", [&] {
            return BinarizeAuto(binary.pixels.data(), binary.width, binary.height, 0x000000, 0xFFFFFF);
        }))
        return 1;
    if (!WriteBmp(outDir + "/gray.bmp", gray) || !WriteBmp(outDir + "/binary.bmp", binary)) {
        std::fprintf(stderr, "velmora demo: cannot write into %s\n", outDir.c_str());
        return 1;
    }
    std::printf("wrote %s/{input,gray,binary}.bmp\n", outDir.c_str());
    return 0;
}

void Usage() { std::fprintf(stderr, "usage: velmora demo [--out DIR]\n"); }

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "demo") == 0) return Demo(argc - 2, argv + 2);
    Usage();
    return 2;
}
