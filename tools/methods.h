// What the program knows of each method: the depths it takes, whether it
// loses detail, which row transformations it honours and the variants worth
// comparing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvtool {

struct MethodInfo {
    uint16_t number;
    const char* summary;
    std::vector<uint32_t> depths;
    bool lossy;
    bool mirrors;                   // honours a mirrored row order
    bool inverts;                   // honours the inversion bit 0x8000 of options
    bool bitsEntry;                 // reachable through ZVCompressBitsImage (240 is not)
    std::vector<uint16_t> variants; // the variants that give different streams
    uint16_t maxVariant;            // larger variants are refused by the method
};

inline constexpr uint32_t kInvertOption = 0x8000;  // method 5: complement the pixel bits
inline constexpr uint32_t kRgbOrderOption = 1;     // methods 20, 21, 22: pixel bytes are red, green, blue

const std::vector<MethodInfo>& allMethods();
const MethodInfo* findMethod(uint32_t number);
bool acceptsDepth(const MethodInfo& method, uint32_t bitsPerPixel);
// "3, 4, 5, 10, 11, 20, 21, 22, 240"
std::string methodList();
// "1, 4 or 8"
std::string depthList(const MethodInfo& method);

struct MethodChoice {
    uint16_t method = 0;
    uint16_t variant = 0;
};
// "10", "22.1"; throws UsageError for anything else.
MethodChoice parseMethod(const std::string& text);
// "10" for variant 0 of a method without variants, else "22.1".
std::string methodLabel(uint16_t method, uint16_t variant);

}  // namespace zvtool
