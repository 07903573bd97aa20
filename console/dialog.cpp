#include "dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <limits>

#include "fieldstyle.h"
#include "gbktext.h"
#include "placement.h"
#include "res/resource.h"
#include "resources.h"
#include "seams.h"
#include "winapp.h"

namespace {

// Thrown by CDataExchange::Fail and caught by UpdateData.
struct DataExchangeFailure {};

constexpr char kSortedProperty[] = "korvalaSorted";

// A static frame: a black line inside a sunken edge. Its inside is left to whatever
// the dialog paints beneath it.
class FrameStatic : public QWidget {
public:
    FrameStatic(QWidget* parent, bool black, bool sunken) : QWidget(parent), m_black(black), m_sunken(sunken)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QRect r = rect();
        if (m_sunken) {
            p.setPen(palette().color(QPalette::Dark));
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(palette().color(QPalette::Light));
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
            r.adjust(1, 1, -1, -1);
        }
        p.setPen(m_black ? QColor(Qt::black) : palette().color(QPalette::Mid));
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }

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
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::WindowTitleChange)
            update();
        QWidget::changeEvent(event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        const QFontMetrics metrics(font());
        const QRect line = rect().adjusted(0, metrics.height() / 2, -1, -1);
        // A control inside the box repaints over it, often (a run's status line): the two
        // frame lines and the title are all the box draws, and none of them lies in there.
        QRect inside = line.adjusted(2, 2, -2, -2);
        inside.setTop(std::max(inside.top(), metrics.height()));
        if (inside.contains(event->region().boundingRect()))
            return;
        QPainter p(this);
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(line.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::Light));
        p.drawRect(line.adjusted(1, 1, 0, 0));
        const QString title = windowTitle();
        if (title.isEmpty())
            return;
        const int indent = metrics.averageCharWidth();
        const QRect text(indent, 0, metrics.horizontalAdvance(title) + indent / 2, metrics.height());
        p.fillRect(text, palette().window());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, title);
    }
};

QString ControlText(const QWidget* w)
{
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

int AddComboString(QComboBox* combo, const QString& text)
{
    int at = combo->count();
    if (combo->property(kSortedProperty).toBool()) {
        at = 0;
        while (at < combo->count() && QString::compare(combo->itemText(at), text, Qt::CaseInsensitive) <= 0)
            ++at;
    }
    combo->insertItem(at, text);
    return at;
}

}  // namespace

int MulDiv(int a, int b, int c)
{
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
    return {at.x(), at.y(), at.x() + m_widget->width(), at.y() + m_widget->height()};
}

QString CWnd::GetWindowText() const
{
    return ControlText(m_widget);
}

void CWnd::SetWindowText(const QString& text)
{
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
    if (Combo() && index >= 0 && index < Combo()->count())
        Combo()->setItemData(index, text, Qt::ToolTipRole);
}

// ---- data exchange ----------------------------------------------------------

QWidget* CDataExchange::PrepareCtrl(int id)
{
    m_lastControl = m_pDlgWnd->Control(id);
    return m_lastControl;
}

QLineEdit* CDataExchange::PrepareEditCtrl(int id)
{
    return qobject_cast<QLineEdit*>(PrepareCtrl(id));
}

void CDataExchange::Fail()
{
    if (m_lastControl) {
        m_lastControl->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(m_lastControl))
            edit->selectAll();
    }
    throw DataExchangeFailure{};
}

void DDX_Control(CDataExchange& dx, int id, CWnd& control)
{
    if (!control)
        control.Attach(dx.PrepareCtrl(id));
}

void DDX_Text(CDataExchange& dx, int id, GbkString& value)
{
    QLineEdit* edit = dx.PrepareEditCtrl(id);
    if (!edit)
        return;
    if (dx.m_bSaveAndValidate) {
        value = ToGbk(edit->text());
        return;
    }
    // A field that already shows the text is left alone: it keeps its cursor, selection and
    // undo, and is not repainted.
    const QString text = FromGbk(value);
    if (edit->text() != text)
        edit->setText(text);
}

std::optional<std::int32_t> ParseDecimal(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto blank = [&](qsizetype k) { return text[k] == QLatin1Char(' ') || text[k] == QLatin1Char('\t'); };
    while (i < n && blank(i))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    const qsizetype firstDigit = i;
    long long magnitude = 0;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        magnitude = magnitude * 10 + (text[i].unicode() - '0');
        if (magnitude > 2147483648LL)
            return std::nullopt;
        ++i;
    }
    if (i == firstDigit)
        return std::nullopt;
    while (i < n && blank(i))
        ++i;
    if (i != n)
        return std::nullopt;
    const long long value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

void DDX_Text(CDataExchange& dx, int id, std::int32_t& value)
{
    QLineEdit* edit = dx.PrepareEditCtrl(id);
    if (!edit)
        return;
    if (!dx.m_bSaveAndValidate) {
        edit->setText(QString::number(value));
        return;
    }
    const std::optional<std::int32_t> read = ParseDecimal(edit->text());
    if (!read) {
        ShowMessage(QStringLiteral("请输入一个整数。"), dx.m_pDlgWnd);
        dx.Fail();
    }
    value = *read;
}

// ---- CDialog ----------------------------------------------------------------

CDialog::CDialog(int templateId, QWidget* parent)
    : QDialog(nullptr), m_template(res::FindDialog(templateId)), m_requestedParent(parent)
{
}

CDialog::~CDialog() = default;

void CDialog::Map(int first, int last, Notify code, std::function<void(int)> call)
{
    m_handlers.push_back({first, last, code, std::move(call)});
}

WinRect CDialog::MapDialogRect(int x, int y, int cx, int cy) const
{
    const int left = MulDiv(x, m_baseUnits.x, 4);
    const int top = MulDiv(y, m_baseUnits.y, 8);
    return {left, top, left + MulDiv(cx, m_baseUnits.x, 4), top + MulDiv(cy, m_baseUnits.y, 8)};
}

WinRect CDialog::GetWindowRect() const
{
    const QPoint client = mapToGlobal(QPoint(0, 0));
    return {client.x() - kFrameWidth, client.y() - kCaptionHeight, client.x() + width() + kFrameWidth,
            client.y() + height() + kFrameWidth};
}

QWidget* CDialog::Control(int id) const
{
    for (const auto& c : m_controls)
        if (c.id == id)
            return c.widget;
    return nullptr;
}

CWnd CDialog::GetDlgItem(int id) const
{
    return CWnd(Control(id));
}

QString CDialog::GetDlgItemText(int id) const
{
    return ControlText(Control(id));
}

bool CDialog::IsStatic(const QWidget* widget) const
{
    for (const auto& c : m_controls)
        if (c.widget == widget)
            return c.tpl->kind == res::ControlKind::GroupBox || c.tpl->kind == res::ControlKind::Label ||
                   c.tpl->kind == res::ControlKind::Frame || c.tpl->kind == res::ControlKind::Icon;
    return false;
}

QWidget* CDialog::CreateControl(const res::ControlTemplate& tpl)
{
    using res::ControlKind;
    namespace st = res::style;
    const QString text = QString::fromUtf8(tpl.text);
    const Qt::FocusPolicy focus = (tpl.style & st::kTabStop) ? Qt::StrongFocus : Qt::ClickFocus;
    const WinRect r = MapDialogRect(tpl.x, tpl.y, tpl.cx, tpl.cy);
    QWidget* widget = nullptr;

    switch (tpl.kind) {
    case ControlKind::PushButton: {
        auto* button = new QPushButton(text, this);
        // Enter is the dialog's to route (see HandleDialogKey), not the button's.
        button->setAutoDefault(false);
        button->setDefault(tpl.style & st::kDefault);
        button->setFocusPolicy(focus);
        const int id = tpl.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id, Notify::Clicked); });
        widget = button;
        break;
    }
    case ControlKind::GroupBox:
        widget = new GroupBoxStatic(this, text);
        widget->setFocusPolicy(Qt::NoFocus);
        break;
    case ControlKind::Label: {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setText(text);
        widget = label;
        break;
    }
    case ControlKind::Frame:
        widget = new FrameStatic(this, tpl.style & st::kBlackFrame, tpl.style & st::kSunken);
        break;
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, this);
        edit->setAlignment((tpl.style & st::kCentre) ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        edit->setFrame(tpl.style & st::kBorder);
        edit->setFocusPolicy(focus);
        if (tpl.style & st::kReadOnly) {
            edit->setReadOnly(true);
            QPalette p = edit->palette();
            p.setColor(QPalette::Base, p.color(QPalette::Window));
            edit->setPalette(p);
            if (QStyle* style = FieldStyle::ForApplication())
                edit->setStyle(style);
        }
        widget = edit;
        break;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(this);
        combo->setEditable(tpl.style & st::kDropDown);
        combo->setInsertPolicy(QComboBox::NoInsert);
        if (combo->lineEdit()) {
            combo->setCompleter(nullptr);
            combo->lineEdit()->installEventFilter(this);
        }
        combo->setProperty(kSortedProperty, bool(tpl.style & st::kSorted));
        combo->setFocusPolicy(focus);
        // The template's height includes the dropped list; the field is as high as the font wants.
        const int field = std::min(combo->sizeHint().height(), r.Height());
        const int itemHeight = std::max(1, QFontMetrics(font()).height());
        combo->setMaxVisibleItems(std::max(1, (r.Height() - field) / itemHeight));
        const int id = tpl.id;
        connect(combo, &QComboBox::activated, this, [this, id] { OnCommand(id, Notify::SelChange); });
        combo->setGeometry(r.left, r.top, r.Width(), field);
        widget = combo;
        break;
    }
    case ControlKind::Icon: {
        auto* label = new QLabel(this);
        label->setFocusPolicy(Qt::NoFocus);
        const QIcon icon = LoadIconResource(text.toInt());
        label->setPixmap(icon.pixmap(32, 32));
        // An icon static takes the size of the icon, whatever the template says.
        label->setGeometry(r.left, r.top, 32, 32);
        widget = label;
        break;
    }
    case ControlKind::SerialControl:
        // The serial line's control has no face of its own.
        widget = new QWidget(this);
        widget->setFocusPolicy(Qt::NoFocus);
        widget->hide();
        break;
    }

    if (tpl.kind != ControlKind::ComboBox && tpl.kind != ControlKind::Icon)
        widget->setGeometry(r.left, r.top, r.Width(), r.Height());
    if (tpl.style & st::kDisabled)
        widget->setEnabled(false);
    widget->setObjectName(QString::number(tpl.id));
    widget->installEventFilter(this);
    return widget;
}

bool CDialog::Create()
{
    if (m_created)
        return true;
    if (!m_template)
        return false;
    const res::DialogTemplate& t = *m_template;
    namespace st = res::style;

    // A dialog opened without a parent belongs to the application's main window.
    QWidget* owner = m_requestedParent;
    if (!owner && AfxGetMainWnd() != this)
        owner = AfxGetMainWnd();
    Qt::WindowFlags flags = ((t.style & st::kAppWindow) && !owner) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if (t.style & st::kCaption)
        flags |= Qt::WindowTitleHint;
    if (t.style & st::kSysMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t.style & st::kMinimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    if (t.style & st::kMaximizeBox)
        flags |= Qt::WindowMaximizeButtonHint;
    setParent(owner, flags);
    m_hasSystemMenu = t.style & st::kSysMenu;
    if (m_hasSystemMenu)
        m_systemMenu.AppendItem(SC_CLOSE, QStringLiteral("关闭\tEsc"));

    m_font = TemplateFont(QString::fromUtf8(t.fontName), t.fontPoints);
    // A window the screen cannot hold takes a smaller font; dialog units follow the font,
    // so the layout stays the template's.
    // The console's own window has the room the virtual car's window leaves it.
    const QSize room = owner ? placement::ConsoleScreen().size() : placement::ConsoleRoom();
    for (;;) {
        m_baseUnits = BaseUnitsOf(m_font);
        const WinRect window = MapDialogRect(0, 0, t.cx, t.cy);
        const bool fits = room.isEmpty() || (window.Width() + 2 * kFrameWidth <= room.width() &&
                                             window.Height() + kCaptionHeight + kFrameWidth <= room.height());
        if (fits || m_font.pixelSize() <= kSmallestFontPixels)
            break;
        m_font.setPixelSize(m_font.pixelSize() - 1);
    }
    setFont(m_font);
    setWindowTitle(QString::fromUtf8(t.caption));
    const WinRect client = MapDialogRect(0, 0, t.cx, t.cy);
    setFixedSize(client.Width(), client.Height());

    QWidget* previousTabStop = nullptr;
    for (const res::ControlTemplate& tpl : t.controls) {
        QWidget* widget = CreateControl(tpl);
        m_controls.push_back({tpl.id, &tpl, widget});
        if (widget->focusPolicy() & Qt::TabFocus) {
            if (previousTabStop)
                QWidget::setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
    }
    for (const res::InitStrings& init : t.init) {
        auto* combo = qobject_cast<QComboBox*>(Control(init.controlId));
        if (!combo)
            continue;
        for (const char* item : init.items)
            AddComboString(combo, QString::fromUtf8(item));
        combo->setCurrentIndex(-1);
    }
    m_created = true;

    if (OnInitDialog()) {
        for (const auto& c : m_controls) {
            if ((c.tpl->style & st::kTabStop) && c.widget->isEnabled() && !c.widget->isHidden()) {
                c.widget->setFocus(Qt::TabFocusReason);
                if (auto* edit = qobject_cast<QLineEdit*>(c.widget))
                    edit->selectAll();
                break;
            }
        }
    }
    PlaceWindow();
    return true;
}

void CDialog::PlaceWindow()
{
    // Position 0,0 asks for the window to be centred over its owner (the console: in its room).
    const bool centred = m_template->x == 0 && m_template->y == 0;
    const WinRect at = MapDialogRect(m_template->x, m_template->y, 0, 0);
    // A window's position is on the screen, also when it has an owner.
    move(placement::DialogPosition(parentWidget(), size(),
                                   QSize(2 * kFrameWidth, kCaptionHeight + kFrameWidth), centred,
                                   QPoint(at.left, at.top)));
}

int CDialog::DoModal()
{
    if (!Create())
        return -1;
    m_ending = false;
    return exec();
}

void CDialog::EndDialog(int result)
{
    m_ending = true;
    done(result);
}

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

bool CDialog::UpdateData(bool saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(dx);
    } catch (const DataExchangeFailure&) {
        return false;
    }
    return true;
}

void CDialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnSysCommand(unsigned id, long)
{
    if ((id & 0xFFF0) == SC_CLOSE)
        OnCommand(IDCANCEL, Notify::Clicked);
}

void CDialog::OnCommand(int id, Notify code)
{
    for (const Handler& h : m_handlers) {
        if (h.code == code && id >= h.first && id <= h.last) {
            h.call(id);
            return;
        }
    }
    if (code != Notify::Clicked)
        return;
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

int CDialog::DefaultCommandId() const
{
    for (const auto& c : m_controls)
        if (c.tpl->kind == res::ControlKind::PushButton && (c.tpl->style & res::style::kDefault))
            return c.id;
    return IDOK;
}

bool CDialog::IsOwnShortcut(const QKeyEvent* event) const
{
    const QKeySequence keys(event->keyCombination());
    const QList<QShortcut*> shortcuts = findChildren<QShortcut*>(Qt::FindDirectChildrenOnly);
    return std::any_of(shortcuts.begin(), shortcuts.end(),
                       [&keys](const QShortcut* s) { return s->isEnabled() && s->keys().contains(keys); });
}

bool CDialog::HandleDialogKey(QObject* target, QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods & (Qt::AltModifier | Qt::ControlModifier))
            return false;
        // Enter presses the push button that has the focus; anywhere else it is the
        // default command.
        if (auto* button = qobject_cast<QPushButton*>(target)) {
            if (button->isEnabled())
                button->click();
            return true;
        }
        if (QWidget* def = Control(DefaultCommandId()); def && !def->isEnabled())
            return true;
        OnCommand(DefaultCommandId(), Notify::Clicked);
        return true;
    case Qt::Key_Escape:
        if (mods != Qt::NoModifier)
            return false;
        OnCommand(IDCANCEL, Notify::Clicked);
        return true;
    case Qt::Key_Space:
    case Qt::Key_Menu:
    case Qt::Key_F10: {
        // Desktops keep Alt+Space for their own window menu; the context-menu keys reach ours.
        const Qt::KeyboardModifiers wanted = event->key() == Qt::Key_Space  ? Qt::AltModifier
                                             : event->key() == Qt::Key_Menu ? Qt::NoModifier
                                                                            : Qt::ShiftModifier;
        if (mods != wanted || !m_hasSystemMenu)
            return false;
        ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
        return true;
    }
    default:
        return false;
    }
}

bool CDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && HandleDialogKey(watched, static_cast<QKeyEvent*>(event)))
        return true;
    if (event->type() == QEvent::ShortcutOverride && IsOwnShortcut(static_cast<QKeyEvent*>(event))) {
        // The window's shortcuts win over a field's own use of the same keys (a line edit
        // keeps Ctrl+E, Ctrl+D, Ctrl+Z and more for itself): left unclaimed, the key goes to
        // the shortcut.
        event->ignore();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CDialog::keyPressEvent(QKeyEvent* event)
{
    if (HandleDialogKey(this, event))
        return;
    QWidget::keyPressEvent(event);
}

void CDialog::closeEvent(QCloseEvent* event)
{
    if (m_ending || !m_created) {
        event->accept();
        return;
    }
    // The close box is the system menu's close command.
    event->ignore();
    OnSysCommand(SC_CLOSE, 0);
}

void CDialog::contextMenuEvent(QContextMenuEvent* event)
{
    const QWidget* under = childAt(event->pos());
    if (!m_hasSystemMenu || (under && !IsStatic(under))) {
        event->ignore();
        return;
    }
    event->accept();
    ShowSystemMenu(event->globalPos());
}

void CDialog::ShowSystemMenu(const QPoint& globalPos)
{
    if (!m_hasSystemMenu)
        return;
    QMenu menu(this);
    menu.setFont(m_font);
    for (const SystemMenu::Item& item : m_systemMenu.Items()) {
        if (item.id == SystemMenu::kSeparator)
            menu.addSeparator();
        else {
            QAction* action = menu.addAction(item.text);
            action->setData(item.id);
            action->setEnabled(item.enabled);
        }
    }
    if (const QAction* chosen = menu.exec(globalPos))
        OnSysCommand(chosen->data().toUInt(), 0);
}

void CDialog::SetIcon(const QIcon& icon, bool)
{
    // One icon carries both sizes; the window takes the size it needs.
    setWindowIcon(icon);
}
