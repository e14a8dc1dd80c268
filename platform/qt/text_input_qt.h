// The single-line text input of the Qt backend. It keeps the whole text but
// lays out only the part in view, so a keystroke costs the same with a text
// of a megabyte as with a word (a line edit shapes and lays out its whole
// line on every change). It offers what users expect of a text input:
// selection by keys and mouse, the clipboard, undo and redo, a context menu,
// input methods, and a text interface for assistive tools.
#pragma once

#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace tk::qt {

class TextInputWidget : public QWidget {
public:
    explicit TextInputWidget(QWidget* parent);

    const QString& text() const { return text_; }
    // A change by the program: the text, the cursor at its end, no undo step.
    void setText(const QString& text);
    // As typed: replaces the selection; characters typed one after another
    // are one undo step.
    void type(const QString& text);
    // As pasted: replaces the selection, an undo step of its own.
    void insert(const QString& text);
    void selectAll();
    int cursorPosition() const { return cursor_; }
    void setSelection(int anchor, int cursor);
    bool hasSelection() const { return anchor_ != cursor_; }
    int selectionStart() const { return std::min(anchor_, cursor_); }
    int selectionEnd() const { return std::max(anchor_, cursor_); }
    QString selectedText() const;
    void undo();
    void redo();
    bool isUndoAvailable() const { return !undo_.empty(); }
    bool isRedoAvailable() const { return !redo_.empty(); }
    void copy() const;
    void cut();
    void paste();
    // Replaces [start, end) by `text` as one edit of the user's (`typed`: it
    // joins the run of typed characters before it).
    void replace(int start, int end, const QString& text, bool typed = false);
    // Where a character of the text is on the widget (empty when not in view),
    // and which character is at a point.
    QRect characterRect(int offset) const;
    int offsetAt(const QPoint& point) const;

    // Called after every change of the text: `byUser` for the user's edits.
    std::function<void(bool byUser)> changed;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    struct Edit {
        int at;
        QString removed;
        QString inserted;
        int anchorBefore, cursorBefore;
    };
    // The text from `from`, at most a window's worth, laid out on one line
    // (with the input method's preedit text at the cursor when it is in it).
    struct Shown {
        std::unique_ptr<QTextLayout> layout;
        int from = 0;   // the first character laid out
        int to = 0;     // one past the last
        double x = 0;   // where the layout starts on the widget
        double baseline = 0;
        int preeditAt = -1;  // where the preedit text sits in the layout, -1 when none
    };
    QRectF ContentRect() const;
    std::unique_ptr<QTextLayout> LayOut(int from, int to) const;
    Shown Show() const;
    double WidthOf(int from, int to) const;
    void KeepCursorInView();
    int Step(int from, bool forward, QTextLayout::CursorMode mode) const;
    int Clamp(int offset) const;
    void MoveCursor(int to, bool select);
    void Apply(Edit edit, bool byUser);
    void Changed(bool byUser);
    void Redraw();

    QString text_;
    int cursor_ = 0;
    int anchor_ = 0;
    int viewStart_ = 0;  // the first character in view when the text is wider than the input
    QString preedit_;
    QList<QInputMethodEvent::Attribute> preeditAttributes_;
    std::vector<Edit> undo_;
    std::vector<Edit> redo_;
    bool typing_ = false;  // the last undo step is a run of typed characters
    bool selectingWords_ = false;
};

// Makes the text interface of a TextInputWidget known to assistive tools.
void InstallTextInputAccessibility();

}  // namespace tk::qt
