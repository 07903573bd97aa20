// The dialog layer's controls: the handles on a window and a combo box, and the two painted statics.
#include "controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Gives dialog code handles on Qt widgets and paints the two statics. The handles hold a QPointer,
// which becomes null when its widget is destroyed; calls then do nothing or return an empty,
// false, zero or -1 result. Text is read and written by trying widget types in turn, with the
// window title as the last resort. A combo box's sorting flag lives on the widget itself, so the
// handle and the free functions see the same setting.
constexpr char kSortedProperty[] = "korvalaSorted";

}  // namespace

void FrameStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    if (m_sunken) {
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        // Drawn after the dark lines, so the two corners they share come out light.
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    }
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence the -1: a
    // width of 10 is drawn from 0 to 9.
    p.setPen(m_black ? QColor(Qt::black) : palette().color(QPalette::Mid));
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

void GroupBoxStatic::changeEvent(QEvent* event)
{
    // The title is painted by this class, so a change of it has to ask for the repaint.
    if (event->type() == QEvent::WindowTitleChange)
        update();
    QWidget::changeEvent(event);
}

void GroupBoxStatic::paintEvent(QPaintEvent* event)
{
    const QFontMetrics metrics(font());
    // The frame's top runs through the middle of the title: with a font height of 16 it lies at 8.
    const QRect line = rect().adjusted(0, metrics.height() / 2, -1, -1);
    // A control inside the box repaints over it, often (a run's status line): the two
    // frame lines and the title are all the box draws, and none of them lies in there.
    QRect inside = line.adjusted(2, 2, -2, -2);
    // The title's lower half hangs below the frame line, so the area that may be skipped starts
    // under it: at 16 rather than 10 for that font.
    inside.setTop(std::max(inside.top(), metrics.height()));
    if (inside.contains(event->region().boundingRect()))
        return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    // Two outlines one pixel apart, the light one below and to the right, make the etched line.
    p.drawRect(line.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(line.adjusted(1, 1, 0, 0));
    const QString title = windowTitle();
    if (title.isEmpty())
        return;
    const int indent = metrics.averageCharWidth();
    const QRect text(indent, 0, metrics.horizontalAdvance(title) + indent / 2, metrics.height());
    // Clears the frame line behind the title, which would otherwise run through the letters.
    p.fillRect(text, palette().window());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, title);
}

QString ControlText(const QWidget* w)
{
    // A null widget fails each cast and reaches the last line, which returns an empty string.
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    return w ? w->windowTitle() : QString();
}

void SetSorted(QComboBox* combo, bool sorted)
{
    // Only sets the flag: items already in the list stay where they are, so it belongs before the
    // first addition.
    combo->setProperty(kSortedProperty, sorted);
}

int AddComboString(QComboBox* combo, const QString& text)
{
    int at = combo->count();
    // A combo box that never had the flag set reads as false here and appends.
    if (combo->property(kSortedProperty).toBool()) {
        at = 0;
        // Passing over equal items puts a duplicate after those already there: "b" added to A, B,
        // C goes to position 2.
        while (at < combo->count() && QString::compare(combo->itemText(at), text, Qt::CaseInsensitive) <= 0)
            ++at;
    }
    combo->insertItem(at, text);
    return at;
}

int MulDiv(int a, int b, int c)
{
    // Widened before multiplying, so that the product cannot overflow an int. Division cuts toward
    // zero, so half of c is added away from zero first: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7
    // gives -4. c must be positive; the result must fit an int.
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    const long long q = product >= 0 ? (product + half) / c : (product - half) / c;
    return static_cast<int>(q);
}

// ---- CWnd -------------------------------------------------------------------

void CWnd::EnableWindow(bool enable)
{
    if (m_widget)
        m_widget->setEnabled(enable);
}

bool CWnd::IsWindowEnabled() const
{
    return m_widget && m_widget->isEnabled();
}

WinRect CWnd::GetWindowRect() const
{
    if (!m_widget)
        return {};
    const QPoint at = m_widget->mapToGlobal(QPoint(0, 0));
    // Right and bottom are left plus width and top plus height, so they lie one past the last
    // pixel: a control at 100, 20 wide, ends at 120.
    return {at.x(), at.y(), at.x() + m_widget->width(), at.y() + m_widget->height()};
}

QString CWnd::GetWindowText() const
{
    return ControlText(m_widget);
}

void CWnd::SetWindowText(const QString& text)
{
    // The same order of types as ControlText, so text set here reads back from there. For a combo
    // box this changes only an edit field; the selection stays, and a combo box without an edit
    // field ignores it.
    if (auto* b = qobject_cast<QAbstractButton*>(m_widget.data()))
        b->setText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(m_widget.data()))
        e->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(m_widget.data()))
        c->setEditText(text);
    else if (auto* l = qobject_cast<QLabel*>(m_widget.data()))
        l->setText(text);
    else if (m_widget)
        m_widget->setWindowTitle(text);
}

// ---- CComboBox --------------------------------------------------------------

QComboBox* CComboBox::Combo() const
{
    // Null also when the attached widget is no combo box, which is why the methods below test it
    // each time.
    return qobject_cast<QComboBox*>(m_widget.data());
}

int CComboBox::GetCount() const
{
    return Combo() ? Combo()->count() : 0;
}

int CComboBox::GetCurSel() const
{
    return Combo() ? Combo()->currentIndex() : -1;
}

int CComboBox::SetCurSel(int index)
{
    QComboBox* combo = Combo();
    if (!combo)
        return -1;
    // A position out of range clears the selection instead of keeping the old one.
    if (index < 0 || index >= combo->count()) {
        combo->setCurrentIndex(-1);
        return -1;
    }
    combo->setCurrentIndex(index);
    return index;
}

QString CComboBox::GetLBText(int index) const
{
    return Combo() ? Combo()->itemText(index) : QString();
}

int CComboBox::AddString(const QString& text)
{
    return Combo() ? AddComboString(Combo(), text) : -1;
}

void CComboBox::SetItemToolTip(int index, const QString& text)
{
    // The tip is stored with the item, so it moves along when a later sorted insertion shifts
    // positions.
    if (Combo() && index >= 0 && index < Combo()->count())
        Combo()->setItemData(index, text, Qt::ToolTipRole);
}
