# 32-bit x86 Linux (SSE2), linked statically so that the programs run without
# 32-bit shared libraries: natively where the kernel executes 32-bit code
# (-DQUORVIL_I386_NATIVE=ON), else under qemu-i386-static, which offers the
# newest instruction sets it emulates (-cpu max).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_ASM_FLAGS_INIT "-m32")
# glibc warns that a static program would need its own shared libraries for
# name lookups; the tests make none.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static -Wl,--no-warnings")
# Debian's 32-bit libraries (libssl-dev:i386 for the benchmark), never the
# 64-bit ones that pkg-config and the default search would offer.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_CRYPTO_LIBRARY /usr/lib/i386-linux-gnu/libcrypto.a CACHE FILEPATH "32-bit libcrypto")
option(QUORVIL_I386_NATIVE "Run the 32-bit programs directly rather than under qemu" OFF)
if(NOT QUORVIL_I386_NATIVE)
  find_program(QEMU_I386 qemu-i386-static REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_I386} -cpu max)
endif()
