# 32-bit Linux (-m32) with the host's g++ (Debian's g++-multilib), so that
# library and tests run with the 32-bit pointers and size_t of the 32-bit
# Windows DLL. GoogleTest comes from Debian's libgtest-dev:i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
