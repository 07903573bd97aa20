// What the mapping of a COM number is shown as: korvala-send's listing, the port list's
// tooltips and the serial settings dialog's words.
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
