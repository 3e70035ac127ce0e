// What the tests of the vendor-library cameras share: a fixture that points the loader at a
// folder of fake libraries and records alerts on a manual clock, and the means to reach a fake
// library's own set-up and log functions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/choicdlg.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/string.h>

#include "cameras/camera.h"
#include "core/clock.h"
#include "core/host_alert.h"
#include "core/usimage.h"
#include "platform/vendor_library.h"
#include "support/fixture.h"
#include "support/message_box_answerer.h"

namespace {

std::vector<wxString> g_alerts;
void RecordAlert(const wxString &msg, int)
{
    g_alerts.push_back(msg);
}

// Points the loader at one folder of fake libraries for the test's length.
class VendorCameraTest : public qortest::QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        const char *old = getenv("QOR_VENDOR_LIB_DIR");
        m_hadEnv = old != nullptr;
        m_oldEnv = old ? old : "";
        g_alerts.clear();
        qor::SetAlertHandler(RecordAlert);
        qor::SetClock(&clock);
    }
    void TearDown() override
    {
        qor::SetClock(nullptr);
        qor::SetAlertHandler(nullptr);
        if (m_hadEnv)
            setenv("QOR_VENDOR_LIB_DIR", m_oldEnv.c_str(), 1);
        else
            unsetenv("QOR_VENDOR_LIB_DIR");
        QorTest::TearDown();
    }
    static void UseLibraries(const std::string &folder)
    {
        setenv("QOR_VENDOR_LIB_DIR", folder.c_str(), 1);
    }

    qor::ManualClock clock;
    std::atomic<int> interrupts{0};

private:
    std::string m_oldEnv;
    bool m_hadEnv = false;
};

const std::string FAKES = QOR_FAKE_CAMERA_DIR;

// Reaches a fake library's set-up and log functions (fake_common's) through the loader, keeping
// it loaded (and its state alive) while the driver loads and lets go of it.
struct FakeControl
{
    qor::VendorLibrary lib;
    void (*reset)() = nullptr;
    const char *(*log)() = nullptr;
    void (*set)(const char *, int) = nullptr;

    void Load(const std::string &library)
    {
        setenv("QOR_VENDOR_LIB_DIR", (FAKES + "/lib").c_str(), 1);
        wxString reason;
        ASSERT_FALSE(lib.Load(library, {qor::ByName("fake_reset", reset), qor::ByName("fake_log", log)}, reason))
            << reason;
        if (lib.Load(library, {qor::ByName("fake_set", set)}, reason))
            set = nullptr;
        reset();
    }
    std::string Calls() { return log(); }
    void Knob(const char *name, int value)
    {
        ASSERT_TRUE(set) << "this fake has no knobs";
        set(name, value);
    }
};

// Answers every dialog as MessageBoxAnswerer does, and keeps each choice dialog's message and
// entries as the user would read them.
class ChoiceAnswerer : public qortest::MessageBoxAnswerer
{
public:
    std::vector<wxString> choiceMessages;
    std::vector<wxArrayString> choices;

protected:
    int Enter(wxDialog *dialog) override
    {
        if (dynamic_cast<wxSingleChoiceDialog *>(dialog))
        {
            wxString message;
            wxArrayString entries;
            Read(dialog, message, entries);
            choiceMessages.push_back(message);
            choices.push_back(entries);
        }
        return MessageBoxAnswerer::Enter(dialog);
    }

private:
    static void Read(wxWindow *window, wxString &message, wxArrayString &entries)
    {
        for (wxWindow *child : window->GetChildren())
        {
            if (auto *text = dynamic_cast<wxStaticText *>(child))
                message += text->GetLabel();
            else if (auto *list = dynamic_cast<wxListBox *>(child))
                entries = list->GetStrings();
            Read(child, message, entries);
        }
    }
};

// Gives `cam` a dark frame of `size` for 500 ms exposures, black but for `value` at `hot`.
inline void AddHotPixelDark(GuideCamera &cam, const wxSize &size, const wxPoint &hot, unsigned short value)
{
    auto *dark = new usImage;
    ASSERT_FALSE(dark->Init(size));
    std::fill(dark->Pixels, dark->Pixels + dark->NPixels, 0);
    dark->Pixel(hot.x, hot.y) = value;
    dark->ExposureMs = 500;
    cam.AddDarkFrame(dark);
    cam.SelectDarkFrame(500);
}

template <typename Fn> Fn *Bind(qor::VendorLibrary &lib, const std::string &library, const char *name)
{
    Fn *fn = nullptr;
    wxString reason;
    EXPECT_FALSE(lib.Load(library, {qor::ByName(name, fn)}, reason)) << reason;
    return fn;
}

} // namespace
