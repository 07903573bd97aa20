// The dialog layer's controls: window rectangles and dialog-unit arithmetic, the handles on a
// window and a combo box, and the two painted statics (a framed rectangle and a group box) that
// dialogs draw without covering what the window paints beneath them.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

class QComboBox;

// A rectangle whose right and bottom lie just outside it, as window rectangles are measured.
struct WinRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    friend bool operator==(const WinRect&, const WinRect&) = default;
};

// round(a * b / c), halves away from zero.
int MulDiv(int a, int b, int c);

// A handle on a window or control.
class CWnd {
public:
    CWnd() = default;
    explicit CWnd(QWidget* widget) : m_widget(widget) {}
    virtual ~CWnd() = default;

    QWidget* Widget() const { return m_widget; }
    void Attach(QWidget* widget) { m_widget = widget; }
    explicit operator bool() const { return m_widget != nullptr; }

    void EnableWindow(bool enable = true);
    bool IsWindowEnabled() const;
    // Where the control lies on the screen.
    WinRect GetWindowRect() const;
    QString GetWindowText() const;
    void SetWindowText(const QString& text);

protected:
    QPointer<QWidget> m_widget;
};

class CStatic : public CWnd {};

class CComboBox : public CWnd {
public:
    int GetCount() const;
    // The selected position, -1 when nothing is selected.
    int GetCurSel() const;
    // -1 clears the selection. Returns the new selection, or -1 for a position out of range.
    int SetCurSel(int index);
    QString GetLBText(int index) const;
    // Inserts in order when the list is sorted, else appends; returns the item's position.
    int AddString(const QString& text);
    // Shown when the pointer rests on the item in the dropped list.
    void SetItemToolTip(int index, const QString& text);

private:
    QComboBox* Combo() const;
};

// The text a control shows: a button's, a field's, a combo box's edit field, a label's, else
// its window title (a group box's).
QString ControlText(const QWidget* w);

// A combo box that keeps its items in case-insensitive order, as a sorted list box does.
void SetSorted(QComboBox* combo, bool sorted);
// Inserts in order when the list is sorted, else appends; returns the item's position.
int AddComboString(QComboBox* combo, const QString& text);

// A static frame: a black line inside a sunken edge. Its inside is left to whatever
// the dialog paints beneath it.
class FrameStatic : public QWidget {
public:
    FrameStatic(QWidget* parent, bool black, bool sunken) : QWidget(parent), m_black(black), m_sunken(sunken)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_black;
    bool m_sunken;
};

// A group box as dialogs draw it: an etched line with the title over it, and nothing
// painted inside, so that what the dialog paints there stays visible. Its text is its
// window title.
class GroupBoxStatic : public QWidget {
public:
    GroupBoxStatic(QWidget* parent, const QString& title) : QWidget(parent) { setWindowTitle(title); }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
