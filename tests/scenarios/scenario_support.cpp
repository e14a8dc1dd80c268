// The scenarios' common ground; see scenario_support.h.
#include "tests/scenarios/scenario_support.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <random>

#include <png.h>

#include "digest/sha256_digests.h"
#include "digest/sha512_digests.h"
#include "ui/progress_ring.h"

namespace fs = std::filesystem;

namespace {

// Stays true for the rest of the process once HandleEvent has returned false; ResetProgram does
// not clear it, so every later ServeEvents call returns false without polling.
bool CloseHandled = false;

// With overwrite false, a variable that is already set keeps its value, even an empty one.
// Otherwise it is set on both platforms; setenv is always told to overwrite because the check has
// already been made.
void SetEnvironmentVariable(const char* name, const char* value, bool overwrite)
{
    if (!overwrite && std::getenv(name) != nullptr) {
        return;
    }
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer: Qt's libraries are not built with it, and the
// hand-offs inside them (Qt's thread pool, its event queue) go through locks
// the sanitizer cannot see. Memory operations that those libraries make are
// not checked; every access of our own still is. The same list as
// tests/toolkit/qt.tsan-suppressions, built in so that no setting is needed.
extern "C" const char* __tsan_default_suppressions()
{
    // Each line is one suppression rule that names a shared library by its file name; the list
    // ends with a line break.
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n";
}
#endif

// Both the environment and this process's C locale are set. The environment covers anything that
// reads LC_ALL later. QT_QPA_PLATFORM is only a default, so a value already in the environment
// chooses another platform.
void PrepareTestProcess()
{
    // The Text tab hashes the locale's bytes: make them UTF-8, whatever the
    // machine running the tests was set to.
    SetEnvironmentVariable("LC_ALL", "C.UTF-8", true);
    // Changing LC_ALL in the environment does not change the locale this running process already
    // uses, so it is set here as well.
    std::setlocale(LC_ALL, "C.UTF-8");
    SetEnvironmentVariable("QT_QPA_PLATFORM", "offscreen", false);
}

// Runs once per test process, through the gtest environment, before any test's SetUp.
void ProgramEnvironment::SetUp()
{
    StartUp();
}

void ProgramEnvironment::TearDown()
{
    // Should a thread of the program still be blocked, the process ends in
    // ShutDown, before RUN_ALL_TESTS could give the run's result: so it ends
    // with that result.
    ShutDown(testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
}

// Drains every pending event. CloseHandled is tested before each poll, so after the close request
// no further event is taken from the queue.
bool ServeEvents()
{
    tk::Event event{};
    while (!CloseHandled && tk::drive::PollEvent(event)) {
        if (!HandleEvent(event)) {
            CloseHandled = true;  // the loop ends here; nothing after it is read
        }
    }
    return !CloseHandled;
}

// The condition is checked after events are served and before the deadline, so one that becomes
// true just at the deadline still counts. With seconds at 0, events are served once and the
// condition is checked once. Between rounds the loop sleeps 2 ms.
bool WaitUntil(const std::function<bool()>& condition, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        ServeEvents();
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        tk::SleepMilliseconds(2);
    }
}

// Zero or a negative duration serves no events at all.
void ServeEventsFor(int milliseconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        ServeEvents();
        tk::SleepMilliseconds(2);
    }
}

void Click(int button)
{
    tk::drive::ClickButton(button);
    ServeEvents();
}

// Abort comes first so that no worker can add rows after the list is cleared. Events are served
// before the tab switch so the handlers for these changes run first. The ring is cleared last.
void ResetProgram()
{
    Click(AbortButton);  // stops a worker that is still alive
    tk::ClearListItems(TaskList);
    tk::HideNotice(TaskNotice);
    tk::SetControlText(StartButton, "Start");
    tk::SetControlText(PauseButton, "Pause");
    tk::drive::CheckOption(OptionSha224);
    tk::drive::SelectTreeFolder(FolderTree, "");
    tk::drive::ReplaceText(TextInput, "");
    ServeEvents();
    tk::SelectTab(MainPanel, TextTab);
    DrawProgressRing(0.0, ProgressRing);
}

// When create_directory returns false because the name already exists, a new random name is drawn
// and the loop tries again; other errors throw. weakly_canonical gives the base with symbolic
// links and dot parts resolved.
TempFolder::TempFolder()
{
    std::random_device random;
    fs::path base = fs::weakly_canonical(fs::temp_directory_path());
    for (;;) {
        path = base / ("quorvil-scenario-" + std::to_string(random()));
        if (fs::create_directory(path)) {
            break;
        }
    }
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string TempFolder::TreeText() const
{
    // make_preferred turns "/" into the platform's separator, so /tmp/quorvil-scenario-7 becomes
    // "/tmp/quorvil-scenario-7/", and on Windows the path gets a backslash at the end.
    return PathText(path) + PathText(fs::path("/").make_preferred());
}

std::string PathText(const fs::path& path)
{
    // The char8_t bytes are copied unchanged, so the result is the path in UTF-8.
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void WriteFileBytes(const fs::path& file, const std::string& bytes)
{
    // Binary mode, so line breaks are written as given; a failed write is not reported.
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void MakeSparseFile(const fs::path& file, std::int64_t size)
{
    { std::ofstream out(file, std::ios::binary); }
    fs::resize_file(file, static_cast<std::uintmax_t>(size));
}

std::string EngineFileDigest(const std::string& algorithm, const std::string& path)
{
    if (algorithm == "SHA224") {
        return Sha224FileDigest(path);
    }
    if (algorithm == "SHA256") {
        return Sha256FileDigest(path);
    }
    if (algorithm == "SHA384") {
        return Sha384FileDigest(path);
    }
    if (algorithm == "SHA512") {
        return Sha512FileDigest(path);
    }
    // A name it does not know records a non-fatal test failure and returns an empty digest.
    ADD_FAILURE() << "no algorithm " << algorithm;
    return "";
}

std::string AlgorithmOfDigest(const std::string& digest)
{
    // These are the hex lengths: 224, 256, 384 and 512 bits at 4 bits per character give 56, 64,
    // 96 and 128.
    switch (digest.size()) {
    case 56:
        return "SHA224";
    case 64:
        return "SHA256";
    case 96:
        return "SHA384";
    case 128:
        return "SHA512";
    default:
        return "";
    }
}

std::string FieldText(std::initializer_list<std::string> lines)
{
    // For example, {"ab"} gives "\nab\n", and an empty list gives "\n".
    std::string text = "\n";
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

std::string DigestFieldText(const std::string& digest)
{
    // At 64 characters or fewer (SHA-224, SHA-256) the digest stays on one line. SHA-384's 96
    // characters split 48 + 48 and SHA-512's 128 split 64 + 64. With an odd length, the second
    // half gets the extra character.
    if (digest.size() <= 64) {
        return FieldText({digest});
    }
    std::size_t half = digest.size() / 2;
    return FieldText({digest.substr(0, half), digest.substr(half)});
}

std::vector<TaskRow> ReadTaskRows()
{
    std::vector<TaskRow> rows;
    int count = tk::CountListItems(TaskList);
    for (int row = 0; row < count; ++row) {
        // Column 0 is taken as the path and column 1 as the result.
        rows.push_back({tk::GetListItemText(TaskList, row, 0), tk::GetListItemText(TaskList, row, 1)});
    }
    return rows;
}

void ChooseFolder(const TempFolder& folder, int expectedEntries)
{
    // The tree reads a folder's subfolders once, when it first opens it: a
    // test makes its folders before it chooses the first.
    ASSERT_TRUE(tk::drive::SelectTreeFolder(FolderTree, folder.TreeText())) << folder.TreeText();
    // The selection is handled before its text is compared.
    ServeEvents();
    ASSERT_EQ(tk::GetControlText(FolderTree), folder.TreeText());
    ASSERT_TRUE(WaitUntil([&] { return tk::CountListItems(FileList) == expectedEntries; }))
        << "the file list shows " << tk::CountListItems(FileList) << " entries, not " << expectedEntries;
}

std::vector<std::string> FileListNames()
{
    std::vector<std::string> names;
    int count = tk::CountListItems(FileList);
    for (int entry = 0; entry < count; ++entry) {
        names.push_back(tk::GetListItemText(FileList, entry, 0));
    }
    return names;
}

std::string ScreenshotPath(const std::string& name)
{
    fs::path folder = QUORVIL_SCREENSHOT_DIR;
    std::error_code ignored;
    // The folder is created on every call and errors are ignored, so a folder that cannot be made
    // only shows up when the image is written.
    fs::create_directories(folder, ignored);
    return PathText(folder / (name + ".png"));
}

std::vector<std::uint32_t> RingImage()
{
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 200; ++x) {
            pixels.push_back(tk::drive::SurfacePixel(ProgressRing, x, y));
        }
    }
    return pixels;
}

bool RingPixelDrawn(int x, int y)
{
    // Any colour other than pure white counts, including a faint anti-aliased edge such as
    // 0xFEFEFE.
    return tk::drive::SurfacePixel(ProgressRing, x, y) != 0xFFFFFF;
}

bool RingBlank()
{
    int width = tk::SurfaceWidth(ProgressRing);
    int height = tk::SurfaceHeight(ProgressRing);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The scan stops at the first drawn pixel.
            if (RingPixelDrawn(x, y)) {
                return false;
            }
        }
    }
    return true;
}

bool ReadPngImage(const std::string& pngPath, RgbImage& image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    std::ifstream in(pngPath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole file is read into memory; a missing or unreadable file gives no bytes and so
    // false.
    if (bytes.empty() || !png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        return false;
    }
    // The format is set after the header is read, so libpng converts any stored form (palette,
    // grey, alpha) to three packed bytes per pixel.
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    // The caller's image is only changed here, after a successful read; on any failure it is left
    // as it was.
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (std::size_t at = 0; at < image.pixels.size(); ++at) {
        // Three bytes are packed into 0x00RRGGBB, matching SurfacePixel and RgbImage::At.
        image.pixels[at] = (std::uint32_t{rgb[at * 3]} << 16) | (std::uint32_t{rgb[at * 3 + 1]} << 8) | rgb[at * 3 + 2];
    }
    return true;
}

bool WritePngImage(const std::string& pngPath, const RgbImage& image)
{
    std::vector<unsigned char> rgb;
    for (std::uint32_t pixel : image.pixels) {
        rgb.push_back(static_cast<unsigned char>(pixel >> 16));
        rgb.push_back(static_cast<unsigned char>(pixel >> 8));
        // The top byte of each pixel is dropped.
        rgb.push_back(static_cast<unsigned char>(pixel));
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The first call has no buffer and only reports the size needed; the second call writes into a
    // buffer of that size.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
        return false;
    }
    std::vector<unsigned char> bytes(size);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, rgb.data(), 0, nullptr)) {
        return false;
    }
    std::ofstream out(pngPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
    // The result reflects the stream's state after the write, so an unopenable path gives false.
    return static_cast<bool>(out);
}

RgbImage ShownControlImage(int control)
{
    RgbImage image;
    std::string path = ScreenshotPath("control-" + std::to_string(control) + "-as-shown");
    // The 50 ms of serving lets pending paints land before the capture. The capture goes through a
    // screenshot file that is read back; a failure there leaves the image at width 0.
    ServeEventsFor(50);  // pending paints first
    if (tk::drive::SaveControlImage(control, path)) {
        ReadPngImage(path, image);
    }
    return image;
}

RgbImage RingSurfaceImage()
{
    RgbImage image;
    image.width = tk::SurfaceWidth(ProgressRing);
    image.height = tk::SurfaceHeight(ProgressRing);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Pixels are stored row by row, as RgbImage::At indexes them.
            image.pixels.push_back(tk::drive::SurfacePixel(ProgressRing, x, y));
        }
    }
    return image;
}

int ColourDistance(std::uint32_t a, std::uint32_t b)
{
    int largest = 0;
    for (int shift : {16, 8, 0}) {
        // The result is the largest channel difference, not their sum: 0x102030 against 0x0A2040
        // differs by 6, 0 and 16, which gives 16.
        int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        largest = std::max(largest, difference < 0 ? -difference : difference);
    }
    return largest;
}
