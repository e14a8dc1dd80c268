// Reading a checksum file of 100,000 lines: the text parsed into entries,
// against splitting the same text into lines with std::getline (the least any
// reader does), measured in the same run. Best of 5 rounds each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "ui/checksum_files.h"

namespace {

using Clock = std::chrono::steady_clock;

double BestMilliseconds(int rounds, void (*work)(const std::string&), const std::string& text)
{
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        work(text);
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

std::size_t Sink = 0;

void Parse(const std::string& text)
{
    Sink += ParseChecksumText(text, "/data/", '/').entries.size();
}

void SplitLines(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Sink += line.size();
    }
}

}  // namespace

int main()
{
    const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    std::string text;
    for (int line = 0; line < 100000; ++line) {
        text += digest + "  folder" + std::to_string(line % 97) + "/file-" + std::to_string(line) + ".dat\n";
    }
    const double parse = BestMilliseconds(5, Parse, text);
    const double split = BestMilliseconds(5, SplitLines, text);
    std::printf("checksum file of 100,000 lines (%.1f MiB), best of 5, ms\n", double(text.size()) / (1 << 20));
    std::printf("  read into entries %.1f, split into lines with std::getline %.1f, ratio %.2f\n", parse, split,
                parse / split);
    return Sink == 0;
}
