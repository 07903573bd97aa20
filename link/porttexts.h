// What the mapping of a COM number is shown as: korvala-send's listing, the port list's
// tooltips, the serial settings dialog's words and the hint after "no such device".
#pragma once

#include <QString>
#include <QStringList>

#include "link/portmap.h"

// The eight lines of `korvala-send --list-ports`: COM number, device, why (environment,
// saved, automatic, fallback), and what is known of the device.
QStringList PortListing(const PortMap& map);
// The tooltip of a port list item: the device and what is known of it, or "未连接设备".
QString PortToolTip(const PortMapping& mapping);
// What a COM number means and why, in a few words for the serial settings dialog.
QString PortMeaning(const PortMapping& mapping);

// "由环境变量 KORVALA_COMn 指定": the clause every text uses that says the environment gave COM
// `port` its device, which no saved setting overrides.
QString NamedByEnvironment(short port);

// What a program adds to "no such device" for COM `port`. When KORVALA_COMn named the device,
// only mending the variable helps: `subject`, the clause above and `mendVariable`; otherwise
// `giveDevice`, how this program gives the port a device. The words are the program's own (the
// console offers its serial settings, korvala-send its --port option).
struct NoDeviceWords {
    QString subject;
    QString mendVariable;
    QString giveDevice;
};
QString NoDeviceHint(short port, const NoDeviceWords& words);
