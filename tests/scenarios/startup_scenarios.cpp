// The program as it stands right after start-up, before the first event:
// the window, every control of the three tabs, and the ring's first report.
// These tests only look (or put back what they touched), so they share one
// fresh program.
#include <cstdint>
#include <string>

#include "digest/sha256_digests.h"
#include "digest/sha512_digests.h"
#include "tests/scenarios/scenario_support.h"
#include "ui/progress_ring.h"

namespace {

struct ControlPlace {
    int control;
    const char* name;
    int x, y, width, height;
};

// Every control with its place in its parent (the header strip, the window,
// or its tab's page).
constexpr ControlPlace ControlPlaces[] = {
    {HeaderStrip, "HeaderStrip", 0, 0, 540, 110},
    {LogoImage, "LogoImage", 20, 10, 105, 92},
    {TitleLabel, "TitleLabel", 170, 30, 200, 50},
    {SignLabel, "SignLabel", 370, 34, 50, 40},
    {MainPanel, "MainPanel", 20, 120, 500, 400},
    {PromptLabel, "PromptLabel", 0, 10, 500, 20},
    {TextInput, "TextInput", 10, 30, 480, 20},
    {Sha512Label, "Sha512Label", 12, 70, 100, 17},
    {Sha512Field, "Sha512Field", 10, 87, 480, 46},
    {Sha384Label, "Sha384Label", 12, 150, 100, 17},
    {Sha384Field, "Sha384Field", 10, 167, 480, 46},
    {Sha256Label, "Sha256Label", 12, 230, 100, 17},
    {Sha256Field, "Sha256Field", 10, 247, 480, 36},
    {Sha224Label, "Sha224Label", 12, 310, 100, 17},
    {Sha224Field, "Sha224Field", 10, 327, 480, 36},
    {FolderTree, "FolderTree", 0, 10, 245, 280},
    {FileList, "FileList", 245, 10, 246, 280},
    {OptionSha224, "OptionSha224", 100, 310, 60, 20},
    {OptionSha256, "OptionSha256", 170, 310, 60, 20},
    {OptionSha384, "OptionSha384", 240, 310, 60, 20},
    {OptionSha512, "OptionSha512", 310, 310, 60, 20},
    {NextButton, "NextButton", 150, 340, 200, 20},
    {TaskList, "TaskList", 0, 0, 492, 220},
    {ProgressRing, "ProgressRing", 140, 225, 200, 80},
    {StartButton, "StartButton", 140, 315, 200, 20},
    {PauseButton, "PauseButton", 40, 315, 90, 20},
    {AbortButton, "AbortButton", 350, 315, 90, 20},
    {CopyButton, "CopyButton", 140, 345, 200, 20},
};

struct ControlText {
    int control;
    const char* text;
};

constexpr ControlText ControlTexts[] = {
    {TitleLabel, "Quorvil"},
    {SignLabel, "\xC2\xA9"},
    {PromptLabel, "Type something:"},
    {TextInput, ""},
    {Sha512Label, "SHA512:"},
    {Sha384Label, "SHA384:"},
    {Sha256Label, "SHA256:"},
    {Sha224Label, "SHA224:"},
    {FolderTree, ""},  // nothing selected
    {OptionSha224, "SHA224"},
    {OptionSha256, "SHA256"},
    {OptionSha384, "SHA384"},
    {OptionSha512, "SHA512"},
    {NextButton, "Next"},
    {StartButton, "Start"},
    {PauseButton, "Pause"},
    {AbortButton, "Abort"},
    {CopyButton, "Copy all hashes"},
};

}  // namespace

TEST(StartUpState, WindowIsFixedTitledAndFocusIsInTheTextInput)
{
    EXPECT_EQ(tk::drive::WindowTitle(), "Quorvil version 1.0");
    tk::drive::Geometry client = tk::drive::WindowClientGeometry();
    EXPECT_EQ(client.width, 540);
    EXPECT_EQ(client.height, 540);
    EXPECT_FALSE(tk::drive::IsWindowResizable());
    EXPECT_EQ(tk::drive::SelectedTab(MainPanel), TextTab);
    EXPECT_EQ(tk::drive::FocusedControl(), static_cast<int>(TextInput));
}

TEST(StartUpState, EveryControlHasItsPlaceAndSize)
{
    for (const ControlPlace& place : ControlPlaces) {
        tk::drive::Geometry geometry = tk::drive::ControlGeometry(place.control);
        EXPECT_EQ(geometry.x, place.x) << place.name;
        EXPECT_EQ(geometry.y, place.y) << place.name;
        EXPECT_EQ(geometry.width, place.width) << place.name;
        EXPECT_EQ(geometry.height, place.height) << place.name;
    }
}

TEST(StartUpState, EveryControlHasItsText)
{
    for (const ControlText& text : ControlTexts) {
        EXPECT_EQ(tk::GetControlText(text.control), text.text) << "control " << text.control;
    }
}

TEST(StartUpState, TextTabShowsTheDigestsOfTheEmptyText)
{
    EXPECT_EQ(tk::GetControlText(Sha512Field), DigestFieldText(Sha512MemoryDigest("", 0)));
    EXPECT_EQ(tk::GetControlText(Sha384Field), DigestFieldText(Sha384MemoryDigest("", 0)));
    EXPECT_EQ(tk::GetControlText(Sha256Field), DigestFieldText(Sha256MemoryDigest("", 0)));
    EXPECT_EQ(tk::GetControlText(Sha224Field), DigestFieldText(Sha224MemoryDigest("", 0)));
}

TEST(StartUpState, DigestFieldsUseTheResultFontAndHeaderLabelsTheirOwn)
{
    std::string resultFace = tk::drive::ControlFontFace(Sha512Field);
    std::string defaultFace = tk::drive::ControlFontFace(PromptLabel);
    EXPECT_FALSE(resultFace.empty());
    EXPECT_NE(resultFace, defaultFace);
    for (int field : {Sha384Field, Sha256Field, Sha224Field}) {
        EXPECT_EQ(tk::drive::ControlFontFace(field), resultFace) << "field " << field;
    }
    EXPECT_NE(tk::drive::ControlFontFace(TitleLabel), defaultFace);
    EXPECT_NE(tk::drive::ControlFontFace(SignLabel), defaultFace);
}

// Sizes and weights as well as faces: the size in points becomes a character
// height in pixels for the display's vertical resolution.
TEST(StartUpState, FontsHaveTheirSizesAndWeights)
{
    struct FontCase {
        int control;
        int points;
        bool bold;
    };
    const FontCase cases[] = {
        {Sha512Field, 9, false}, {Sha384Field, 9, false}, {Sha256Field, 9, false},
        {Sha224Field, 9, false}, {TitleLabel, 24, true},  {SignLabel, 16, true},
    };
    const int dpi = tk::drive::ScreenDpiY();
    for (const FontCase& font : cases) {
        tk::drive::FontLook look = tk::drive::ControlFontLook(font.control);
        EXPECT_EQ(look.pixelHeight, (font.points * dpi + 36) / 72) << "control " << font.control << " at " << dpi << " dpi";
        EXPECT_EQ(look.bold, font.bold) << "control " << font.control;
    }
    EXPECT_FALSE(tk::drive::ControlFontLook(PromptLabel).bold);
}

// The digest fields show no scroll bar, though their text could scroll.
TEST(StartUpState, DigestFieldsShowNoScrollBars)
{
    for (int field : {Sha512Field, Sha384Field, Sha256Field, Sha224Field}) {
        EXPECT_FALSE(tk::drive::IsScrollBarShown(field, tk::ScrollBar::Vertical)) << "field " << field;
        EXPECT_FALSE(tk::drive::IsScrollBarShown(field, tk::ScrollBar::Horizontal)) << "field " << field;
    }
}

namespace {

// The columns of an image that hold text: a pixel that differs from the top
// pixel of its column (a themed background may shade from side to side).
struct InkColumns {
    int first = -1, last = -1;
};

InkColumns FindInk(const RgbImage& image)
{
    InkColumns ink;
    for (int x = 0; x < image.width; ++x) {
        for (int y = 1; y < image.height; ++y) {
            if (ColourDistance(image.At(x, y), image.At(x, 0)) > 60) {
                if (ink.first < 0) {
                    ink.first = x;
                }
                ink.last = x;
                break;
            }
        }
    }
    return ink;
}

}  // namespace

// The header as the screen shows it: the strip's dark grey around the logo
// and behind both labels, and their light blue-grey text.
TEST(StartUpState, HeaderShowsItsColours)
{
    constexpr std::uint32_t StripGrey = 0x404040, LabelText = 0xC8C8D7;
    RgbImage strip = ShownControlImage(HeaderStrip);
    ASSERT_GE(strip.width, 500);
    ASSERT_GE(strip.height, 100);
    // Beside the logo, between and after the labels, above and below them.
    const int samples[][2] = {{150, 20}, {150, 95}, {300, 15}, {300, 98}, {450, 30}, {520, 60}, {430, 90}};
    for (const auto& at : samples) {
        EXPECT_LE(ColourDistance(strip.At(at[0], at[1]), StripGrey), 2)
            << "strip at " << at[0] << ", " << at[1] << ": " << std::hex << strip.At(at[0], at[1]);
    }
    for (int label : {TitleLabel, SignLabel}) {
        RgbImage image = ShownControlImage(label);
        ASSERT_GT(image.width, 0) << "label " << label;
        EXPECT_LE(ColourDistance(image.At(1, 1), StripGrey), 2) << "label " << label << std::hex << image.At(1, 1);
        // The text's brightest pixel is the text colour itself.
        std::uint32_t brightest = 0;
        int brightestSum = -1;
        for (std::uint32_t pixel : image.pixels) {
            int sum = static_cast<int>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF));
            if (sum > brightestSum) {
                brightestSum = sum;
                brightest = pixel;
            }
        }
        EXPECT_LE(ColourDistance(brightest, LabelText), 6) << "label " << label << ": " << std::hex << brightest;
        // Left-aligned: the text starts near the label's left edge.
        InkColumns ink = FindInk(image);
        EXPECT_GE(ink.first, 0) << "label " << label;
        EXPECT_LT(ink.first, 12) << "label " << label;
    }
}

// The prompt's text stands in the middle of its 500-pixel label.
TEST(StartUpState, PromptIsCentred)
{
    RgbImage prompt = ShownControlImage(PromptLabel);
    ASSERT_GT(prompt.width, 0);
    InkColumns ink = FindInk(prompt);
    ASSERT_GE(ink.first, 0) << "no text seen";
    EXPECT_NEAR((ink.first + ink.last) / 2.0, prompt.width / 2.0, 4.0)
        << "text from column " << ink.first << " to " << ink.last << " of " << prompt.width;
}

TEST(StartUpState, FilesTabHasNoFolderNoFilesAndSha224Checked)
{
    EXPECT_EQ(tk::CountListItems(FileList), 0);
    EXPECT_TRUE(tk::IsChecked(OptionSha224));
    EXPECT_FALSE(tk::IsChecked(OptionSha256));
    EXPECT_FALSE(tk::IsChecked(OptionSha384));
    EXPECT_FALSE(tk::IsChecked(OptionSha512));
}

TEST(StartUpState, TasksTabHasAnEmptyListWithTwoColumnsAndABlankRing)
{
    EXPECT_EQ(tk::CountListItems(TaskList), 0);
    EXPECT_EQ(tk::drive::GetListColumnTitle(TaskList, 0), "Files");
    EXPECT_EQ(tk::drive::GetListColumnWidth(TaskList, 0), 240);
    EXPECT_EQ(tk::drive::GetListColumnTitle(TaskList, 1), "Results");
    EXPECT_EQ(tk::drive::GetListColumnWidth(TaskList, 1), 245);
    EXPECT_EQ(tk::SurfaceWidth(ProgressRing), 200);
    EXPECT_EQ(tk::SurfaceHeight(ProgressRing), 80);
    EXPECT_TRUE(RingBlank());
}

// The last drawn percentage starts at 0, so a first report of 0 draws nothing.
TEST(StartUpState, FirstReportOfZeroDrawsNothing)
{
    constexpr std::uint32_t Marker = 0x123456;  // a drawing would paint it over
    tk::Drawing* drawing = tk::BeginDrawing(ProgressRing);
    ASSERT_NE(drawing, nullptr);
    tk::FillDrawingRect(drawing, 199, 79, 1, 1, Marker);
    tk::EndDrawing(drawing);

    ReportProgress(0);
    EXPECT_EQ(tk::drive::SurfacePixel(ProgressRing, 199, 79), Marker);

    DrawProgressRing(0.0, ProgressRing);
    EXPECT_TRUE(RingBlank());
}

// For a person to look at: each tab as the window shows it.
TEST(StartUpState, Screenshots)
{
    const char* names[] = {"tab-text", "tab-files", "tab-tasks"};
    for (int tab : {TextTab, FilesTab, TasksTab}) {
        tk::SelectTab(MainPanel, tab);
        ServeEventsFor(100);
        EXPECT_TRUE(tk::drive::SaveWindowScreenshot(ScreenshotPath(names[tab]))) << names[tab];
    }
    tk::SelectTab(MainPanel, TextTab);
}
