#include "frame/frame_test_support.h"

#include <chrono>
#include <thread>

#include <wx/app.h>
#include <wx/dialog.h>

#include "core/globals.h"
#include "frame/myframe.h"

namespace qortest {

void PumpEvents()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

bool PumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

DialogAnswerer::DialogAnswerer(std::function<int(wxDialog *)> answer) : m_answer(std::move(answer))
{
    Register();
}

DialogAnswerer::~DialogAnswerer()
{
    Unregister();
}

int DialogAnswerer::Enter(wxDialog *dialog)
{
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_titles.push_back(dialog->GetTitle().utf8_string());
    }
    return m_answer(dialog);
}

std::vector<std::string> DialogAnswerer::Titles() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_titles;
}

size_t DialogAnswerer::Count() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_titles.size();
}

void FrameTest::SetUp()
{
    QorTest::SetUp();
    if (m_buildInSetUp)
        BuildFrame();
}

MyFrame *FrameTest::BuildFrame(int instance)
{
    m_frame = new MyFrame(instance, nullptr);
    pFrame = m_frame;
    return m_frame;
}

bool FrameTest::CloseFrame(bool force)
{
    if (!m_frame)
        return true;
    wxWindow *frame = m_frame;
    m_frame->Close(force);
    // Destroy() only schedules the deletion; it happens when the loop is idle.
    bool gone = PumpUntil([frame] {
        wxTheApp->ProcessIdle();
        return !wxTopLevelWindows.Find(frame);
    });
    if (gone)
        m_frame = nullptr;
    return gone;
}

void FrameTest::TearDown()
{
    if (m_frame)
    {
        // A frame that already closed but had to stay (a worker was left running) is not
        // asked again.
        if (!m_frame->IsClosing())
            CloseFrame(true);
        if (m_frame)
        {
            // A frame that refused to go is taken down so no worker outlives the test.
            m_frame->Destroy();
            PumpUntil([] {
                wxTheApp->ProcessIdle();
                return wxTopLevelWindows.empty();
            });
        }
    }
    m_frame = nullptr;
    QorTest::TearDown();
}

} // namespace qortest
