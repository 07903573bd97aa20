// Which device each COM number means: environment, saved assignment, the ports found in
// their automatic order, the /dev/ttyS fallback; the listing and tooltips that show it; the
// saved settings; and the serial control opening what the mapping says, looked up afresh.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <set>

#include "link/portlister.h"
#include "link/portsettings.h"
#include "link/porttexts.h"
#include "tests/support/serial_support.h"

namespace {

// By name these sort Arduino, FTDI, Silicon Labs. By device node the CP2102 (ttyUSB0) would come
// before the FTDI (ttyUSB1), so a map with ttyUSB1 ahead of ttyUSB0 shows that the by-id name
// decided.
const QString kFtdiById = QStringLiteral("usb-FTDI_FT232R_USB_UART_B100-if00-port0");
const QString kCp2102ById = QStringLiteral("usb-Silicon_Labs_CP2102_0001-if00-port0");
const QString kArduinoById = QStringLiteral("usb-Arduino_Uno_7543-if00");

// Device names and by-id names in different orders, so that the order shows which one counts.
const SerialPortInfo kFtdi{"/dev/ttyUSB1", "FT232R USB UART", "FTDI", "B100", kFtdiById, "ftdi_sio"};
const SerialPortInfo kCp2102{"/dev/ttyUSB0", "CP2102 USB to UART", "Silicon Labs",
                             "0001",         kCp2102ById,          "cp210x"};
const SerialPortInfo kArduino{"/dev/ttyACM0", "Uno", "Arduino", "7543", kArduinoById, "cdc_acm"};
const SerialPortInfo kBareUsb{"/dev/ttyUSB7", "", "", "", "", "pl2303"};  // no by-id link
const SerialPortInfo kS0{"/dev/ttyS0", "", "", "", "", "serial8250"};
const SerialPortInfo kS2{"/dev/ttyS2", "", "", "", "", "serial8250"};
// Sorted as text, ttyS10 would come before ttyS2; the pair shows that on-board ports are ordered
// by their number.
const SerialPortInfo kS10{"/dev/ttyS10", "", "", "", "", "serial8250"};
// Without a driver an on-board port gets no automatic number: ttyS3 is in the found list of the
// third mapping case and in none of its expected devices.
const SerialPortInfo kNoDriver{"/dev/ttyS3", "", "", "", "", ""};
const SerialPortInfo kBluetooth0{"/dev/rfcomm0", "蓝牙 RFCOMM 98:D3:31:F5:2A:10 通道 1", "", "", "",
                                 "rfcomm"};
const SerialPortInfo kBluetooth1{"/dev/rfcomm1", "蓝牙 RFCOMM", "", "", "", "rfcomm"};

// One COM number's expected meaning: "A:/dev/ttyUSB1" (automatic), "E:", "S:", "F:".
std::vector<std::string> Describe(const PortMap& map)
{
    // Indexed by the numeric value of PortSource, so the letters must stand in the enum's order. A
    // source added there needs a letter here, or the lookup runs past the array.
    static const char kTag[] = {'E', 'S', 'A', 'F'};
    std::vector<std::string> out;
    for (const PortMapping& m : map)
        out.push_back(std::string(1, kTag[int(m.source)]) + ":" + m.device.toStdString());
    return out;
}

// One row of inputs to MapPorts and the whole map it must give. Every expected list names all
// eight ports, so a change to one number that disturbs another shows up as well.
struct MappingCase {
    const char* name;
    PortTable environment;
    PortTable saved;
    std::vector<SerialPortInfo> found;
    std::vector<std::string> expected;  // COM1 to COM8
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const MappingCase& c, std::ostream* os)
{
    *os << c.name;
}

// Defined after the port constants because the rows copy them, and globals of one source file are
// constructed in the order they are defined. A worked row: the environment takes COM1 and COM3,
// the latter with ttyUSB1, which uses up the FTDI adapter. The CP2102 then gets the next free
// number, COM2, and ttyS0 gets COM4. From COM5 on nothing is left to hand out, so COMn falls back
// to ttyS{n-1}, counted from the COM number and not from how many ports were found.
const MappingCase kMappingCases[] = {
    {"nothing found: /dev/ttyS{n-1} as before",
     {},
     {},
     {},
     {"F:/dev/ttyS0", "F:/dev/ttyS1", "F:/dev/ttyS2", "F:/dev/ttyS3", "F:/dev/ttyS4", "F:/dev/ttyS5",
      "F:/dev/ttyS6", "F:/dev/ttyS7"}},
    {"a single adapter is COM1",
     {},
     {},
     {kCp2102},
     {"A:/dev/ttyUSB0", "F:/dev/ttyS1", "F:/dev/ttyS2", "F:/dev/ttyS3", "F:/dev/ttyS4", "F:/dev/ttyS5",
      "F:/dev/ttyS6", "F:/dev/ttyS7"}},
    {"adapters by by-id name, then without one, then on-board with a driver in number order",
     {},
     {},
     {kS10, kNoDriver, kS0, kCp2102, kBareUsb, kS2, kFtdi, kArduino},
     {"A:/dev/ttyACM0", "A:/dev/ttyUSB1", "A:/dev/ttyUSB0", "A:/dev/ttyUSB7", "A:/dev/ttyS0", "A:/dev/ttyS2",
      "A:/dev/ttyS10", "F:/dev/ttyS7"}},
    {"Bluetooth links after the adapters, before the on-board ports",
     {},
     {},
     {kS0, kBluetooth1, kFtdi, kBluetooth0},
     {"A:/dev/ttyUSB1", "A:/dev/rfcomm0", "A:/dev/rfcomm1", "A:/dev/ttyS0", "F:/dev/ttyS4", "F:/dev/ttyS5",
      "F:/dev/ttyS6", "F:/dev/ttyS7"}},
    {"a network address stands as a device, environment or saved",
     {{2, "tcp://127.0.0.1:5000"}},
     {{1, "rfc2217://192.168.4.1:23"}},
     {kFtdi},
     {"S:rfc2217://192.168.4.1:23", "E:tcp://127.0.0.1:5000", "A:/dev/ttyUSB1", "F:/dev/ttyS3",
      "F:/dev/ttyS4", "F:/dev/ttyS5", "F:/dev/ttyS6", "F:/dev/ttyS7"}},
    {"the environment first; automatic numbering goes on around it",
     {{1, "/dev/pts/5"}, {3, "/dev/ttyUSB1"}},
     {},
     {kFtdi, kCp2102, kS0},
     {"E:/dev/pts/5", "A:/dev/ttyUSB0", "E:/dev/ttyUSB1", "A:/dev/ttyS0", "F:/dev/ttyS4", "F:/dev/ttyS5",
      "F:/dev/ttyS6", "F:/dev/ttyS7"}},
    {"a saved by-id name follows the adapter to its new device",
     {},
     {{4, "/dev/serial/by-id/" + kFtdiById}},
     {kCp2102, {"/dev/ttyUSB3", "FT232R USB UART", "FTDI", "B100", kFtdiById, "ftdi_sio"}},
     {"A:/dev/ttyUSB0", "F:/dev/ttyS1", "F:/dev/ttyS2", "S:/dev/ttyUSB3", "F:/dev/ttyS4", "F:/dev/ttyS5",
      "F:/dev/ttyS6", "F:/dev/ttyS7"}},
    {"the environment beats a saved assignment of the same number",
     {{2, "/dev/ttyACM0"}},
     {{2, "/dev/ttyUSB1"}, {5, "/dev/ttyS0"}},
     {kFtdi, kArduino, kS0},
     {"A:/dev/ttyUSB1", "E:/dev/ttyACM0", "F:/dev/ttyS2", "F:/dev/ttyS3", "S:/dev/ttyS0", "F:/dev/ttyS5",
      "F:/dev/ttyS6", "F:/dev/ttyS7"}},
    {"a saved adapter that is unplugged keeps its number and its name",
     {},
     {{1, "/dev/serial/by-id/" + kFtdiById}},
     {kCp2102},
     {"S:/dev/serial/by-id/" + kFtdiById.toStdString(), "A:/dev/ttyUSB0", "F:/dev/ttyS2", "F:/dev/ttyS3",
      "F:/dev/ttyS4", "F:/dev/ttyS5", "F:/dev/ttyS6", "F:/dev/ttyS7"}},
    {"an automatic adapter that disappears hands its number on",
     {},
     {},
     {kCp2102, kS0},
     {"A:/dev/ttyUSB0", "A:/dev/ttyS0", "F:/dev/ttyS2", "F:/dev/ttyS3", "F:/dev/ttyS4", "F:/dev/ttyS5",
      "F:/dev/ttyS6", "F:/dev/ttyS7"}},
    {"a listing without a device node stands for nothing, even under a saved by-id name",
     {},
     {{2, "/dev/serial/by-id/" + kFtdiById}},
     {{"", "FT232R USB UART", "FTDI", "B100", kFtdiById, "ftdi_sio"}, kArduino},
     {"A:/dev/ttyACM0", "S:/dev/serial/by-id/" + kFtdiById.toStdString(), "F:/dev/ttyS2", "F:/dev/ttyS3",
      "F:/dev/ttyS4", "F:/dev/ttyS5", "F:/dev/ttyS6", "F:/dev/ttyS7"}},
    {"empty texts and numbers outside 1 to 8 count as absent",
     {{0, "/dev/ttyUSB1"}, {1, ""}, {9, "/dev/ttyUSB1"}},
     {{0, "/dev/ttyUSB1"}, {2, ""}, {9, "/dev/ttyUSB1"}},
     {kFtdi},
     {"A:/dev/ttyUSB1", "F:/dev/ttyS1", "F:/dev/ttyS2", "F:/dev/ttyS3", "F:/dev/ttyS4", "F:/dev/ttyS5",
      "F:/dev/ttyS6", "F:/dev/ttyS7"}},
};

class PortMappingTable : public ::testing::TestWithParam<MappingCase> {};

TEST_P(PortMappingTable, FirstMatchWins)
{
    const MappingCase& c = GetParam();
    const PortMap map = MapPorts(c.environment, c.saved, c.found);
    EXPECT_EQ(Describe(map), c.expected);
    for (int i = 0; i < kPortCount; ++i) {
        // The map is indexed from 0 and COM numbers from 1, so entry i must carry port i + 1.
        // Other tests here rely on this when they read map[0] as COM1.
        EXPECT_EQ(map[i].port, i + 1);
        // What is known of a device comes with it whenever it is among the ports found.
        EXPECT_EQ(map[i].found, FindPort(map[i].device, c.found)) << "COM" << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PortMappingTable, ::testing::ValuesIn(kMappingCases));

TEST(PortMappingOrder, AutomaticDevicesAreEachUsedOnce)
{
    const PortMap map = MapPorts({{2, "/dev/serial/by-id/" + kArduinoById}}, {{6, kCp2102ById}},
                                 {kS0, kFtdi, kArduino, kCp2102});
    std::set<QString> automatic;
    for (const auto& m : map)
        if (m.source == PortSource::Automatic) {
            // insert().second is false when the set already holds the device, so one device under
            // two automatic numbers fails here and is named.
            EXPECT_TRUE(automatic.insert(m.device).second) << m.device.toStdString();
        }
    // The variable names the Arduino by its link and the saved bare by-id name the CP2102:
    // both count as claimed, so only the FTDI and ttyS0 are numbered automatically.
    EXPECT_EQ(automatic, (std::set<QString>{"/dev/ttyUSB1", "/dev/ttyS0"}));
    EXPECT_EQ(map[1].device, "/dev/serial/by-id/" + kArduinoById)
        << "the environment's text is opened as given";
    // The saved bare by-id name is resolved to the node of the adapter found with it, where the
    // environment's link above stays unresolved.
    EXPECT_EQ(map[5].device, "/dev/ttyUSB0");
}

TEST(PortMappingOrder, AssignmentsAreSavedByTheirStableName)
{
    // The by-id path is preferred because it stays with the adapter when its ttyUSB number
    // changes. The on-board port below has no such link and is saved by its node.
    EXPECT_EQ(AssignmentFor(kFtdi), "/dev/serial/by-id/" + kFtdiById);
    EXPECT_EQ(AssignmentFor(kS0), "/dev/ttyS0");
    EXPECT_TRUE(IsAdapter(kBareUsb));
    // With driver and by-id name both empty, the device name ttyACM3 alone is enough to make it an
    // adapter.
    EXPECT_TRUE(IsAdapter({"/dev/ttyACM3", "", "", "", "", ""}));
    EXPECT_FALSE(IsAdapter(kS0));
}

TEST(PortListing, GoldenText)
{
    // The inputs give one row of each kind: COM3 from the environment, COM5 saved but not found,
    // and the rest automatic or fallback. The Arduino sorts first and takes COM1; with its
    // description left empty, its row shows only the by-id name. The FTDI takes COM2, and ttyS0
    // steps over COM3 to COM4.
    const PortMap map = MapPorts({{3, "/dev/pts/7"}}, {{5, "/dev/serial/by-id/usb-Gone_Adapter-if00-port0"}},
                                 {kS0, kFtdi, {"/dev/ttyACM0", "", "", "", kArduinoById, "cdc_acm"}});
    // In a raw string every blank counts, so the rows must start at the left margin. The longest
    // device, COM5's, sets the width of the device column for all rows. COM3 is not among the
    // ports found either, yet its row names the variable and does not say 未连接.
    const char* const expected =
        R"(COM1  /dev/ttyACM0                                   自动      by-id usb-Arduino_Uno_7543-if00
COM2  /dev/ttyUSB1                                   自动      FT232R USB UART，FTDI，序列号 B100，by-id usb-FTDI_FT232R_USB_UART_B100-if00-port0
COM3  /dev/pts/7                                     环境变量  KORVALA_COM3
COM4  /dev/ttyS0                                     自动
COM5  /dev/serial/by-id/usb-Gone_Adapter-if00-port0  已指定    未连接
COM6  /dev/ttyS5                                     默认      未连接
COM7  /dev/ttyS6                                     默认      未连接
COM8  /dev/ttyS7                                     默认      未连接)";
    EXPECT_EQ(PortListing(map).join('\n').toStdString(), expected);
}

TEST(PortListing, ToolTipsNameTheDeviceOrSayNothingIsConnected)
{
    // COM3 claims ttyS0, which leaves only the FTDI for automatic numbering, as COM1. COM4 is
    // saved for a device that is not found, and COM5 has nothing but its fallback.
    const PortMap map = MapPorts({{2, "/dev/pts/9"}, {3, "/dev/ttyS0"}}, {{4, "/dev/ttyUSB9"}}, {kFtdi, kS0});
    EXPECT_EQ(PortToolTip(map[0]),
              "/dev/ttyUSB1\n说明：FT232R USB UART\n制造商：FTDI\n序列号：B100\nby-id：" + kFtdiById +
                  "\n自动选择");
    // /dev/pts/9 is not among the ports found and ttyS0 is, but both tooltips read alike: an
    // environment device is not reported as unconnected.
    EXPECT_EQ(PortToolTip(map[1]), "/dev/pts/9\n由环境变量 KORVALA_COM2 指定");
    EXPECT_EQ(PortToolTip(map[2]), "/dev/ttyS0\n由环境变量 KORVALA_COM3 指定");
    EXPECT_EQ(PortToolTip(map[3]), "未连接设备\n串口设置中指定的设备：/dev/ttyUSB9");
    // The fallback ttyS4 is not named, since nobody chose it; a missing saved device, as on COM4,
    // is.
    EXPECT_EQ(PortToolTip(map[4]), "未连接设备");
    EXPECT_EQ(PortMeaning(map[3]), "/dev/ttyUSB9（已指定，未连接）");
    EXPECT_EQ(PortMeaning(map[0]), "/dev/ttyUSB1（自动）");
}

TEST(PortListing, BluetoothLinksAndBridgesSayWhatTheyAre)
{
    const PortMap map =
        MapPorts({{3, "tcp://127.0.0.1:5000"}}, {{2, "rfc2217://192.168.4.1:23"}}, {kBluetooth0, kS0});
    const QStringList lines = PortListing(map);
    // simplified() shrinks each run of blanks to one, so these lines check the words and leave the
    // column widths to the golden text.
    EXPECT_EQ(lines[0].simplified(), "COM1 /dev/rfcomm0 自动 蓝牙 RFCOMM 98:D3:31:F5:2A:10 通道 1");
    EXPECT_EQ(lines[1].simplified(), "COM2 rfc2217://192.168.4.1:23 已指定 网络串口");
    // Both notes appear, the variable that set the port and the kind of line it is, joined by a
    // full-width comma.
    EXPECT_EQ(lines[2].simplified(), "COM3 tcp://127.0.0.1:5000 环境变量 KORVALA_COM3，网络串口");
    EXPECT_EQ(PortMeaning(map[1]), "rfc2217://192.168.4.1:23（已指定，网络串口）");
    EXPECT_EQ(PortToolTip(map[1]), "网络串口 rfc2217://192.168.4.1:23");
}

// What the kernel says of a bound link, read from a folder laid out as /dev and sysfs are.
TEST(PortLinks, RfcommLinksAreFoundWithTheirRemoteAddress)
{
    QTemporaryDir dir;
    const QString devices = dir.filePath("dev");
    const QString sysfs = dir.filePath("sys");
    ASSERT_TRUE(QDir().mkpath(devices) && QDir().mkpath(sysfs + "/rfcomm0") &&
                QDir().mkpath(sysfs + "/rfcomm10"));
    // Plain files stand in for device nodes. ttyS0 is there to be passed over, and rfcomm10 is
    // created first so that the result cannot simply follow the order of creation.
    for (const char* name : {"rfcomm10", "rfcomm0", "ttyS0"}) {
        QFile f(devices + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Only rfcomm0 gets attributes; rfcomm10's folder stays empty. The texts end in a newline, as
    // sysfs writes them, and it must not reach the description.
    for (const auto& [file, text] :
         {std::pair{"/rfcomm0/address", "98:D3:31:F5:2A:10\n"}, std::pair{"/rfcomm0/channel", "1\n"}}) {
        QFile f(sysfs + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The write is buffered. The file is closed, and so flushed, when f goes out of scope at
        // the end of each pass, before RfcommPorts reads it.
        f.write(text);
    }
    const std::vector<SerialPortInfo> found = RfcommPorts(devices, sysfs);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].device, devices + "/rfcomm0");
    EXPECT_EQ(found[0].description, "蓝牙 RFCOMM 98:D3:31:F5:2A:10 通道 1");
    EXPECT_EQ(found[1].device, devices + "/rfcomm10");
    EXPECT_EQ(found[1].description, "蓝牙 RFCOMM") << "a link whose attributes cannot be read";
    EXPECT_TRUE(IsBluetooth(found[1]));
    // Bluetooth links form a group of their own: MapPorts numbers them after the adapters and
    // before the on-board ports.
    EXPECT_FALSE(IsAdapter(found[1]));
    // A missing device folder gives an empty list and no error.
    EXPECT_TRUE(RfcommPorts(dir.filePath("none"), sysfs).empty());
}

TEST(PortLinks, ByIdNamesResolveToTheirDevices)
{
    QTemporaryDir dir;
    const QString devices = dir.filePath("dev");
    const QString byId = dir.filePath("by-id");
    ASSERT_TRUE(QDir().mkpath(devices) && QDir().mkpath(byId));
    for (const char* name : {"ttyUSB0", "ttyACM1"}) {
        QFile f(devices + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // udev makes relative links; an absolute one and a dangling one (an adapter half gone) too.
    ASSERT_TRUE(QFile::link("../dev/ttyUSB0", byId + "/usb-FTDI_X-if00-port0"));
    // The first argument is the target, the second the link to create. A relative target is
    // resolved from the link's own folder, so ../dev leads from by-id to its sibling dev.
    ASSERT_TRUE(QFile::link(devices + "/ttyACM1", byId + "/usb-Arduino_Y-if00"));
    // ttyUSB5 is never created, so this link must be left out of the result.
    ASSERT_TRUE(QFile::link("../dev/ttyUSB5", byId + "/usb-Gone-if00-port0"));

    const std::map<QString, QString> links = ByIdLinks(byId);
    // The temporary folder may itself lie behind a symbolic link, while ByIdLinks gives fully
    // resolved paths. The expected paths are therefore built on the canonical folder.
    const QString canonical = QFileInfo(devices).canonicalFilePath();
    EXPECT_EQ(links, (std::map<QString, QString>{{"usb-Arduino_Y-if00", canonical + "/ttyACM1"},
                                                 {"usb-FTDI_X-if00-port0", canonical + "/ttyUSB0"}}));
    EXPECT_TRUE(ByIdLinks(dir.filePath("missing")).empty());
}

// The process's lister and settings, as the console and korvala-send see them.
class SavedPorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousConfig = qgetenv("XDG_CONFIG_HOME");
        // Settings are read and written below this folder, so a test run leaves the user's own
        // configuration alone, and each test starts without a settings file.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        m_previousLister = SetPortLister(m_ports);
    }
    // Runs even when an assertion ends a test early, so no lister or variable leaks into the next
    // one. KORVALA_COM2 is the only port variable cleared here; a test that sets another must
    // clear it itself.
    void TearDown() override
    {
        SetPortLister(m_previousLister);
        qputenv("XDG_CONFIG_HOME", m_previousConfig);
        ::unsetenv("KORVALA_COM2");
    }

    QTemporaryDir m_config;
    std::shared_ptr<CListedPorts> m_ports = std::make_shared<CListedPorts>();

private:
    QByteArray m_previousConfig;
    std::shared_ptr<CPortLister> m_previousLister;
};

TEST_F(SavedPorts, AssignmentsSurviveInTheUserConfigurationFolder)
{
    EXPECT_EQ(PortSettingsFile(), m_config.path() + "/korvala/korvala.conf");
    EXPECT_TRUE(LoadPortAssignments().empty()) << "no file yet";

    ASSERT_TRUE(
        SavePortAssignments({{1, "/dev/ttyS0"}, {3, "/dev/serial/by-id/" + kFtdiById}, {9, "/dev/x"}}));
    // The entry for port 9 is outside 1 to 8 and does not come back.
    EXPECT_EQ(LoadPortAssignments(), (PortTable{{1, "/dev/ttyS0"}, {3, "/dev/serial/by-id/" + kFtdiById}}));

    // Back to automatic for COM1: its entry goes, the other stays.
    ASSERT_TRUE(SavePortAssignments({{3, "/dev/serial/by-id/" + kFtdiById}}));
    EXPECT_EQ(LoadPortAssignments(), (PortTable{{3, "/dev/serial/by-id/" + kFtdiById}}));

    m_ports->SetPorts({kCp2102, kFtdi});
    // By name the FTDI would come first, but the saved COM3 has claimed it, so COM1 gets the
    // CP2102.
    EXPECT_EQ(DeviceForPort(1), "/dev/ttyUSB0");
    EXPECT_EQ(DeviceForPort(3), "/dev/ttyUSB1");
    ::setenv("KORVALA_COM2", "/dev/pts/4", 1);
    EXPECT_EQ(Describe(CurrentPortMap()),
              (std::vector<std::string>{"A:/dev/ttyUSB0", "E:/dev/pts/4", "S:/dev/ttyUSB1", "F:/dev/ttyS3",
                                        "F:/dev/ttyS4", "F:/dev/ttyS5", "F:/dev/ttyS6", "F:/dev/ttyS7"}));
    // Numbers outside 1 to 8 give an empty device, not an error.
    EXPECT_EQ(DeviceForPort(0), "");
    EXPECT_EQ(DeviceForPort(9), "");
}

// Counts how often the ports are listed; listing the system's takes tens of milliseconds.
class CountedPorts final : public CPortLister {
public:
    explicit CountedPorts(std::vector<SerialPortInfo> ports) : m_ports(std::move(ports)) {}
    std::vector<SerialPortInfo> Ports() const override
    {
        ++listed;
        return m_ports;
    }
    // Mutable because Ports() is const in the interface, yet each call must be counted.
    mutable int listed = 0;

private:
    std::vector<SerialPortInfo> m_ports;
};

TEST_F(SavedPorts, EachPortOpensAsTheWholeMappingSaysListingOnlyWhenItMust)
{
    auto counted = std::make_shared<CountedPorts>(std::vector<SerialPortInfo>{kCp2102, kFtdi});
    SetPortLister(counted);
    ASSERT_TRUE(SavePortAssignments({{3, "/dev/serial/by-id/" + kFtdiById}}));
    ::setenv("KORVALA_COM2", "/dev/ttyUSB1", 1);  // also a device that the saved COM3 means
    // Taken before the loop, so that its own listing is not charged to any port.
    const PortMap map = CurrentPortMap();
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        const int before = counted->listed;
        // DeviceForPort must agree with the full map even where it takes a short cut. The
        // environment's COM2 and the saved COM3 both mean the FTDI, so COM1 must be the CP2102 at
        // ttyUSB0.
        EXPECT_EQ(DeviceForPort(port), map[port - kFirstPort].device) << "COM" << port;
        // The environment's text for COM2 is used as it stands and needs no listing. The other
        // ports need exactly one, since a saved by-id name has to be resolved and automatic
        // numbers depend on what is found.
        EXPECT_EQ(counted->listed - before, port == 2 ? 0 : 1) << "COM" << port;
    }
}

TEST_F(SavedPorts, AnUnwritableConfigurationFolderIsReported)
{
    // A regular file stands where a folder would be needed, so creating the folder below it fails
    // even for root, whom permission bits would not stop.
    QFile blocker(m_config.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder that cannot be made, whoever runs the test.
    qputenv("XDG_CONFIG_HOME", (m_config.filePath("file") + "/config").toLocal8Bit());
    EXPECT_FALSE(SavePortAssignments({{1, "/dev/ttyS0"}}));
    EXPECT_TRUE(LoadPortAssignments().empty());
}

TEST_F(SavedPorts, EachOpenLooksAgainAndErrorsNameTheDeviceTried)
{
    auto owned = std::make_unique<ScriptedDevice>();
    // Taken before ownership moves into comm. The pointer stays usable while comm lives, and
    // through it the test reads the path opened and sets the next result.
    ScriptedDevice* device = owned.get();
    CMSComm comm(std::move(owned));

    comm.SetCommPort(1);
    comm.SetPortOpen(true);
    EXPECT_EQ(device->openedPath, "/dev/ttyS0") << "nothing found yet";
    EXPECT_EQ(comm.GetDevice(), "/dev/ttyS0");
    // The device is looked up at the moment of opening, so the port has to be closed and opened
    // again for a new mapping to take effect.
    comm.SetPortOpen(false);

    m_ports->SetPorts({kArduino});  // plugged in while the port was closed
    comm.SetPortOpen(true);
    EXPECT_EQ(device->openedPath, "/dev/ttyACM0");
    comm.SetPortOpen(false);

    // Unplugged, then the open fails: the error names the device tried, not today's mapping.
    m_ports->SetPorts({});
    ASSERT_TRUE(SavePortAssignments({{1, "/dev/serial/by-id/" + kArduinoById}}));
    device->openResult = {SerialFault::NoSuchDevice, "No such file or directory"};
    const CommError e = Raised([&] { comm.SetPortOpen(true); });
    // With no adapter found the by-id name cannot be resolved to a node, so the link's own path is
    // what gets tried.
    EXPECT_EQ(device->openedPath, "/dev/serial/by-id/" + kArduinoById);
    EXPECT_TRUE(e.Message().contains("COM1")) << e.what();
    EXPECT_TRUE(e.Message().contains("/dev/serial/by-id/" + kArduinoById)) << e.what();
    EXPECT_EQ(e.reason(), CommError::Reason::NoSuchDevice) << "each program says how to give COM1 a device";
    // The message tells only what happened. Neither the console's menu nor the variable's name may
    // appear in it, because each program picks its own advice from the reason.
    EXPECT_FALSE(e.Message().contains("窗口菜单")) << e.what();
    EXPECT_FALSE(e.Message().contains("KORVALA_COM")) << e.what();

    // Back to automatic with another adapter plugged in: that one is tried and named.
    ASSERT_TRUE(SavePortAssignments({}));
    m_ports->SetPorts({kFtdi});
    device->openResult = {SerialFault::NoPermission, "Permission denied"};
    const CommError refused = Raised([&] { comm.SetPortOpen(true); });
    // With the assignment removed and only the FTDI found, COM1 is automatic again and means
    // ttyUSB1.
    EXPECT_EQ(device->openedPath, "/dev/ttyUSB1");
    EXPECT_TRUE(refused.Message().contains("/dev/ttyUSB1")) << refused.what();
}

}  // namespace

// What the console chooses at start from the port last chosen: the COM number that means its
// adapter now, wherever the numbering put it; nothing, with a note naming it, once it is gone.
TEST(LastPortAtStart, TheSameDeviceOrNothingSaid)
{
    const QString ftdiById = "/dev/serial/by-id/" + kFtdiById;
    // The unary plus turns the lambda into a plain function pointer. It plays the presence check:
    // every device counts as there except /dev/pts/9, so no row depends on the machine running the
    // test.
    const auto there = +[](const QString& device) { return device != "/dev/pts/9"; };
    const PortMap ftdiOnCom1 = MapPorts({}, {}, {kFtdi});
    // COM1 saved for the other adapter: the automatic numbering gives the FTDI one COM2.
    const PortMap ftdiOnCom2 = MapPorts({}, {{1, "/dev/serial/by-id/" + kCp2102ById}}, {kCp2102, kFtdi});
    const PortMap none = MapPorts({}, {}, {});
    const PortMap carOnCom1 = MapPorts({{1, "/dev/pts/3"}}, {}, {kFtdi});
    const PortMap carGone = MapPorts({{1, "/dev/pts/9"}}, {}, {});
    // Port 0 means that nothing is chosen, and note tells whether the operator must be told why.
    const struct {
        const char* what;
        std::optional<LastPort> last;
        PortMap now;
        int port;
        bool note;
    } table[] = {
        {"nothing chosen before", std::nullopt, ftdiOnCom1, 0, false},
        {"the adapter on its number", LastPort{1, ftdiById, false}, ftdiOnCom1, 1, false},
        {"the adapter renumbered: followed", LastPort{1, ftdiById, false}, ftdiOnCom2, 2, false},
        {"the adapter unplugged: COM1's fallback is not chosen", LastPort{1, ftdiById, false}, none, 0, true},
        {"an on-board port still there", LastPort{1, "/dev/ttyS0", false}, none, 1, false},
        {"the environment's device, new each start", LastPort{1, "/dev/pts/2", true}, carOnCom1, 1, false},
        {"the environment's device gone", LastPort{1, "/dev/pts/2", true}, carGone, 0, true},
        {"the environment no longer names it", LastPort{1, "/dev/pts/2", true}, ftdiOnCom1, 0, true},
    };
    for (const auto& row : table) {
        // A device from the mapping is followed by its stable name: the FTDI last used as COM1 is
        // found on COM2 once COM1 is saved for the CP2102. One from the environment is followed by
        // its number: /dev/pts/2 has become /dev/pts/3, and COM1 is still right. In the unplugged
        // row COM1 means ttyS0, which counts as there but is not the FTDI, so nothing is chosen.
        const PortAtStart chosen = ChoosePortAtStart(row.last, row.now, there);
        EXPECT_EQ(chosen.port, row.port) << row.what;
        EXPECT_EQ(!chosen.note.isEmpty(), row.note) << row.what << ": " << chosen.note.toStdString();
        if (row.note) {
            // The note names the number chosen last time. row.last may be read here because the
            // one row without it expects no note.
            EXPECT_TRUE(chosen.note.contains(QStringLiteral("COM%1").arg(row.last->port))) << row.what;
        }
    }
}

TEST_F(SavedPorts, TheLastPortChosenSurvivesByItsStableName)
{
    EXPECT_FALSE(LoadLastPort()) << "nothing chosen yet";
    m_ports->SetPorts({kCp2102, kFtdi});
    // Entry 0 is COM1, which the FTDI takes because its by-id name sorts first. It is stored by
    // that name and not as ttyUSB1, so it can be found again on another node.
    SaveLastPort(CurrentPortMap()[0]);
    const std::optional<LastPort> last = LoadLastPort();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->port, 1);
    EXPECT_EQ(last->device, "/dev/serial/by-id/" + kFtdiById);
    EXPECT_FALSE(last->fromEnvironment);

    ::setenv("KORVALA_COM2", "/dev/pts/4", 1);
    // An environment device is stored as given together with the flag, which is what lets the next
    // start go by the number when the path has changed.
    SaveLastPort(CurrentPortMap()[1]);
    EXPECT_TRUE(LoadLastPort()->fromEnvironment);
    EXPECT_EQ(LoadLastPort()->device, "/dev/pts/4");
    // A network address is there to be tried; a device node that is not, is not.
    EXPECT_TRUE(DevicePresent("tcp://127.0.0.1:5000"));
    EXPECT_FALSE(DevicePresent(m_config.path() + "/no-such-tty"));
    EXPECT_FALSE(DevicePresent(""));
}
