// The Text tab's digests on the real clipboard: each field's context menu and
// shortcuts copy one whole digest as one line, or all four, and compare the
// clipboard's digest with the fields, telling the result by a mark on the
// field, its tooltip and what assistive tools read, with the focus on it.
#include <string>

#include "digest/sha256_digests.h"
#include "digest/sha512_digests.h"
#include "tests/scenarios/scenario_support.h"

namespace {

class TextCopy : public testing::Test {
protected:
    void SetUp() override
    {
        ResetProgram();
        tk::drive::ReplaceText(TextInput, "abc");
        ServeEvents();
    }
};

// The entries of a field's menu.
constexpr int CopyEntry = 0;
constexpr int CopyAllEntry = 1;
constexpr int CompareEntry = 3;

struct Field {
    int control;
    const char* name;  // as the menu says it
    std::string digest;
};

std::vector<Field> FieldsOfAbc()
{
    const std::string text = "abc";
    return {
        {Sha512Field, "SHA-512", Sha512MemoryDigest(text.data(), 3)},
        {Sha384Field, "SHA-384", Sha384MemoryDigest(text.data(), 3)},
        {Sha256Field, "SHA-256", Sha256MemoryDigest(text.data(), 3)},
        {Sha224Field, "SHA-224", Sha224MemoryDigest(text.data(), 3)},
    };
}

std::string Upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Every fourth character followed by a space, as some tools group digests.
std::string Grouped(const std::string& digest)
{
    std::string grouped;
    for (std::size_t at = 0; at < digest.size(); ++at) {
        grouped += digest[at];
        if (at % 4 == 3) grouped += ' ';
    }
    return grouped;
}

}  // namespace

TEST_F(TextCopy, EachFieldsMenuAndCtrlCCopyItsDigestAsOneLine)
{
    for (const Field& field : FieldsOfAbc()) {
        const std::vector<std::string> menu = tk::drive::ListMenuEntries(field.control);
        ASSERT_EQ(menu.size(), 4u);
        EXPECT_EQ(menu[CopyEntry], std::string("Copy ") + field.name + "\tCtrl+C");
        EXPECT_EQ(menu[CopyAllEntry], "Copy all four\tCtrl+Shift+C");
        EXPECT_EQ(menu[CompareEntry], "Compare with clipboard\tCtrl+Shift+V");

        tk::PutClipboardText("before");
        tk::drive::ChooseFieldMenuEntry(field.control, CopyEntry);
        ServeEvents();
        EXPECT_EQ(tk::drive::ReadClipboardText(), field.digest) << field.name;

        // Ctrl+C in the focused field: the whole digest, not the field's lines.
        tk::PutClipboardText("before");
        tk::GiveFocus(field.control);
        ServeEvents();
        ASSERT_EQ(tk::drive::FocusedControl(), field.control);
        tk::drive::PressControlKey('C', false);
        ServeEvents();
        EXPECT_EQ(tk::drive::ReadClipboardText(), field.digest) << field.name << " by Ctrl+C";
    }
}

TEST_F(TextCopy, CopyAllFourGivesOneLineEachEndedByCrLf)
{
    const std::vector<Field> fields = FieldsOfAbc();
    const std::string expected = "SHA512: " + fields[0].digest + "\r\nSHA384: " + fields[1].digest +
                                 "\r\nSHA256: " + fields[2].digest + "\r\nSHA224: " + fields[3].digest + "\r\n";
    tk::drive::ChooseFieldMenuEntry(Sha256Field, CopyAllEntry);
    ServeEvents();
    EXPECT_EQ(tk::drive::ReadClipboardText(), expected);

    tk::PutClipboardText("before");
    tk::GiveFocus(Sha224Field);
    ServeEvents();
    tk::drive::PressControlKey('C', true);
    ServeEvents();
    EXPECT_EQ(tk::drive::ReadClipboardText(), expected);
}

TEST_F(TextCopy, CompareWithClipboardMarksTheMatchingFieldOrSaysWhyNone)
{
    const std::vector<Field> fields = FieldsOfAbc();
    const std::string other = Sha256MemoryDigest("abd", 3);
    using tk::RowMark;
    const struct {
        std::string clipboard;
        int marked;  // the field with the mark; the others have none
        RowMark mark;
        const char* said;
    } cases[] = {
        {fields[2].digest, Sha256Field, RowMark::Match, "Equals the digest on the clipboard (SHA-256)"},
        {Upper(fields[0].digest), Sha512Field, RowMark::Match, "Equals the digest on the clipboard (SHA-512)"},
        {"  " + Grouped(fields[1].digest) + "\r\n", Sha384Field, RowMark::Match,
         "Equals the digest on the clipboard (SHA-384)"},
        {"sha224:" + fields[3].digest, Sha224Field, RowMark::Match, "Equals the digest on the clipboard (SHA-224)"},
        {"SHA256=" + Upper(fields[2].digest), Sha256Field, RowMark::Match,
         "Equals the digest on the clipboard (SHA-256)"},
        {"SHA512 (abc) = " + fields[0].digest, Sha512Field, RowMark::Match,
         "Equals the digest on the clipboard (SHA-512)"},
        {other, Sha256Field, RowMark::Mismatch, "Differs from the digest on the clipboard (SHA-256 length)"},
        // A SHA-1 digest: the field the compare came from says so.
        {"a9993e364706816aba3e25717850c26c9cd0d89d", Sha384Field, RowMark::Mismatch,
         "The clipboard's digest (40 hex digits) is none of these four"},
        {"hello world", Sha384Field, RowMark::Missing, "The clipboard holds no digest"},
        {fields[2].digest + "x", Sha384Field, RowMark::Missing, "The clipboard holds no digest"},
        {"", Sha384Field, RowMark::Missing, "The clipboard holds no digest"},
    };
    for (const auto& c : cases) {
        tk::PutClipboardText(c.clipboard);
        tk::drive::ChooseFieldMenuEntry(Sha384Field, CompareEntry);
        ServeEvents();
        for (const Field& field : fields) {
            const bool marked = field.control == c.marked;
            EXPECT_EQ(tk::drive::FieldMark(field.control), marked ? c.mark : RowMark::None)
                << c.clipboard << " / " << field.name;
            EXPECT_EQ(tk::drive::ControlTip(field.control), marked ? c.said : "") << c.clipboard;
            const tk::drive::AccessibleFacts facts = tk::drive::ReadAccessible(field.control);
            EXPECT_EQ(facts.description, marked ? c.said : "") << c.clipboard << " / " << field.name;
        }
        // Screen readers speak the focused field with its words.
        EXPECT_EQ(tk::drive::FocusedControl(), c.marked) << c.clipboard;
    }
    // The shortcut, from the focused field; a new text takes the mark away.
    tk::PutClipboardText(fields[3].digest);
    tk::GiveFocus(Sha512Field);
    ServeEvents();
    tk::drive::PressControlKey('V', true);
    ServeEvents();
    EXPECT_EQ(tk::drive::FieldMark(Sha224Field), RowMark::Match);
    tk::drive::ReplaceText(TextInput, "abcd");
    ServeEvents();
    EXPECT_EQ(tk::drive::FieldMark(Sha224Field), RowMark::None);
    EXPECT_EQ(tk::drive::ReadAccessible(Sha224Field).description, "");
}

TEST_F(TextCopy, ScreenshotOfAMatch)
{
    tk::PutClipboardText(FieldsOfAbc()[2].digest);
    tk::drive::ChooseFieldMenuEntry(Sha256Field, CompareEntry);
    ServeEvents();
    ServeEventsFor(200);
    EXPECT_TRUE(tk::drive::SaveWindowScreenshot(ScreenshotPath("text-compare-match")));
}
