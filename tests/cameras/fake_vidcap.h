// A video-capture kit for the webcam tests: scripted devices and modes, failures on request,
// a record of every call, and frames delivered to the camera's callback when the test says so
// (or whenever the test clock passes a frame interval, through FrameClock).
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/choicdlg.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "core/clock.h"
#include "platform/vidcap.h"

namespace qortest {

struct FakeVidCapState
{
    std::vector<std::string> devices = {"Cam A"};
    std::set<int> unreadableDevices;
    std::vector<qor::VidCapMode> modes = {{4, 3, "GREY"}};
    std::set<int> unreadableModes;
    qor::VidCapMode current = {4, 3, "GREY"};
    std::set<std::string> failing; // names of calls that fail
    std::vector<std::string> calls;
    qor::VidCapFrameCallback callback;
    int objects = 0; // live capture objects

    bool Call(const std::string &name)
    {
        calls.push_back(name);
        return failing.count(name) > 0;
    }

    // Delivers one frame of `value` everywhere (of the current mode's size unless given). A
    // callback that asks for no more frames gets none, as with the real kit, whose thread ends.
    bool Deliver(int value, int status = 0, int width = -1, int height = -1)
    {
        if (!callback)
            return false;
        int w = width < 0 ? current.width : width;
        int h = height < 0 ? current.height : height;
        std::vector<unsigned char> frame(static_cast<size_t>(w) * h, static_cast<unsigned char>(value));
        bool more = callback(status, status < 0 ? nullptr : frame.data(), w, h);
        if (!more)
            callback = nullptr;
        return more;
    }
};

class FakeVidCap : public qor::VidCap
{
public:
    explicit FakeVidCap(FakeVidCapState &s) : m_s(s) { m_s.objects++; }
    ~FakeVidCap() override
    {
        m_s.objects--;
        m_s.callback = nullptr;
    }
    bool Init() override { return m_s.Call("Init"); }
    bool GetNumDevices(int &count) override
    {
        count = static_cast<int>(m_s.devices.size());
        return m_s.Call("GetNumDevices");
    }
    bool GetDeviceInfo(int index, std::string &name) override
    {
        m_s.calls.push_back("GetDeviceInfo");
        if (m_s.unreadableDevices.count(index))
            return true;
        name = m_s.devices.at(index);
        return false;
    }
    bool Connect(int index) override { return m_s.Call("Connect " + std::to_string(index)); }
    bool GetDeviceName(std::string &name) override
    {
        name = m_s.devices.empty() ? "Only" : m_s.devices.front();
        return m_s.Call("GetDeviceName");
    }
    bool GetNumSupportedModes(int &count) override
    {
        count = static_cast<int>(m_s.modes.size());
        return m_s.Call("GetNumSupportedModes");
    }
    bool GetModeInfo(int index, qor::VidCapMode &mode) override
    {
        m_s.calls.push_back("GetModeInfo");
        if (m_s.unreadableModes.count(index))
            return true;
        mode = m_s.modes.at(index);
        return false;
    }
    bool SetMode(int index) override { return m_s.Call("SetMode " + std::to_string(index)); }
    bool GetCurrentMode(qor::VidCapMode &mode) override
    {
        mode = m_s.current;
        return m_s.Call("GetCurrentMode");
    }
    bool StartImageCap(qor::VidCapFrameCallback callback) override
    {
        if (m_s.Call("StartImageCap"))
            return true;
        m_s.callback = std::move(callback);
        return false;
    }
    bool StopImageCap() override
    {
        m_s.callback = nullptr;
        return m_s.Call("StopImageCap");
    }
    bool Disconnect() override { return m_s.Call("Disconnect"); }
    bool Uninit() override { return m_s.Call("Uninit"); }
    bool ShowPropertyDialog(wxWindow *) override { return m_s.Call("ShowPropertyDialog"); }

private:
    FakeVidCapState &m_s;
};

// Installs the fake kit for the life of the object.
class FakeVidCapKit
{
public:
    FakeVidCapKit()
    {
        m_previous = qor::SetVidCapFactory([this] { return std::make_unique<FakeVidCap>(state); });
    }
    ~FakeVidCapKit() { qor::SetVidCapFactory(m_previous); }
    FakeVidCapState state;

private:
    qor::VidCapFactory m_previous;
};

// A manual clock that delivers a frame of `frameValue` each time it passes a multiple of
// `frameIntervalMs` (0: no frames), as a device running at that rate would, until the time
// `stallAtMs` (when set), after which the device delivers nothing.
class FrameClock : public qor::ManualClock
{
public:
    explicit FrameClock(FakeVidCapState &kit) : m_kit(kit) {}
    void SleepMs(int64_t ms) override
    {
        for (int64_t i = 0; i < ms; i++)
        {
            Advance(1);
            bool delivering = stallAtMs < 0 || SteadyMs() < stallAtMs;
            if (frameIntervalMs > 0 && SteadyMs() % frameIntervalMs == 0 && delivering)
            {
                m_kit.Deliver(frameValueFn ? frameValueFn() : frameValue,
                              frameStatusFn ? frameStatusFn() : frameStatus);
                delivered++;
            }
        }
    }
    int frameIntervalMs = 0;
    int frameValue = 10;
    int frameStatus = 0;
    std::function<int()> frameStatusFn;
    int64_t stallAtMs = -1;
    std::function<int()> frameValueFn;
    int delivered = 0;

private:
    FakeVidCapState &m_kit;
};

// Answers choice dialogs with the queued indexes (-1: Cancel) and message boxes with OK,
// recording both.
class ChoiceAnswerer : public wxModalDialogHook
{
public:
    ChoiceAnswerer() { Register(); }
    ~ChoiceAnswerer() override { Unregister(); }
    std::vector<int> answers;
    std::vector<wxString> choiceMessages;
    std::vector<wxArrayString> choiceLists;
    std::vector<wxString> messages;

protected:
    int Enter(wxDialog *dialog) override
    {
        if (auto *choice = dynamic_cast<wxSingleChoiceDialog *>(dialog))
        {
            choiceMessages.push_back(dialog->GetTitle());
            wxArrayString items;
            for (wxWindow *child : dialog->GetChildren())
                if (auto *list = dynamic_cast<wxListBox *>(child))
                    items = list->GetStrings();
            choiceLists.push_back(items);
            int answer = answers.empty() ? 0 : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            if (answer < 0)
                return wxID_CANCEL;
            choice->SetSelection(answer);
            return wxID_OK;
        }
        auto *box = dynamic_cast<wxMessageDialog *>(dialog);
        messages.push_back(box ? box->GetMessage() : wxString("(other dialog)"));
        return wxID_OK;
    }
    void Exit(wxDialog *) override {}
};

} // namespace qortest
