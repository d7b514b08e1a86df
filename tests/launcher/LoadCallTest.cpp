// The launcher's declaration of "Load" against the sample runtime's real
// export: a call through it leaves the stack pointer where it was. A
// convention that does not match (stdcall, which pops the argument in the
// callee) shows only in a 32-bit build, as a stack pointer 4 bytes off after
// the call; the 64-bit twin has one convention and passes either way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "LoadFunction.h"
#include "TestSupport.h"

namespace {

/// How far the stack pointer moved across one call of `load` through the
/// launcher's declaration, with the argument the launcher passes.
__attribute__((noinline)) std::intptr_t StackDriftAcrossLoad(LoadFunction load)
{
    std::uintptr_t before = 0;
    std::uintptr_t after = 0;
#if defined(__x86_64__)
    asm volatile("mov %%rsp, %0" : "=r"(before) : : "memory");
    load(nullptr);
    asm volatile("mov %%rsp, %0" : "=r"(after) : : "memory");
#else
    asm volatile("mov %%esp, %0" : "=r"(before) : : "memory");
    load(nullptr);
    asm volatile("mov %%esp, %0" : "=r"(after) : : "memory");
#endif
    return static_cast<std::intptr_t>(after - before);
}

TEST(LoadCall, LeavesTheStackPointerWhereItWas)
{
    test::ScratchDirectory scratch(L"load-call");
    std::wstring dll = scratch / L"Pelmora.dll";
    test::CopyTo(PELMORA_DLL, dll);
    test::ScopedEnvironment environment;
    environment.Set(L"PELMORA_RECORD", L"load-call.log");
    environment.Set(L"PELMORA_RESULT", nullptr);

    HMODULE runtime = LoadLibraryW(dll.c_str());
    ASSERT_NE(runtime, nullptr);
    auto load = reinterpret_cast<LoadFunction>(reinterpret_cast<void*>(GetProcAddress(runtime, "Load")));
    ASSERT_NE(load, nullptr);
    std::intptr_t drift[3] = {};
    for (std::intptr_t& d : drift)
        d = StackDriftAcrossLoad(load);
    FreeLibrary(runtime);

    for (std::intptr_t d : drift)
        EXPECT_EQ(d, 0) << "the stack pointer moved across Load: its declared convention is not the runtime's";
    std::vector<std::string> lines = test::Lines(test::ReadBytes(scratch / L"load-call.log"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "load argument=0"), 3);
}

}  // namespace
