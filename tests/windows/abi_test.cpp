// The library as its callers reach it.
//
// Everywhere: the ABI cases through the shared library as linked (on
// Windows through the import library, so every export must resolve by its
// decorated name to the plain one) give the digests of abi_golden.txt,
// which the native build of the same sources produced.
//
// On Windows also: ZVRPAK00.dll loaded with LoadLibrary; each export found
// by name and by ordinal at the same address, nothing at the empty
// ordinals; and the cases called through those addresses. On 32 bits each
// call goes through a thunk that enters the export with the stack at each
// misalignment a caller may leave (esp mod 16 = 0, 4, 8, 12) and measures
// what the export removed from the stack: 4 bytes per argument (stdcall),
// with the caller's registers kept.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "abi_cases.h"
#include "abi_golden.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zv::abi {
namespace {

std::vector<CaseDigest> golden() {
    std::vector<CaseDigest> digests;
    std::istringstream in(kAbiGolden);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        if (line.empty() || space == std::string::npos) continue;
        digests.push_back({line.substr(space + 1), std::stoull(line.substr(0, space), nullptr, 16)});
    }
    return digests;
}

// Compares case by case, so that a difference names its case; prints the
// whole list when anything differs (abi_golden.txt is that list, made by the
// native build).
void expectGolden(const std::vector<CaseDigest>& got, const std::string& how) {
    const std::vector<CaseDigest> want = golden();
    EXPECT_FALSE(want.empty()) << "abi_golden.txt is empty";
    bool same = got.size() == want.size();
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        EXPECT_EQ(got[i].label, want[i].label) << how;
        EXPECT_EQ(got[i].digest, want[i].digest) << how << ": " << got[i].label;
        same = same && got[i].label == want[i].label && got[i].digest == want[i].digest;
    }
    EXPECT_EQ(got.size(), want.size()) << how;
    if (!same) ADD_FAILURE() << how << " gives these digests:\n" << formatDigests(got);
}

TEST(Abi, LinkedExportsGiveTheGoldenDigests) {
    expectGolden(runCases(typedCaller(linkedExports())), "the linked exports");
}

#if defined(_WIN32)

template <class Function>
Function as(FARPROC address) {
    Function f;
    static_assert(sizeof f == sizeof address);
    std::memcpy(&f, &address, sizeof f);
    return f;
}

class LoadedDll : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryW(L"ZVRPAK00.dll");
        ASSERT_NE(module_, nullptr) << "LoadLibrary(ZVRPAK00.dll) failed, error " << GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    FARPROC byName(Export which) const { return GetProcAddress(module_, info(which).name); }
    static const ExportInfo& info(Export which) { return kExports[static_cast<int>(which)]; }

    HMODULE module_ = nullptr;
};

TEST_F(LoadedDll, EachExportByNameAndByOrdinal) {
    for (const ExportInfo& e : kExports) {
        const FARPROC named = GetProcAddress(module_, e.name);
        const FARPROC numbered = GetProcAddress(module_, MAKEINTRESOURCEA(e.ordinal));
        EXPECT_NE(named, nullptr) << e.name;
        EXPECT_EQ(named, numbered) << e.name << " and ordinal " << e.ordinal;
    }
    for (const WORD empty : {0, 3, 4, 10})
        EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(empty)), nullptr) << "ordinal " << empty;
    // Plain names only: no decorated duplicates.
    EXPECT_EQ(GetProcAddress(module_, "ZVCompressImage@44"), nullptr);
    EXPECT_EQ(GetProcAddress(module_, "_ZVCompressImage@44"), nullptr);
    EXPECT_EQ(GetProcAddress(module_, "DllMain"), nullptr);
}

#if defined(__i386__)

// Calls `function` with `count` 32-bit arguments pushed right to left, the
// stack pointer at its entry (where the return address lies) congruent to
// `misalignment` modulo 16. Stores the bytes the function removed from the
// stack and the values of esi and edi after the call, which the thunk set to
// 0x51515151 and 0xD1D1D1D1 before it.
extern "C" int32_t zvCallAtAlignment(const void* function, const uint32_t* arguments, uint32_t count,
                                     uint32_t misalignment, uint32_t* after);
asm(R"(
    .text
    .globl _zvCallAtAlignment
_zvCallAtAlignment:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  12(%ebp), %esi        # arguments
    movl  16(%ebp), %ecx        # count, at least 1
    leal  -512(%esp), %eax      # the entry stack pointer: 16-aligned, then misaligned
    andl  $-16, %eax
    addl  20(%ebp), %eax
    leal  4(%eax,%ecx,4), %esp  # above it: the return address and the arguments
1:  pushl -4(%esi,%ecx,4)
    decl  %ecx
    jnz   1b
    movl  %esp, %ebx            # callee-saved: where the arguments start
    movl  $0x51515151, %esi
    movl  $0xD1D1D1D1, %edi
    call  *8(%ebp)
    movl  %esp, %ecx
    subl  %ebx, %ecx            # what the callee removed
    movl  24(%ebp), %edx
    movl  %ecx, (%edx)
    movl  %esi, 4(%edx)
    movl  %edi, 8(%edx)
    leal  -12(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret

# Return the stack pointer at their entry; the first removes its two
# arguments (stdcall), the second leaves them (cdecl).
    .globl _zvStackAtEntryStdcall
_zvStackAtEntryStdcall:
    movl  %esp, %eax
    ret   $8
    .globl _zvStackAtEntryCdecl
_zvStackAtEntryCdecl:
    movl  %esp, %eax
    ret
)");
extern "C" void zvStackAtEntryStdcall();
extern "C" void zvStackAtEntryCdecl();

// The thunk itself: the entry alignment it promises and the bytes it
// measures, on functions whose answer is known.
TEST(StackThunk, MisalignsAndMeasures) {
    const uint32_t words[2] = {1, 2};
    for (const uint32_t misalignment : {0u, 4u, 8u, 12u}) {
        uint32_t after[3] = {};
        const auto entry = static_cast<uint32_t>(
            zvCallAtAlignment(reinterpret_cast<const void*>(&zvStackAtEntryStdcall), words, 2, misalignment, after));
        EXPECT_EQ(entry % 16, misalignment);
        EXPECT_EQ(after[0], 8u);
        EXPECT_EQ(after[1], 0x51515151u);
        zvCallAtAlignment(reinterpret_cast<const void*>(&zvStackAtEntryCdecl), words, 2, misalignment, after);
        EXPECT_EQ(after[0], 0u);
    }
}

TEST_F(LoadedDll, CasesAtEveryStackMisalignmentCalleePopsItsArguments) {
    for (const uint32_t misalignment : {0u, 4u, 8u, 12u}) {
        const std::string how = "ZVRPAK00.dll loaded, esp mod 16 = " + std::to_string(misalignment);
        uint32_t calls = 0;
        const Caller call = [&](Export which, const std::vector<uintptr_t>& arguments) -> int32_t {
            const ExportInfo& e = info(which);
            EXPECT_EQ(arguments.size(), e.arguments) << e.name;
            std::vector<uint32_t> words(arguments.begin(), arguments.end());
            uint32_t after[3] = {};
            const int32_t result = zvCallAtAlignment(reinterpret_cast<const void*>(byName(which)), words.data(),
                                                     static_cast<uint32_t>(words.size()), misalignment, after);
            EXPECT_EQ(after[0], 4 * words.size()) << e.name << " removed the wrong number of bytes, " << how;
            EXPECT_EQ(after[1], 0x51515151u) << e.name << " changed esi, " << how;
            EXPECT_EQ(after[2], 0xD1D1D1D1u) << e.name << " changed edi, " << how;
            ++calls;
            return result;
        };
        expectGolden(runCases(call), how);
        EXPECT_GT(calls, 100u);
    }
}

#else

TEST_F(LoadedDll, CasesThroughTheLoadedExports) {
    ExportTable table{};
    table.getCompressBufferSize = as<decltype(table.getCompressBufferSize)>(byName(Export::getCompressBufferSize));
    table.compressImage = as<decltype(table.compressImage)>(byName(Export::compressImage));
    table.expandRle = as<decltype(table.expandRle)>(byName(Export::expandRle));
    table.compressBitsImage = as<decltype(table.compressBitsImage)>(byName(Export::compressBitsImage));
    table.compressGlyph = as<decltype(table.compressGlyph)>(byName(Export::compressGlyph));
    table.expandBitsRle = as<decltype(table.expandBitsRle)>(byName(Export::expandBitsRle));
    table.getCompressBitsBufferSize =
        as<decltype(table.getCompressBitsBufferSize)>(byName(Export::getCompressBitsBufferSize));
    expectGolden(runCases(typedCaller(table)), "ZVRPAK00.dll loaded");
}

#endif
#endif

}  // namespace
}  // namespace zv::abi
