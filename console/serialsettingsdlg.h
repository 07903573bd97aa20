// 串口设置: the serial ports found now and which device each of COM1 to COM8 means; the
// operator assigns a port to a COM number, types a device or a network bridge's address
// into it, or leaves it automatic. 确定 saves.
#pragma once

#include <QDialog>
#include <QTimer>

#include <vector>

#include "link/portmap.h"

class QComboBox;
class QLabel;
class QTableWidget;

class CSerialSettingsDlg : public QDialog {
    Q_OBJECT
public:
    // How often the list of ports is looked at while the dialog is open.
    static constexpr int kPollMs = 1000;

    explicit CSerialSettingsDlg(QWidget* parent = nullptr);

    // What the timer does: looks at the ports and shows any plugged in or out.
    void Poll();
    // The COM number's choice: "自动" first, then the ports found.
    QComboBox* Choice(int port) const;

    void accept() override;

private:
    void ShowPorts();
    void ShowMapping();
    void Choose(int port, int index);
    void AllAutomatic();
    // What the operator typed into COMn's field: a port's label, a device or an address.
    // False, with the reason shown, when it is none of them.
    bool TypeIn(int port);

    PortTable m_environment;
    PortTable m_saved;  // as the operator has chosen so far; saved by 确定
    std::vector<SerialPortInfo> m_ports;
    QTableWidget* m_found = nullptr;
    QTableWidget* m_mapping = nullptr;
    QLabel* m_problem = nullptr;
    QTimer m_poll;
};
