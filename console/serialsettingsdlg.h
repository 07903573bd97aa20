// 串口设置: the serial ports found now and which device each of COM1 to COM8 means; the
// operator assigns a port to a COM number or leaves it automatic. 确定 saves.
#pragma once

#include <QDialog>
#include <QTimer>

#include <vector>

#include "link/portmap.h"

class QComboBox;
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

    PortTable m_environment;
    PortTable m_saved;  // as the operator has chosen so far; saved by 确定
    std::vector<SerialPortInfo> m_ports;
    QTableWidget* m_found = nullptr;
    QTableWidget* m_mapping = nullptr;
    QTimer m_poll;
};
