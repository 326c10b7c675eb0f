/*
 * Holds the table of compression methods and the lookups, text lists and parsing built on it. The
 * command line's method text goes through parseMethod, which accepts only numbers found in the
 * table, and other code then uses findMethod to learn a method's depths and abilities. Error
 * messages take their lists from the same table, so a new row shows up in them without further
 * changes.
 */
#include "methods.h"

#include <cstdlib>

#include "tool_error.h"

namespace zvtool {

// Built on the first call and constant afterwards, so pointers handed out by findMethod stay valid
// and threads may read it together.
const std::vector<MethodInfo>& allMethods() {
    // Values follow the field order of MethodInfo; the four flags are lossy, mirrors, inverts and
    // bitsEntry. Row order is the order methodList prints.
    static const std::vector<MethodInfo> methods = {
        {3, "byte runs of rows", {1}, false, false, false, true, {0}, 0xFFFF},
        {4, "row commands relative to the row above", {1}, false, false, false, true, {0}, 0xFFFF},
        {5, "predictor and run codes", {1, 4, 8}, false, true, true, true, {0}, 0xFFFF},
        {10, "Huffman-coded horizontal differences", {8}, false, false, false, true, {0}, 0xFFFF},
        {11, "4 x 4 Walsh-Hadamard blocks", {8}, true, false, false, true, {0, 1}, 0xFFFF},
        {20, "Huffman-coded plane records", {24, 32}, false, true, false, true, {0}, 0xFFFF},
        {21, "block-coded colour bands", {24, 32}, true, true, false, true, {0}, 0xFFFF},
        {22, "block-coded bands, halved colour planes", {24, 32}, true, true, false, true, {0, 1, 2}, 2},
        {240, "BI_RLE4 / BI_RLE8 items", {4, 8}, false, false, false, false, {0}, 0xFFFF},
    };
    return methods;
}

// Returns null for a number not in the table.
const MethodInfo* findMethod(uint32_t number) {
    for (const MethodInfo& m : allMethods())
        if (m.number == number) return &m;
    return nullptr;
}

bool acceptsDepth(const MethodInfo& method, uint32_t bitsPerPixel) {
    for (uint32_t d : method.depths)
        if (d == bitsPerPixel) return true;
    return false;
}

std::string methodList() {
    std::string list;
    for (const MethodInfo& m : allMethods()) list += (list.empty() ? "" : ", ") + std::to_string(m.number);
    return list;
}

std::string depthList(const MethodInfo& method) {
    std::string list;
    for (size_t i = 0; i < method.depths.size(); ++i) {
        // Puts " or " before the last entry and commas before the others: {1, 4, 8} gives "1, 4 or
        // 8", {24, 32} gives "24 or 32".
        if (i) list += i + 1 == method.depths.size() ? " or " : ", ";
        list += std::to_string(method.depths[i]);
    }
    return list;
}

MethodChoice parseMethod(const std::string& text) {
    const auto number = [&](const std::string& part, uint32_t max) -> uint32_t {
        char* end = nullptr;
        // Digits are checked first because strtoul would also take leading spaces, a sign or
        // trailing text. An empty part fails too, so "22." and ".1" are refused.
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos)
            throw UsageError("bad method \"" + text + "\": write METHOD or METHOD.VARIANT, e.g. 10 or 22.1");
        const unsigned long v = std::strtoul(part.c_str(), &end, 10);
        // A number too long for strtoul comes back as ULONG_MAX and is refused here as well.
        if (v > max) throw UsageError("bad method \"" + text + "\": number out of range");
        return static_cast<uint32_t>(v);
    };
    const size_t dot = text.find('.');
    MethodChoice choice;
    choice.method = static_cast<uint16_t>(number(text.substr(0, dot), 0xFFFF));
    // Splits at the first dot only, so in "22.1.0" the variant part is "1.0" and fails the digit
    // check.
    if (dot != std::string::npos) choice.variant = static_cast<uint16_t>(number(text.substr(dot + 1), 0xFFFF));
    const MethodInfo* m = findMethod(choice.method);
    if (!m) throw UsageError("unknown method " + std::to_string(choice.method) + " (methods: " + methodList() + ")");
    // 22.3 is refused because that row's limit is 2. Rows with 0xFFFF let any 16-bit variant
    // through, even one not listed among those worth comparing.
    if (choice.variant > m->maxVariant)
        throw UsageError("method " + std::to_string(choice.method) + " takes variants 0 to " +
                         std::to_string(m->maxVariant) + ", not " + std::to_string(choice.variant));
    return choice;
}

std::string methodLabel(uint16_t method, uint16_t variant) {
    const MethodInfo* m = findMethod(method);
    // Method 10 variant 0 reads "10", but 11 variant 0 reads "11.0" because that method lists two
    // variants. A nonzero variant or an unknown method is written with the dot.
    if (variant == 0 && m && m->variants.size() == 1) return std::to_string(method);
    return std::to_string(method) + "." + std::to_string(variant);
}

}  // namespace zvtool
