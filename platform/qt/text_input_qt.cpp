// The single-line text input: see text_input_qt.h.
#include "platform/qt/text_input_qt.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace tk::qt {
namespace {

// How many characters are laid out at most: more than the widest input shows
// of the narrowest characters.
constexpr int Window = 2048;
// Taken off each side of the style's contents rectangle in ContentRect, so neither the text nor
// the cursor touches the frame.
constexpr int HorizontalMargin = 2;  // between the frame and the text, as a line edit has

}  // namespace

// StrongFocus lets both Tab and a click give focus. WA_InputMethodEnabled is what makes Qt send
// inputMethodEvent and inputMethodQuery here. With key compression several quick keys can arrive
// as one event with a longer text, which type takes whole.
TextInputWidget::TextInputWidget(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setBackgroundRole(QPalette::Base);
}

// About seventeen average characters wide and one line high, with 6 pixels for frame and padding:
// with a 7-pixel average width and a 16-pixel height the hint is 119 by 22.
QSize TextInputWidget::sizeHint() const {
    return QSize(fontMetrics().averageCharWidth() * 17, fontMetrics().height() + 6);
}

// ---- text and selection ----------------------------------------------------------

int TextInputWidget::Clamp(int offset) const {
    // Every offset passes through here, so no position ever lies outside 0..size or between two
    // surrogate halves. Example: in "a" followed by an emoji (3 code units), offset 2 is between
    // the halves and becomes 1, offset 3 stays 3.
    offset = std::clamp(offset, 0, int(text_.size()));
    // Never between the halves of a character outside the basic plane.
    if (offset > 0 && offset < text_.size() && text_[offset].isLowSurrogate() && text_[offset - 1].isHighSurrogate())
        --offset;
    return offset;
}

// The text set by the program, not by the user. The undo and redo stacks are emptied because their
// offsets belong to the old text. viewStart_ is reset before KeepCursorInView so the view is
// worked out afresh with the cursor at the end, and Changed reports false.
void TextInputWidget::setText(const QString& text) {
    text_ = text;
    cursor_ = anchor_ = int(text_.size());
    undo_.clear();
    redo_.clear();
    typing_ = false;
    viewStart_ = 0;
    KeepCursorInView();
    Redraw();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, text_);
        QAccessible::updateAccessibility(&event);
    }
    Changed(false);
}

// A substring from selectionStart to selectionEnd; it is empty when they meet.
QString TextInputWidget::selectedText() const { return text_.mid(selectionStart(), selectionEnd() - selectionStart()); }

// Anchor and cursor are clamped separately, so the anchor may lie after the cursor. Clearing
// typing_ makes the next typed character start its own undo step.
void TextInputWidget::setSelection(int anchor, int cursor) {
    anchor_ = Clamp(anchor);
    cursor_ = Clamp(cursor);
    typing_ = false;
    KeepCursorInView();
    Redraw();
}

void TextInputWidget::selectAll() { setSelection(0, int(text_.size())); }

// With select false the anchor follows the cursor and any selection collapses; with true the
// anchor stays and the selection grows or shrinks.
void TextInputWidget::MoveCursor(int to, bool select) {
    cursor_ = Clamp(to);
    if (!select) anchor_ = cursor_;
    typing_ = false;
    KeepCursorInView();
    Redraw();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent event(this, cursor_);
        QAccessible::updateAccessibility(&event);
    }
}

// Changes the text and puts the cursor after the inserted part, without touching the undo stacks;
// replace, undo and redo keep those. The removal is announced before the insertion, in the order
// the text changed.
void TextInputWidget::Apply(Edit edit, bool byUser) {
    text_.replace(edit.at, edit.removed.size(), edit.inserted);
    anchor_ = cursor_ = Clamp(edit.at + int(edit.inserted.size()));
    if (QAccessible::isActive()) {
        if (!edit.removed.isEmpty()) {
            QAccessibleTextRemoveEvent event(this, edit.at, edit.removed);
            QAccessible::updateAccessibility(&event);
        }
        if (!edit.inserted.isEmpty()) {
            QAccessibleTextInsertEvent event(this, edit.at, edit.inserted);
            QAccessible::updateAccessibility(&event);
        }
    }
    KeepCursorInView();
    Redraw();
    Changed(byUser);
}

// The one path by which user edits reach the text: typing, deleting, pasting, cut, input method
// commits and assistive tools. Each call adds or extends one undo step and empties the redo stack.
// An empty range with empty text returns before anything is recorded.
void TextInputWidget::replace(int start, int end, const QString& text, bool typed) {
    start = Clamp(start);
    end = Clamp(std::max(start, end));
    if (start == end && text.isEmpty()) return;
    // The removed text and the selection before the edit are kept, so undo can put both back.
    Edit edit{start, text_.mid(start, end - start), text, anchor_, cursor_};
    // Typed characters one after another are undone together, as in a line edit.
    typed = typed && edit.removed.isEmpty();
    // Merges only a pure insertion that directly follows the previous pure insertion made while
    // typing_ was set. Typing "a" at 0 pushes {0, "", "a"}; typing "b" at 1 finds 0 + 1 == 1 and
    // turns the entry into "ab", so one undo removes both. The merged entry keeps the first key's
    // saved selection.
    if (typing_ && typed && !undo_.empty() && undo_.back().removed.isEmpty() &&
        undo_.back().at + undo_.back().inserted.size() == start) {
        undo_.back().inserted += text;
    } else {
        undo_.push_back(edit);
    }
    redo_.clear();
    Apply(edit, true);
    // Set last, after the edit, so only the next typed call can merge with this one; typing over a
    // selection leaves it false.
    typing_ = typed;
}

// Typed text takes part in undo merging; insert, below, always makes a step of its own.
void TextInputWidget::type(const QString& text) { replace(selectionStart(), selectionEnd(), text, true); }

void TextInputWidget::insert(const QString& text) { replace(selectionStart(), selectionEnd(), text); }

// Applies the inverse of the last step at the same offset: the inserted text is taken out and the
// removed text put back. Apply leaves the cursor after the restored text, so the saved anchor and
// cursor are set afterwards and the view is worked out again.
void TextInputWidget::undo() {
    if (undo_.empty()) return;
    Edit edit = undo_.back();
    undo_.pop_back();
    redo_.push_back(edit);
    Apply(Edit{edit.at, edit.inserted, edit.removed, 0, 0}, true);
    anchor_ = Clamp(edit.anchorBefore);
    cursor_ = Clamp(edit.cursorBefore);
    typing_ = false;
    KeepCursorInView();
    Redraw();
}

// The step is applied as first made, so the cursor ends after its inserted text, not where it was
// before the step.
void TextInputWidget::redo() {
    if (redo_.empty()) return;
    Edit edit = redo_.back();
    redo_.pop_back();
    undo_.push_back(edit);
    Apply(edit, true);
    typing_ = false;
}

// With nothing selected the clipboard is left as it was.
void TextInputWidget::copy() const {
    if (hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
}

// Deleting through insert makes the cut one undoable step.
void TextInputWidget::cut() {
    if (!hasSelection()) return;
    copy();
    insert(QString());
}

// CRLF is replaced first so that a pair becomes one space, not two: "a\r\nb" becomes "a b".
void TextInputWidget::paste() {
    QString pasted = QGuiApplication::clipboard()->text();
    // One line: what would break it goes, as a line edit does with line ends.
    pasted.replace(QLatin1String("\r\n"), QLatin1String(" "));
    pasted.replace(QLatin1Char('\n'), QLatin1Char(' '));
    pasted.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // An empty clipboard still deletes a selection; with neither there is no edit.
    if (!pasted.isEmpty() || hasSelection()) insert(pasted);
}

// `changed` is called only when set; byUser is false only from setText.
void TextInputWidget::Changed(bool byUser) {
    if (changed) changed(byUser);
}

// ---- layout: only what is in view ------------------------------------------------------

QRectF TextInputWidget::ContentRect() const {
    // Built as paintEvent builds its frame, so text, hit tests and the input method's rectangles
    // fall inside the frame that is drawn.
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    QRectF area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    return area.adjusted(HorizontalMargin, 0, -HorizontalMargin, 0);
}

// Lays out one part of the text as a single line, with the widget's direction. The huge width
// keeps the line from ever breaking, so x positions run along the whole part.
std::unique_ptr<QTextLayout> TextInputWidget::LayOut(int from, int to) const {
    auto layout = std::make_unique<QTextLayout>(text_.mid(from, to - from), font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(layoutDirection());
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) line.setLineWidth(1e7);
    layout->endLayout();
    return layout;
}

// An empty or reversed range measures 0 without a layout.
double TextInputWidget::WidthOf(int from, int to) const {
    if (to <= from) return 0;
    std::unique_ptr<QTextLayout> layout = LayOut(from, to);
    return layout->lineCount() > 0 ? layout->lineAt(0).naturalTextWidth() : 0;
}

// Moves viewStart_ as little as it can so the cursor stays in view. Every measurement lays out at
// most Window characters, so the cost does not grow with the length of the text. The first test
// keeps a short text that fits at viewStart_ 0, where Show centres it.
void TextInputWidget::KeepCursorInView() {
    const double width = ContentRect().width();
    const int size = int(text_.size());
    if (size <= Window && WidthOf(0, size) <= width) {
        viewStart_ = 0;
        return;
    }
    // The first character of a view that ends at `end` and is full.
    auto startEndingAt = [&](int end) {
        // Lays out up to Window characters before `end`, then finds the character under the point
        // `width` to the left of end's x. Example: width 100 and end at x 340 give the character
        // at x 240. If the view from there is still too wide, it starts one grapheme later.
        const int from = Clamp(end - Window);
        std::unique_ptr<QTextLayout> layout = LayOut(from, end);
        const QTextLine line = layout->lineAt(0);
        const double right = line.cursorToX(end - from);
        int start = Clamp(from + line.xToCursor(right - width, QTextLine::CursorOnCharacter));
        if (WidthOf(start, end) > width) start = Step(start, true, QTextLayout::SkipCharacters);
        return start;
    };
    // A cursor moved left of the view pulls the view's start back to the cursor.
    viewStart_ = Clamp(std::min(viewStart_, cursor_));
    // The cursor beyond the right edge: the view ends at the cursor.
    if (cursor_ - viewStart_ > Window || WidthOf(viewStart_, cursor_) > width) viewStart_ = startEndingAt(cursor_);
    // Room after the end of the text: show as much of it as fits.
    if (viewStart_ > 0 && size - viewStart_ <= Window && WidthOf(viewStart_, size) < width)
        viewStart_ = startEndingAt(size);
}

// Builds the line that is drawn: from viewStart_, at most Window characters, cut by Clamp so no
// surrogate pair is split. An input method's uncommitted text is put in at the cursor when the
// cursor is in view, and its formats are shifted to that spot. paintEvent, characterRect, offsetAt
// and inputMethodQuery all measure on this layout.
TextInputWidget::Shown TextInputWidget::Show() const {
    Shown shown;
    const QRectF area = ContentRect();
    shown.from = viewStart_;
    shown.to = Clamp(std::min(int(text_.size()), viewStart_ + Window));
    QString part = text_.mid(shown.from, shown.to - shown.from);
    if (!preedit_.isEmpty() && cursor_ >= shown.from && cursor_ <= shown.to) {
        shown.preeditAt = cursor_ - shown.from;
        part.insert(shown.preeditAt, preedit_);
    }
    shown.layout = std::make_unique<QTextLayout>(part, font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(layoutDirection());
    shown.layout->setTextOption(option);
    if (shown.preeditAt >= 0) {
        QList<QTextLayout::FormatRange> formats;
        for (const QInputMethodEvent::Attribute& attribute : preeditAttributes_) {
            if (attribute.type != QInputMethodEvent::TextFormat) continue;
            QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
            if (format.isValid()) formats.append({shown.preeditAt + attribute.start, attribute.length, format});
        }
        shown.layout->setFormats(formats);
    }
    shown.layout->beginLayout();
    QTextLine line = shown.layout->createLine();
    if (line.isValid()) line.setLineWidth(1e7);
    shown.layout->endLayout();
    const double natural = line.isValid() ? line.naturalTextWidth() : 0;
    // Centred while the whole text fits, as the program asks of its input.
    shown.x = area.left();
    // Centred only when the view starts at 0, reaches the end of the text and fits. Example: left
    // 4, width 200 and a text 60 wide give x = 4 + 70 = 74.
    if (viewStart_ == 0 && shown.to == text_.size() && natural <= area.width())
        shown.x = area.left() + std::floor((area.width() - natural) / 2);
    const QFontMetricsF metrics(font());
    // The line is centred vertically; the baseline sits one ascent below its top.
    shown.baseline = area.top() + std::floor((area.height() - metrics.height()) / 2) + metrics.ascent();
    return shown;
}

// Offsets outside the shown part give an empty rectangle. Offsets at or after the uncommitted text
// are moved past it in the layout. min and fabs handle right-to-left text, where the next position
// lies to the left.
QRect TextInputWidget::characterRect(int offset) const {
    Shown shown = Show();
    if (offset < shown.from || offset >= shown.to) return QRect();
    const QTextLine line = shown.layout->lineAt(0);
    int at = offset - shown.from;
    if (shown.preeditAt >= 0 && at >= shown.preeditAt) at += int(preedit_.size());
    const double left = line.cursorToX(at);
    const double right = line.cursorToX(at + 1);
    const QFontMetricsF metrics(font());
    return QRectF(shown.x + std::min(left, right), shown.baseline - metrics.ascent(), std::fabs(right - left),
                  metrics.height())
        .toAlignedRect();
}

// Points inside the uncommitted text map to where it starts, which is the cursor. Example: it
// starts at 3 and is 2 units long; a hit at 4 gives max(3, 2) = 3.
int TextInputWidget::offsetAt(const QPoint& point) const {
    Shown shown = Show();
    const QTextLine line = shown.layout->lineAt(0);
    int at = line.xToCursor(point.x() - shown.x, QTextLine::CursorBetweenCharacters);
    if (shown.preeditAt >= 0 && at > shown.preeditAt)
        at = std::max(shown.preeditAt, at - int(preedit_.size()));
    return Clamp(shown.from + at);
}

// A step of the cursor by a character (a whole grapheme) or a word, worked
// out on the text around it only.
int TextInputWidget::Step(int from, bool forward, QTextLayout::CursorMode mode) const {
    // Lays out only 256 units on each side of `from`, so a step costs the same anywhere in a long
    // text. Example: from 1000 gives the part 744..1256, with `from` at 256 inside it.
    const int around = 256;
    const int start = Clamp(from - around);
    const int end = Clamp(std::min(int(text_.size()), from + around));
    QTextLayout layout(text_.mid(start, end - start), font());
    const int at = from - start;
    const int to = forward ? layout.nextCursorPosition(at, mode) : layout.previousCursorPosition(at, mode);
    return Clamp(start + to);
}

// updateMicroFocus tells the input method that the cursor rectangle may have moved.
void TextInputWidget::Redraw() {
    update();
    updateMicroFocus();
}

// ---- painting -----------------------------------------------------------------------

void TextInputWidget::paintEvent(QPaintEvent*) {
    // The frame is drawn by the style as a sunken line-edit panel. Text is then clipped to
    // ContentRect.
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);

    const QRectF area = ContentRect();
    painter.setClipRect(area);
    Shown shown = Show();
    QList<QTextLayout::FormatRange> selections;
    // The selection is cut to the shown part and made relative to it: selection 5..20 with the
    // part 10..15 gives 0..5.
    const int selectedFrom = std::max(selectionStart(), shown.from) - shown.from;
    const int selectedTo = std::min(selectionEnd(), shown.to) - shown.from;
    if (hasSelection() && selectedTo > selectedFrom) {
        QTextLayout::FormatRange range;
        // A selection that starts at or after the uncommitted text is moved past it in the layout.
        const bool preeditInside = shown.preeditAt >= 0 && shown.preeditAt <= selectedFrom;
        range.start = selectedFrom + (preeditInside ? int(preedit_.size()) : 0);
        range.length = selectedTo - selectedFrom;
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        range.format.setBackground(palette().brush(group, QPalette::Highlight));
        range.format.setForeground(palette().brush(group, QPalette::HighlightedText));
        selections.append(range);
    }
    painter.setPen(palette().color(QPalette::Text));
    const QPointF origin(shown.x, shown.baseline - QFontMetricsF(font()).ascent());
    shown.layout->draw(&painter, origin, selections, area);
    // The cursor is drawn only with focus and only when it is in view. While composing it sits
    // inside the uncommitted text, at the input method's Cursor attribute.
    if (hasFocus() && cursor_ >= shown.from && cursor_ <= shown.to) {
        int at = cursor_ - shown.from;
        if (shown.preeditAt >= 0) {
            at = shown.preeditAt;
            for (const QInputMethodEvent::Attribute& attribute : preeditAttributes_)
                if (attribute.type == QInputMethodEvent::Cursor) at += attribute.start;
        }
        shown.layout->drawCursor(&painter, origin, at, 1);
    }
}

// ---- keys and mouse -------------------------------------------------------------------

void TextInputWidget::keyPressEvent(QKeyEvent* event) {
    // Standard shortcuts are tried first, so combinations such as word deletion never reach the
    // plain Backspace or typing branches. A move without Shift while text is selected goes to that
    // end of the selection instead of stepping. Backspace goes back one code unit, but Clamp keeps
    // a surrogate pair together: with the cursor after an emoji at 3, 2 becomes 1 and both halves
    // go.
    const int size = int(text_.size());
    if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::MoveToNextChar)) {
        MoveCursor(hasSelection() ? selectionEnd() : Step(cursor_, true, QTextLayout::SkipCharacters), false);
    } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
        MoveCursor(hasSelection() ? selectionStart() : Step(cursor_, false, QTextLayout::SkipCharacters), false);
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        MoveCursor(Step(cursor_, true, QTextLayout::SkipCharacters), true);
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        MoveCursor(Step(cursor_, false, QTextLayout::SkipCharacters), true);
    } else if (event->matches(QKeySequence::MoveToNextWord)) {
        MoveCursor(Step(cursor_, true, QTextLayout::SkipWords), false);
    } else if (event->matches(QKeySequence::MoveToPreviousWord)) {
        MoveCursor(Step(cursor_, false, QTextLayout::SkipWords), false);
    } else if (event->matches(QKeySequence::SelectNextWord)) {
        MoveCursor(Step(cursor_, true, QTextLayout::SkipWords), true);
    } else if (event->matches(QKeySequence::SelectPreviousWord)) {
        MoveCursor(Step(cursor_, false, QTextLayout::SkipWords), true);
    } else if (event->matches(QKeySequence::MoveToStartOfLine) || event->matches(QKeySequence::MoveToStartOfBlock) ||
               event->matches(QKeySequence::MoveToStartOfDocument)) {
        // A single line, so line, block and document starts all mean offset 0, and their ends mean
        // the text's size.
        MoveCursor(0, false);
    } else if (event->matches(QKeySequence::MoveToEndOfLine) || event->matches(QKeySequence::MoveToEndOfBlock) ||
               event->matches(QKeySequence::MoveToEndOfDocument)) {
        MoveCursor(size, false);
    } else if (event->matches(QKeySequence::SelectStartOfLine) || event->matches(QKeySequence::SelectStartOfBlock) ||
               event->matches(QKeySequence::SelectStartOfDocument)) {
        MoveCursor(0, true);
    } else if (event->matches(QKeySequence::SelectEndOfLine) || event->matches(QKeySequence::SelectEndOfBlock) ||
               event->matches(QKeySequence::SelectEndOfDocument)) {
        MoveCursor(size, true);
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        // Without a selection this runs from the previous word boundary to selectionEnd; with one
        // it deletes just the selection.
        replace(hasSelection() ? selectionStart() : Step(cursor_, false, QTextLayout::SkipWords), selectionEnd(), {});
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        replace(selectionStart(), hasSelection() ? selectionEnd() : Step(cursor_, true, QTextLayout::SkipWords), {});
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        // Back over one character (not a whole cluster): a typed accent goes alone.
        replace(hasSelection() ? selectionStart() : Clamp(cursor_ - 1), selectionEnd(), {});
    } else if (event->matches(QKeySequence::Delete)) {
        // Unlike Backspace, Delete steps over a whole grapheme, so a letter and its accents go
        // together.
        replace(selectionStart(), hasSelection() ? selectionEnd() : Step(cursor_, true, QTextLayout::SkipCharacters),
                {});
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint() &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        // Alt is allowed through, so characters made with it are typed; Control and Meta are not.
        type(event->text());
    } else {
        event->ignore();  // Tab, Enter and the rest go on to the window
        return;
    }
    event->accept();
}

// A plain press starts a selection by characters; Shift extends the one there is.
void TextInputWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    selectingWords_ = false;
    MoveCursor(offsetAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void TextInputWidget::mouseMoveEvent(QMouseEvent* event) {
    // After a double click, dragging keeps the word selection unchanged.
    if (!(event->buttons() & Qt::LeftButton) || selectingWords_) return;
    MoveCursor(offsetAt(event->position().toPoint()), true);
}

void TextInputWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int at = offsetAt(event->position().toPoint());
    // Stepping back from one past the click finds the start of the clicked word even when the
    // click is right at that start. In "hello world" a click at 6 steps back from 7 to 6, not to
    // 0.
    const int start = Step(std::min(int(text_.size()), at + 1), false, QTextLayout::SkipWords);
    const int end = Step(start, true, QTextLayout::SkipWords);
    selectingWords_ = true;
    setSelection(start, end);
}

void TextInputWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // As a line edit does, reaching the input by Tab or Backtab selects all of it. The redraw
    // shows the cursor and the selection's active colours.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) selectAll();
    Redraw();
}

void TextInputWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Typing after focus returns starts a new undo step.
    typing_ = false;
    Redraw();
}

void TextInputWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width can bring the cursor out of view, or leave room after the text.
    KeepCursorInView();
}

void TextInputWidget::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // Each action is enabled from the current state. Delete inserts an empty string, which deletes
    // the selection as one undoable step.
    menu.addAction(tr("&Undo"), this, [this] { undo(); })->setEnabled(isUndoAvailable());
    menu.addAction(tr("&Redo"), this, [this] { redo(); })->setEnabled(isRedoAvailable());
    menu.addSeparator();
    menu.addAction(tr("Cu&t"), this, [this] { cut(); })->setEnabled(hasSelection());
    menu.addAction(tr("&Copy"), this, [this] { copy(); })->setEnabled(hasSelection());
    menu.addAction(tr("&Paste"), this, [this] { paste(); })
        ->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu.addAction(tr("Delete"), this, [this] { insert(QString()); })->setEnabled(hasSelection());
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, [this] { selectAll(); })->setEnabled(!text_.isEmpty());
    menu.exec(event->globalPos());
}

// ---- input methods ----------------------------------------------------------------------

void TextInputWidget::inputMethodEvent(QInputMethodEvent* event) {
    // The uncommitted text and its attributes are stored first, so Show and paintEvent use them on
    // the next redraw.
    preedit_ = event->preeditString();
    preeditAttributes_ = event->attributes();
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        int start = selectionStart(), end = selectionEnd();
        // An input method may replace text around the cursor instead of the selection. Example:
        // cursor 5, start -2, length 2 and commit "é" replace 3..5 with "é".
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            start = Clamp(cursor_ + event->replacementStart());
            end = Clamp(start + event->replacementLength());
        }
        // Cleared on both sides of replace so a commit never merges with typed keys.
        typing_ = false;
        replace(start, end, event->commitString());
        typing_ = false;
    }
    for (const QInputMethodEvent::Attribute& attribute : preeditAttributes_)
        if (attribute.type == QInputMethodEvent::Selection)
            setSelection(cursor_ + attribute.start, cursor_ + attribute.start + attribute.length);
    KeepCursorInView();
    Redraw();
    event->accept();
}

QVariant TextInputWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The text around the cursor, not the whole text: enough for any input
    // method, and cheap with a long text.
    const int around = 512;
    // Positions below are reported relative to `from`, to match the surrounding text returned.
    // Example: cursor 2000 with no selection gives from 1488 and cursor position 512.
    const int from = Clamp(std::min(selectionStart(), cursor_) - around);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        Shown shown = Show();
        if (cursor_ < shown.from || cursor_ > shown.to) return QRect();
        const double x = shown.layout->lineAt(0).cursorToX(cursor_ - shown.from);
        const QFontMetricsF metrics(font());
        return QRectF(shown.x + x, shown.baseline - metrics.ascent(), 1, metrics.height()).toAlignedRect();
    }
    case Qt::ImAnchorRectangle:
        return inputMethodQuery(Qt::ImCursorRectangle);
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return cursor_ - from;
    case Qt::ImAnchorPosition:
        return anchor_ - from;
    case Qt::ImSurroundingText:
        return text_.mid(from, Clamp(std::max(selectionEnd(), cursor_) + around) - from);
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImTextBeforeCursor:
        return text_.mid(from, cursor_ - from);
    case Qt::ImTextAfterCursor:
        return text_.mid(cursor_, around);
    case Qt::ImHints:
        return int(Qt::ImhNone);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

// ---- for assistive tools ----------------------------------------------------------------

namespace {

// Gives assistive tools the input as editable text. Changes made through it go through the
// widget's replace and setSelection, so they are clamped, can be undone and report Changed(true).
class TextInputAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit TextInputAccessible(TextInputWidget* input) : QAccessibleWidget(input, QAccessible::EditableText) {}

    // The factory below makes this only for a TextInputWidget.
    TextInputWidget* input() const { return static_cast<TextInputWidget*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return input()->text();
        return QAccessibleWidget::text(kind);
    }
    // Replacing the value goes through replace, so it can be undone, unlike the widget's own
    // setText.
    void setText(QAccessible::Text kind, const QString& text) override {
        if (kind == QAccessible::Value)
            input()->replace(0, int(input()->text().size()), text);
        else
            QAccessibleWidget::setText(kind, text);
    }
    // Adds the editable and selectable-text flags to the state the base class reports.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.selectableText = true;
        return state;
    }

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // There is at most one selection, at index 0; any other index, or no selection, gives
        // 0..0.
        if (index == 0 && input()->hasSelection()) {
            *start = input()->selectionStart();
            *end = input()->selectionEnd();
        }
    }
    int selectionCount() const override { return input()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { input()->setSelection(start, end); }
    void removeSelection(int index) override {
        // Collapses the selection onto the cursor.
        if (index == 0) input()->setSelection(input()->cursorPosition(), input()->cursorPosition());
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) input()->setSelection(start, end);
    }
    int cursorPosition() const override { return input()->cursorPosition(); }
    void setCursorPosition(int position) override { input()->setSelection(position, position); }
    QString text(int start, int end) const override {
        const QString& all = input()->text();
        // Out-of-range or reversed offsets give a shorter or empty string, never an error.
        start = std::clamp(start, 0, int(all.size()));
        end = std::clamp(end, start, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(input()->text().size()); }
    QRect characterRect(int offset) const override {
        const QRect area = input()->characterRect(offset);
        // Turned into screen coordinates; characters out of view give an empty rectangle.
        return area.isEmpty() ? QRect() : QRect(input()->mapToGlobal(area.topLeft()), area.size());
    }
    int offsetAtPoint(const QPoint& point) const override { return input()->offsetAt(input()->mapFromGlobal(point)); }
    // Putting the cursor at the start makes KeepCursorInView scroll there; the end offset is not
    // used.
    void scrollToSubstring(int start, int) override { input()->setSelection(start, start); }
    // No formatting runs: every offset reports an empty range at itself.
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return QString();
    }

    // QAccessibleEditableTextInterface
    void deleteText(int start, int end) override { input()->replace(start, end, QString()); }
    void insertText(int offset, const QString& text) override { input()->replace(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override { input()->replace(start, end, text); }
};

// The widget has no meta-object of its own, so it is known by its type.
QAccessibleInterface* MakeTextInputAccessible(const QString&, QObject* object) {
    // Non-widgets are turned away before the dynamic_cast. Returning nullptr leaves the object to
    // other factories.
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    auto* input = dynamic_cast<TextInputWidget*>(object);
    return input == nullptr ? nullptr : new TextInputAccessible(input);
}

}  // namespace

void InstallTextInputAccessibility() {
    // The flag keeps the factory from being installed twice, so repeated calls do nothing.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(MakeTextInputAccessible);
}

}  // namespace tk::qt
