// Speed and memory of the digest engine, measured side by side with OpenSSL
// in the same run: memory digests against libcrypto's EVP interface, file
// digests against `openssl dgst`, and the peak memory of a file digest.
//
// Usage: engine_bench [--memory-only] [folder for the 1 GiB test file]   (default: the temp folder)
// --memory-only skips the file digests and the peak memory (no 1 GiB file).

#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "digest/sha256_digests.h"
#include "digest/sha256_internal.h"
#include "digest/sha512_digests.h"
#include "digest/sha512_internal.h"
#include "digest/x86_features.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Algorithm {
    const char* name;
    DigestText (*memory)(const void*, std::int32_t, ProgressRoutine);
    DigestText (*file)(const std::string&, ProgressRoutine);
    const EVP_MD* (*evp)();
};

const Algorithm Algorithms[] = {
    {"sha224", Sha224MemoryDigest, Sha224FileDigest, EVP_sha224},
    {"sha256", Sha256MemoryDigest, Sha256FileDigest, EVP_sha256},
    {"sha384", Sha384MemoryDigest, Sha384FileDigest, EVP_sha384},
    {"sha512", Sha512MemoryDigest, Sha512FileDigest, EVP_sha512},
};

volatile unsigned char Sink;

// Rounds of each measurement and the bytes hashed in each round; --quick
// (for the test command's run) takes fewer of both.
// It also leaves out the 256 MiB buffers.
int Rounds = 7;
std::size_t BytesPerRound = std::size_t(64) << 20;
bool Quick = false;

// Best throughput in MB/s of two kinds of work on `bytes` bytes, over rounds
// that alternate between them so that a change in the machine's speed during
// the run touches both alike.
struct PairOfSpeeds {
    double first = 0;
    double second = 0;
};

template <typename First, typename Second>
PairOfSpeeds BestMegabytesPerSecond(std::size_t bytes, First first, Second second) {
    std::size_t perRound = std::max<std::size_t>(1, BytesPerRound / std::max<std::size_t>(bytes, 1));
    auto timed = [&](auto& work) {
        auto start = Clock::now();
        for (std::size_t i = 0; i < perRound; ++i) work();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return double(bytes) * double(perRound) / seconds / 1e6;
    };
    PairOfSpeeds best;
    for (int round = 0; round < Rounds; ++round) {
        best.first = std::max(best.first, timed(first));
        best.second = std::max(best.second, timed(second));
    }
    return best;
}

void MemoryDigests() {
    std::printf("memory digests (best of %d alternating rounds), MB/s\n", Rounds);
    std::printf("  %-7s %10s %10s %10s %7s\n", "algo", "size", "quorvil", "openssl", "ratio");
    const std::size_t sizes[] = {64, 1024, 64 << 10, 1 << 20, 256 << 20};
    const char* sizeNames[] = {"64 B", "1 KiB", "64 KiB", "1 MiB", "256 MiB"};
    std::vector<unsigned char> buffer(256 << 20);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    for (const Algorithm& algorithm : Algorithms) {
        for (int s = 0; s < (Quick ? 4 : 5); ++s) {
            std::size_t size = sizes[s];
            PairOfSpeeds speeds = BestMegabytesPerSecond(
                size,
                [&] {
                    Sink = static_cast<unsigned char>(algorithm.memory(buffer.data(), std::int32_t(size), nullptr)[0]);
                },
                [&] {
                    unsigned char digest[EVP_MAX_MD_SIZE];
                    unsigned int length = 0;
                    EVP_Digest(buffer.data(), size, digest, &length, algorithm.evp(), nullptr);
                    Sink = digest[0];
                });
            double ours = speeds.first;
            double theirs = speeds.second;
            std::printf("  %-7s %10s %10.0f %10.0f %6.2fx\n", algorithm.name, sizeNames[s], ours, theirs,
                        ours / theirs);
        }
    }
}

// SHA-512 on each kernel this processor has, against libcrypto, 1 MiB buffers.
// Each kernel on a buffer of `size` bytes; the portable one only when
// `portable` (it is slow, and its figure does not change with the size).
void Sha512Kernels(std::size_t size, bool portable) {
    std::printf("sha512 on each kernel, %s buffer (best of %d alternating rounds), MB/s\n",
                size >= (std::size_t(1) << 20) * 256 ? "256 MiB" : "1 MiB", Rounds);
    std::printf("  %-16s %10s %10s %7s\n", "kernel", "quorvil", "openssl", "ratio");
    std::vector<unsigned char> buffer(size);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    const Sha512Kernel chosen = Sha512ActiveKernel();
    for (Sha512Kernel kernel : {Sha512Kernel::Portable, Sha512Kernel::Sse2, Sha512Kernel::Avx2, Sha512Kernel::Avx512,
                                Sha512Kernel::Avx2Vector, Sha512Kernel::Avx512Vector}) {
        if (!Sha512KernelAvailable(kernel) || (kernel == Sha512Kernel::Portable && !portable)) continue;
        Sha512UseKernel(kernel);
        PairOfSpeeds speeds = BestMegabytesPerSecond(
            size, [&] { Sink = static_cast<unsigned char>(Sha512MemoryDigest(buffer.data(), std::int32_t(size))[0]); },
            [&] {
                unsigned char digest[EVP_MAX_MD_SIZE];
                unsigned int length = 0;
                EVP_Digest(buffer.data(), size, digest, &length, EVP_sha512(), nullptr);
                Sink = digest[0];
            });
        std::printf("  %-16s %10.0f %10.0f %6.2fx\n", Sha512KernelName(kernel), speeds.first, speeds.second,
                    speeds.first / speeds.second);
    }
    Sha512UseKernel(chosen);
}

// Code elsewhere in a program (drawing, some memcpy variants) can leave the
// upper halves of the YMM registers in use; the legacy-encoded SSE and SHA
// instructions can then run much slower. SHA-256 of 64 KiB buffers, each right
// after an AVX instruction that leaves them in use, against the same without.
#if defined(__x86_64__) || defined(__i386__)
// Not compiled for AVX, so that the compiler adds no vzeroupper of its own
// on the way out; the assembler takes the AVX instructions all the same.
__attribute__((noinline)) void LeaveUpperHalvesInUse() {
    __asm__ volatile(
        "vpcmpeqd %%ymm0, %%ymm0, %%ymm0\n\t"
        "vmovdqa %%ymm0, %%ymm1\n\tvmovdqa %%ymm0, %%ymm2\n\tvmovdqa %%ymm0, %%ymm3\n\t"
        "vmovdqa %%ymm0, %%ymm4\n\tvmovdqa %%ymm0, %%ymm5\n\tvmovdqa %%ymm0, %%ymm6\n\tvmovdqa %%ymm0, %%ymm7"
        ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
}
#else
void LeaveUpperHalvesInUse() {}
#endif

void UpperHalvesInUse() {
    if (!ProcessorFeatures().avx) {
        std::printf("sha256 after code that leaves the upper vector halves in use: SKIPPED (no AVX)\n");
        return;
    }
    const std::size_t size = 64 << 10;
    std::vector<unsigned char> buffer(size, 0x5A);
    auto ours = [&](bool dirty) {
        return [&, dirty] {
            Sha256Context context;
            Sha256Init(&context);
            if (dirty) LeaveUpperHalvesInUse();  // after Init: its memset would clear them
            Sha256Update(&context, buffer.data(), std::int32_t(size), std::int64_t(size), nullptr);
            std::uint8_t digest[32];
            Sha256Final(&context, digest, std::int64_t(size), nullptr);
            Sink = digest[0];
        };
    };
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    auto theirs = [&](bool dirty) {
        return [&, dirty] {
            EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
            if (dirty) LeaveUpperHalvesInUse();
            EVP_DigestUpdate(context, buffer.data(), size);
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_DigestFinal_ex(context, digest, &length);
            Sink = digest[0];
        };
    };
    PairOfSpeeds quorvil = BestMegabytesPerSecond(size, ours(false), ours(true));
    PairOfSpeeds openssl = BestMegabytesPerSecond(size, theirs(false), theirs(true));
    EVP_MD_CTX_free(context);
    std::printf("sha256 of 64 KiB, each after AVX instructions that leave the upper vector halves in use "
                "(best of %d alternating rounds), MB/s\n", Rounds);
    std::printf("  quorvil: without %.0f, after %.0f, ratio %.2fx\n", quorvil.first, quorvil.second,
                quorvil.second / quorvil.first);
    std::printf("  openssl: without %.0f, after %.0f, ratio %.2fx\n", openssl.first, openssl.second,
                openssl.second / openssl.first);
}

double SecondsOf(const std::string& command) {
    auto start = Clock::now();
    int status = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status == 0 ? seconds : -1;
}

void FileDigests(const std::string& file, std::uint64_t bytes) {
    std::printf("file digests of a cached 1 GiB file (best of 3), MB/s\n");
    std::printf("  %-7s %10s %12s %7s\n", "algo", "quorvil", "openssl dgst", "ratio");
    for (const Algorithm& algorithm : Algorithms) {
        double ours = 1e9, theirs = 1e9;
        std::string command = std::string("openssl dgst -") + algorithm.name + " '" + file + "' > /dev/null";
        for (int round = 0; round < 3; ++round) {
            auto start = Clock::now();
            DigestText text = algorithm.file(file, nullptr);
            ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
            if (text.empty()) std::printf("  (could not read %s)\n", file.c_str());
            double seconds = SecondsOf(command);
            if (seconds > 0) theirs = std::min(theirs, seconds);
        }
        std::printf("  %-7s %10.0f %12.0f %6.2fx\n", algorithm.name, double(bytes) / ours / 1e6,
                    double(bytes) / theirs / 1e6, theirs / ours);
    }
}

// Peak resident memory of a child process that hashes `file` (or nothing).
long PeakKilobytes(const std::string& file) {
    pid_t child = fork();
    if (child == 0) {
        if (!file.empty()) Sink = static_cast<unsigned char>(Sha512FileDigest(file, nullptr).size());
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

void PeakMemory(const std::string& small, const std::string& large) {
    std::printf("peak memory of a file digest (resident set of a child process, KiB)\n");
    long none = PeakKilobytes("");
    long ofSmall = PeakKilobytes(small);
    long ofLarge = PeakKilobytes(large);
    std::printf("  no digest %ld, 1 MiB file %ld (+%ld), 1 GiB file %ld (+%ld)\n", none, ofSmall, ofSmall - none,
                ofLarge, ofLarge - none);
}

std::string WriteFile(const std::string& path, std::uint64_t bytes) {
    std::error_code error;
    if (std::filesystem::exists(path) && std::filesystem::file_size(path, error) == bytes) return path;
    std::ofstream out(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = char(i * 7 + (i >> 11));
    for (std::uint64_t done = 0; done < bytes; done += chunk.size())
        out.write(chunk.data(), std::streamsize(std::min<std::uint64_t>(chunk.size(), bytes - done)));
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    // Peak memory is measured first, while this process is still small: the
    // children it forks start from its size.
    bool memoryOnly = false;
    while (argc > 1 && std::string(argv[1]).rfind("--", 0) == 0) {
        const std::string option = argv[1];
        if (option == "--memory-only") {
            memoryOnly = true;
        } else if (option == "--quick") {
            Quick = true;
            Rounds = 3;
            BytesPerRound = std::size_t(8) << 20;
        } else {
            std::fprintf(stderr, "usage: engine_bench [--memory-only] [--quick] [folder]\n");
            return 2;
        }
        --argc;
        ++argv;
    }
    std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    std::printf("%d-bit program; kernels: %s, %s\n", int(sizeof(void*) * 8), Sha256KernelName(Sha256ActiveKernel()),
                Sha512KernelName(Sha512ActiveKernel()));
    if (memoryOnly) {
        MemoryDigests();
        Sha512Kernels(std::size_t(1) << 20, true);
        if (!Quick) Sha512Kernels(std::size_t(256) << 20, false);
        UpperHalvesInUse();
        return 0;
    }
    std::string large = WriteFile(folder + "/quorvil-bench-1GiB.bin", 1ULL << 30);
    std::string small = WriteFile(folder + "/quorvil-bench-1MiB.bin", 1ULL << 20);
    PeakMemory(small, large);
    SecondsOf("cat '" + large + "' > /dev/null");  // into the page cache
    FileDigests(large, 1ULL << 30);
    MemoryDigests();
    Sha512Kernels(std::size_t(1) << 20, true);
    Sha512Kernels(std::size_t(256) << 20, false);
    UpperHalvesInUse();
    std::filesystem::remove(large);
    std::filesystem::remove(small);
    return 0;
}
