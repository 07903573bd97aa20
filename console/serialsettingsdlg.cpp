/*
 * Runs the serial settings dialog on a working copy of the assignments, m_saved, which reaches the
 * settings file only through accept. A timer lists the ports again, and a changed list goes
 * through ShowPorts, which refills the port table and the choices and ends in ShowMapping, which
 * works out what each COM number now means. Picking an entry goes through Choose, typed text
 * through TypeIn, and both change m_saved before the display is refreshed. Numbers set by the
 * environment have their choice disabled and are skipped on accept.
 */
#include "serialsettingsdlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "link/devicepath.h"
#include "link/netaddress.h"
#include "link/portlister.h"
#include "link/portsettings.h"
#include "link/porttexts.h"
#include "seams.h"

namespace {

QTableWidget* MakeTable(QWidget* parent, const QStringList& headers)
{
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// Every column as wide as its texts, but the last, which takes the rest of the table's width:
// sizing that one to its texts too would take it back from the stretch, and the table would
// shrink and grow with each choice.
void FitColumns(QTableWidget* table)
{
    // Never narrower than it was while the dialog is open: a choice does not move the columns.
    for (int c = 0; c + 1 < table->columnCount(); ++c) {
        // A column 120 pixels wide whose texts now need 90 is set back to 120; one that needs 150
        // stays at 150.
        const int was = table->columnWidth(c);
        table->resizeColumnToContents(c);
        if (table->columnWidth(c) < was)
            table->setColumnWidth(c, was);
    }
}

QTableWidgetItem* Cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    return item;
}

// The ports in the order automatic numbering takes them, then those it does not take.
std::vector<SerialPortInfo> InShowingOrder(const std::vector<SerialPortInfo>& ports)
{
    // With ports A, B, C and an automatic order of C, A the result is C, A, B. The search also
    // keeps equal ports from being appended twice.
    std::vector<SerialPortInfo> shown = AutomaticOrder(ports);
    for (const SerialPortInfo& p : ports)
        if (std::find(shown.begin(), shown.end(), p) == shown.end())
            shown.push_back(p);
    return shown;
}

}  // namespace

// The environment and the saved assignments are read once, here; from then on only the port list
// is read again.
CSerialSettingsDlg::CSerialSettingsDlg(QWidget* parent)
    : QDialog(parent), m_environment(PortEnvironment()), m_saved(LoadPortAssignments())
{
    setWindowTitle(QStringLiteral("串口设置"));
    auto* layout = new QVBoxLayout(this);

    layout->addWidget(new QLabel(QStringLiteral("现在找到的串口（插入或拔出设备时自动更新）："), this));
    m_found = MakeTable(this, {QStringLiteral("设备"), QStringLiteral("说明"), QStringLiteral("by-id 名称"),
                               QStringLiteral("串口号")});
    m_found->setObjectName(QStringLiteral("ports"));
    layout->addWidget(m_found);

    layout->addWidget(new QLabel(QStringLiteral("每个串口号使用的设备："), this));
    m_mapping =
        MakeTable(this, {QStringLiteral("串口号"), QStringLiteral("指定设备"), QStringLiteral("现在使用")});
    m_mapping->setObjectName(QStringLiteral("mapping"));
    m_mapping->setRowCount(kPortCount);
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        // The row follows from the number, COM1 in row 0 and COM8 in row 7; Choice and ShowMapping
        // count on the same offset.
        const int row = port - kFirstPort;
        m_mapping->setItem(row, 0, Cell(QStringLiteral("COM%1").arg(port)));
        auto* choice = new QComboBox(m_mapping);
        choice->setObjectName(QStringLiteral("COM%1").arg(port));
        choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // A device no lister shows, or a network bridge, is typed in.
        choice->setEditable(true);
        choice->setInsertPolicy(QComboBox::NoInsert);
        choice->lineEdit()->setPlaceholderText(QStringLiteral("设备或 tcp://主机:端口"));
        // Fires on Return and when the field loses the focus. The port is captured by value
        // because the loop variable is gone by then.
        connect(choice->lineEdit(), &QLineEdit::editingFinished, this, [this, port] { TypeIn(port); });
        if (m_environment.count(port)) {
            choice->setEnabled(false);
            choice->setToolTip(NamedByEnvironment(port) + QStringLiteral("，它优先于这里的设置。"));
        }
        // activated comes only from the operator's own pick, not from setCurrentIndex, so
        // ShowPorts can set the index without changing m_saved.
        connect(choice, &QComboBox::activated, this, [this, port](int index) { Choose(port, index); });
        m_mapping->setCellWidget(row, 1, choice);
        // An empty cell has to exist, since ShowMapping sets the text of this item without
        // checking for null.
        m_mapping->setItem(row, 2, Cell({}));
    }
    // All eight rows in view.
    m_mapping->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    layout->addWidget(m_mapping);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00020"));
    layout->addWidget(m_problem);

    auto* note = new QLabel(
        QStringLiteral("设为“自动”的串口号依次使用找到的串口：先是 USB 串口适配器，"
                       "再是蓝牙串口（rfcomm），最后是主板串口；没有可用的串口时，"
                       "COMn 使用 /dev/ttyS(n-1)。\n"
                       "也可以在串口号一栏输入设备，或网络串口的地址：tcp://主机:端口（原样收发）、"
                       "rfc2217://主机:端口（telnet 串口选项）。\n"
                       "环境变量 KORVALA_COMn 优先于这里的设置。设置保存在 %1。")
            .arg(PortSettingsFile()),
        this);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(this);
    // A button with the reset role triggers neither accepted nor rejected, so its click is
    // connected on its own below.
    QPushButton* automatic = buttons->addButton(QStringLiteral("全部自动"), QDialogButtonBox::ResetRole);
    automatic->setObjectName(QStringLiteral("automatic"));
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("ok"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancel"));
    connect(automatic, &QPushButton::clicked, this, &CSerialSettingsDlg::AllAutomatic);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSerialSettingsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSerialSettingsDlg::reject);
    layout->addWidget(buttons);

    // The first listing comes after both tables and all the choices are built, because ShowPorts
    // uses them unchecked, and before resize, so that the height hint counts the filled rows.
    m_ports = PortLister().Ports();
    ShowPorts();
    resize(860, sizeHint().height());

    // Plugging and unplugging send no signal that Qt passes on; looking now and then finds them.
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &CSerialSettingsDlg::Poll);
    m_poll.start();
}

// The port must lie between kFirstPort and kLastPort: any other has no cell widget and gives null,
// which the callers here do not check for.
QComboBox* CSerialSettingsDlg::Choice(int port) const
{
    return qobject_cast<QComboBox*>(m_mapping->cellWidget(port - kFirstPort, 1));
}

void CSerialSettingsDlg::Poll()
{
    std::vector<SerialPortInfo> now = PortLister().Ports();
    // ShowPorts clears and refills every combo box, its text field included, so an unchanged list
    // must not get that far each second.
    if (now == m_ports)
        return;
    m_ports = std::move(now);
    ShowPorts();
}

void CSerialSettingsDlg::ShowPorts()
{
    const std::vector<SerialPortInfo> shown = InShowingOrder(m_ports);
    m_found->setRowCount(int(shown.size()));
    for (int row = 0; row < int(shown.size()); ++row) {
        const SerialPortInfo& p = shown[row];
        // Empty parts are left out: description "USB Serial", no manufacturer and serial number A1
        // give "USB Serial，序列号 A1".
        QStringList about;
        for (const QString& s : {p.description, p.manufacturer})
            if (!s.isEmpty())
                about << s;
        if (!p.serialNumber.isEmpty())
            about << QStringLiteral("序列号 ") + p.serialNumber;
        m_found->setItem(row, 0, Cell(p.device));
        m_found->setItem(row, 1, Cell(about.join(QStringLiteral("，"))));
        m_found->setItem(row, 2, Cell(p.byId));
        m_found->setItem(row, 3, Cell({}));
    }

    for (int port = kFirstPort; port <= kLastPort; ++port) {
        QComboBox* choice = Choice(port);
        // Clearing and refilling moves the current index several times; the combo box's own
        // signals are held back until the end of this pass.
        const QSignalBlocker quiet(choice);
        choice->clear();
        // The empty data stands for automatic: Choose removes the assignment when it reads it.
        choice->addItem(QStringLiteral("自动"), QString());
        for (const SerialPortInfo& p : shown) {
            const QString label =
                p.byId.isEmpty() ? p.device : QStringLiteral("%1（%2）").arg(p.device, p.byId);
            choice->addItem(label, AssignmentFor(p));
        }
        const auto saved = m_saved.find(port);
        if (saved == m_saved.end()) {
            choice->setCurrentIndex(0);
            continue;
        }
        const std::optional<SerialPortInfo> present = FindPort(saved->second, m_ports);
        if (present) {
            // The entry is looked up by the text the list was filled with, not by the saved one,
            // which need not be spelled the same.
            choice->setCurrentIndex(choice->findData(AssignmentFor(*present)));
        } else if (IsNetAddress(saved->second)) {
            // A network address is never among the listed ports, so it gets an entry of its own at
            // the end, without the mark for an unplugged device.
            choice->addItem(saved->second, saved->second);
            choice->setCurrentIndex(choice->count() - 1);
        } else {
            // An assigned adapter that is unplugged stays assigned until the operator says otherwise.
            choice->addItem(QStringLiteral("%1（未连接）").arg(saved->second), saved->second);
            choice->setCurrentIndex(choice->count() - 1);
        }
    }
    ShowMapping();
}

void CSerialSettingsDlg::ShowMapping()
{
    // Worked out afresh from the environment, the working copy and the ports, since one changed
    // assignment can shift what the automatic numbers get.
    const PortMap map = MapPorts(m_environment, m_saved, m_ports);
    for (const PortMapping& m : map)
        m_mapping->item(m.port - kFirstPort, 2)->setText(PortMeaning(m));
    for (int row = 0; row < m_found->rowCount(); ++row) {
        QStringList ports;
        for (const PortMapping& m : map)
            if (m.found && m.found->device == m_found->item(row, 0)->text())
                ports << QStringLiteral("COM%1").arg(m.port);
        m_found->item(row, 3)->setText(ports.isEmpty() ? QStringLiteral("—")
                                                       : ports.join(QStringLiteral("，")));
    }
    FitColumns(m_found);
    FitColumns(m_mapping);
}

void CSerialSettingsDlg::Choose(int port, int index)
{
    const QString chosen = Choice(port)->itemData(index).toString();
    if (chosen.isEmpty())
        m_saved.erase(port);
    else
        m_saved[port] = chosen;
    // The lists themselves have not changed, so only the meanings are refreshed.
    ShowMapping();
}

bool CSerialSettingsDlg::TypeIn(int port)
{
    QComboBox* choice = Choice(port);
    const QString text = choice->currentText().trimmed();
    // Text equal to the current entry's label means nothing was typed. This also keeps a label
    // such as "/dev/rfcomm0（未连接）" from being taken for a device path.
    if (text == choice->itemText(choice->currentIndex()))
        return true;
    if (const int listed = choice->findText(text); listed >= 0) {
        choice->setCurrentIndex(listed);
        // Setting the index does not emit activated, so the choice is recorded by calling Choose
        // directly.
        Choose(port, listed);
        m_problem->clear();
        return true;
    }
    QString why;
    // Stays empty unless the text is accepted; the check below takes an empty one as a refusal and
    // shows the reason.
    QString assignment;
    if (IsNetAddress(text)) {
        if (const std::optional<NetAddress> address = ParseNetAddress(text, &why))
            assignment = address->Text();
    } else if (text.startsWith(QLatin1Char('/'))) {
        // A path is taken as typed, without checking that the device exists, so one that is not
        // plugged in yet can be assigned.
        assignment = text;
    } else {
        why = QStringLiteral(
                  "“%1”既不是设备也不是地址：请选择一个串口，或输入设备（如 /dev/rfcomm0）、"
                  "tcp://主机:端口 或 rfc2217://主机:端口。")
                  .arg(text);
    }
    if (assignment.isEmpty()) {
        m_problem->setText(QStringLiteral("COM%1：%2").arg(port).arg(why));
        return false;
    }
    m_problem->clear();
    m_saved[port] = assignment;
    // A full refill, because the new assignment may need an entry of its own in the list.
    ShowPorts();
    return true;
}

void CSerialSettingsDlg::AllAutomatic()
{
    // Only the working copy is emptied: cancelling still keeps the saved assignments, and the
    // environment's numbers are unaffected.
    m_saved.clear();
    m_problem->clear();
    ShowPorts();
}

void CSerialSettingsDlg::accept()
{
    // A field still being typed in counts as finished; a text that is no device stops here.
    for (int port = kFirstPort; port <= kLastPort; ++port)
        if (Choice(port)->isEnabled() && !TypeIn(port))
            return;
    // When saving fails the dialog stays open with the choices intact, so the operator can try
    // again or cancel.
    if (!SavePortAssignments(m_saved)) {
        ShowMessage(QStringLiteral("无法保存串口设置：不能写入 %1。").arg(PortSettingsFile()), this);
        return;
    }
    QDialog::accept();
}
