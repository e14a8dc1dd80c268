// The progress ring, drawn with the GDI+ flat operations of the toolkit: a
// half-transparent black shadow arc and, over it, a yellow-to-green gradient
// arc, both 12 wide with an arrow anchor at the moving end, anti-aliased.
#include "ui/progress_ring.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/toolkit.h"
#include "ui/main_window.h"

namespace {

// GDI+ values the ring is drawn with.
constexpr int WrapModeTile = 0;
constexpr int UnitWorld = 0;
constexpr int LineCapArrowAnchor = 20;
constexpr int SmoothingModeAntiAlias = 4;
constexpr std::uint32_t RingYellow = 0xFFFFFF00;
constexpr std::uint32_t RingGreen = 0xFF00EE00;
constexpr std::uint32_t ShadowBlack = 0x80000000;  // black at alpha 128
constexpr float PenWidth = 12.0f;
constexpr float StartAngle = 90.0f;  // the bottom of the ellipse

// Made by StartRingGraphics before any worker exists and released by
// StopRingGraphics after the last one has ended.
std::uintptr_t GdiplusToken = 0;
tk::GpBrush* RingBrush = nullptr;
tk::GpPen* RingPen = nullptr;
tk::GpPen* ShadowPen = nullptr;

// The percentage ReportProgress last drew for. Only ReportProgress reads or
// writes it, on the one worker alive at a time; nothing resets it. Atomic
// because a stopped worker, which counts as ended, may pass here once more
// while still unwinding from a read that returned late (it draws nothing).
std::atomic<std::int32_t> LastPercent{0};

// Finished rings, to show again without drawing them afresh. A ring's image
// depends only on the surface's size, the background colour it is drawn on
// and the sweep (all arcs are drawn with the same pens); a file draws about a
// hundred sweeps, and the same ones again for the next file. Emptied when the
// pens are made or released.
struct RingKey {
    int width;
    int height;
    std::uint32_t background;
    bool drawn;   // false: the cleared surface alone
    float angle;  // the sweep as drawn; 0 when not drawn
    bool operator<(const RingKey& other) const
    {
        return std::tie(width, height, background, drawn, angle) <
               std::tie(other.width, other.height, other.background, other.drawn, other.angle);
    }
};
constexpr std::size_t MostFinishedRings = 256;  // 64 KiB each on the 200 x 80 ring; a run needs 101
std::mutex FinishedRingsLock;
std::map<RingKey, std::vector<std::uint32_t>> FinishedRings;

// The run the words speak of: the lengths of its files as far as they are
// measured, the file under way and when the run began. Written by the
// worker, the measuring thread and, at an abort, the user-interface thread.
struct RunWords {
    std::mutex lock;
    int generation = 0;  // of the run; a measure of an earlier run is dropped
    std::vector<std::int64_t> fileBytes;
    int measured = 0;         // the files whose length is in fileBytes, from the first
    std::int64_t total = 0;   // of every file, once all are measured
    int file = -1;            // 0-based; -1 when there are no words
    int beforeFile = -1;      // the file that `before` is counted up to; -1: none
    std::int64_t before = 0;  // the bytes of the files before beforeFile
    std::chrono::steady_clock::time_point started;
    std::string words;  // what the ring says now
} runWords;

std::string Megabytes(std::int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(bytes) / 1e6);
    return text;
}

std::string Duration(double seconds)
{
    const long long whole = std::llround(seconds);
    if (whole < 1) return "less than 1 s";
    if (whole < 60) return std::to_string(whole) + " s";
    if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

// The words for a percentage of the file under way: until every file's
// length is known, which file of how many.
void UpdateWords(std::int32_t percent)
{
    std::lock_guard<std::mutex> hold(runWords.lock);
    const int file = runWords.file;
    const int files = int(runWords.fileBytes.size());
    if (file < 0 || file >= files) return;
    if (runWords.measured < files) {
        runWords.words = "file " + std::to_string(file + 1) + " of " + std::to_string(files);
        return;
    }
    if (runWords.beforeFile < 0 || runWords.beforeFile > file) {
        runWords.beforeFile = 0;
        runWords.before = 0;
    }
    for (; runWords.beforeFile < file; ++runWords.beforeFile) {
        runWords.before += runWords.fileBytes[std::size_t(runWords.beforeFile)];
    }
    const std::int64_t length = runWords.fileBytes[std::size_t(file)];
    const int share = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    const std::int64_t done = runWords.before + length / 100 * share + length % 100 * share / 100;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - runWords.started).count();
    runWords.words = ProgressWords(file + 1, files, done, runWords.total, seconds);
}

std::string CurrentWords()
{
    std::lock_guard<std::mutex> hold(runWords.lock);
    return runWords.words;
}

void ForgetFinishedRings()
{
    std::lock_guard<std::mutex> hold(FinishedRingsLock);
    FinishedRings.clear();
}

}  // namespace

void CreateProgressRing()
{
    tk::CreateDrawingSurface(ProgressRing, 140, 225, 200, 80);
    tk::SetAccessibleName(ProgressRing, "Progress of the current file", "");
}

int ReportProgress(std::int32_t percent)
{
    // A paused worker waits here before it draws; a stopped one leaves the
    // digest from here and never draws again.
    tk::ThreadSafePoint();
    if (percent != LastPercent.load(std::memory_order_relaxed)) {
        UpdateWords(percent);
        DrawProgressRing(percent * 3.6, ProgressRing);
        LastPercent.store(percent, std::memory_order_relaxed);
    }
    if (percent == 100) {
        UpdateWords(percent);  // a file whose first report is a repeated 100
        tk::SleepMilliseconds(100);  // show the full ring a moment
        tk::ThreadSafePoint();
        DrawProgressRing(0.0, ProgressRing);
    }
    return 0;
}

void DrawProgressRing(double sweep, int control)
{
    tk::Drawing* drawing = tk::BeginDrawing(control);
    if (drawing == nullptr) {
        return;
    }
    int width = tk::SurfaceWidth(control);
    int height = tk::SurfaceHeight(control);

    // Erase the last arc with the colour of the background.
    std::uint32_t background = tk::ReadDrawingPixel(drawing, 1, 1);
    // Written so that a sweep that is not a number draws nothing either.
    bool drawn = sweep > 0.0 && sweep <= 360.0 && RingPen != nullptr && ShadowPen != nullptr;
    auto angle = drawn ? static_cast<float>(sweep) : 0.0f;
    const RingKey key{width, height, background, drawn, angle};
    {
        std::lock_guard<std::mutex> hold(FinishedRingsLock);
        auto finished = FinishedRings.find(key);
        if (finished != FinishedRings.end()) {
            tk::WriteDrawingImage(drawing, finished->second);
            tk::SetDrawingValue(drawing, drawn ? static_cast<int>(std::lround(sweep / 3.6)) : 0);
            tk::SetDrawingWords(drawing, CurrentWords());
            tk::EndDrawing(drawing);
            return;
        }
    }
    tk::FillDrawingRect(drawing, 0, 0, width, height, background);

    tk::GpGraphics* graphics = nullptr;
    tk::GdipCreateFromHDC(drawing, &graphics);
    drawn = drawn && graphics != nullptr;
    // Assistive tools hear the percentage the ring shows, 0 when it is empty.
    tk::SetDrawingValue(drawing, drawn ? static_cast<int>(std::lround(sweep / 3.6)) : 0);
    tk::SetDrawingWords(drawing, CurrentWords());
    if (graphics != nullptr) {
        tk::GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
        if (drawn) {
            tk::GdipDrawArc(graphics, ShadowPen, 13.0f, 13.0f, static_cast<float>(width - 26),
                            static_cast<float>(height - 26), StartAngle, angle);
            tk::GdipDrawArc(graphics, RingPen, 12.0f, 12.0f, static_cast<float>(width - 27),
                            static_cast<float>(height - 27), StartAngle, angle);
        }
        tk::GdipDeleteGraphics(graphics);
        std::vector<std::uint32_t> image = tk::ReadDrawingImage(drawing);
        std::lock_guard<std::mutex> hold(FinishedRingsLock);
        if (FinishedRings.size() >= MostFinishedRings) {
            FinishedRings.clear();
        }
        FinishedRings.emplace(key, std::move(image));
    }
    tk::EndDrawing(drawing);
}

int BeginProgressWords(int files)
{
    std::lock_guard<std::mutex> hold(runWords.lock);
    ++runWords.generation;
    runWords.fileBytes.assign(std::size_t(std::max(0, files)), 0);
    runWords.measured = 0;
    runWords.total = 0;
    runWords.file = -1;
    runWords.beforeFile = -1;
    runWords.before = 0;
    runWords.started = std::chrono::steady_clock::now();
    runWords.words.clear();
    return runWords.generation;
}

void NoteFileLength(int generation, int file, std::int64_t bytes)
{
    std::lock_guard<std::mutex> hold(runWords.lock);
    if (generation != runWords.generation || file != runWords.measured ||
        std::size_t(file) >= runWords.fileBytes.size()) {
        return;
    }
    runWords.fileBytes[std::size_t(file)] = bytes < 0 ? 0 : bytes;
    runWords.total += runWords.fileBytes[std::size_t(file)];
    ++runWords.measured;
}

void NoteProgressFile(int file)
{
    std::lock_guard<std::mutex> hold(runWords.lock);
    runWords.file = file;
}

void EndProgressWords()
{
    std::lock_guard<std::mutex> hold(runWords.lock);
    ++runWords.generation;
    runWords.fileBytes.clear();
    runWords.measured = 0;
    runWords.file = -1;
    runWords.words.clear();
}

void SetProgressWords(const std::string& words)
{
    std::lock_guard<std::mutex> hold(runWords.lock);
    runWords.words = words;
}

std::string ProgressWords(int file, int files, std::int64_t done, std::int64_t total, double seconds)
{
    std::string words = "file " + std::to_string(file) + " of " + std::to_string(files) + ", " + Megabytes(done) +
                        " of " + Megabytes(total) + " MB";
    // A speed needs a measure: some bytes over a moment.
    if (done <= 0 || seconds < 0.2) return words;
    const double rate = double(done) / seconds;
    words += ", " + Megabytes(std::llround(rate)) + " MB/s";
    if (done < total) words += ", about " + Duration(double(total - done) / rate) + " left";
    return words;
}

void StartRingGraphics(std::int32_t width, std::int32_t height)
{
    EndProgressWords();
    ForgetFinishedRings();
    tk::GdiplusStartup(&GdiplusToken);
    tk::PointF from{12.0f, 12.0f};
    tk::PointF to{static_cast<float>(width + 3.0), static_cast<float>(height + 3.0)};
    tk::GdipCreateLineBrush(&from, &to, RingYellow, RingGreen, WrapModeTile, &RingBrush);
    tk::GdipCreatePen2(RingBrush, PenWidth, UnitWorld, &RingPen);
    tk::GdipCreatePen1(ShadowBlack, PenWidth, UnitWorld, &ShadowPen);
    tk::GdipSetPenEndCap(RingPen, LineCapArrowAnchor);
    tk::GdipSetPenEndCap(ShadowPen, LineCapArrowAnchor);
}

void StopRingGraphics()
{
    tk::GdipDeletePen(RingPen);
    tk::GdipDeletePen(ShadowPen);
    RingPen = nullptr;
    ShadowPen = nullptr;
    tk::GdiplusShutdown(GdiplusToken);
    RingBrush = nullptr;  // lives until GDI+ is shut down
    ForgetFinishedRings();
}
