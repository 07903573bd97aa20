// Values of the serial control's CommEvent property that the console acts on.
#pragma once

// Bytes have arrived and wait in Input.
constexpr short kCommEvReceive = 2;
// Our own value, outside those the control reports for the line itself: the device
// vanished (unplugged, or the other side of a pseudo-terminal closed) and the port
// has already been closed; a network bridge's connection was refused, timed out, closed or
// reset, or the bridge refused the line. Reported once per loss; the control's LossMessage
// says what happened.
constexpr short kCommEvDeviceGone = 1100;
// Our own value too: a device that connects in the background (a network bridge) is
// connected, and what was sent meanwhile has gone out. Reported once per open.
constexpr short kCommEvConnected = 1101;
