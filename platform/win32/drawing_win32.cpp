// Images, drawing surfaces and the GDI+ flat API the progress ring uses.
//
// A drawing surface keeps its own 24-bit image. Any thread may open it for
// drawing; the surface's lock keeps painting and drawing apart, and ending a
// drawing puts the image on the screen at once, from the drawing thread.
#include "platform/win32/backend_win32.h"

#include <algorithm>
#include <cstring>

// The GDI+ flat API, declared here with plain types: the C++ wrapper headers
// bring much we do not use. The statuses are GDI+'s Status values.
extern "C" {
// The fields in the order and types GdiplusStartup reads them, since it is passed by pointer to
// the system's GDI+.
struct QuorvilGdiplusStartupInput {
    UINT32 GdiplusVersion;
    void* DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;
};
int WINAPI GdiplusStartup(ULONG_PTR* token, const QuorvilGdiplusStartupInput* input, void* output);
void WINAPI GdiplusShutdown(ULONG_PTR token);
int WINAPI GdipCreateLineBrush(const tk::PointF* point1, const tk::PointF* point2, UINT32 color1, UINT32 color2,
                               int wrapMode, void** lineGradient);
int WINAPI GdipCreatePen1(UINT32 color, float width, int unit, void** pen);
int WINAPI GdipCreatePen2(void* brush, float width, int unit, void** pen);
int WINAPI GdipSetPenEndCap(void* pen, int endCap);
int WINAPI GdipCreateFromHDC(HDC dc, void** graphics);
int WINAPI GdipSetSmoothingMode(void* graphics, int smoothingMode);
int WINAPI GdipDrawArc(void* graphics, void* pen, float x, float y, float width, float height, float startAngle,
                       float sweepAngle);
int WINAPI GdipDeleteGraphics(void* graphics);
int WINAPI GdipDeletePen(void* pen);
}

namespace tk {

// One open drawing: the surface's lock is held from BeginDrawing until EndDrawing deletes this,
// and `dc` has the surface's bitmap selected so that GDI and GDI+ draw straight into its bits.
// `value` and `words` wait here and reach the surface and assistive tools only when the drawing
// ends.
struct Drawing {
    win32::Control* control;
    HDC dc;
    HGDIOBJ oldBitmap;
    LONG value = -1;  // set by SetDrawingValue; -1: not set
    bool hasWords = false;
    std::wstring words;  // set by SetDrawingWords
};

}  // namespace tk

namespace tk::win32 {

namespace {

// The background behind an image view: its container's colour, or the
// dialog face colour of pages and the window.
HBRUSH BackgroundBehind(HWND hwnd) {
    // A parent that is a page or the main window is no control record, or not a container, so it
    // falls back to the face colour below.
    int parent = ControlNumberOf(GetParent(hwnd));
    Control* container = FindControl(parent);
    if (container && container->backBrush && container->kind == Kind::Container) return container->backBrush;
    return GetSysColorBrush(COLOR_BTNFACE);
}

// Paints the `shown` copy rather than `bits`, so a paint sees one finished drawing even while
// another thread is drawing the next one. Callers hold no lock needed here but `shownLock`, which
// this takes for the blit alone.
void ShowSurface(Control& control, HDC dc) {
    SurfaceState& surface = *control.surface;
    BITMAPINFO info = TopDownBitmapInfo(surface.width, surface.height, 24);
    EnterCriticalSection(&surface.shownLock);
    SetDIBitsToDevice(dc, 0, 0, DWORD(surface.width), DWORD(surface.height), 0, 0, 0, UINT(surface.height),
                      surface.shown.data(), &info, DIB_RGB_COLORS);
    LeaveCriticalSection(&surface.shownLock);
}

}  // namespace

// The drawings each thread has open, so that a thread that ends in the middle
// of one still lets go of its surface.
thread_local std::vector<Drawing*> OpenDrawings;

// Copied under `shownLock` because EndDrawing on another thread may replace the words at the same
// moment; empty for a control with no surface.
std::wstring SurfaceWords(Control& control) {
    if (!control.surface) return std::wstring();
    EnterCriticalSection(&control.surface->shownLock);
    std::wstring words = control.surface->words;
    LeaveCriticalSection(&control.surface->shownLock);
    return words;
}

void EndThreadDrawings() {
    while (!OpenDrawings.empty()) EndDrawing(OpenDrawings.back());
}

// Sizes below 1 become 1, so the DIB section and the buffers are never empty.
void InitSurface(Control& control, int width, int height) {
    auto surface = std::make_unique<SurfaceState>();
    surface->width = width > 0 ? width : 1;
    surface->height = height > 0 ? height : 1;
    // Each row is padded to a multiple of 4 bytes, as DIB rows are: width 5 gives 15 bytes, (15 +
    // 3) & ~3 = 16; width 1 gives 3, rounded to 4.
    surface->stride = (surface->width * 3 + 3) & ~3;
    surface->value = 0;
    BITMAPINFO info = TopDownBitmapInfo(surface->width, surface->height, 24);
    void* bits = nullptr;
    // When this fails, `bitmap` and `bits` stay null; BeginDrawing, PaintSurface and the driver
    // check for that and then do nothing.
    surface->bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    surface->bits = static_cast<unsigned char*>(bits);
    const std::size_t bytes = std::size_t(surface->stride) * std::size_t(surface->height);
    // Both the drawing image and the shown copy start white, so a paint before any drawing shows
    // white.
    if (surface->bits) std::memset(surface->bits, 0xFF, bytes);
    surface->shown.assign(bytes, 0xFF);
    InitializeCriticalSection(&surface->lock);
    InitializeCriticalSection(&surface->shownLock);
    control.surface = std::move(surface);
}

// On the user-interface thread: never waits for a drawing another thread
// has open (which may be a thread stopped at that point).
void PaintSurface(Control& control, HDC dc) {
    if (!control.surface || !control.surface->bits) return;
    ShowSurface(control, dc);
}

// The whole client area is filled first, so the parts beyond the image and its transparent pixels
// show the background. The image is drawn at its own size from the top left, never scaled; an
// unknown image number leaves only the background.
void PaintImageView(Control& control, HDC dc) {
    RECT area;
    GetClientRect(control.hwnd, &area);
    FillRect(dc, &area, BackgroundBehind(control.hwnd));
    auto found = Images.find(control.image);
    if (found == Images.end() || !found->second.bitmap) return;
    const Image& image = found->second;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, image.bitmap);
    // AC_SRC_ALPHA makes AlphaBlend use per-pixel alpha, which expects the premultiplied colours
    // StoreImage makes.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, 0, 0, image.width, image.height, source, 0, 0, image.width, image.height, blend);
    SelectObject(source, old);
    DeleteDC(source);
}

// Deletes each surface's bitmap and both critical sections, then drops the surface, so later
// BeginDrawing, SurfaceWidth and PaintSurface calls find no surface.
void ReleaseImagesAndSurfaces() {
    for (auto& [number, control] : Controls) {
        if (!control.surface) continue;
        if (control.surface->bitmap) DeleteObject(control.surface->bitmap);
        DeleteCriticalSection(&control.surface->lock);
        DeleteCriticalSection(&control.surface->shownLock);
        control.surface.reset();
    }
    for (auto& [number, image] : Images) {
        if (image.bitmap) DeleteObject(image.bitmap);
    }
    Images.clear();
}

// Both stay -1 until what they count is recorded.
int LiveThreadsAtGdiplusShutdown = -1;
int LiveThreadsAtToolkitStop = -1;

}  // namespace tk::win32

namespace tk {

using namespace tk::win32;

// Runs on the user-interface thread, as Images is also read there while painting. A non-positive
// size or null data does nothing; storing under a number already used deletes the old bitmap.
void StoreImage(int image, int width, int height, const unsigned char* rgba) {
    OnUi([&] {
        if (width <= 0 || height <= 0 || !rgba) return;
        BITMAPINFO info = TopDownBitmapInfo(width, height, 32);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap) return;
        // AlphaBlend wants blue, green, red, alpha with the colours
        // premultiplied by alpha.
        unsigned char* out = static_cast<unsigned char*>(bits);
        // RGBA in, BGRA out, each colour scaled by alpha and rounded: red 200 at alpha 128 gives
        // (200 * 128 + 127) / 255 = 100.
        for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) {
            unsigned alpha = rgba[i * 4 + 3];
            out[i * 4 + 0] = static_cast<unsigned char>((rgba[i * 4 + 2] * alpha + 127) / 255);
            out[i * 4 + 1] = static_cast<unsigned char>((rgba[i * 4 + 1] * alpha + 127) / 255);
            out[i * 4 + 2] = static_cast<unsigned char>((rgba[i * 4 + 0] * alpha + 127) / 255);
            out[i * 4 + 3] = static_cast<unsigned char>(alpha);
        }
        // Creates the entry when the number is new.
        Image& stored = Images[image];
        if (stored.bitmap) DeleteObject(stored.bitmap);
        stored = Image{width, height, bitmap};
    });
}

// ---- drawing surfaces ------------------------------------------------------

Drawing* BeginDrawing(int control) {
    // The control records do not change after start-up, so any thread may
    // look one up.
    Control* target = FindControl(control);
    // Null for a control with no surface, or whose bitmap could not be made; callers' other calls
    // accept a null drawing and do nothing.
    if (!target || !target->surface || !target->surface->bitmap) return nullptr;
    // Waits while another thread has a drawing of this surface open, or while the driver reads or
    // saves its image.
    EnterCriticalSection(&target->surface->lock);
    // Looked at under the lock: once the user-interface thread has stopped a
    // thread and then drawn, that thread draws nothing over it.
    volatile LONG* stopMark = CurrentThreadStopMark();
    if (stopMark && *stopMark) {
        LeaveCriticalSection(&target->surface->lock);
        return nullptr;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = dc ? SelectObject(dc, target->surface->bitmap) : nullptr;
    // On failure the lock is let go, so the surface is not left locked with no drawing to end it.
    if (!dc || !old) {
        if (dc) DeleteDC(dc);
        LeaveCriticalSection(&target->surface->lock);
        return nullptr;
    }
    Drawing* drawing = new Drawing{target, dc, old, -1, false, std::wstring()};
    // Recorded per thread, so EndThreadDrawings can end it if the thread stops before EndDrawing.
    OpenDrawings.push_back(drawing);
    return drawing;
}

// Size is fixed once InitSurface has run, so no lock is taken; 0 when there is no surface.
int SurfaceWidth(int control) {
    Control* target = FindControl(control);
    return target && target->surface ? target->surface->width : 0;
}

int SurfaceHeight(int control) {
    Control* target = FindControl(control);
    return target && target->surface ? target->surface->height : 0;
}

// GetPixel gives 0x00BBGGRR; this repacks as 0xRRGGBB, so red 0xFF with green 0x80 becomes
// 0xFF8000. A point outside the image gives CLR_INVALID and so 0, the same as black.
std::uint32_t ReadDrawingPixel(Drawing* drawing, int x, int y) {
    if (!drawing) return 0;
    COLORREF colour = GetPixel(drawing->dc, x, y);
    if (colour == CLR_INVALID) return 0;
    return (std::uint32_t(GetRValue(colour)) << 16) | (std::uint32_t(GetGValue(colour)) << 8) | GetBValue(colour);
}

void FillDrawingRect(Drawing* drawing, int x, int y, int width, int height, std::uint32_t rgb) {
    if (!drawing) return;
    // `rgb` is 0xRRGGBB; a brush is made and deleted for each call.
    HBRUSH brush = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    RECT area{x, y, x + width, y + height};
    FillRect(drawing->dc, &area, brush);
    DeleteObject(brush);
}

// The surface's bitmap is a top-down DIB section of 24 bits: blue, green, red.
std::vector<std::uint32_t> ReadDrawingImage(Drawing* drawing) {
    std::vector<std::uint32_t> pixels;
    if (!drawing) return pixels;
    SurfaceState& surface = *drawing->control->surface;
    GdiFlush();  // what GDI+ and GDI drew, in the bits
    pixels.reserve(std::size_t(surface.width) * std::size_t(surface.height));
    for (int row = 0; row < surface.height; ++row) {
        const unsigned char* line = surface.bits + std::size_t(row) * std::size_t(surface.stride);
        for (int column = 0; column < surface.width; ++column) {
            const unsigned char* pixel = line + std::size_t(column) * 3;
            pixels.push_back((std::uint32_t(pixel[2]) << 16) | (std::uint32_t(pixel[1]) << 8) | pixel[0]);
        }
    }
    return pixels;
}

// Nothing is written unless there are exactly width × height values; each value's top byte is
// ignored.
void WriteDrawingImage(Drawing* drawing, const std::vector<std::uint32_t>& pixels) {
    if (!drawing) return;
    SurfaceState& surface = *drawing->control->surface;
    const auto width = std::size_t(surface.width);
    if (pixels.size() != width * std::size_t(surface.height)) return;
    // GDI may batch its drawing; flushing first keeps a batched fill from landing on top of the
    // pixels written here.
    GdiFlush();
    for (int row = 0; row < surface.height; ++row) {
        unsigned char* line = surface.bits + std::size_t(row) * std::size_t(surface.stride);
        const std::uint32_t* from = pixels.data() + std::size_t(row) * width;
        for (std::size_t column = 0; column < width; ++column) {
            line[column * 3] = static_cast<unsigned char>(from[column]);
            line[column * 3 + 1] = static_cast<unsigned char>(from[column] >> 8);
            line[column * 3 + 2] = static_cast<unsigned char>(from[column] >> 16);
        }
    }
}

// In order: flush, give up the DC, copy the image to `shown`, put it on the screen, let go of the
// lock, then tell assistive tools. The pointer is invalid afterwards.
void EndDrawing(Drawing* drawing) {
    if (!drawing) return;
    auto open = std::find(OpenDrawings.begin(), OpenDrawings.end(), drawing);
    if (open != OpenDrawings.end()) OpenDrawings.erase(open);
    Control& control = *drawing->control;
    SurfaceState& surface = *control.surface;
    GdiFlush();
    SelectObject(drawing->dc, drawing->oldBitmap);
    DeleteDC(drawing->dc);
    bool newWords = false;
    EnterCriticalSection(&surface.shownLock);
    // `shown` is stride × height bytes, the same as `bits`, padding included.
    std::memcpy(surface.shown.data(), surface.bits, surface.shown.size());
    // The words are replaced only when they were set in this drawing and differ, and only then are
    // tools told the value changed.
    if (drawing->hasWords && drawing->words != surface.words) {
        surface.words = drawing->words;
        newWords = true;
    }
    LeaveCriticalSection(&surface.shownLock);
    // Straight onto the screen: GetDC sends no message to the window's thread.
    if (HDC screen = GetDC(control.hwnd)) {
        ShowSurface(control, screen);
        ReleaseDC(control.hwnd, screen);
    }
    // Held until the blit is done, so the next drawing's copy and blit cannot go ahead of this one
    // on the screen.
    LeaveCriticalSection(&surface.lock);
    // A value set with SetDrawingValue; -1 means it was not set, and nothing is announced.
    if (drawing->value >= 0) AnnounceSurfaceValue(control, drawing->value);
    if (newWords) NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, control.hwnd, OBJID_CLIENT, CHILDID_SELF);
    delete drawing;
}

void SetDrawingValue(Drawing* drawing, int percent) {
    // Negatives become 0, since -1 marks the value as not set: -5 is announced as 0.
    if (drawing) drawing->value = percent < 0 ? 0 : percent;
}

void SetDrawingWords(Drawing* drawing, const std::string& words) {
    if (!drawing) return;
    // Marks the words as set, so that setting them to empty still replaces non-empty words.
    drawing->hasWords = true;
    drawing->words = win32::Wide(words);
}

// ---- the GDI+ flat API -----------------------------------------------------

int GdiplusStartup(std::uintptr_t* token) {
    // Version 1, no debug callback, and the background thread left on, so no output structure is
    // needed.
    QuorvilGdiplusStartupInput input{1, nullptr, FALSE, FALSE};
    ULONG_PTR value = 0;
    int status = ::GdiplusStartup(&value, &input, nullptr);
    *token = value;
    return status;
}

void GdiplusShutdown(std::uintptr_t token) {
    // Recorded before the shutdown, for the driver's ThreadsAliveAtGraphicsShutdown.
    LiveThreadsAtGdiplusShutdown = CountLiveThreads();
    ::GdiplusShutdown(ULONG_PTR(token));
}

// The wrappers below pass straight through, casting the toolkit's GDI+ object types to the untyped
// pointers the flat API takes, and return GDI+'s status (0 for success).
int GdipCreateLineBrush(const PointF* point1, const PointF* point2, std::uint32_t argb1, std::uint32_t argb2,
                        int wrapMode, GpBrush** brush) {
    return ::GdipCreateLineBrush(point1, point2, argb1, argb2, wrapMode, reinterpret_cast<void**>(brush));
}

int GdipCreatePen1(std::uint32_t argb, float width, int unit, GpPen** pen) {
    return ::GdipCreatePen1(argb, width, unit, reinterpret_cast<void**>(pen));
}

int GdipCreatePen2(GpBrush* brush, float width, int unit, GpPen** pen) {
    return ::GdipCreatePen2(brush, width, unit, reinterpret_cast<void**>(pen));
}

int GdipSetPenEndCap(GpPen* pen, int lineCap) { return ::GdipSetPenEndCap(pen, lineCap); }

// Draws into the drawing's DC, so the graphics belongs between BeginDrawing and EndDrawing, which
// deletes that DC.
int GdipCreateFromHDC(Drawing* drawing, GpGraphics** graphics) {
    if (!drawing) return 2;  // InvalidParameter
    return ::GdipCreateFromHDC(drawing->dc, reinterpret_cast<void**>(graphics));
}

int GdipSetSmoothingMode(GpGraphics* graphics, int smoothingMode) {
    return ::GdipSetSmoothingMode(graphics, smoothingMode);
}

int GdipDrawArc(GpGraphics* graphics, GpPen* pen, float x, float y, float width, float height, float startAngle,
                float sweepAngle) {
    return ::GdipDrawArc(graphics, pen, x, y, width, height, startAngle, sweepAngle);
}

int GdipDeleteGraphics(GpGraphics* graphics) { return ::GdipDeleteGraphics(graphics); }

int GdipDeletePen(GpPen* pen) { return ::GdipDeletePen(pen); }

}  // namespace tk
