// The Text tab. The text hashed is the input's text as bytes of the system's
// 8-bit code page, read afresh on every change; nothing is kept between calls.
#include "ui/text_tab.h"

#include <cstdint>
#include <string>

#include "digest/sha256_digests.h"
#include "digest/sha512_digests.h"
#include "platform/toolkit.h"
#include "ui/main_window.h"

namespace {

// One label and its digest field, placed from a running vertical offset.
struct DigestRow {
    int label;
    const char* caption;
    int field;
    int fieldHeight;    // the two-line fields are taller
    const char* name;   // in the field's menu and the compare's words
};

constexpr DigestRow DigestRows[] = {
    {Sha512Label, "SHA512:", Sha512Field, 46, "SHA-512"},
    {Sha384Label, "SHA384:", Sha384Field, 46, "SHA-384"},
    {Sha256Label, "SHA256:", Sha256Field, 36, "SHA-256"},
    {Sha224Label, "SHA224:", Sha224Field, 36, "SHA-224"},
};

// The entries of each field's context menu.
enum FieldEntry { CopyFieldEntry = 0, CopyAllEntry = 1, CompareEntry = 3 };

const DigestRow* RowOfField(int field)
{
    for (const DigestRow& row : DigestRows) {
        if (row.field == field) return &row;
    }
    return nullptr;
}

// The digest a field shows, as one line: its lines joined.
std::string FieldDigest(int field)
{
    std::string digest;
    for (char c : tk::GetControlText(field)) {
        if (c != '\n' && c != '\r') digest += c;
    }
    return digest;
}

void CopyAllFour()
{
    // One line each, as "Copy all hashes" writes the algorithm and digest.
    std::string lines;
    for (const DigestRow& row : DigestRows) {
        lines += std::string(row.caption) + " " + FieldDigest(row.field) + "\r\n";
    }
    tk::PutClipboardText(lines);
}

void CompareWithClipboard(int from)
{
    const std::string pasted = DigestInText(tk::GetClipboardText());
    const DigestRow* matching = nullptr;
    const DigestRow* sameLength = nullptr;
    for (const DigestRow& row : DigestRows) {
        const std::string digest = FieldDigest(row.field);
        if (!pasted.empty() && digest.size() == pasted.size()) {
            sameLength = &row;
            if (digest == pasted) matching = &row;
        }
    }
    int marked = from;
    tk::RowMark mark = tk::RowMark::Missing;
    std::string said = "The clipboard holds no digest";
    if (matching != nullptr) {
        marked = matching->field;
        mark = tk::RowMark::Match;
        said = std::string("Equals the digest on the clipboard (") + matching->name + ")";
    } else if (sameLength != nullptr) {
        marked = sameLength->field;
        mark = tk::RowMark::Mismatch;
        said = std::string("Differs from the digest on the clipboard (") + sameLength->name + " length)";
    } else if (!pasted.empty()) {
        mark = tk::RowMark::Mismatch;
        said = "The clipboard's digest (" + std::to_string(pasted.size()) +
               " hex digits) is none of these four";
    }
    for (const DigestRow& row : DigestRows) {
        if (row.field == marked) {
            tk::SetFieldMark(row.field, mark, said);
        } else {
            tk::SetFieldMark(row.field, tk::RowMark::None, "");
        }
    }
    // The focus goes to the field the words are about: screen readers speak
    // its name and the words, and say the words again when the field had the
    // focus already and only they changed.
    tk::GiveFocus(marked);
}

void ClearMarks()
{
    for (const DigestRow& row : DigestRows) tk::SetFieldMark(row.field, tk::RowMark::None, "");
}

// The field's whole text becomes: a line break, then each part followed by a
// line break.
void FillDigestField(int field, const std::string* parts, int count)
{
    tk::ClearRichText(field);
    tk::InsertRichTextLine(field, 0, "");
    for (int k = 1; k <= count; ++k) {
        tk::InsertRichTextLine(field, k, parts[k - 1]);
    }
}

void FillWithHalves(int field, const DigestText& digest)
{
    std::size_t half = digest.size() / 2;
    const std::string parts[2] = {digest.substr(0, half), digest.substr(digest.size() - half)};
    FillDigestField(field, parts, 2);
}

void FillWithWhole(int field, const DigestText& digest)
{
    FillDigestField(field, &digest, 1);
}

}  // namespace

void CreateTextTab(int resultFont)
{
    tk::CreateLabel(PromptLabel, 0, 10, 500, 20, "Type something:", tk::Align::Centre);
    tk::CreateTextInput(TextInput, 10, 30, 480, 20);
    int y = 70;
    for (const DigestRow& row : DigestRows) {
        tk::CreateLabel(row.label, 12, y, 100, 17, row.caption, tk::Align::Left);
        tk::CreateRichTextField(row.field, 10, y + 17, 480, row.fieldHeight);
        tk::ShowScrollBar(row.field, tk::ScrollBar::Vertical, false);
        tk::ShowScrollBar(row.field, tk::ScrollBar::Horizontal, false);
        tk::SetControlFont(row.field, resultFont);
        tk::SetContextMenu(row.field, {std::string("Copy ") + row.name + "\tCtrl+C", "Copy all four\tCtrl+Shift+C", "",
                                       "Compare with clipboard\tCtrl+Shift+V"});
        y += 80;
    }
}

std::string DigestInText(const std::string& text)
{
    // Blanks around and inside, and one leading tag ending in ':' or '='
    // ("sha256:", "SHA256=", "SHA256 (name) = "), are passed over.
    std::string rest = text;
    const std::size_t tag = rest.find_last_of(":=");
    if (tag != std::string::npos) rest.erase(0, tag + 1);
    std::string digest;
    for (char c : rest) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::string();
        digest += c;
    }
    // Whole bytes, and at least 128 bits: shorter hex is rather a number.
    if (digest.size() < 32 || digest.size() % 2 != 0) return std::string();
    return digest;
}

bool HandleTextTabEvent(const tk::Event& event)
{
    const DigestRow* row = RowOfField(event.control);
    if (row == nullptr || event.kind != tk::EventKind::MenuCommand) return false;
    switch (event.detail) {
    case CopyFieldEntry:
        tk::PutClipboardText(FieldDigest(row->field));
        break;
    case CopyAllEntry:
        CopyAllFour();
        break;
    case CompareEntry:
        CompareWithClipboard(row->field);
        break;
    default:
        break;
    }
    return true;
}

void RefreshTextDigests()
{
    std::string text = tk::GetTextInSystemCodePage(TextInput);
    // The memory digests count in 32 bits; a text input never holds 2 GiB.
    auto length = static_cast<std::int32_t>(text.size());

    FillWithHalves(Sha512Field, Sha512MemoryDigest(text.data(), length));
    FillWithHalves(Sha384Field, Sha384MemoryDigest(text.data(), length));
    FillWithWhole(Sha256Field, Sha256MemoryDigest(text.data(), length));
    FillWithWhole(Sha224Field, Sha224MemoryDigest(text.data(), length));
    // A compare's marks spoke of the digests that were.
    ClearMarks();
}
