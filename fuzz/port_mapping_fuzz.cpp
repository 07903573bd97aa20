// The port mapping: COM1 to COM8 name $KORVALA_COMn when it is set and not empty, else
// /dev/ttyS(n-1); any other number names no device. Whatever the variable holds.
#include <QString>
#include <string>

#include "fuzz_support.h"
#include "link/mscomm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int port = static_cast<int>(fuzz::Take(data, size, 1)) - 64;
    std::string value(reinterpret_cast<const char*>(data), size);
    value = value.substr(0, value.find('\0'));  // what an environment variable can hold
    for (int n = kFirstPort; n <= kLastPort; ++n)
        ::unsetenv(("KORVALA_COM" + std::to_string(n)).c_str());
    if (port >= kFirstPort && port <= kLastPort)
        ::setenv(("KORVALA_COM" + std::to_string(port)).c_str(), value.c_str(), 1);

    const QString device = DeviceForPort(port);
    if (port < kFirstPort || port > kLastPort) {
        FUZZ_CHECK(device.isEmpty());
        return 0;
    }
    if (value.empty()) {
        FUZZ_CHECK(device == QString("/dev/ttyS%1").arg(port - 1));
    } else {
        FUZZ_CHECK(!device.isEmpty());
        // A UTF-8 name reaches the device unchanged.
        const QString utf8 = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
        if (utf8.toUtf8().toStdString() == value)
            FUZZ_CHECK(device.toUtf8().toStdString() == value);
    }
    // Every other port keeps its default.
    const int other = port == kLastPort ? kFirstPort : port + 1;
    FUZZ_CHECK(DeviceForPort(other) == QString("/dev/ttyS%1").arg(other - 1));
    return 0;
}
