// The serial settings text: CMSComm::SetSettings accepts exactly the texts a plain model
// of "baud,parity,data bits,stop bits" accepts; a refused text changes nothing, an accepted
// one reaches an open line as the settings it names.
#include <QString>
#include <QStringList>
#include <optional>

#include "fuzz_support.h"
#include "link/mscomm.h"

namespace {

// A line that takes any settings and remembers the last.
class FakeDevice : public CSerialDevice {
public:
    SerialResult Open(const QString&) override
    {
        m_open = true;
        return {};
    }
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }
    SerialResult Apply(const LineSettings& s) override
    {
        applied = s;
        return {};
    }
    bool SetRts(bool) override { return false; }
    SerialResult Write(const QByteArray&) override { return {}; }
    QByteArray Read(qint64) override { return {}; }
    qint64 BytesAvailable() const override { return 0; }
    LineSettings applied;

private:
    bool m_open = false;
};

// Splits on commas, trims each part and gives nothing at the first part out of range, so " 9600, e
// ,7,1.5" yields 9600 baud, Even, 7 data bits and OneAndHalf.
std::optional<LineSettings> Model(const QString& text)
{
    // Empty parts are kept, so a trailing comma, as in "9600,N,8,1,", makes five parts and is
    // refused.
    const QStringList f = text.split(',');
    if (f.size() != 4)
        return std::nullopt;
    LineSettings s;
    bool ok = false;
    // A part that is no number or overflows int clears ok; zero and negative rates parse and need
    // the range test.
    s.baud = f[0].trimmed().toInt(&ok);
    if (!ok || s.baud < 1)
        return std::nullopt;
    const QString parity = f[1].trimmed().toUpper();
    const QString names[] = {"N", "E", "O", "M", "S"};
    const SerialParity parities[] = {SerialParity::None, SerialParity::Even, SerialParity::Odd,
                                     SerialParity::Mark, SerialParity::Space};
    // The index found in names picks the entry of parities, so both arrays must keep the same
    // order; 5 means no match.
    int p = 0;
    while (p < 5 && parity != names[p])
        ++p;
    if (p == 5)
        return std::nullopt;
    s.parity = parities[p];
    s.dataBits = f[2].trimmed().toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8)
        return std::nullopt;
    // Compared as text, not as a number: "1.0" and "2.0" are refused.
    const QString stop = f[3].trimmed();
    if (stop == "1")
        s.stopBits = SerialStopBits::One;
    else if (stop == "1.5")
        s.stopBits = SerialStopBits::OneAndHalf;
    else if (stop == "2")
        s.stopBits = SerialStopBits::Two;
    else
        return std::nullopt;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bool open = fuzz::Take(data, size, 1) & 1;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    auto device = std::make_unique<FakeDevice>();
    // Taken before the move empties device; used below to see what reached the line.
    FakeDevice* line = device.get();
    CMSComm comm(std::move(device));
    comm.SetCommPort(1);
    ::setenv("KORVALA_COM1", "/dev/null", 1);
    if (open)
        comm.SetPortOpen(true);
    // Read after the optional opening, so only SetSettings can account for a difference.
    const QString before = comm.GetSettings();
    const std::optional<LineSettings> expected = Model(text);
    try {
        comm.SetSettings(text);
    } catch (const CommError& e) {
        FUZZ_CHECK(!expected);
        FUZZ_CHECK(e.reason() == CommError::Reason::BadValue);
        FUZZ_CHECK(comm.GetSettings() == before);
        return 0;
    }
    FUZZ_CHECK(expected.has_value());
    // The text comes back as given, with its spaces and lower case, not in a normalised form.
    FUZZ_CHECK(comm.GetSettings() == text);
    // With the port closed, nothing is claimed about what the device was given.
    if (open)
        FUZZ_CHECK(line->applied == *expected);
    return 0;
}
