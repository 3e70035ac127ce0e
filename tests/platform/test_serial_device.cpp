// The serial line on a terminal device, against a pseudo-terminal whose other end the test
// plays.
#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "mounts/serialport_posix.h"
#include "platform/serial_device.h"
#include "support/fixture.h"
#include "support/pty_pair.h"

using namespace qortest;

namespace {

// Every test on this fixture starts with dev open at default settings on the slave side of pty,
// while the test reads and writes the other side. The device is declared after the pair, so it is
// destroyed first, while the pair still exists.
class SerialDeviceTest : public QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can take an open
        // line for granted.
        ASSERT_TRUE(pty.Ok());
        std::string error, warning;
        ASSERT_FALSE(dev.Open(pty.SlaveName(), qor::SerialLineSettings(), error, warning)) << error;
    }

    PtyPair pty;
    qor::SerialDevice dev;
};

TEST_F(SerialDeviceTest, EveryByteValuePassesUnchangedBothWays)
{
    std::string all;
    // All 256 values include those a terminal in its usual mode would change or act on, such as
    // carriage return, newline, Ctrl-C (0x03) and the flow control bytes 0x11 and 0x13.
    for (int i = 0; i < 256; ++i)
        all += char(i);

    ASSERT_TRUE(pty.Write(all));
    std::string got(256, '\0'), error;
    size_t received = 0;
    ASSERT_FALSE(dev.Read(reinterpret_cast<unsigned char *>(got.data()), 256, 5000, received, error)) << error;
    EXPECT_EQ(got, all);

    ASSERT_FALSE(dev.Write(reinterpret_cast<const unsigned char *>(all.data()), all.size(), error)) << error;
    EXPECT_EQ(pty.Read(256), all);
}

TEST_F(SerialDeviceTest, AReadEndsAtItsDeadlineWithWhatArrived)
{
    unsigned char buf[3];
    // Starts at 99 so that the 0 checked below proves Read sets the count even when nothing
    // arrives.
    size_t received = 99;
    std::string error;
    EXPECT_TRUE(dev.Read(buf, 1, 50, received, error));
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(error, "timed out");

    ASSERT_TRUE(pty.Write("ab"));
    // Both bytes must be waiting before the read starts, so its 200 ms deadline does not race
    // their delivery. The read wants three bytes, so it fails, yet it still reports the two it
    // got.
    ASSERT_TRUE(pty.WaitUntilPending());
    EXPECT_TRUE(dev.Read(buf, 3, 200, received, error));
    EXPECT_EQ(received, 2u);
    EXPECT_EQ(error, "timed out");
}

TEST_F(SerialDeviceTest, DiscardInputDropsWhatWasNotRead)
{
    ASSERT_TRUE(pty.Write("late"));
    // Without this wait the discard could run on an empty queue, and "late" would arrive
    // afterwards and be read in place of the "x".
    ASSERT_TRUE(pty.WaitUntilPending());
    std::string error;
    ASSERT_FALSE(dev.DiscardInput(error)) << error;
    ASSERT_TRUE(pty.Write("x"));
    unsigned char c = 0;
    size_t received = 0;
    ASSERT_FALSE(dev.Read(&c, 1, 5000, received, error)) << error;
    EXPECT_EQ(c, 'x');
}

// A pseudo-terminal has no modem lines: opening still works (with a warning), and each line
// change reports the request that failed, as it would on a USB adapter without them.
TEST_F(SerialDeviceTest, ModemLineChangesReportTheirFailure)
{
    std::string error, warning;
    // The fixture has already opened this line but kept no warning, so it is opened again here to
    // get at the text.
    ASSERT_FALSE(dev.Open(pty.SlaveName(), qor::SerialLineSettings(), error, warning)) << error;
    // rfind with position 0 finds only a match at the very start, so this is a test for a prefix.
    // What follows it is the system's error text.
    EXPECT_EQ(warning.rfind("TIOCMBIS: ", 0), 0u) << warning;
    // Raising a line uses TIOCMBIS and lowering one uses TIOCMBIC, so the request named in the
    // error also shows which direction was attempted.
    EXPECT_TRUE(dev.SetDtr(true, error));
    EXPECT_EQ(error.rfind("TIOCMBIS: ", 0), 0u) << error;
    EXPECT_TRUE(dev.SetRts(false, error));
    EXPECT_EQ(error.rfind("TIOCMBIC: ", 0), 0u) << error;

    ASSERT_FALSE(dev.Close(error));
    for (bool asserted : {false, true})
    {
        // Cleared before each call, so a message left by the previous one cannot satisfy the
        // check.
        error.clear();
        EXPECT_TRUE(dev.SetDtr(asserted, error));
        EXPECT_EQ(error, "not open");
        error.clear();
        EXPECT_TRUE(dev.SetRts(asserted, error));
        EXPECT_EQ(error, "not open");
    }
}

TEST(SerialDeviceOpen, RefusesBadSettingsAndNonTerminalsAndKeepsNothingOpen)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    qor::SerialDevice dev;
    std::string error, warning;

    // The settings run: baud, data bits, stop bits, parity, RTS/CTS handshake, DTR handshake. Each
    // row has one bad field, so its message can come from that field alone.
    struct Case
    {
        qor::SerialLineSettings settings;
        const char *error;
    } cases[] = {
        {{9600, 8, 3, 0, false, false}, "invalid stopBits"},
        {{9601, 8, 1, 0, false, false}, "unsupported baud rate 9601"},
        {{9600, 9, 1, 0, false, false}, "invalid dataBits"},
        {{9600, 8, 1, 5, false, false}, "invalid parity"},
        {{9600, 8, 1, 0, false, true}, "DTR handshake is not available"},
    };
    for (const Case &c : cases)
    {
        // A line already open is closed by a new attempt, whatever its outcome.
        ASSERT_FALSE(dev.Open(pty.SlaveName(), qor::SerialLineSettings(), error, warning)) << error;
        EXPECT_TRUE(dev.Open(pty.SlaveName(), c.settings, error, warning));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(dev.IsOpen());
    }

    char tmpl[] = "/tmp/qor-serial-XXXXXX";
    // mkstemp replaces the X characters in tmpl with the name it chose and creates an empty
    // regular file, which can be opened but is no terminal.
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(dev.Open(tmpl, qor::SerialLineSettings(), error, warning));
    EXPECT_NE(error.find("is not a terminal device"), std::string::npos) << error;
    EXPECT_FALSE(dev.IsOpen());
    std::ifstream in(tmpl);
    // End of file on the first peek means the file is still empty: the refused open wrote nothing
    // to it.
    EXPECT_EQ(in.peek(), std::ifstream::traits_type::eof());
    unlink(tmpl);
}

// What the line was opened with, read back from the terminal through a second descriptor:
// held exclusively, raw, and the speed and framing asked for. (Root may open an exclusive
// line again, so the flag itself is read rather than a second open expected to fail. A
// pseudo-terminal keeps itself at eight bits without a parity bit, so of the framing only
// the stop bits and the odd and stick flags of the parity can be read back.)
TEST(SerialDeviceOpen, TheLineIsExclusiveAndFramedAsAsked)
{
    // The expected columns hold only flags that can be read back. Even parity therefore shows 0,
    // like no parity; mark is PARODD with CMSPAR, and space is CMSPAR alone.
    struct Case
    {
        qor::SerialLineSettings settings;
        speed_t speed;
        tcflag_t stop, parity, rtscts;
    } cases[] = {
        {{9600, 8, 1, qor::SERIAL_PARITY_NONE, false, false}, B9600, 0, 0, 0},
        {{4800, 7, 2, qor::SERIAL_PARITY_ODD, false, false}, B4800, CSTOPB, PARODD, 0},
        {{115200, 8, 1, qor::SERIAL_PARITY_EVEN, true, false}, B115200, 0, 0, CRTSCTS},
        {{19200, 5, 1, qor::SERIAL_PARITY_MARK, false, false}, B19200, 0, PARODD | CMSPAR, 0},
        {{38400, 6, 2, qor::SERIAL_PARITY_SPACE, false, false}, B38400, CSTOPB, CMSPAR, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.settings.baud);
        PtyPair pty;
        ASSERT_TRUE(pty.Ok());
        qor::SerialDevice dev;
        std::string error, warning;
        ASSERT_FALSE(dev.Open(pty.SlaveName(), c.settings, error, warning)) << error;

        // O_NOCTTY keeps the line from becoming the test's controlling terminal, and O_NONBLOCK
        // keeps the open from waiting for a carrier.
        int fd = open(pty.SlaveName().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
        {
            // For an ordinary user the refusal is itself the proof of exclusive use, but the row
            // then ends here, and its speed and framing are checked only when the second open
            // succeeds.
            EXPECT_EQ(errno, EBUSY); // refused: held exclusively
            continue;
        }
        int exclusive = 0;
        ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
        EXPECT_NE(exclusive, 0);
        struct termios tio;
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        close(fd);
        EXPECT_EQ(cfgetispeed(&tio), c.speed);
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & CSTOPB, c.stop);
        EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), c.parity);
        EXPECT_EQ(tio.c_cflag & CRTSCTS, c.rtscts);
        // CLOCAL ignores the modem status lines and CREAD enables the receiver, so a line without
        // carrier can still be read.
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        // With both values 0 the terminal's own read returns at once with whatever is there. The
        // deadlines tested above therefore cannot come from the terminal's timer.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

TEST(SerialDeviceNames, OnlySerialDeviceNamesAreAccepted)
{
    // A name passes only if it is a known prefix followed by digits up to its end, which rules out
    // a missing number, a further path, another folder and even a trailing space.
    struct Case
    {
        const char *name;
        bool ok;
    } cases[] = {
        {"/dev/ttyS0", true},       {"/dev/ttyUSB12", true},  {"/dev/ttyACM3", true},
        {"/dev/ttyS", false},       {"/dev/tty", false},      {"/dev/sda", false},
        {"/dev/ttyUSB0/../sda", false}, {"/dev/ttySX1", false}, {"/home/u/ttyS0", false},
        {"/dev/pts/3", false},      {"ttyS0", false},         {"/dev/ttyS0 ", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qor::IsSerialDeviceName(c.name), c.ok) << c.name;

    // On a machine without serial devices this loop has nothing to check and passes.
    for (const std::string &name : qor::ListSerialDevices())
        EXPECT_TRUE(qor::IsSerialDeviceName(name)) << name;
}

TEST_F(SerialDeviceTest, ThePortRefusesOtherNamesAndLogsItsLines)
{
    std::string error;
    // The fixture's device holds the slave exclusively, so it has to let go before another object
    // can open the same line.
    ASSERT_FALSE(dev.Close(error));
    SerialPortPosix strict;
    // A port built without arguments applies its own name check, which the pseudo-terminal's name
    // does not pass.
    EXPECT_TRUE(strict.Connect(pty.SlaveName(), 9600, 8, 1, 0, false, false));
    EXPECT_FALSE(strict.IsOpen());
    EXPECT_TRUE(ReadDebugLog().Contains("is not a serial port, not opened"));

    // The function passed in decides which names are accepted; this one takes any, so the
    // pseudo-terminal can stand in for a serial port.
    SerialPortPosix port([](const wxString &) { return true; });
    ASSERT_FALSE(port.Connect(pty.SlaveName(), 9600, 8, 1, 0, false, false));
    // The results of these two calls are not checked, because a pseudo-terminal has no modem lines
    // to change; the log lines below show that the requests were made.
    port.SetRTS(true);
    port.SetDTR(false);
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("EscapeFunction(0x3)"));
    EXPECT_TRUE(log.Contains("EscapeFunction(0x6)"));

    ASSERT_FALSE(port.SetReceiveTimeout(50));
    unsigned char c;
    // The other end has sent nothing, so this receive runs into the 50 ms limit set above and
    // fails.
    EXPECT_TRUE(port.Receive(&c, 1));
    EXPECT_TRUE(ReadDebugLog().Contains("recieveCount != count"));
    ASSERT_FALSE(port.Send(reinterpret_cast<const unsigned char *>("K"), 1));
    // The log shows each byte in hex and as text: "K" is 0x4B.
    EXPECT_TRUE(ReadDebugLog().Contains("Sending - 4B (K)"));
    EXPECT_FALSE(port.Disconnect());
    // A second disconnect fails because the line is already closed.
    EXPECT_TRUE(port.Disconnect());
}

} // namespace
