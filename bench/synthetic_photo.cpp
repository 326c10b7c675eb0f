// A landscape painted from fractal noise: sky with clouds, two ranges of
// hills fading into haze, a meadow whose grass texture grows coarser towards
// the viewer, scattered flowers and stones, a vignette and sensor noise. The
// noise sums octaves whose amplitude halves as the frequency doubles, close
// to the 1/f spectrum of natural images, so neighbouring pixels differ by a
// few levels almost everywhere and by much more at edges, as in a photograph.
#include "synthetic_photo.h"

#include <algorithm>
#include <cmath>

namespace zv::bench {
namespace {

uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

float lattice(int32_t x, int32_t y, uint32_t seed) {
    return static_cast<float>(hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) >> 8) * (1.0f / 16777216.0f);
}

// Smoothly interpolated value noise in [0, 1).
float valueNoise(float x, float y, uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    const float u = x - fx, v = y - fy;
    const float su = u * u * (3 - 2 * u), sv = v * v * (3 - 2 * v);
    const float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    const float c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * su) + ((c + (d - c) * su) - (a + (b - a) * su)) * sv;
}

// Fractal sum of `octaves` octaves, normalised to [0, 1).
float fbm(float x, float y, int octaves, uint32_t seed) {
    float sum = 0, amplitude = 1, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * valueNoise(x, y, seed + static_cast<uint32_t>(o));
        total += amplitude;
        amplitude *= 0.5f;
        x *= 2.03f;
        y *= 2.03f;
    }
    return sum / total;
}

float mix(float a, float b, float t) { return a + (b - a) * t; }
float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

struct Colour {
    float r, g, b;
};
Colour mix(Colour a, Colour b, float t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }
Colour scale(Colour a, float s) { return {a.r * s, a.g * s, a.b * s}; }

}  // namespace

std::vector<uint8_t> makeSyntheticPhoto(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float unit = w / 2480.0f;  // features keep their size in pixels at 300 dpi
    // Ridge lines of the far and near hills, per column.
    std::vector<float> farRidge(width), nearRidge(width);
    for (uint32_t x = 0; x < width; ++x) {
        const float fx = static_cast<float>(x);
        farRidge[x] = h * (0.30f + 0.07f * (fbm(fx / (700 * unit), 0.5f, 7, 11) - 0.5f) * 2);
        nearRidge[x] = h * (0.43f + 0.05f * (fbm(fx / (450 * unit), 3.5f, 7, 23) - 0.5f) * 2);
    }
    uint32_t noiseState = 0x9E3779B9u;
    auto grain = [&noiseState]() {
        // Roughly Gaussian: the sum of three uniform values, sigma about 1.7 levels.
        float s = 0;
        for (int i = 0; i < 3; ++i) {
            noiseState ^= noiseState << 13;
            noiseState ^= noiseState >> 17;
            noiseState ^= noiseState << 5;
            s += static_cast<float>(noiseState >> 8) * (1.0f / 16777216.0f);
        }
        return (s - 1.5f) * 6.0f;
    };
    for (uint32_t y = 0; y < height; ++y) {
        const float fy = static_cast<float>(y);
        uint8_t* out = rgb.data() + size_t{y} * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x);
            Colour c;
            if (fy < farRidge[x]) {
                // Sky: deep blue overhead to pale at the horizon, clouds lit from above.
                const float t = fy / farRidge[x];
                c = mix(Colour{55, 105, 185}, Colour{200, 218, 232}, t * t);
                const float cloud = fbm(fx / (520 * unit), fy / (210 * unit), 7, 5);
                const float density = smoothstep(0.48f, 0.72f, cloud);
                const float shade = 0.80f + 0.25f * fbm(fx / (300 * unit), (fy - 40 * unit) / (120 * unit), 5, 7);
                c = mix(c, scale(Colour{245, 245, 248}, std::min(shade, 1.02f)), density);
            } else if (fy < nearRidge[x]) {
                // Far hills: bluish, hazier towards their top.
                const float t = (fy - farRidge[x]) / (nearRidge[x] - farRidge[x] + 1);
                const float rock = fbm(fx / (90 * unit), fy / (60 * unit), 6, 31);
                c = mix(Colour{120, 138, 165}, Colour{80, 100, 95}, t);
                c = scale(c, 0.78f + 0.45f * rock);
            } else {
                // Meadow: upright grass blades, coarser towards the viewer.
                const float depth = (fy - nearRidge[x]) / (h - nearRidge[x] + 1);  // 0 far .. 1 near
                const float blades = fbm(fx / (6 * unit), fy / (20 * unit), 5, 41);
                const float tufts = fbm(fx / (40 * unit), fy / (70 * unit), 4, 47);
                const float patches = fbm(fx / (350 * unit), fy / (180 * unit), 6, 43);
                c = mix(Colour{70, 105, 45}, Colour{150, 160, 60}, patches);
                c = scale(c, 0.55f + (0.35f + 0.4f * depth) * blades + 0.35f * tufts);
                // Flowers: small discs on a jittered grid.
                const float cell = 48 * unit;
                const auto cx = static_cast<int32_t>(fx / cell), cy = static_cast<int32_t>(fy / cell);
                const uint32_t f = hash(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), 77);
                if ((f & 7) == 0) {
                    const float px = (static_cast<float>(cx) + 0.2f + 0.6f * static_cast<float>((f >> 8) & 255) / 255) * cell;
                    const float py = (static_cast<float>(cy) + 0.2f + 0.6f * static_cast<float>((f >> 16) & 255) / 255) * cell;
                    const float r = (0.08f + 0.1f * static_cast<float>(f >> 28) / 15) * cell;
                    const float d2 = (fx - px) * (fx - px) + (fy - py) * (fy - py);
                    if (d2 < r * r) {
                        static const Colour kPetals[4] = {{230, 60, 50}, {245, 215, 70}, {240, 240, 235}, {170, 90, 200}};
                        c = scale(kPetals[(f >> 4) & 3], 0.75f + 0.25f * (1 - d2 / (r * r)));
                    }
                }
                // Stones near the bottom: shaded ellipses.
                const float sx = 420 * unit, sy = 170 * unit;
                for (int i = 0; i < 3; ++i) {
                    const float ox = w * (0.2f + 0.3f * static_cast<float>(i)) + 90 * unit * static_cast<float>(i * i);
                    const float oy = h * (0.80f + 0.06f * static_cast<float>(i % 2));
                    const float ex = (fx - ox) / (sx * (0.5f + 0.25f * static_cast<float>(i))), ey = (fy - oy) / sy;
                    const float e = ex * ex + ey * ey;
                    if (e < 1) {
                        const float light = 0.55f + 0.45f * (1 - std::sqrt(e)) - 0.25f * ey;
                        const float lichen = fbm(fx / (25 * unit), fy / (25 * unit), 5, 53 + static_cast<uint32_t>(i));
                        c = scale(Colour{150, 145, 135}, light * (0.7f + 0.6f * lichen));
                    }
                }
            }
            // Vignette of the lens.
            const float dx = fx / w - 0.5f, dy = fy / h - 0.5f;
            c = scale(c, 1.0f - 0.55f * (dx * dx + dy * dy));
            const float g = grain();
            out[3 * x + 0] = static_cast<uint8_t>(std::clamp(c.r + g, 0.0f, 255.0f));
            out[3 * x + 1] = static_cast<uint8_t>(std::clamp(c.g + g * 0.8f, 0.0f, 255.0f));
            out[3 * x + 2] = static_cast<uint8_t>(std::clamp(c.b + g * 1.1f, 0.0f, 255.0f));
        }
    }
    return rgb;
}

}  // namespace zv::bench
