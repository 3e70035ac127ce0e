// Helpers for tests of the main frame and of the dialogs and boxes it hosts: pumping the
// event loop until something happened, and answering modal dialogs without showing them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <wx/modalhook.h>

#include "support/fixture.h"

class MyFrame;

namespace qortest {

// Lets the GUI thread handle what is queued (thread events, worker requests) until `done`
// answers true or `timeoutMs` passed. True when `done` answered true.
bool PumpUntil(const std::function<bool()> &done, int timeoutMs = 60000);
// One round of pending events.
void PumpEvents();

// Answers every modal dialog that opens while it lives with `answer(dialog)` (a wxID_...
// code) and records each dialog's title. Message boxes and our own dialogs alike.
class DialogAnswerer : public wxModalDialogHook
{
public:
    explicit DialogAnswerer(std::function<int(wxDialog *)> answer);
    ~DialogAnswerer() override;

    std::vector<std::string> Titles() const;
    size_t Count() const;

protected:
    int Enter(wxDialog *dialog) override;
    void Exit(wxDialog *) override {}

private:
    std::function<int(wxDialog *)> m_answer;
    mutable std::mutex m_lock;
    std::vector<std::string> m_titles;
};

// A test with the real main frame built hidden as pFrame (instance 1, no locale).
class FrameTest : public QorTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the frame (SetUp does it unless told not to).
    MyFrame *BuildFrame(int instance = 1);
    // Closes the frame and lets it be destroyed; true when it is gone.
    bool CloseFrame(bool force = true);

    bool m_buildInSetUp = true;
    MyFrame *m_frame = nullptr;
};

} // namespace qortest
