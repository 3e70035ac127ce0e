// Message boxes from any thread: shown on the GUI thread (answered here through the
// modal-dialog hook), with the asking thread blocked until the answer is in.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <dlfcn.h>

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "core/globals.h"
#include "core/message_box_proxy.h"
#include "frame/frame_test_support.h"

namespace {

class MessageBoxProxyTest : public qortest::FrameTest
{
};

// Answers a message box by its text: YES for texts that start with "yes", NO otherwise.
int AnswerByText(wxDialog *dlg)
{
    auto *box = dynamic_cast<wxMessageDialog *>(dlg);
    EXPECT_NE(box, nullptr);
    return box && box->GetMessage().StartsWith("yes") ? wxID_YES : wxID_NO;
}

TEST_F(MessageBoxProxyTest, GuiThreadShowsAtOnceAndLogs)
{
    qortest::DialogAnswerer dialogs(AnswerByText);
    wxMessageBoxProxy proxy;
    EXPECT_EQ(proxy.wxMessageBox("yes please", "Title", wxYES_NO), wxYES);
    EXPECT_EQ(dialogs.Count(), 1u);
    EXPECT_TRUE(ReadDebugLog().Contains("wxMessageBoxProxy(yes please)"));
}

TEST_F(MessageBoxProxyTest, WorkerThreadsWaitForTheirOwnAnswers)
{
    // Both threads ask before either box is answered, and each is still waiting when its box
    // is answered.
    std::atomic<int> asked{0};
    std::atomic<int> resultA{-1}, resultB{-1};
    qortest::DialogAnswerer dialogs([&](wxDialog *dlg) {
        for (int i = 0; i < 60000 && asked.load() < 2; ++i)
            wxMilliSleep(1);
        bool isA = static_cast<wxMessageDialog *>(dlg)->GetMessage().EndsWith("A");
        EXPECT_EQ((isA ? resultA : resultB).load(), -1);
        return AnswerByText(dlg);
    });

    wxMessageBoxProxy proxyA, proxyB;
    std::thread a([&] {
        ++asked;
        resultA = proxyA.wxMessageBox("yes from A", "A", wxYES_NO);
    });
    std::thread b([&] {
        ++asked;
        resultB = proxyB.wxMessageBox("no from B", "B", wxYES_NO);
    });

    EXPECT_TRUE(qortest::PumpUntil([&] { return resultA != -1 && resultB != -1; }));
    a.join();
    b.join();

    EXPECT_EQ(resultA, wxYES);
    EXPECT_EQ(resultB, wxNO);
    EXPECT_EQ(dialogs.Count(), 2u);
    // Off the GUI thread the request goes to the frame and is not logged as a box of its own.
    EXPECT_FALSE(ReadDebugLog().Contains("wxMessageBoxProxy(yes from A)"));
}

TEST_F(MessageBoxProxyTest, NoMainWindowAnswersCancel)
{
    MyFrame *frame = pFrame;
    pFrame = nullptr;
    qortest::DialogAnswerer dialogs(AnswerByText);
    wxMessageBoxProxy proxy;
    int result = -1;
    std::thread t([&] { result = proxy.wxMessageBox("yes, but nobody is there", "T", wxYES_NO); });
    t.join();
    pFrame = frame;

    EXPECT_EQ(result, wxCANCEL);
    EXPECT_EQ(dialogs.Count(), 0u);
}

// A box captioned "Message", the toolkit's own default, is shown with that title as any other
// caption is (the frame installs what does it). Shown for real, and answered through the
// toolkit once its title is seen.
TEST_F(MessageBoxProxyTest, DefaultCaptionIsShownAsTheTitle)
{
    using Respond = void (*)(void *, int);
    using TitleOf = const char *(*)(void *);
    auto respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    auto titleOf = reinterpret_cast<TitleOf>(dlsym(RTLD_DEFAULT, "gtk_window_get_title"));
    ASSERT_NE(respond, nullptr);
    ASSERT_NE(titleOf, nullptr);
    for (const char *caption : {"Message", "Other"})
    {
        SCOPED_TRACE(caption);
        wxMessageDialog box(nullptr, "text", caption, wxOK);
        std::string title;
        int rounds = 0;
        std::function<void()> look = [&] {
            // Handled in the box's own loop, after whatever the box's showing queued.
            const char *shown = box.GetHandle() ? titleOf(box.GetHandle()) : nullptr;
            if (!box.GetHandle() || ((!shown || !*shown) && ++rounds < 1000))
            {
                wxTheApp->CallAfter(look);
                return;
            }
            title = shown ? shown : "";
            respond(box.GetHandle(), -5 /* OK */);
        };
        wxTheApp->CallAfter(look);
        EXPECT_EQ(box.ShowModal(), wxID_OK);
        EXPECT_EQ(title, caption);
    }
}

} // namespace
