// The serial control over a scripted device: how refusals become errors, how events are
// delivered, and how a vanishing device is closed and reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "link/drivecontroller.h"
#include "tests/support/serial_support.h"

namespace {

// Runs a real CMSComm over a ScriptedDevice. Tests set the device's results or make it report
// something, then check both what the control told the device and what it told its user.
class ScriptedComm : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("KORVALA_COM2", "/dev/ttyKV2", 1);
        auto owned = std::make_unique<ScriptedDevice>();
        // The control takes ownership below, so this raw pointer is kept for scripting the device
        // and is valid only while comm lives.
        device = owned.get();
        comm = std::make_unique<CMSComm>(std::move(owned));
        log = std::make_unique<CommEventLog>(*comm);
    }
    void TearDown() override { ::unsetenv("KORVALA_COM2"); }

    // Opens the way the application does. Tests that use it rely on the line then being at
    // 19200,N,8,1 with RTS on, unlike a fresh control, whose settings read 9600,N,8,1.
    void OpenPort(short port = 2) { CDriveController::OpenLine(*comm, port); }

    ScriptedDevice* device = nullptr;
    std::unique_ptr<CMSComm> comm;
    // Declared after comm so that it is destroyed first, since it was constructed on that control.
    std::unique_ptr<CommEventLog> log;
};

struct RefusalCase {
    const char* name;
    SerialFault fault;
    CommError::Reason reason;
    // A fragment the message must contain: advice for the known faults, the system's own text for
    // Other.
    const char* says;  // UTF-8
};

// GoogleTest calls this to show the parameter by name when a test fails.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenRefusals : public ScriptedComm, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(OpenRefusals, RaiseWithPortDeviceAndReason)
{
    const RefusalCase& c = GetParam();
    // The text is present for every fault, but only the Other row requires it to reach the user.
    device->openResult = {c.fault, "errno text from the system"};
    comm->SetCommPort(2);
    const CommError e = Raised([&] { comm->SetPortOpen(true); });
    EXPECT_EQ(e.reason(), c.reason);
    const QString text = e.Message();
    EXPECT_TRUE(text.contains("COM2")) << e.what();
    EXPECT_TRUE(text.contains("/dev/ttyKV2")) << e.what();
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << e.what();
    EXPECT_EQ(device->openedPath, "/dev/ttyKV2");
    EXPECT_FALSE(comm->GetPortOpen());
    EXPECT_TRUE(device->applied.empty()) << "nothing is configured on a port that did not open";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OpenRefusals,
    ::testing::Values(
        RefusalCase{"NoSuchDevice", SerialFault::NoSuchDevice, CommError::Reason::NoSuchDevice, "设备不存在"},
        RefusalCase{"NoPermission", SerialFault::NoPermission, CommError::Reason::NoPermission, "dialout"},
        RefusalCase{"InUse", SerialFault::InUse, CommError::Reason::InUse, "其他程序占用"},
        RefusalCase{"Other", SerialFault::Other, CommError::Reason::LineFailure,
                    "errno text from the system"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptedComm, OpeningAppliesTheSettingsAndRts)
{
    // Set while closed, so nothing reaches the device until the open. The lower-case parity letter
    // is accepted, and the property later returns the text as it was written.
    comm->SetSettings("9600,e,7,2");
    comm->SetRTSEnable(true);
    comm->SetCommPort(2);
    comm->SetPortOpen(true);
    // Exactly one entry: opening configures the line in a single step and does not pass through
    // default settings first.
    ASSERT_EQ(device->applied.size(), 1u);
    EXPECT_EQ(device->applied[0], (LineSettings{9600, SerialParity::Even, 7, SerialStopBits::Two}));
    EXPECT_EQ(device->rts, std::vector<bool>{true});
    EXPECT_EQ(comm->GetSettings(), "9600,e,7,2");
}

struct SettingsCase {
    const char* text;
    LineSettings want;
};

void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.text;
}

class SettingsParse : public ScriptedComm, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsParse, AppliedAtOnceToAnOpenPort)
{
    // Opening already applies the control's initial settings, which is why the check below looks
    // at the last entry and not the first.
    comm->SetPortOpen(true);
    comm->SetSettings(GetParam().text);
    ASSERT_FALSE(device->applied.empty());
    EXPECT_EQ(device->applied.back(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SettingsParse,
    ::testing::Values(SettingsCase{"19200,N,8,1", {19200, SerialParity::None, 8, SerialStopBits::One}},
                      SettingsCase{"115200,O,8,1", {115200, SerialParity::Odd, 8, SerialStopBits::One}},
                      SettingsCase{"4800,m,6,1.5", {4800, SerialParity::Mark, 6, SerialStopBits::OneAndHalf}},
                      SettingsCase{"110,S,5,2", {110, SerialParity::Space, 5, SerialStopBits::Two}}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return SettingsTestName(info.param.text); });

TEST_F(ScriptedComm, BadPropertyValuesAreRefusedAndChangeNothing)
{
    // Covers the empty text, too few and too many fields, a rate that is no number, zero or
    // negative, an unknown parity letter, and data and stop bits just outside what is accepted.
    for (const char* bad : {"", "19200", "19200,N,8", "19200,N,8,1,0", "fast,N,8,1", "0,N,8,1", "-9600,N,8,1",
                            "19200,X,8,1", "19200,N,4,1", "19200,N,9,1", "19200,N,8,3", "19200,N,8,0"}) {
        const CommError e = Raised([&] { comm->SetSettings(bad); });
        EXPECT_EQ(e.reason(), CommError::Reason::BadValue) << bad;
        EXPECT_TRUE(e.Message().contains("19200,N,8,1")) << "shows the expected form: " << e.what();
        // Still the value of a fresh control, so a text that fails on a late field must not have
        // stored its earlier ones.
        EXPECT_EQ(comm->GetSettings(), "9600,N,8,1") << bad;
    }
    EXPECT_EQ(Raised([&] { comm->SetInputMode(2); }).reason(), CommError::Reason::BadValue);
    EXPECT_EQ(Raised([&] { comm->SetInputLen(-1); }).reason(), CommError::Reason::BadValue);
    EXPECT_EQ(Raised([&] { comm->SetRThreshold(-1); }).reason(), CommError::Reason::BadValue);
    // The getters show that the refused values were not stored before the error was raised.
    EXPECT_EQ(comm->GetInputMode(), 0);
    EXPECT_EQ(comm->GetInputLen(), 0);
    EXPECT_EQ(comm->GetRThreshold(), 0);
}

TEST_F(ScriptedComm, PortNumbersOutside1To8AreRefused)
{
    // A valid number goes in first, so that a refused one overwriting it would show.
    comm->SetCommPort(2);
    for (short port : {short{0}, short{9}, short{-1}, short{255}}) {
        const CommError e = Raised([&] { comm->SetCommPort(port); });
        EXPECT_EQ(e.reason(), CommError::Reason::BadPortNumber);
        EXPECT_TRUE(e.Message().contains(QString("端口号 %1 无效").arg(port))) << e.what();
        EXPECT_TRUE(e.Message().contains("COM1 到 COM8")) << e.what();
        EXPECT_EQ(comm->GetCommPort(), 2) << "the refused number is not taken";
    }
    EXPECT_EQ(device->opens, 0);
}

TEST_F(ScriptedComm, PortNumberOfAnOpenPortCannotChange)
{
    OpenPort(2);
    EXPECT_EQ(Raised([&] { comm->SetCommPort(3); }).reason(), CommError::Reason::PortIsOpen);
    EXPECT_EQ(comm->GetCommPort(), 2);
    EXPECT_TRUE(comm->GetPortOpen());
}

TEST_F(ScriptedComm, SettingsTheDeviceRefusesCloseThePortOnOpen)
{
    // openResult is left alone, so the device opens and only the configuration step fails. The
    // control must then undo the open, or the port would stay open on a line with unknown
    // settings.
    device->applyResult = {SerialFault::Other, "baud rate not supported"};
    comm->SetSettings("12345,N,8,1");
    comm->SetCommPort(2);
    const CommError e = Raised([&] { comm->SetPortOpen(true); });
    EXPECT_EQ(e.reason(), CommError::Reason::LineFailure);
    EXPECT_TRUE(e.Message().contains("12345,N,8,1")) << e.what();
    EXPECT_TRUE(e.Message().contains("baud rate not supported")) << e.what();
    EXPECT_FALSE(comm->GetPortOpen());
}

TEST_F(ScriptedComm, SettingsTheDeviceRefusesOnAnOpenPortKeepTheOldOnes)
{
    OpenPort();
    // Scripted after the open, so the first configuration succeeds and only the change is refused.
    device->applyResult = {SerialFault::Other, "no"};
    EXPECT_EQ(Raised([&] { comm->SetSettings("12345,N,8,1"); }).reason(), CommError::Reason::LineFailure);
    EXPECT_EQ(comm->GetSettings(), "19200,N,8,1");
    EXPECT_TRUE(comm->GetPortOpen());
    // The property alone would not show the state of the line. The last entry handed to the device
    // must be the earlier settings, which means the control applies them again after a refusal.
    ASSERT_GE(device->applied.size(), 2u);
    EXPECT_EQ(device->applied.back(), (LineSettings{19200, SerialParity::None, 8, SerialStopBits::One}))
        << "the line goes back to what it had";
}

TEST_F(ScriptedComm, ALineWithoutRtsIsNoError)
{
    // The lack of the signal is tolerated: the request is still passed on and the property keeps
    // the wanted value.
    device->hasRts = false;
    EXPECT_NO_THROW(OpenPort());
    EXPECT_TRUE(comm->GetRTSEnable());
    EXPECT_EQ(device->rts.back(), true);
}

TEST_F(ScriptedComm, SendingAndReadingNeedAnOpenPort)
{
    comm->SetCommPort(2);
    // The first round tests a port that was never opened; its end opens and closes the port, so
    // the second round tests one that was closed again. Both must give the same error.
    for (int round = 0; round < 2; ++round) {
        const CommError out = Raised([&] { comm->SetOutput(Bytes({1, 2})); });
        EXPECT_EQ(out.reason(), CommError::Reason::NotOpen);
        EXPECT_TRUE(out.Message().contains("COM2")) << out.what();
        EXPECT_EQ(Raised([&] { comm->GetInput(); }).reason(), CommError::Reason::NotOpen);
        OpenPort();
        comm->SetPortOpen(false);
    }
    EXPECT_TRUE(device->sent.isEmpty());
}

TEST_F(ScriptedComm, OutputQueuesAndAFailedWriteIsRaised)
{
    OpenPort();
    comm->SetOutput(Bytes({0x55, 0xAA}));
    comm->SetOutput(Bytes({0x04, 0x00}));
    // The two outputs form one byte stream in call order, with nothing between them.
    EXPECT_EQ(device->sent, QByteArray::fromHex("55aa0400"));
    // Changed only now, so the failure belongs to the third output and not to the two before it.
    device->writeResult = {SerialFault::Other, "write refused"};
    const CommError e = Raised([&] { comm->SetOutput(Bytes({9})); });
    EXPECT_EQ(e.reason(), CommError::Reason::LineFailure);
    EXPECT_TRUE(e.Message().contains("write refused")) << e.what();
}

TEST_F(ScriptedComm, InputLenLimitsOneRead)
{
    OpenPort();
    device->Arrive(QByteArray::fromHex("0102030405"));
    // A limit of 2 takes the first two bytes and leaves 03 04 05 waiting; 0 means no limit and
    // takes the rest.
    comm->SetInputLen(2);
    EXPECT_EQ(comm->GetInput(), Bytes({1, 2}));
    comm->SetInputLen(0);
    EXPECT_EQ(comm->GetInput(), Bytes({3, 4, 5}));
    // Reading with nothing waiting gives an empty array and not an error, as long as the port is
    // open.
    EXPECT_EQ(comm->GetInput(), ByteArray{});
}

TEST_F(ScriptedComm, ReceiveEventComesThroughTheEventLoopOncePerWave)
{
    OpenPort();
    // Three arrivals before the event loop runs make one wave: the first posts a report and the
    // later ones are covered by it.
    device->Arrive("\xAA");
    device->Arrive("\x55");
    device->Arrive("\x02");
    EXPECT_TRUE(log->seen.empty()) << "never from inside the device's own call";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }));
    // Gives a surplus report the chance to arrive, so that the comparison below can catch it.
    QCoreApplication::processEvents();
    EXPECT_EQ(log->seen, std::vector<short>{kCommEvReceive});
    EXPECT_EQ(comm->GetInput(), Bytes({0xAA, 0x55, 0x02}));
    // Built with an explicit length, because a string literal would end at the zero byte and
    // deliver nothing. The new wave must raise a second event.
    device->Arrive(QByteArray(1, '\0'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->seen.size() == 2; }));
}

TEST_F(ScriptedComm, ThresholdDecidesWhenReceiveFires)
{
    OpenPort();
    comm->SetRThreshold(3);
    // Two bytes are below the threshold of 3. The next byte brings the waiting total to 3, so the
    // count is over what is buffered and not over one arrival.
    device->Arrive("ab");
    QCoreApplication::processEvents();  // delivers every report the control has posted
    EXPECT_TRUE(log->seen.empty());
    device->Arrive("c");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }));
    comm->GetInput();
    comm->SetRThreshold(0);
    device->Arrive("defg");
    QCoreApplication::processEvents();
    EXPECT_EQ(log->seen.size(), 1u) << "threshold 0: no receive events";
}

TEST_F(ScriptedComm, NoReceiveEventForAPortClosedBeforeDelivery)
{
    OpenPort();
    // Posts a report that is still undelivered when the port closes; it must be dropped, as a
    // handler reading Input then would get a NotOpen error.
    device->Arrive("xyz");
    comm->SetPortOpen(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log->seen.empty());
}

// A vanished device reports without end until it is closed; the control closes it on the
// first report and tells the window once.
TEST_F(ScriptedComm, VanishingDeviceIsClosedAtOnceAndReportedOnce)
{
    OpenPort();
    // Leaves a receive report pending when the device goes. The log below holds only the loss, so
    // closing cancels that report.
    device->Arrive("late bytes");
    for (int i = 0; i < 10000; ++i)
        device->Vanish();
    EXPECT_FALSE(comm->GetPortOpen()) << "closed within the first report";
    // One close for 10000 reports: the control must ignore repeats once it has shut the device.
    EXPECT_EQ(device->closes, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(log->seen, std::vector<short>{kCommEvDeviceGone});
    EXPECT_EQ(comm->GetCommEvent(), kCommEvDeviceGone);

    const CommError e = Raised([&] { comm->SetOutput(Bytes({0x55})); });
    // The control remembers why the port is closed and says DeviceGone here, where a port closed
    // by the user gives NotOpen.
    EXPECT_EQ(e.reason(), CommError::Reason::DeviceGone);
    EXPECT_TRUE(e.Message().contains("已断开")) << e.what();
    EXPECT_TRUE(e.Message().contains("/dev/ttyKV2")) << e.what();

    // Reopened (the device is back), it works and can be lost and reported again.
    OpenPort();
    // Must not raise: a successful open clears the remembered loss.
    comm->SetOutput(Bytes({0x55}));
    device->Vanish();
    QCoreApplication::processEvents();
    EXPECT_EQ(log->seen, (std::vector<short>{kCommEvDeviceGone, kCommEvDeviceGone}));
}

TEST_F(ScriptedComm, LossAndReopenBeforeDeliveryReportOnce)
{
    OpenPort();
    device->Vanish();
    // Reopened before the event loop ran, so the first loss is still undelivered when the second
    // happens. The two merge into one event.
    OpenPort();
    device->Vanish();
    QCoreApplication::processEvents();
    EXPECT_EQ(log->seen, std::vector<short>{kCommEvDeviceGone});
}

TEST_F(ScriptedComm, ChoosingAnotherPortDropsAPendingLossReport)
{
    OpenPort();
    device->Vanish();
    // Changing the number also forgets the loss: no event arrives, and the output below fails with
    // NotOpen instead of DeviceGone, since the lost device belonged to the other port.
    comm->SetCommPort(3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log->seen.empty());
    EXPECT_EQ(Raised([&] { comm->SetOutput(Bytes({1})); }).reason(), CommError::Reason::NotOpen);
}

TEST(PortMapping, EnvironmentFirstThenTheTtySDevices)
{
    for (int port = 1; port <= 8; ++port) {
        const std::string var = "KORVALA_COM" + std::to_string(port);
        ::unsetenv(var.c_str());
        // COM numbers start at 1 and ttyS numbers at 0, so COM1 falls back to /dev/ttyS0 and COM8
        // to /dev/ttyS7.
        EXPECT_EQ(DeviceForPort(port), QString("/dev/ttyS%1").arg(port - 1));
        ::setenv(var.c_str(), "", 1);
        EXPECT_EQ(DeviceForPort(port), QString("/dev/ttyS%1").arg(port - 1)) << "empty means unset";
        ::setenv(var.c_str(), "/dev/ttyUSB0", 1);
        EXPECT_EQ(DeviceForPort(port), "/dev/ttyUSB0");
        ::unsetenv(var.c_str());
    }
    // Numbers outside 1 to 8 give an empty path instead of an error.
    EXPECT_EQ(DeviceForPort(0), "");
    EXPECT_EQ(DeviceForPort(9), "");
}

}  // namespace
