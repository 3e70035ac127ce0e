// The parallel port: names to addresses, byte access through a fake port device, the failure
// paths and their log lines, and the port chooser.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/configstore.h"
#include "fakes/parport/fake_parport.h"
#include "mounts/parallelport_win32.h"
#include "support/fixture.h"

namespace {

// Tests the parallel port object without hardware: the fixture puts a fake device backend in
// place, lists two ports in it, and then has the factory build the port. Connect only turns text
// into an address and checks it against the listed ports; the device is opened at the first read
// or write, so absent or forbidden devices show up there. The port's calls return true on failure.
// The chooser tests answer the modal dialog through a hook, which fills in the controls and
// supplies the dialog's result.
class ParallelPortTest : public qortest::QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        m_fake = std::make_unique<qortest::FakeParportBackend>();
        // The address, not the LPT number, picks the device: "LPT2 - 0x378" reaches parport0 and
        // "LPT3 - 0x278" reaches parport1. 0x3BC is left out on purpose of this list, since a
        // failing case depends on it.
        m_fake->listed = {{"/dev/parport0", 0x378}, {"/dev/parport1", 0x278}};
        // The cast is unchecked, so it holds only as long as the factory builds a
        // ParallelPortWin32.
        m_port.reset(static_cast<ParallelPortWin32 *>(ParallelPort::ParallelPortFactory()));
    }
    void TearDown() override
    {
        // The port goes first, while the backend it may still hold a device from is alive.
        m_port.reset();
        m_fake.reset();
        QorTest::TearDown();
    }
    // Returns a reference, so a test can both arrange the device (data, failures) and read back
    // what the port did to it.
    qortest::FakeParportState &Lpt(const std::string &dev = "/dev/parport0") { return m_fake->Device(dev); }

    std::unique_ptr<qortest::FakeParportBackend> m_fake;
    std::unique_ptr<ParallelPortWin32> m_port;
};

// Answers the chooser: checks it, lets the test fill it in, and closes it with `result`.
class ChooserHook : public wxModalDialogHook
{
public:
    // Runs inside Enter, before the dialog's result is handed back. Left empty, the dialog is
    // answered with its controls untouched.
    std::function<void(wxDialog *, wxListBox *, wxTextCtrl *)> fill;
    int result = wxID_OK;
    int shown = 0;

    // Registration lasts as long as the object, so a hook declared in a test sees the modal
    // dialogs opened until that test ends.
    ChooserHook() { Register(); }
    ~ChooserHook() override { Unregister(); }

    // wxWidgets calls this from ShowModal before the dialog appears. The checks are EXPECT, not
    // ASSERT, because a fatal assertion cannot be used in a function that returns a value; the
    // pointers are therefore tested again before use.
    int Enter(wxDialog *dlg) override
    {
        ++shown;
        EXPECT_EQ(dlg->GetName(), "dialog");
        EXPECT_EQ(dlg->GetTitle(), "Select Parallel Port");
        EXPECT_EQ(dlg->GetParent(), nullptr);
        // The controls are found by window name inside this dialog. A missing control and one of
        // another class both end up as null.
        auto *list = dynamic_cast<wxListBox *>(wxWindow::FindWindowByName("listBox", dlg));
        auto *text = dynamic_cast<wxTextCtrl *>(wxWindow::FindWindowByName("text", dlg));
        auto *label = dynamic_cast<wxStaticText *>(wxWindow::FindWindowByName("staticText", dlg));
        EXPECT_TRUE(list && text && label);
        if (label)
        {
            EXPECT_EQ(label->GetLabel(), "Custom Port Address:");
        }
        if (text)
        {
            EXPECT_TRUE(text->GetValue().empty());
        }
        if (list && text && fill)
            fill(dlg, list, text);
        // Any value but wxID_NONE keeps the dialog from being shown and becomes the result of
        // ShowModal.
        return result;
    }
    void Exit(wxDialog *) override {}
};

} // namespace

// The cases share one port and run in order, so a refused name must leave the address of the last
// accepted one in force: "LPT1" fails and 0x278 from the case before it stays.
TEST_F(ParallelPortTest, ConnectTakesTheAddressFromTheLastWord)
{
    struct Case
    {
        const char *name;
        bool fails;
        unsigned long address; // in force afterwards
        const char *logged;
    };
    // 0x10378 would become the listed 0x378 if it were cut to 16 bits, so its refusal shows that
    // the whole number is compared. Address 0 is accepted although no port is listed there; it
    // stands last because it replaces 0x278.
    const Case cases[] = {
        {"LPT2 - 0x378", false, 0x378, "parallel port LPT2 - 0x378 assigned address 0x378"},
        {"0x278", false, 0x278, "parallel port 0x278 assigned address 0x278"},
        {"LPT1", true, 0x278, "Error thrown from parallelport_win32:124->unable to convert [LPT1] to a port number"},
        // No port is listed at LPT1's address: it must not reach the port at 0x378.
        {"LPT1 - 0x3BC", true, 0x278, "->0x3bc is not the address of a parallel port"},
        {"Custom - 0x12345", true, 0x278, "->0x12345 is not the address of a parallel port"},
        {"Custom - 0x10378", true, 0x278, "->0x10378 is not the address of a parallel port"},
        {"COM1 - 0x3F8", true, 0x278, "->0x3f8 is not the address of a parallel port"},
        {"Custom - 0x", true, 0x278, "unable to convert [0x] to a port number"},
        {"LPT3 - 0x278", false, 0x278, "parallel port LPT3 - 0x278 assigned address 0x278"},
        {"Custom - 0", false, 0, "parallel port Custom - 0 assigned address 0x0"},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(m_port->Connect(c.name), c.fails) << c.name;
        EXPECT_EQ(m_port->PortAddress(), c.address) << c.name;
        EXPECT_TRUE(ReadDebugLog().Contains(c.logged)) << c.name << " should log " << c.logged;
    }
    EXPECT_EQ(Lpt().opens, 0) << "connecting does no I/O";
}

TEST_F(ParallelPortTest, BytesAreReadAndWrittenAndBitsManipulated)
{
    ASSERT_FALSE(m_port->Connect("LPT2 - 0x378"));
    Lpt().data = 0xFE;
    unsigned char b = 0;
    ASSERT_FALSE(m_port->ReadByte(b));
    EXPECT_EQ(b, 0xFE);

    // Bits are cleared before they are set, so a bit in both masks ends up set: 0xFE without 0x03
    // is 0xFC, and with 0x01 it is 0xFD.
    EXPECT_FALSE(m_port->ManipulateByte(0x03, 0x01));
    EXPECT_EQ(Lpt().writes, std::vector<uint8_t>{0xFD});
    EXPECT_TRUE(ReadDebugLog().Contains("ParallelPort::ManipulateByte: orig=0xfe clearBits=0x3 setBits=0x1 data=0xfd"));

    // Every change reads the port first, so a byte changed behind our back is respected.
    Lpt().data = 0x80;
    // 0x80 with 0x04 gives 0x84. Working from the byte last written, 0xFD, would have given 0xFD
    // again.
    EXPECT_FALSE(m_port->ManipulateByte(0x00, 0x04));
    EXPECT_FALSE(m_port->WriteByte(0x42));
    EXPECT_EQ(Lpt().writes, (std::vector<uint8_t>{0xFD, 0x84, 0x42}));
    // The device opened by the first read serves all later accesses.
    EXPECT_EQ(Lpt().opens, 1);

    EXPECT_FALSE(m_port->Disconnect());
    EXPECT_EQ(m_port->PortAddress(), 0u);
    EXPECT_FALSE(Lpt().claimed) << "disconnect releases the device";
}

// Address 0 means "no port". The same check runs for the three ways of having it: never connected,
// disconnected, and connected to address 0.
TEST_F(ParallelPortTest, AccessWithoutAddressFailsWithoutTouchingThePort)
{
    auto check = [&](const char *when) {
        // A marker value, to show that a failed read leaves the caller's byte alone.
        unsigned char b = 0x77;
        EXPECT_TRUE(m_port->ReadByte(b)) << when;
        EXPECT_EQ(b, 0x77) << when;
        EXPECT_TRUE(m_port->WriteByte(0x01)) << when;
        // Fails in its reading half, so nothing is written.
        EXPECT_TRUE(m_port->ManipulateByte(0x01, 0x02)) << when;
        wxString log = ReadDebugLog();
        EXPECT_TRUE(log.Contains("Error thrown from parallelport_win32:165->mPortAddr == 0")) << when;
        EXPECT_TRUE(log.Contains("Error thrown from parallelport_win32:186->mPortAddr == 0")) << when;
        EXPECT_TRUE(log.Contains("Error thrown from parallelport:56->ParallelPort: ReadByte failed")) << when;
        EXPECT_TRUE(Lpt().writes.empty()) << when;
        EXPECT_EQ(Lpt().opens, 0) << when;
    };
    check("before connect");
    ASSERT_FALSE(m_port->Connect("LPT2 - 0x378"));
    ASSERT_FALSE(m_port->Disconnect());
    check("after disconnect");
    ASSERT_FALSE(m_port->Connect("Custom - 0"));
    check("with address 0");
}

TEST_F(ParallelPortTest, AbsentOrForbiddenDeviceFailsAtFirstAccess)
{
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        const char *reason;
    };
    // "absent" arranges nothing, so the listed device cannot be opened. It has to come first,
    // because the failure set by "denied" stays in the shared backend.
    const Case cases[] = {
        {"absent", [] {}, "cannot open /dev/parport1: No such file or directory"},
        {"denied", [&] { Lpt("/dev/parport1").openFailure = "cannot open /dev/parport1: Permission denied"; },
         "cannot open /dev/parport1: Permission denied"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        c.arrange();
        // A new port for each case, so no address or open device is carried over.
        auto port = std::unique_ptr<ParallelPort>(ParallelPort::ParallelPortFactory());
        ASSERT_FALSE(port->Connect("LPT3 - 0x278")) << "the address is fine; the device is only opened on use";
        EXPECT_TRUE(port->ManipulateByte(0x01, 0x00));
        wxString log = ReadDebugLog();
        EXPECT_TRUE(log.Contains(wxString("->") + c.reason)) << log;
        EXPECT_TRUE(log.Contains("Error thrown from parallelport:56->ParallelPort: ReadByte failed")) << log;
        EXPECT_TRUE(port->WriteByte(0x01));
    }

    // A port that reads but cannot be written.
    ASSERT_FALSE(m_port->Connect("LPT2 - 0x378"));
    // Only writing fails here, so ManipulateByte gets past its read and the log blames WriteByte.
    Lpt().writeFailure = "cannot write /dev/parport0: Input/output error";
    EXPECT_TRUE(m_port->ManipulateByte(0x00, 0x01));
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("cannot write /dev/parport0: Input/output error"));
    EXPECT_TRUE(log.Contains("Error thrown from parallelport:69->ParallelPort: WriteByte failed"));
}

TEST_F(ParallelPortTest, ChooserOffersTheClassicPortsAndRemembersACustomOne)
{
    ChooserHook hook;
    std::vector<wxString> offered;
    wxString selectedAtStart;
    hook.fill = [&](wxDialog *, wxListBox *list, wxTextCtrl *text) {
        offered.clear();
        for (unsigned i = 0; i < list->GetCount(); ++i)
            offered.push_back(list->GetString(i));
        selectedAtStart = list->GetStringSelection();
        text->ChangeValue("278");
    };
    // The typed text wins over the selected LPT2 entry and is read as hexadecimal even without a
    // 0x prefix.
    EXPECT_EQ(m_port->ChooseParallelPort("LPT2 - 0x378"), "Custom - 0x278");
    EXPECT_EQ(offered, (std::vector<wxString>{"LPT1 - 0x3BC", "LPT2 - 0x378", "LPT3 - 0x278"}));
    EXPECT_EQ(selectedAtStart, "LPT2 - 0x378");
    EXPECT_EQ(pConfig->Global.GetString("/CustomParallelPort", ""), "Custom - 0x278");

    // Next time the custom port is the fourth choice; with the field left empty, the list answers.
    hook.fill = [&](wxDialog *, wxListBox *list, wxTextCtrl *) {
        offered.clear();
        for (unsigned i = 0; i < list->GetCount(); ++i)
            offered.push_back(list->GetString(i));
        selectedAtStart = list->GetStringSelection();
    };
    EXPECT_EQ(m_port->ChooseParallelPort("Custom - 0x278"), "Custom - 0x278");
    ASSERT_EQ(offered.size(), 4u);
    EXPECT_EQ(offered[3], "Custom - 0x278");
    EXPECT_EQ(selectedAtStart, "Custom - 0x278");
    // A name that is not in the list leaves nothing selected at the start.
    EXPECT_EQ(m_port->ChooseParallelPort("nothing listed"), "") << "no entry selected, no entry returned";

    // Cancelling returns an empty string even though the LPT1 entry is selected.
    hook.result = wxID_CANCEL;
    EXPECT_EQ(m_port->ChooseParallelPort("LPT1 - 0x3BC"), "");
    EXPECT_EQ(hook.shown, 4);
}

TEST_F(ParallelPortTest, ChooserRefusesUnusableCustomAddresses)
{
    ChooserHook hook;
    // "10378" and "12378" are too large for 16 bits, and the first would turn into a listed port
    // if cut. "3f8" is a proper number but no listed port.
    for (const char *typed : {"0", "zz", "0x", "-1", "12378", "3f8", "10378"})
    {
        hook.fill = [&](wxDialog *, wxListBox *list, wxTextCtrl *text) {
            // With a valid entry selected, an empty answer proves that bad text is refused rather
            // than passed over in favour of the list.
            list->SetSelection(0);
            text->ChangeValue(typed);
        };
        EXPECT_EQ(m_port->ChooseParallelPort("LPT1 - 0x3BC"), "") << typed;
    }
    EXPECT_FALSE(pConfig->Global.HasEntry("/CustomParallelPort"));

    // A plug-in card's base the system lists is a usable custom address.
    m_fake->listed.push_back({"/dev/parport1", 0xD010});
    hook.fill = [&](wxDialog *, wxListBox *, wxTextCtrl *text) { text->ChangeValue("0xD010"); };
    EXPECT_EQ(m_port->ChooseParallelPort(""), "Custom - 0xd010");
    // The chooser's answer must be text that Connect accepts as it stands.
    EXPECT_FALSE(m_port->Connect("Custom - 0xd010"));
    EXPECT_EQ(m_port->PortAddress(), 0xD010u);
}
