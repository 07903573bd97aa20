// Dialogs built from the templates in res/: the window and its controls in dialog units, the
// font made smaller until the window fits on the screen, where the window opens, running it
// modally, and routing a control's notification to its handler.
#include "dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

#include "fieldstyle.h"
#include "placement.h"
#include "res/resource.h"
#include "resources.h"
#include "winapp.h"

// Create turns the template into a window once: owner and flags, the font and the dialog units it
// gives, the controls in template order, OnInitDialog, then the position. DoModal calls it and
// runs the event loop. Clicks and selections go to OnCommand, which searches the handlers entered
// by Map before falling back to OnOK and OnCancel. Lookup by id, data exchange and the dialog keys
// work on m_controls, which is empty until Create has run.
CDialog::CDialog(int templateId, QWidget* parent)
    : QDialog(nullptr), m_template(res::FindDialog(templateId)), m_requestedParent(parent)
{
}

CDialog::~CDialog() = default;

// OnCommand takes the first match in the order of these calls, so a single id has to be mapped
// before a range that contains it.
void CDialog::Map(int first, int last, Notify code, std::function<void(int)> call)
{
    m_handlers.push_back({first, last, code, std::move(call)});
}

// Four horizontal units make one base width, eight vertical ones a base height: with base units of
// 8 by 16, x = 10 gives 10 * 8 / 4 = 20 pixels. Position and size are scaled separately, so equal
// sizes in the template stay equal in pixels wherever the controls stand.
WinRect CDialog::MapDialogRect(int x, int y, int cx, int cy) const
{
    const int left = MulDiv(x, m_baseUnits.x, 4);
    const int top = MulDiv(y, m_baseUnits.y, 8);
    return {left, top, left + MulDiv(cx, m_baseUnits.x, 4), top + MulDiv(cy, m_baseUnits.y, 8)};
}

// The frame comes from the constants, not from the window manager. A client area of 200 by 100 at
// (50, 80) gives left 47, top 50, right 253 and bottom 183.
WinRect CDialog::GetWindowRect() const
{
    const QPoint client = mapToGlobal(QPoint(0, 0));
    return {client.x() - kFrameWidth, client.y() - kCaptionHeight, client.x() + width() + kFrameWidth,
            client.y() + height() + kFrameWidth};
}

// Null for an unknown id and for the serial control alike; of two controls with the same id the
// first in the template is found.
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

// Tells contextMenuEvent where a click counts as one on the bare window. Widgets the template did
// not list, such as the line edit inside a combo box, are not static.
bool CDialog::IsStatic(const QWidget* widget) const
{
    for (const auto& c : m_controls)
        if (c.widget == widget)
            return c.tpl->kind == res::ControlKind::GroupBox || c.tpl->kind == res::ControlKind::Label ||
                   c.tpl->kind == res::ControlKind::Frame || c.tpl->kind == res::ControlKind::Icon;
    return false;
}

// The font and base units must be final before this runs, since positions and the combo's height
// derive from them. The dialog, as parent, owns the widget returned.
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
        // The inner line edit is a widget of its own and receives the keys typed in the field, so
        // it needs the filter too; otherwise Enter, Escape and the window's shortcuts would miss
        // the dialog.
        if (combo->lineEdit()) {
            combo->setCompleter(nullptr);
            combo->lineEdit()->installEventFilter(this);
        }
        SetSorted(combo, tpl.style & st::kSorted);
        combo->setFocusPolicy(focus);
        // The template's height includes the dropped list; the field is as high as the font wants.
        const int field = std::min(combo->sizeHint().height(), r.Height());
        const int itemHeight = std::max(1, QFontMetrics(font()).height());
        // A template height of 100 with a field of 24 and rows of 16 shows (100 - 24) / 16 = 4
        // rows; a list too low for one row still shows one.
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
        // For an icon the template's text is the resource number.
        const QIcon icon = LoadIconResource(text.toInt());
        label->setPixmap(icon.pixmap(32, 32));
        // An icon static takes the size of the icon, whatever the template says.
        label->setGeometry(r.left, r.top, 32, 32);
        widget = label;
        break;
    }
    case ControlKind::SerialControl:
        // The serial line's control keeps its id and its place in the order, but is no
        // window: the drive controller owns the line.
        return nullptr;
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
    // A second call changes nothing: running the dialog again keeps its controls and their
    // contents, and OnInitDialog is not repeated.
    if (m_created)
        return true;
    if (!m_template)
        return false;
    const res::DialogTemplate& t = *m_template;
    namespace st = res::style;

    // A dialog opened without a parent belongs to the application's main window.
    QWidget* owner = m_requestedParent;
    // The main window must not become its own owner.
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
    // The constructor gave QDialog no parent, so the owner and the complete set of flags arrive
    // together here.
    setParent(owner, flags);
    // The menu has to exist before OnInitDialog, because AddToWindowMenu drops an action while
    // there is none.
    if (t.style & st::kSysMenu)
        CreateWindowMenu();

    m_font = TemplateFont(QString::fromUtf8(t.fontName), t.fontPoints);
    // A window the screen cannot hold takes a smaller font; dialog units follow the font,
    // so the layout stays the template's.
    // The console's own window has the room the virtual car's window leaves it.
    const QSize room = owner ? placement::ConsoleScreen().size() : placement::ConsoleRoom();
    // Every round measures the whole window, frame included, with the current font. At the
    // smallest size the window is accepted even if it does not fit, and an empty room counts as a
    // fit. The loop needs a font sized in pixels: for one sized in points Qt reports -1, which
    // ends it in the first round.
    for (;;) {
        m_baseUnits = BaseUnitsOf(m_font);
        const WinRect window = MapDialogRect(0, 0, t.cx, t.cy);
        const bool fits = room.isEmpty() || (window.Width() + 2 * kFrameWidth <= room.width() &&
                                             window.Height() + kCaptionHeight + kFrameWidth <= room.height());
        if (fits || m_font.pixelSize() <= kSmallestFontPixels)
            break;
        m_font.setPixelSize(m_font.pixelSize() - 1);
    }
    // Set before the controls are made, which inherit it and measure themselves with it.
    setFont(m_font);
    if (m_windowMenu)
        m_windowMenu->setFont(m_font);
    setWindowTitle(QString::fromUtf8(t.caption));
    const WinRect client = MapDialogRect(0, 0, t.cx, t.cy);
    setFixedSize(client.Width(), client.Height());

    QWidget* previousTabStop = nullptr;
    for (const res::ControlTemplate& tpl : t.controls) {
        QWidget* widget = CreateControl(tpl);
        // The serial control is entered too, with a null widget, so code walking the list must
        // check. The entry points into the template, which has to outlive the dialog.
        m_controls.push_back({tpl.id, &tpl, widget});
        if (widget && (widget->focusPolicy() & Qt::TabFocus)) {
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
        // Qt makes the first item added to an empty combo current; this takes the selection back
        // before OnInitDialog fills the fields.
        combo->setCurrentIndex(-1);
    }
    // Set ahead of OnInitDialog, so that a Create called from there returns at once and a close is
    // treated as a cancel.
    m_created = true;

    // An override that returns false keeps the focus it has set itself.
    if (OnInitDialog()) {
        for (const auto& c : m_controls) {
            // isHidden rather than isVisible: the dialog is not shown yet, so isVisible would be
            // false for every control.
            if (c.widget && (c.tpl->style & st::kTabStop) && c.widget->isEnabled() && !c.widget->isHidden()) {
                c.widget->setFocus(Qt::TabFocusReason);
                if (auto* edit = qobject_cast<QLineEdit*>(c.widget))
                    edit->selectAll();
                break;
            }
        }
    }
    // Comes after OnInitDialog, so a size changed there is the one placed.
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
    // An earlier run leaves the flag set, and the close box would then skip OnCancel.
    m_ending = false;
    return exec();
}

void CDialog::EndDialog(int result)
{
    // Set before done, so that a close event arriving while the dialog ends is accepted; without
    // it closeEvent would ignore the event and send IDCANCEL.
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
        // Only a failed field becomes false; other exceptions pass through.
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

void CDialog::OnCommand(int id, Notify code)
{
    // The search comes first, so a handler mapped to IDOK or IDCANCEL replaces OnOK or OnCancel,
    // and has to end the dialog itself if it should close.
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

void CDialog::SetIcon(const QIcon& icon, bool)
{
    // One icon carries both sizes; the window takes the size it needs.
    setWindowIcon(icon);
}
