// Port I/O: which device an I/O address reaches, the system's port list, the ppdev open, and
// the lazily opened read/write pair.
#include <gtest/gtest.h>

#include <fstream>

#include "core/paths.h"
#include "fakes/parport/fake_parport.h"
#include "platform/ioport.h"
#include "support/fixture.h"

using qor::ParportInfo;

// Gives the port tests a way to lay out a copy of the kernel's parport folder inside the test's
// own temporary folder, so the port list can be read without any real hardware.
class IoPortTest : public qortest::QorTest
{
protected:
    void WriteFile(const wxString &rel, const std::string &text)
    {
        wxString path = TempPath(rel);
        // The parent folder has to be made first, because an ofstream does not create folders. The
        // stream on the next line is a temporary, so the text is flushed and the file closed by
        // the end of that statement, before the code under test reads it.
        qor::MakeDirs(path.BeforeLast('/'));
        std::ofstream(path.ToStdString()) << text;
    }
};

TEST_F(IoPortTest, AddressesMapOnlyToParallelPorts)
{
    const std::vector<ParportInfo> listed = {
        {"/dev/parport0", 0x378}, {"/dev/parport1", 0xD010}, {"/dev/parport2", 0x2378}};
    struct Case
    {
        unsigned long address;
        const std::vector<ParportInfo> *ports;
        const char *device; // nullptr: refused
    };
    const std::vector<ParportInfo> none;
    const Case cases[] = {
        {0x378, &listed, "/dev/parport0"},
        {0xD010, &listed, "/dev/parport1"},   // a plug-in card's base, as the system lists it
        {0x2378, &listed, "/dev/parport2"},
        // A classic address no port is listed at reaches nothing: parport1 is the card at
        // 0xD010 and parport0 the port at 0x378, so a guess would drive another port.
        {0x278, &listed, nullptr},
        {0x3BC, &listed, nullptr},
        {0x12378, &listed, nullptr},          // would be 0x2378 if cut to 16 bits
        {0x10378, &listed, nullptr},          // would be 0x378
        {0x3F8, &listed, nullptr},            // a serial port
        {0x60, &listed, nullptr},             // the keyboard controller
        {0x379, &listed, nullptr},            // not a base
        {0, &listed, nullptr},
        {0x378, &none, nullptr},
        {0x278, &none, nullptr},
        {0x3BC, &none, nullptr},
        {0xD010, &none, nullptr},
    };
    for (const Case &c : cases)
    {
        // The marker value shows that a refusal leaves the output string alone: for 0x278 with
        // these ports the result is false and the string must still read "unchanged".
        std::string device = "unchanged";
        bool ok = qor::MapPortAddress(c.address, *c.ports, device);
        if (c.device)
        {
            EXPECT_TRUE(ok) << std::hex << c.address;
            EXPECT_EQ(device, c.device) << std::hex << c.address;
        }
        else
        {
            EXPECT_FALSE(ok) << std::hex << c.address;
            EXPECT_EQ(device, "unchanged");
        }
    }
}

TEST_F(IoPortTest, PortListIsReadFromTheSystemFolder)
{
    // The kernel writes base addresses in decimal: 888 is 0x378 and 53264 is 0xD010. The parport2
    // entry below uses a 0x prefix instead, and both forms must parse.
    WriteFile("proc/parport0/base-addr", "888\t1912\n");
    WriteFile("proc/parport10/base-addr", "53264\t0\n");
    WriteFile("proc/parport2/base-addr", "0x278\t0\n");
    // The next three entries must be skipped without spoiling the rest: one has no number to
    // parse, one has a good base but no port number in its folder name, and one has no base-addr
    // at all.
    WriteFile("proc/parport3/base-addr", "garbage\n");
    WriteFile("proc/parportX/base-addr", "888\n");
    WriteFile("proc/default/timeslice", "200\n");
    auto list = qor::ReadParportList(TempPath("proc").ToStdString());
    // Fatal on a wrong count, because the lines below index the list up to 2.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].device, "/dev/parport0");
    EXPECT_EQ(list[0].base, 0x378u);
    EXPECT_EQ(list[1].device, "/dev/parport2");
    EXPECT_EQ(list[1].base, 0x278u);
    // Entries come in order of port number. Sorted as text, parport10 would come before parport2.
    EXPECT_EQ(list[2].device, "/dev/parport10");
    EXPECT_EQ(list[2].base, 0xD010u);

    // A missing folder gives an empty list, the same as a machine without ports.
    EXPECT_TRUE(qor::ReadParportList(TempPath("nowhere").ToStdString()).empty());
}

TEST_F(IoPortTest, PpdevReachesOnlyThePortTheKernelListsAtTheAddress)
{
    // The machine's one port sits at 0x378: LPT1's 0x3BC must not reach it.
    WriteFile("proc/parport0/base-addr", "888\t1912\n");
    qor::PpdevBackend ppdev(TempPath("proc").ToStdString());
    // SetIoPortBackend hands back the backend it replaces, and this guard puts that one back on
    // leaving the test, also when an ASSERT returns early. It is declared after ppdev and so runs
    // before ppdev is destroyed.
    struct Restore
    {
        qor::IoPortBackend *previous;
        ~Restore() { qor::SetIoPortBackend(previous); }
    } restore{qor::SetIoPortBackend(&ppdev)};

    qor::IoPort port;
    wxString reason;
    // Assign returns true when it fails and then fills in the reason, so EXPECT_TRUE here means
    // the address was refused.
    EXPECT_TRUE(port.Assign(0x3BC, reason));
    EXPECT_EQ(reason, "0x3bc is not the address of a parallel port");
    EXPECT_TRUE(port.Assign(0x278, reason));
    EXPECT_FALSE(port.IsAssigned());
    ASSERT_FALSE(port.Assign(0x378, reason)) << reason;
    EXPECT_EQ(port.Device(), "/dev/parport0");

    // Without the kernel's list no address reaches a device.
    qor::PpdevBackend unlisted(TempPath("nowhere").ToStdString());
    // Replaces the first backend without touching the guard, which still holds the one that was
    // active before the test.
    qor::SetIoPortBackend(&unlisted);
    qor::IoPort other;
    EXPECT_TRUE(other.Assign(0x378, reason));
}

TEST_F(IoPortTest, PpdevOpenFailsCleanlyOnAbsentOrForeignNodes)
{
    // Open is given the path of a node directly, so these cases exercise the open and the claim
    // without any address lookup.
    qor::PpdevBackend ppdev;
    wxString reason;
    std::string absent = TempPath("parport9").ToStdString();
    EXPECT_EQ(ppdev.Open(absent, reason), nullptr);
    EXPECT_EQ(reason, "cannot open " + absent + ": No such file or directory");

    // A node that is not a parallel port is refused before anything is written to it.
    WriteFile("plain", "x");
    std::string plain = TempPath("plain").ToStdString();
    reason.clear();
    EXPECT_EQ(ppdev.Open(plain, reason), nullptr);
    // Only the start of the message is compared; the text after the colon is left open.
    EXPECT_TRUE(reason.StartsWith("cannot claim " + plain + " as a parallel port: ")) << reason;
    // The file is read back whole: a single byte written during the refused open would change or
    // lengthen the "x".
    std::ifstream in(plain);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "x");
}

TEST_F(IoPortTest, PortOpensOnFirstUseAndReleasesItsClaim)
{
    qortest::FakeParportBackend fake;
    fake.listed = {{"/dev/parport0", 0x378}, {"/dev/parport1", 0x278}};
    // These references to the fake devices are used to follow opens, claims and written bytes
    // while the port works on them by address.
    auto &lpt1 = fake.Device("/dev/parport0");
    auto &lpt2 = fake.Device("/dev/parport1");
    lpt1.data = 0x5A;

    qor::IoPort port;
    wxString reason;
    uint8_t b = 0;
    EXPECT_TRUE(port.ReadByte(b, reason)) << "nothing assigned yet";

    ASSERT_FALSE(port.Assign(0x378, reason)) << reason;
    EXPECT_EQ(lpt1.opens, 0) << "assigning does no I/O";
    ASSERT_FALSE(port.ReadByte(b, reason)) << reason;
    EXPECT_EQ(b, 0x5A);
    ASSERT_FALSE(port.WriteByte(0x11, reason)) << reason;
    EXPECT_EQ(lpt1.writes, std::vector<uint8_t>{0x11});
    EXPECT_EQ(lpt1.opens, 1) << "the device stays open between accesses";
    EXPECT_TRUE(lpt1.claimed);

    // A refused address leaves the port as it was.
    EXPECT_TRUE(port.Assign(0x12378, reason));
    EXPECT_EQ(reason, "0x12378 is not the address of a parallel port");
    EXPECT_EQ(port.Address(), 0x378u);
    EXPECT_TRUE(lpt1.claimed);

    // The claim on the first port ends inside Assign itself, before any access to the second one,
    // which is opened only by the write that follows.
    ASSERT_FALSE(port.Assign(0x278, reason));
    EXPECT_FALSE(lpt1.claimed) << "moving to another port lets the old one go";
    ASSERT_FALSE(port.WriteByte(0x22, reason));
    EXPECT_EQ(lpt2.writes, std::vector<uint8_t>{0x22});

    port.Release();
    EXPECT_FALSE(lpt2.claimed);
    EXPECT_FALSE(port.IsAssigned());
    // With nothing assigned the write is refused, and the second device still holds just the one
    // byte, 0x22, from before the release.
    EXPECT_TRUE(port.WriteByte(0x33, reason));
    EXPECT_EQ(lpt2.writes.size(), 1u);
}

TEST_F(IoPortTest, FailedAccessReopensTheDeviceNextTime)
{
    qortest::FakeParportBackend fake;
    fake.listed = {{"/dev/parport0", 0x378}};
    auto &dev = fake.Device("/dev/parport0");
    qor::IoPort port;
    wxString reason;
    ASSERT_FALSE(port.Assign(0x378, reason));

    // An open that fails is not counted in opens, which is why three write attempts end with a
    // count of 2.
    dev.openFailure = "cannot open /dev/parport0: Permission denied";
    EXPECT_TRUE(port.WriteByte(1, reason));
    EXPECT_EQ(reason, "cannot open /dev/parport0: Permission denied");

    dev.openFailure.clear();
    dev.writeFailure = "cannot write /dev/parport0: No such device";
    EXPECT_TRUE(port.WriteByte(2, reason));
    EXPECT_EQ(reason, "cannot write /dev/parport0: No such device");
    // A failed write drops the claim, so the next access starts again with an open instead of
    // using a dead descriptor.
    EXPECT_FALSE(dev.claimed);

    dev.writeFailure.clear();
    EXPECT_FALSE(port.WriteByte(3, reason));
    // The bytes 1 and 2 are lost with their failed writes and not sent later; the device sees only
    // the 3.
    EXPECT_EQ(dev.writes, std::vector<uint8_t>{3});
    EXPECT_EQ(dev.opens, 2);
}
