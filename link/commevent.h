// Values of the serial control's CommEvent property that the console acts on.
#pragma once

// Bytes have arrived and wait in Input.
constexpr short kCommEvReceive = 2;
// Our own value, outside those the control reports for the line itself: the device
// vanished (unplugged, or the other side of a pseudo-terminal closed) and the port
// has already been closed. Reported once per loss.
constexpr short kCommEvDeviceGone = 1100;
