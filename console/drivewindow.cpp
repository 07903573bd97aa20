#include "drivewindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include "keyrepeat.h"
#include "link/portsettings.h"
#include "placement.h"
#include "routepreview.h"
#include "script/directions.h"
#include "script/gbktext.h"
#include "seams.h"

namespace {

const QString kDriveGroup = QStringLiteral("drive");
const QString kStepKey = QStringLiteral("stepMs");

// The keypad as drawn, row by row: the pad's eight in their order, and 停 (code 0) in the middle.
constexpr std::uint16_t kPadCodes[9] = {
    kPadDirections[0].code, kPadDirections[1].code, kPadDirections[2].code, kPadDirections[3].code, 0,
    kPadDirections[4].code, kPadDirections[5].code, kPadDirections[6].code, kPadDirections[7].code};

// A missing entry gives the default. Text that is no number converts to 0, and the clamp then
// brings it, like any hand-edited value, into the range the drive accepts.
int SavedStepMs()
{
    QSettings settings(PortSettingsFile(), QSettings::IniFormat);
    return std::clamp(
        settings.value(kDriveGroup + QLatin1Char('/') + kStepKey, CLiveDrive::kDefaultStepMs).toInt(),
        CLiveDrive::kShortestStepMs, CLiveDrive::kLongestStepMs);
}

void SaveStepMs(int ms)
{
    QSettings settings(PortSettingsFile(), QSettings::IniFormat);
    settings.setValue(kDriveGroup + QLatin1Char('/') + kStepKey, ms);
}

// Identifies a key from press to release: its scan code where the platform gives one.
DriveKeyId KeyId(const QKeyEvent* e)
{
    // Press and release must yield the same id even if a modifier changes in between: Shift can
    // turn key() from 1 into an exclamation mark, but the scan code stays. Bit 63 keeps these ids
    // apart from the fallback ones below.
    if (e->nativeScanCode() != 0)
        return (DriveKeyId{1} << 63) | e->nativeScanCode();
    // The key value fills the low 32 bits, so bit 32 is free to tell the keypad's 8 from the 8 of
    // the top row.
    const bool keypad = e->modifiers().testFlag(Qt::KeypadModifier);
    return static_cast<DriveKeyId>(static_cast<unsigned>(e->key())) | (keypad ? DriveKeyId{1} << 32 : 0);
}

}  // namespace

CDriveWindow::CDriveWindow(CDriveLine& line, const CDriveClock& clock, const CProgramList& program,
                           InsertGroups insert, QWidget* parent)
    : QWidget(parent, Qt::Window), m_drive(line, clock), m_program(program), m_insert(std::move(insert))
{
    setWindowTitle(QStringLiteral("驾驶"));
    setFocusPolicy(Qt::StrongFocus);

    auto* pad = new QGridLayout;
    pad->setSpacing(4);
    for (int i = 0; i < 9; ++i) {
        const std::uint16_t code = kPadCodes[i];
        const QString name = code == 0 ? QStringLiteral("停止") : FromGbk(DirectionName(code));
        auto* cell = new QLabel(QStringLiteral("%1\n%2").arg(name, KeysLabel(code)), this);
        cell->setAlignment(Qt::AlignCenter);
        cell->setFrameShape(QFrame::Box);
        cell->setMinimumSize(96, 56);
        cell->setAutoFillBackground(true);
        pad->addWidget(cell, i / 3, i % 3);
        m_cells[code] = cell;
    }

    m_step = new QSpinBox(this);
    m_step->setRange(CLiveDrive::kShortestStepMs, CLiveDrive::kLongestStepMs);
    m_step->setSingleStep(50);
    m_step->setSuffix(QStringLiteral(" 毫秒"));
    m_step->setFocusPolicy(Qt::ClickFocus);
    m_step->setToolTip(QStringLiteral("每一步的时间：按住方向键时，小车每次应答后再走一步"));
    SetStepMs(SavedStepMs());
    connect(m_step, &QSpinBox::valueChanged, this, [this](int ms) {
        m_drive.SetStepMs(ms);
        SaveStepMs(ms);
    });
    // Typing a length ends with the keyboard back on the drive.
    connect(m_step, &QSpinBox::editingFinished, this, [this] { setFocus(Qt::OtherFocusReason); });

    m_record = new QPushButton(this);
    m_record->setCheckable(true);
    m_record->setFocusPolicy(Qt::NoFocus);
    m_record->setToolTip(QStringLiteral("录制：每次按住方向的时间成为一条命令，停止录制时加入控制程序"));
    connect(m_record, &QPushButton::clicked, this, &CDriveWindow::OnRecordToggled);

    auto* stepRow = new QHBoxLayout;
    stepRow->addWidget(new QLabel(QStringLiteral("步长："), this));
    stepRow->addWidget(m_step);
    stepRow->addStretch();
    stepRow->addWidget(m_record);

    m_goingOut = new QLabel(this);
    m_recordText = new QLabel(this);
    m_padText = new QLabel(this);
    auto* hint =
        new QLabel(QStringLiteral("按住方向键驾驶，松开即停；空格立即停止；F9 录制 / 停止录制。"), this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pad);
    layout->addLayout(stepRow);
    layout->addWidget(m_goingOut);
    layout->addWidget(m_recordText);
    layout->addWidget(m_padText);
    layout->addWidget(hint);

    connect(&m_drive, &CLiveDrive::DrivingChanged, this, &CDriveWindow::ShowDriving);
    connect(&m_drive, &CLiveDrive::StepSent, this, [this](std::uint16_t code, std::uint16_t ms) {
        m_goingOut->setText(QStringLiteral("正在发送：") + FromGbk(CommandText(code, ms)));
    });
    connect(&m_drive, &CLiveDrive::Refused, this, [this](const QString& why) { ShowMessage(why, this); });
    connect(&m_drive, &CLiveDrive::Recorded, this, &CDriveWindow::ShowRecording);

    connect(&m_gamepad, &CGamepad::DirectionChanged, &m_drive, &CLiveDrive::PadDirection);
    connect(&m_gamepad, &CGamepad::StopPressed, &m_drive, &CLiveDrive::Stop);
    connect(&m_gamepad, &CGamepad::PadChanged, this, &CDriveWindow::ShowPad);
    // Until the window has the keyboard, the pad drives nothing.
    m_gamepad.SetActive(false);

    ShowDriving(0);
    ShowRecordButton();
    ShowRecording();
    ShowPad();
}

CDriveWindow::~CDriveWindow()
{
    LetGo();
    if (m_detectable)
        keyrepeat::SetDetectable(false);
}

void CDriveWindow::PlaceBeside(const QWidget& console, const QRect& keep)
{
    adjustSize();
    placement::PlaceOwnWindow(*this, console, keep, size(), size());
}

QString CDriveWindow::GoingOut() const
{
    return m_goingOut->text();
}

QString CDriveWindow::PadText() const
{
    return m_padText->text();
}

QString CDriveWindow::RecordText() const
{
    return m_recordText->text();
}

bool CDriveWindow::Recording() const
{
    return m_drive.Recorder().Recording();
}

int CDriveWindow::StepMs() const
{
    return m_drive.StepMs();
}

void CDriveWindow::SetStepMs(int ms)
{
    m_drive.SetStepMs(ms);
    // Reads the value back from the drive, so the box shows what the drive holds rather than what
    // was asked for. A changed value also fires valueChanged, which saves it.
    m_step->setValue(m_drive.StepMs());
}

QLabel* CDriveWindow::Cell(std::uint16_t code) const
{
    // Null for codes above 10, and for 3 and 7, which have no cell.
    return code < m_cells.size() ? m_cells[code] : nullptr;
}

bool CDriveWindow::HasKeyboard() const
{
    // While a child such as the step box has the focus this is false, so digits typed there do not
    // drive the car.
    return isActiveWindow() && (!focusWidget() || focusWidget() == this);
}

void CDriveWindow::LetGo()
{
    m_gamepad.SetActive(false);
    m_drive.ReleaseAll();
}

bool CDriveWindow::IsRepeatsRelease(const QKeyEvent* event) const
{
    if (event->isAutoRepeat())
        return true;
    // The server's own record says whether the key is still down: the press that follows
    // has been made already.
    return !m_detectable && event->nativeScanCode() != 0 &&
           keyrepeat::HeldOnServer(event->nativeScanCode()).value_or(false);
}

void CDriveWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape acts when it is let go (keyReleaseEvent): held, its repeats would otherwise
        // go on to the window that has the keyboard next, the console, whose Escape closes it.
        if (event->modifiers() == Qt::NoModifier && !event->isAutoRepeat())
            m_escapeDown = true;
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F9 && event->modifiers() == Qt::NoModifier) {
        // A held F9 repeats as presses: only the first one toggles.
        if (!event->isAutoRepeat() && !std::exchange(m_recordKeyDown, true)) {
            if (Recording())
                StopRecording();
            else
                StartRecording();
        }
        event->accept();
        return;
    }
    const DriveKey key = DriveKeyFor(event->key(), event->modifiers());
    if (key.kind == DriveKeyKind::None || !HasKeyboard()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Auto-repeat is no new press; its releases are no release either.
    if (!event->isAutoRepeat())
        m_drive.KeyPress(KeyId(event), key);
    event->accept();
}

void CDriveWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (IsRepeatsRelease(event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F9)
        m_recordKeyDown = false;
    if (event->key() == Qt::Key_Escape && std::exchange(m_escapeDown, false)) {
        event->accept();
        if (Recording())
            AskDiscard();
        else
            close();
        return;
    }
    // A release always counts, whatever has the keyboard now: a key must never stay held.
    m_drive.KeyRelease(KeyId(event));
    QWidget::keyReleaseEvent(event);
}

void CDriveWindow::focusOutEvent(QFocusEvent* event)
{
    m_drive.ReleaseAll();
    m_recordKeyDown = false;
    m_escapeDown = false;
    QWidget::focusOutEvent(event);
}

void CDriveWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        // The gamepad drives only while the window has the keyboard, as the keys do; taken
        // back, a direction held all along waits for a change.
        if (isActiveWindow() && isVisible())
            m_gamepad.SetActive(true);
        else
            LetGo();
    }
    QWidget::changeEvent(event);
}

void CDriveWindow::closeEvent(QCloseEvent* event)
{
    m_drive.ReleaseAll();
    QWidget::closeEvent(event);
}

void CDriveWindow::hideEvent(QHideEvent* event)
{
    // A closed window drives nothing, from the keys or from a pad someone knocks.
    LetGo();
    if (m_detectable)
        m_detectable = keyrepeat::SetDetectable(false);
    QWidget::hideEvent(event);
}

void CDriveWindow::showEvent(QShowEvent* event)
{
    // Held keys come as presses and one release while the window is there; the console's
    // other windows keep the server's default the rest of the time.
    m_detectable = keyrepeat::SetDetectable(true);
    if (isActiveWindow())
        m_gamepad.SetActive(true);
    QWidget::showEvent(event);
}

void CDriveWindow::OnRecordToggled()
{
    // The click has already flipped the button, so the checked state is the one the operator
    // wants.
    if (m_record->isChecked())
        StartRecording();
    else
        StopRecording();
}

void CDriveWindow::StartRecording()
{
    m_drive.StartRecording(NextRecordingNumber(m_program.Record()));
    ShowRecordButton();
    ShowRecording();
}

void CDriveWindow::StopRecording()
{
    m_drive.StopRecording();
    const std::vector<GroupRecord> groups = m_drive.Recorder().Groups();
    const int fit = CProgramList::GroupsThatFit();
    if (static_cast<int>(groups.size()) > fit) {
        // Nothing is lost: recording goes on until there is room or the operator discards it.
        m_drive.ResumeRecording();
        ShowRecordButton();
        ShowMessage(QStringLiteral("录制的 %1 组放不进控制程序：控制程序最多 100 项，现在只能再放 %2 组。\n"
                                   "请先删除一些项再停止录制，或按 Esc 丢弃录制。")
                        .arg(groups.size())
                        .arg(fit),
                    this);
        return;
    }
    if (!groups.empty())
        m_insert(groups);
    m_drive.DiscardRecording();
    ShowRecordButton();
    m_recordText->setText(groups.empty()
                              ? QStringLiteral("没有录下命令。")
                              : QStringLiteral("已将录制的 %1 组加入控制程序。").arg(groups.size()));
}

void CDriveWindow::AskDiscard()
{
    // The question takes the keyboard: whatever is held stops first.
    LetGo();
    const int discard = 0;
    const int keep = 1;
    const int n = static_cast<int>(m_drive.Recorder().Commands().size());
    if (AskQuestion(QStringLiteral("丢弃本次录制的 %1 条命令吗？控制程序不会改变。").arg(n),
                    {QStringLiteral("丢弃"), QStringLiteral("继续录制")}, keep, this) != discard)
        return;
    m_drive.DiscardRecording();
    ShowRecordButton();
    m_recordText->setText(QStringLiteral("已丢弃录制。"));
}

void CDriveWindow::ShowDriving(std::uint16_t code)
{
    // Repaints every cell, so the one lit before goes dark without being remembered. Code 0 lights
    // none, not even the middle cell.
    for (std::size_t c = 0; c < m_cells.size(); ++c) {
        if (!m_cells[c])
            continue;
        QPalette p = m_cells[c]->palette();
        p.setColor(QPalette::Window,
                   c == code && code != 0 ? QColor(0xff, 0xd8, 0x60) : palette().color(QPalette::Window));
        m_cells[c]->setPalette(p);
    }
    // For a moving code the text is left to the StepSent handler, which also knows the duration.
    if (code == 0)
        m_goingOut->setText(QStringLiteral("正在发送：无（已停止）"));
}

void CDriveWindow::ShowRecordButton()
{
    m_record->setChecked(Recording());
    m_record->setText(Recording() ? QStringLiteral("停止录制 (F9)") : QStringLiteral("录制 (F9)"));
}

void CDriveWindow::ShowRecording()
{
    // Keeps the closing message of StopRecording() or AskDiscard() from being overwritten once
    // recording is over.
    if (!Recording())
        return;
    const auto& commands = m_drive.Recorder().Commands();
    // Rounds up, so a partly filled group counts: kGroupSlots + 1 commands make 2 groups, and none
    // make 0.
    const std::size_t groups = (commands.size() + kGroupSlots - 1) / kGroupSlots;
    m_recordText->setText(QStringLiteral("正在录制：%1 条命令，%2 组").arg(commands.size()).arg(groups));
}

void CDriveWindow::ShowPad()
{
    // Availability comes first; an empty name means no pad only when gamepads can be used at all.
    if (!m_gamepad.Available())
        m_padText->setText(QStringLiteral("手柄：不可用"));
    else if (m_gamepad.Name().isEmpty())
        m_padText->setText(QStringLiteral("手柄：未连接"));
    else
        m_padText->setText(QStringLiteral("手柄：") + m_gamepad.Name());
}
