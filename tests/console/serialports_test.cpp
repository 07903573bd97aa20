// The console's serial ports: the window menu from the context-menu keys and the port list,
// the port items' tooltips, the 串口设置 dialog over a scripted list of ports (plug, unplug,
// assign, back to automatic, kept across a restart), an adapter plugged in after start
// driven through a pseudo-terminal, and the program's --help and --version.
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include "console/serialsettingsdlg.h"
#include "console_support.h"
#include "link/portlister.h"
#include "link/portsettings.h"
#include "res/resource.h"

namespace {

const QString kSerialItem = QString::fromUtf8("串口设置…\tCtrl+Shift+P");
const SerialPortInfo kFtdi{
    "/dev/ttyUSB0", "FT232R USB UART", "FTDI", "B100", "usb-FTDI_FT232R_USB_UART_B100-if00-port0",
    "ftdi_sio"};
const SerialPortInfo kArduino{"/dev/ttyACM0", "Uno", "Arduino", "7543", "usb-Arduino_Uno_7543-if00",
                              "cdc_acm"};
const SerialPortInfo kOnBoard{"/dev/ttyS0", "", "", "", "", "serial8250"};

// The operator's pick in a drop-down list.
void Pick(QComboBox* combo, const QString& startsWith)
{
    // ASSERT leaves only this function, not the calling test, which carries on with the choice
    // unmade.
    ASSERT_NE(combo, nullptr);
    // Matched by prefix because an item may carry more than the path, as in "/dev/ttyUSB3（by-id
    // name）". The first match wins.
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).startsWith(startsWith)) {
            combo->setCurrentIndex(i);
            // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so it
            // is sent by hand for slots connected to it.
            Q_EMIT combo->activated(i);
            return;
        }
    // Reached only when no item matched, since a match returns from inside the loop.
    ADD_FAILURE() << "no item " << startsWith.toStdString();
}

// The texts of one column from top to bottom, so comparing them checks the row order as well. Each
// cell must hold an item: QTableWidget::item() returns null for an empty cell, and that is not
// checked here.
QStringList Column(const QTableWidget* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

// Runs the console over the scripted list in m_ports. A test changes that list with SetPorts, then
// makes the console or the dialog look again by hovering, clicking, pressing a key or calling
// Poll().
class SerialPortsTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        // Swapped in before the base SetUp, so that whatever it starts already sees the scripted
        // ports and not those of the machine running the tests.
        m_previousLister = SetPortLister(m_ports);
        ConsoleTest::SetUp();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the base is taken down while the scripted lister is still
        // installed, and only then does the previous one come back.
        ConsoleTest::TearDown();
        SetPortLister(m_previousLister);
        // Saves an empty table, so that assignments made by one test do not carry over into the
        // next.
        SavePortAssignments({});
    }

    QComboBox* PortList() { return qobject_cast<QComboBox*>(Item(IDC_PORT_LIST)); }
    // Read from the item's data, not from a tooltip on screen. The index counts from 0, so COM5 is
    // index 4. The text is as fresh as the last refresh, which is why tests hover first.
    QString ToolTip(int index) { return PortList()->itemData(index, Qt::ToolTipRole).toString(); }
    // What the mouse resting on the port list sends before a tooltip shows.
    void HoverOverPortList()
    {
        // Sent to the line edit because in an editable combo box that child covers the text area
        // and receives the hover. sendEvent returns after the event has been handled, so the
        // tooltips can be read straight away.
        QHelpEvent hover(QEvent::ToolTip, QPoint(3, 3), PortList()->mapToGlobal(QPoint(3, 3)));
        QApplication::sendEvent(PortList()->lineEdit(), &hover);
    }

    // Opens 串口设置 from the window menu and runs `body` inside it; the dialog is cancelled
    // afterwards unless the body ended it.
    void InSettings(const std::function<void(CSerialSettingsDlg&)>& body)
    {
        bool opened = false;
        // Both hooks are set before the key is pressed: the menu and the dialog run inside the
        // keyClick below, which returns only once they are done, so nothing after it could reach
        // them.
        OnNextPopup([](QWidget* popup) { ChooseMenuItem(popup, kSerialItem); });
        OnNextModal(
            [&](QWidget* w) {
                // Tells a dialog that never opened from a body that ran without failures;
                // otherwise a test whose checks were all skipped would pass.
                opened = true;
                auto* dialog = qobject_cast<CSerialSettingsDlg*>(w);
                if (dialog)
                    body(*dialog);
                else
                    ADD_FAILURE() << "another dialog opened: " << w->windowTitle().toStdString();
                // A dialog left open would keep its modal loop running and the test would hang.
                // This also covers a body cut short by an ASSERT, which returns only from the
                // body.
                if (w->isVisible())
                    static_cast<QDialog*>(w)->reject();
            },
            &Console());
        QTest::keyClick(Console().focusWidget(), Qt::Key_Menu);
        EXPECT_TRUE(opened);
    }

    // Shared with the installed lister, so SetPorts takes effect at the next listing without
    // installing anything again.
    std::shared_ptr<CListedPorts> m_ports = std::make_shared<CListedPorts>();

private:
    std::shared_ptr<CPortLister> m_previousLister;
};

TEST_F(SerialPortsTest, WindowMenuOpensFromTheContextMenuKeysAndThePortList)
{
    struct Opener {
        const char* name;
        std::function<void()> open;
    };
    QComboBox* ports = PortList();
    const auto rightClick = [this](QWidget* on, QPoint at) {
        QTest::mouseClick(Console().windowHandle(), Qt::RightButton, Qt::NoModifier,
                          on->mapTo(&Console(), at));
    };
    const Opener openers[] = {
        {"Menu key", [this] { QTest::keyClick(Console().focusWidget(), Qt::Key_Menu); }},
        {"Shift+F10", [this] { QTest::keyClick(Console().focusWidget(), Qt::Key_F10, Qt::ShiftModifier); }},
        {"Alt+Space", [this] { QTest::keyClick(Console().focusWidget(), Qt::Key_Space, Qt::AltModifier); }},
        {"Menu key in the port list's field", [ports] { QTest::keyClick(ports->lineEdit(), Qt::Key_Menu); }},
        {"right click on the port list's field", [&] { rightClick(ports->lineEdit(), QPoint(3, 3)); }},
        {"right click on the port list's arrow",
         [&] { rightClick(ports, QPoint(ports->width() - 3, ports->height() / 2)); }},
    };
    for (const Opener& o : openers) {
        QStringList items;
        OnNextPopup([&](QWidget* popup) {
            items = MenuTexts(popup);
            popup->close();
        });
        o.open();
        (void)QTest::qWaitFor([&] { return !items.isEmpty(); });
        EXPECT_EQ(items, StartWindowMenu()) << o.name;
    }
    // F10 alone, and the Menu key with a modifier, are not the window menu.
    QTest::keyClick(Console().focusWidget(), Qt::Key_F10);
    QTest::keyClick(Console().focusWidget(), Qt::Key_Menu, Qt::ControlModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(Console().isVisible());
}

TEST_F(SerialPortsTest, PortItemsKeepTheirTextsAndNameTheirDevices)
{
    m_ports->SetPorts({kFtdi});
    OpenConsole();
    QStringList texts;
    for (int i = 0; i < PortList()->count(); ++i)
        texts << PortList()->itemText(i);
    // The items show the COM names alone, each with a leading space; what is plugged in appears
    // only in the tooltips.
    EXPECT_EQ(texts, (QStringList{" COM1", " COM2", " COM3", " COM4", " COM5", " COM6", " COM7", " COM8"}));
    HoverOverPortList();  // the ports are listed when the operator reaches for them
    EXPECT_EQ(ToolTip(0),
              QString::fromUtf8("/dev/ttyUSB0\n说明：FT232R USB UART\n制造商：FTDI\n序列号：B100\n"
                                "by-id：usb-FTDI_FT232R_USB_UART_B100-if00-port0\n自动选择"));
    // One adapter takes COM1, which leaves indexes 1 to 7, COM2 to COM8, without a device.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(ToolTip(i), QString::fromUtf8("未连接设备")) << "COM" << i + 1;

    // Plugged in after start: the list shows it as soon as the operator reaches for it.
    m_ports->SetPorts({kFtdi, kArduino});
    QTest::mousePress(PortList()->lineEdit(), Qt::LeftButton);
    QTest::mouseRelease(PortList()->lineEdit(), Qt::LeftButton);
    EXPECT_TRUE(ToolTip(0).startsWith("/dev/ttyACM0\n")) << "adapters in by-id order: Arduino first";
    EXPECT_TRUE(ToolTip(1).startsWith("/dev/ttyUSB0\n"));
    EXPECT_EQ(ToolTip(2), QString::fromUtf8("未连接设备"));

    // Dropped down from the keyboard: the same.
    m_ports->SetPorts({kArduino});
    // F4 is a key with which QComboBox opens its list.
    QTest::keyClick(PortList()->lineEdit(), Qt::Key_F4);
    EXPECT_TRUE(ToolTip(0).startsWith("/dev/ttyACM0\n"));
    EXPECT_EQ(ToolTip(1), QString::fromUtf8("未连接设备"));
    // Closes the list that F4 opened, so that no popup is left over when the console is taken
    // down.
    PortList()->hidePopup();
}

TEST_F(SerialPortsTest, SettingsFollowPlugsAndKeepAssignmentsAcrossARestart)
{
    m_ports->SetPorts({kOnBoard});
    InSettings([&](CSerialSettingsDlg& dialog) {
        auto* found = dialog.findChild<QTableWidget*>("ports");
        auto* mapping = dialog.findChild<QTableWidget*>("mapping");
        ASSERT_TRUE(found && mapping);
        // In this table column 0 is the device path, column 2 the by-id name and column 3 the COM
        // number.
        EXPECT_EQ(Column(found, 0), QStringList{"/dev/ttyS0"});
        EXPECT_EQ(Column(found, 3), QStringList{"COM1"});

        // Plugged in while the dialog is open: adapters come first and take the low numbers.
        m_ports->SetPorts({kOnBoard, kFtdi, kArduino});
        // Called directly so that the test does not depend on when the dialog would next look for
        // itself.
        dialog.Poll();
        EXPECT_EQ(Column(found, 0), (QStringList{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyS0"}));
        EXPECT_EQ(Column(found, 2),
                  (QStringList{"usb-Arduino_Uno_7543-if00", "usb-FTDI_FT232R_USB_UART_B100-if00-port0", ""}));
        EXPECT_EQ(Column(found, 3), (QStringList{"COM1", "COM2", "COM3"}));

        // The FTDI adapter assigned to COM5: the others move up.
        Pick(dialog.Choice(5), "/dev/ttyUSB0");
        // COM5 is taken by the assignment, and the automatic ports fill the lowest free numbers in
        // list order: the Arduino keeps COM1 and ttyS0 moves from COM3 to COM2.
        EXPECT_EQ(Column(found, 3), (QStringList{"COM1", "COM5", "COM2"}));
        // Rows of the mapping table count from 0, so COM5 is row 4.
        EXPECT_EQ(mapping->item(4, 2)->text(), QString::fromUtf8("/dev/ttyUSB0（已指定）"));

        // Unplugged: it stays assigned, shown as not connected; the Arduino goes.
        m_ports->SetPorts({kOnBoard, kFtdi});
        dialog.Poll();
        EXPECT_EQ(Column(found, 0), (QStringList{"/dev/ttyUSB0", "/dev/ttyS0"}));
        m_ports->SetPorts({kOnBoard});
        dialog.Poll();
        // With both adapters gone ttyS0 is the first automatic port and drops from COM2 to COM1,
        // while COM5 stays reserved.
        EXPECT_EQ(Column(found, 3), QStringList{"COM1"});
        // With the device gone there is no current /dev/ttyUSB name to show, so the field falls
        // back to the saved by-id path.
        EXPECT_EQ(dialog.Choice(5)->currentText(),
                  QString::fromUtf8("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_B100-if00-port0（未连接）"));
        EXPECT_EQ(mapping->item(4, 2)->text(),
                  QString::fromUtf8(
                      "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_B100-if00-port0（已指定，未连接）"));
        Pick(dialog.Choice(2), "/dev/ttyS0");
        Click(dialog.findChild<QPushButton*>("ok"));
        EXPECT_FALSE(dialog.isVisible());
    });
    // An adapter is saved by its by-id link, which survives a change of ttyUSB number; a port
    // without one is saved by its path.
    const PortTable saved = {{2, "/dev/ttyS0"}, {5, "/dev/serial/by-id/" + kFtdi.byId}};
    EXPECT_EQ(LoadPortAssignments(), saved);
    // The trailing slash makes sure the file lies inside the folder and not in a neighbour whose
    // name merely begins the same way.
    EXPECT_TRUE(PortSettingsFile().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/"));

    // A restart, with the adapter back under another name: the assignment holds.
    m_ports->SetPorts({kOnBoard,
                       {"/dev/ttyUSB3", kFtdi.description, kFtdi.manufacturer, kFtdi.serialNumber, kFtdi.byId,
                        kFtdi.driver}});
    OpenConsole();
    HoverOverPortList();
    EXPECT_TRUE(ToolTip(1).startsWith("/dev/ttyS0\n")) << ToolTip(1).toStdString();
    EXPECT_TRUE(ToolTip(4).startsWith("/dev/ttyUSB3\n")) << ToolTip(4).toStdString();
    EXPECT_TRUE(ToolTip(4).endsWith(QString::fromUtf8("在串口设置中指定")));

    // 取消 keeps what was saved; 全部自动 and 确定 clear it.
    InSettings([&](CSerialSettingsDlg& dialog) {
        EXPECT_EQ(dialog.Choice(5)->currentText(), "/dev/ttyUSB3（" + kFtdi.byId + "）");
        Pick(dialog.Choice(5), QString::fromUtf8("自动"));
        Click(dialog.findChild<QPushButton*>("cancel"));
    });
    // The pick of 自动 was made in the dialog only; without 确定 nothing reaches the saved table.
    EXPECT_EQ(LoadPortAssignments(), saved);
    InSettings([&](CSerialSettingsDlg& dialog) {
        Click(dialog.findChild<QPushButton*>("automatic"));
        for (int port = 1; port <= 8; ++port)
            EXPECT_EQ(dialog.Choice(port)->currentText(), QString::fromUtf8("自动")) << port;
        Click(dialog.findChild<QPushButton*>("ok"));
    });
    EXPECT_TRUE(LoadPortAssignments().empty());
    // No hover comes before this check: 确定 alone must refresh the tooltips. With no assignments
    // left the adapter comes before ttyS0 and takes COM1.
    EXPECT_TRUE(ToolTip(0).startsWith("/dev/ttyUSB3\n")) << "the tooltips follow at once";
}

// Every text of the two tables shows whole (a device name is never cut to "/dev/tty…"), and
// choosing a device keeps the columns where they were rather than laying the tables out anew.
TEST_F(SerialPortsTest, TablesShowEveryTextWholeAndStayPutWhenAPortIsChosen)
{
    m_ports->SetPorts({kOnBoard, kFtdi});
    InSettings([&](CSerialSettingsDlg& dialog) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const auto fits = [&](const char* when) {
            for (auto* table :
                 {dialog.findChild<QTableWidget*>("ports"), dialog.findChild<QTableWidget*>("mapping")})
                for (int row = 0; row < table->rowCount(); ++row)
                    for (int c = 0; c < table->columnCount(); ++c) {
                        QString text;
                        int room = table->columnWidth(c);
                        if (auto* combo = qobject_cast<QComboBox*>(table->cellWidget(row, c))) {
                            text = combo->currentText();
                            room = combo->lineEdit()->width();
                        } else if (table->item(row, c)) {
                            text = table->item(row, c)->text();
                            room -= 2 * table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr,
                                                                    table) +
                                    2;
                        }
                        EXPECT_LE(table->fontMetrics().horizontalAdvance(text), room)
                            << when << ": " << table->objectName().toStdString() << " row " << row
                            << " column " << c << " \"" << text.toStdString() << "\"";
                    }
        };
        fits("at first");
        auto* mapping = dialog.findChild<QTableWidget*>("mapping");
        QList<int> widths;
        for (int c = 0; c < mapping->columnCount(); ++c)
            widths << mapping->columnWidth(c);
        Pick(dialog.Choice(3), "/dev/ttyS0");
        QList<int> after;
        for (int c = 0; c < mapping->columnCount(); ++c)
            after << mapping->columnWidth(c);
        EXPECT_EQ(after, widths) << "the columns moved after a choice: " << after[0] << " " << after[1] << " "
                                 << after[2] << " were " << widths[0] << " " << widths[1] << " " << widths[2];
        fits("after a choice");
    });
}

TEST_F(SerialPortsTest, EnvironmentOverridesAreShownAndCannotBeChosen)
{
    ::setenv("KORVALA_COM3", "/dev/pts/77", 1);
    // The variable is set before the dialog opens. Only the number it names is locked: COM3 is
    // disabled while COM4 can still be chosen.
    InSettings([&](CSerialSettingsDlg& dialog) {
        EXPECT_FALSE(dialog.Choice(3)->isEnabled());
        EXPECT_TRUE(dialog.Choice(4)->isEnabled());
        EXPECT_EQ(dialog.findChild<QTableWidget*>("mapping")->item(2, 2)->text(),
                  QString::fromUtf8("/dev/pts/77（环境变量 KORVALA_COM3）"));
    });
    ::unsetenv("KORVALA_COM3");
}

TEST_F(SerialPortsTest, AnUnsavableAssignmentIsShownAndTheDialogStays)
{
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    WriteFile(m_folder->Path("plain-file"), "x");
    // The configuration folder is now a plain file, so nothing can be created beneath it. Unlike a
    // read-only folder, this makes saving fail for root too.
    qputenv("XDG_CONFIG_HOME", m_folder->Path("plain-file").toLocal8Bit());
    m_ports->SetPorts({kFtdi});
    InSettings([&](CSerialSettingsDlg& dialog) {
        Pick(dialog.Choice(2), "/dev/ttyUSB0");
        Click(dialog.findChild<QPushButton*>("ok"));
        // A failed save must not close the dialog, or the choices would be lost. InSettings
        // cancels it afterwards.
        EXPECT_TRUE(dialog.isVisible());
    });
    // Restored before the ASSERT below, which could otherwise leave the test early with the broken
    // setting still in force for TearDown and later tests.
    qputenv("XDG_CONFIG_HOME", config);
    ASSERT_EQ(m_messages->Texts().size(), 1);
    EXPECT_TRUE(m_messages->Texts()[0].contains(QString::fromUtf8("无法保存串口设置")))
        << m_messages->Texts()[0].toStdString();
}

// A bridge's address or a device no lister shows is typed into the COM number's field:
// checked when the field is left, and saved by 确定; a text that is neither keeps the dialog
// open and says why.
TEST_F(SerialPortsTest, AnAddressTypedInIsCheckedAndSaved)
{
    m_ports->SetPorts({kFtdi});
    const auto typeInto = [](QComboBox* field, const QString& text) {
        // Selected first so that the typed text replaces what the field holds instead of being
        // added to it.
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), text);
        // Qt emits this when the field loses focus or Return is pressed; neither happens here, so
        // it is sent by hand to trigger the check.
        Q_EMIT field->lineEdit()->editingFinished();
    };
    InSettings([&](CSerialSettingsDlg& dialog) {
        auto* problem = dialog.findChild<QLabel*>("problem");
        ASSERT_NE(problem, nullptr);
        // The port is missing after the host, so the message asks for 主机:端口 and begins with the
        // COM number it concerns.
        typeInto(dialog.Choice(2), "tcp://127.0.0.1");
        EXPECT_TRUE(problem->text().contains(QString::fromUtf8("主机:端口")))
            << problem->text().toStdString();
        EXPECT_TRUE(problem->text().startsWith("COM2")) << problem->text().toStdString();
        Click(dialog.findChild<QPushButton*>("ok"));
        EXPECT_TRUE(dialog.isVisible()) << "a malformed address is not saved";

        // The scheme is accepted in any case mix typed here and stored in small letters, as the
        // mapping and the saved table show. A valid text also clears the earlier message.
        typeInto(dialog.Choice(2), "RFC2217://192.168.4.1:23");
        EXPECT_TRUE(problem->text().isEmpty()) << problem->text().toStdString();
        EXPECT_EQ(dialog.findChild<QTableWidget*>("mapping")->item(1, 2)->text(),
                  QString::fromUtf8("rfc2217://192.168.4.1:23（已指定，网络串口）"));
        // A bare name without the /dev/ path is refused, even though it looks like a device.
        typeInto(dialog.Choice(3), "ttyUSB9");
        EXPECT_TRUE(problem->text().contains(QString::fromUtf8("既不是设备也不是地址")))
            << problem->text().toStdString();
        // A full device path is accepted although the lister does not report it; when the dialog
        // is next opened it is shown as not connected. A network address gets no such mark.
        typeInto(dialog.Choice(3), "/dev/rfcomm0");
        EXPECT_TRUE(problem->text().isEmpty());
        Click(dialog.findChild<QPushButton*>("ok"));
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(LoadPortAssignments(), (PortTable{{2, "rfc2217://192.168.4.1:23"}, {3, "/dev/rfcomm0"}}));
    // Remembered: shown as the field's text next time.
    InSettings([&](CSerialSettingsDlg& dialog) {
        EXPECT_EQ(dialog.Choice(2)->currentText(), "rfc2217://192.168.4.1:23");
        EXPECT_EQ(dialog.Choice(3)->currentText(), QString::fromUtf8("/dev/rfcomm0（未连接）"));
    });
    HoverOverPortList();
    EXPECT_EQ(ToolTip(1), QString::fromUtf8("网络串口 rfc2217://192.168.4.1:23"));
}

// An adapter that is plugged in after start, here a pseudo-terminal the lister reports as
// one, is what COM1 means; a saved adapter that is gone is named in the error.
TEST_F(SerialPortsTest, AnAdapterPluggedInAfterStartIsDriven)
{
    ASSERT_TRUE(SavePortAssignments({{1, "/dev/serial/by-id/usb-Gone_Adapter-if00-port0"}}));
    Compose(IDC_DIR_FORWARD, "500");
    ChoosePort1();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_messages->Texts().size() == 1; }));
    const QString refused = m_messages->Texts()[0];
    EXPECT_TRUE(refused.contains("/dev/serial/by-id/usb-Gone_Adapter-if00-port0")) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QString::fromUtf8("串口设置"))) << refused.toStdString();
    EXPECT_FALSE(refused.contains("KORVALA_COM")) << refused.toStdString();

    PtyPeer car(true);
    m_ports->SetPorts({{QString::fromStdString(car.Path()), "USB Serial", "Maker", "7",
                        "usb-Maker_USB_Serial_7-if00", "ftdi_sio"}});
    InSettings([&](CSerialSettingsDlg& dialog) {
        Pick(dialog.Choice(1), QString::fromUtf8("自动"));
        Click(dialog.findChild<QPushButton*>("ok"));
    });
    Press(IDC_TEST_COMMAND);
    EXPECT_EQ(car.Take(10), QByteArray("\x55\xAA\x04\x00\x01\x00\xF4\x01\x0B\xFE", 10));
    EXPECT_EQ(m_messages->Texts().size(), 1) << m_messages->Texts().join('\n').toStdString();
}

// COM1 given by KORVALA_COM1 to a device that is not there: no setting of the window overrides
// the variable, so the message sends the operator to the variable, not to 串口设置.
TEST_F(SerialPortsTest, AComNumberTheEnvironmentGivesNoDeviceSendsToTheVariable)
{
    ::setenv("KORVALA_COM1", "/dev/no-such-korvala-port", 1);
    const auto unset = qScopeGuard([] { ::unsetenv("KORVALA_COM1"); });
    Compose(IDC_DIR_FORWARD, "500");
    ChoosePort1();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_messages->Texts().size() == 1; }));
    const QString refused = m_messages->Texts()[0];
    EXPECT_TRUE(refused.contains("/dev/no-such-korvala-port")) << refused.toStdString();
    EXPECT_TRUE(refused.contains(
        QString::fromUtf8("COM1 由环境变量 KORVALA_COM1 指定，它优先于窗口菜单的“串口设置…”")))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains(QString::fromUtf8("重新启动控制台"))) << refused.toStdString();
    EXPECT_FALSE(refused.contains(QString::fromUtf8("选择设备"))) << refused.toStdString();
}

// Started as a new user would, without a display: the options answer without a window.
// The port chosen last is chosen again at the next start: the same adapter, under whichever
// COM number it has now; once it is unplugged, no port, and the run line says which is gone.
TEST_F(SerialPortsTest, TheLastPortIsChosenAgainOrSaidToBeGone)
{
    m_ports->SetPorts({kFtdi});
    OpenConsole();
    EXPECT_EQ(PortList()->currentIndex(), -1) << "nothing chosen before";
    ChoosePort1();

    OpenConsole();
    EXPECT_EQ(PortList()->currentText(), QStringLiteral(" COM1"));
    EXPECT_EQ(Text(IDC_RUN_STATUS), QString());

    // Another adapter sorts before it: it is COM2 now, and COM2 is chosen.
    m_ports->SetPorts({kArduino, kFtdi});
    OpenConsole();
    EXPECT_EQ(PortList()->currentText(), QStringLiteral(" COM2"));

    // Unplugged: COM2 would mean /dev/ttyS1 now, which is not chosen in its place.
    m_ports->SetPorts({kOnBoard});
    OpenConsole();
    EXPECT_EQ(PortList()->currentIndex(), -1);
    EXPECT_TRUE(Text(IDC_RUN_STATUS).contains(U("上次选的 COM2"))) << Text(IDC_RUN_STATUS).toStdString();
    EXPECT_TRUE(Text(IDC_RUN_STATUS).contains(U("现在不在"))) << Text(IDC_RUN_STATUS).toStdString();

    // Back: chosen again.
    m_ports->SetPorts({kFtdi});
    OpenConsole();
    EXPECT_EQ(PortList()->currentText(), QStringLiteral(" COM1"));
}

TEST(ConsoleProgram, CommandLineIsAnsweredWithoutADisplay)
{
    struct Run {
        QStringList arguments;
        int exitCode;
        QString out;  // must contain
        QString err;
    };
    const Run runs[] = {
        {{"--help"},
         0,
         QString::fromUtf8("用法：korvala [--user-folder] [--log 文件] [--roster 车队文件]"),
         ""},
        {{"-h"}, 0, QString::fromUtf8("串口设置"), ""},
        {{"--version"}, 0, "korvala 1.0\n", ""},
        {{"-platform", "offscreen", "-reverse", "--version"}, 0, "korvala 1.0\n", ""},
        {{"--no-such-option"},
         2,
         "",
         QString::fromUtf8("korvala: 未知选项 --no-such-option\n\n用法：korvala")},
        {{"--log"}, 2, "", QString::fromUtf8("korvala: 选项 --log 后面缺少值")},
        {{"stray"}, 2, "", QString::fromUtf8("korvala: 多余的参数：stray")},
        // The roster is taken, and the console goes on to open its window.
        {{"--roster", "车队.txt"}, 1, "", QString::fromUtf8("korvala: 没有可以打开窗口的显示器")},
        {{"--roster"}, 2, "", QString::fromUtf8("korvala: 选项 --roster 后面缺少值")},
        // No display: said in Chinese, status 1, rather than Qt's English abort (134).
        {{}, 1, "", QString::fromUtf8("korvala: 没有可以打开窗口的显示器：环境变量 DISPLAY 没有设置。")},
        {{"-display", ":64999"}, 1, "", QString::fromUtf8("korvala: 无法连接显示器“:64999”")},
        {{"-platform", "xcb", "-display", ":64999"},
         1,
         "",
         QString::fromUtf8("korvala: 无法连接显示器“:64999”")},
        {{"--log", "/nonexistent-korvala-dir/x.log"},
         2,
         "",
         QString::fromUtf8("korvala: 无法写入日志“/nonexistent-korvala-dir/x.log”：文件不存在")},
    };
    for (const Run& r : runs) {
        QProcess korvala;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        korvala.setProcessEnvironment(env);
        korvala.start(KORVALA_EXE, r.arguments);
        ASSERT_TRUE(korvala.waitForFinished(20000)) << r.arguments.join(' ').toStdString();
        const QString out = QString::fromUtf8(korvala.readAllStandardOutput());
        const QString err = QString::fromUtf8(korvala.readAllStandardError());
        EXPECT_EQ(korvala.exitStatus(), QProcess::NormalExit) << r.arguments.join(' ').toStdString();
        EXPECT_EQ(korvala.exitCode(), r.exitCode) << r.arguments.join(' ').toStdString() << err.toStdString();
        EXPECT_TRUE(out.contains(r.out)) << out.toStdString();
        EXPECT_TRUE(err.contains(r.err)) << err.toStdString();
        if (r.arguments.contains("--version")) {
            EXPECT_EQ(out, r.out);
        }
    }
}

}  // namespace
