// The confirmation dialog: answered through the modal-dialog hook, never shown.
#include <gtest/gtest.h>

#include <wx/checkbox.h>

#include "core/configstore.h"
#include "core/confirm_dialog.h"
#include "frame/frame_test_support.h"

namespace {

// Checks ConfirmDialog::Confirm by its result, by how many dialogs it opened and by what it left
// in the config under /Confirm. Answer makes the reply, and a DialogAnswerer given that reply
// takes the dialogs opened while it exists and keeps their count and titles. Stored choices have
// to be in place before Confirm is called, because a stored true makes it return without a dialog.
class ConfirmTest : public qortest::QorTest
{
};

// Answers a ConfirmDialog with `button`, ticking "Don't ask again" first when asked to.
std::function<int(wxDialog *)> Answer(int button, bool tick)
{
    // Both values are captured by copy, since the function runs after Answer has returned.
    return [button, tick](wxDialog *dlg) {
        auto *confirm = dynamic_cast<ConfirmDialog *>(dlg);
        EXPECT_NE(confirm, nullptr);
        // EXPECT_NE records a failure but carries on, so a dialog of another type must still be
        // kept from being dereferenced.
        if (confirm)
            confirm->dont_ask_again->SetValue(tick);
        return button;
    };
}

TEST_F(ConfirmTest, StoredChoiceConfirmsWithoutAsking)
{
    pConfig->Global.SetBoolean("/Confirm/quit_when_looping_ok", true);
    // The answer is Cancel, so a dialog opened by mistake would also turn the result to false.
    qortest::DialogAnswerer dialogs(Answer(wxID_CANCEL, false));
    EXPECT_TRUE(ConfirmDialog::Confirm("Exit?", "/quit_when_looping_ok", "Confirm Exit"));
    EXPECT_EQ(dialogs.Count(), 0u);
}

TEST_F(ConfirmTest, AnswerAndDontAskAgain)
{
    struct Case
    {
        int button;
        bool tick;
        bool expectResult;
        bool expectStored;
    } cases[] = {
        {wxID_OK, true, true, true},
        {wxID_OK, false, true, false},
        // Cancel ignores the box: the user did not agree to anything.
        {wxID_CANCEL, true, false, false},
        {wxID_CANCEL, false, false, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "button " << c.button << " tick " << c.tick);
        // Without this, the true stored by the first case would keep the second from asking.
        pConfig->Global.DeleteGroup("/Confirm");
        {
            qortest::DialogAnswerer dialogs(Answer(c.button, c.tick));
            EXPECT_EQ(ConfirmDialog::Confirm("Force?", "/force_recalibration_ok", "Force Recalibration"),
                      c.expectResult);
            ASSERT_EQ(dialogs.Count(), 1u);
            EXPECT_EQ(dialogs.Titles()[0], "Force Recalibration");
        }
        EXPECT_EQ(pConfig->Global.GetBoolean("/Confirm/force_recalibration_ok", false), c.expectStored);

        // The next time asks again unless the choice was stored.
        qortest::DialogAnswerer again(Answer(wxID_CANCEL, false));
        // The answer is Cancel, so only a stored choice can give true: OK with the tick returns
        // true unasked, OK without it asks again and returns false.
        EXPECT_EQ(ConfirmDialog::Confirm("Force?", "/force_recalibration_ok", "Force Recalibration"),
                  c.expectStored);
        EXPECT_EQ(again.Count(), c.expectStored ? 0u : 1u);
    }
}

TEST_F(ConfirmTest, EmptyTitleReadsConfirm)
{
    qortest::DialogAnswerer dialogs(Answer(wxID_OK, false));
    EXPECT_TRUE(ConfirmDialog::Confirm("Delete all bookmarks?", "/delete_all_bookmarks_ok"));
    ASSERT_EQ(dialogs.Count(), 1u);
    EXPECT_EQ(dialogs.Titles()[0], "Confirm");
}

TEST_F(ConfirmTest, ResetForgetsConfirmationsAndSilencedAlerts)
{
    pConfig->Global.SetBoolean(ConfirmDialog::ConfigPath("/RestoreSavedLockPosOK"), true);
    pConfig->Global.SetBoolean("/Confirm/3/DarksWarningEnabled", false);
    // This key shares the text "/Confirm" but lies outside that group, so a reset that matched by
    // prefix would wrongly remove it.
    pConfig->Global.SetBoolean("/ConfirmOther", true);

    ConfirmDialog::ResetAllDontAskAgain();

    EXPECT_FALSE(pConfig->Global.HasEntry("/Confirm/RestoreSavedLockPosOK"));
    EXPECT_FALSE(pConfig->Global.HasEntry("/Confirm/3/DarksWarningEnabled"));
    EXPECT_TRUE(pConfig->Global.HasEntry("/ConfirmOther"));
    qortest::DialogAnswerer dialogs(Answer(wxID_CANCEL, false));
    EXPECT_FALSE(ConfirmDialog::Confirm("Restore?", "/RestoreSavedLockPosOK", "Restore"));
    EXPECT_EQ(dialogs.Count(), 1u);
}

} // namespace
