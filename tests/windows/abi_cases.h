// A fixed set of calls of every export (every method through both
// compression calls, the glyph compressor, both expanders, the size
// queries), each reduced to a digest of its result and output bytes.
//
// The native build and both Windows builds run the same cases, whichever
// way the exports are reached (linked, or resolved at run time and called
// through a thunk); every build must produce the digests recorded in
// abi_golden.txt, which the native build checks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zvrpak.h"

namespace zv::abi {

enum class Export : uint8_t {
    getCompressBufferSize,
    compressImage,
    expandRle,
    compressBitsImage,
    compressGlyph,
    expandBitsRle,
    getCompressBitsBufferSize,
};

struct ExportInfo {
    Export which;
    const char* name;
    uint16_t ordinal;
    uint8_t arguments;  // each one machine word; the callee pops 4 bytes each on i686
};

// The export table of ZVRPAK00 (ordinals 3 and 4 are empty).
extern const ExportInfo kExports[7];

// The seven functions, however they were reached.
struct ExportTable {
    decltype(&ZVGetCompressBufferSize) getCompressBufferSize;
    decltype(&ZVCompressImage) compressImage;
    decltype(&ZVExpandRLE) expandRle;
    decltype(&ZVCompressBitsImage) compressBitsImage;
    decltype(&ZVCompressGlyph) compressGlyph;
    decltype(&ZVExpandBitsRLE) expandBitsRle;
    decltype(&ZVGetCompressBitsBufferSize) getCompressBitsBufferSize;
};

// The functions as this program was linked against them.
ExportTable linkedExports();

// Makes one call: the export and its arguments, one machine word each, in
// the order of the prototype.
using Caller = std::function<int32_t(Export, const std::vector<uintptr_t>&)>;

// A caller that calls through the table with the prototypes' types.
Caller typedCaller(const ExportTable& table);

struct CaseDigest {
    std::string label;
    uint64_t digest;  // FNV-1a over the result and the bytes written
};

std::vector<CaseDigest> runCases(const Caller& call);

// One line per case, "digest label", as abi_golden.txt holds them.
std::string formatDigests(const std::vector<CaseDigest>& digests);

}  // namespace zv::abi
