// The help book that the build zips beside the program: every entry of its contents and index
// leads to a page of the book, every link between its pages holds, and the frame finds and
// shows it.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>

#include <wx/filesys.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/html/htmlwin.h>
#include <wx/sstream.h>
#include <wx/stream.h>

#include "frame/myframe.h"
#include "frame/frame_test_support.h"

using namespace qortest;

namespace {

class HelpBookTest : public FrameTest
{
protected:
    void Command(int id)
    {
        wxCommandEvent evt(wxEVT_MENU, id);
        evt.SetEventObject(m_frame);
        m_frame->GetEventHandler()->ProcessEvent(evt);
    }
};

// The text behind a location in the book, or nothing when there is no such page.
std::unique_ptr<std::string> ReadPage(const wxString &location)
{
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile(location));
    if (!file || !file->GetStream())
        return nullptr;
    wxStringOutputStream out;
    file->GetStream()->Read(out);
    return std::make_unique<std::string>(out.GetString().ToStdString());
}

TEST_F(HelpBookTest, EveryContentsAndIndexEntryLeadsToAPage)
{
    // The frame registered the zip handler when it opened its own copy of the book.
    wxHtmlHelpController help(wxHF_DEFAULT_STYLE);
    ASSERT_TRUE(help.AddBook(wxFileName(QOR_HELP_BOOK))) << QOR_HELP_BOOK;
    wxHtmlHelpData &data = *help.GetHelpData();
    ASSERT_EQ(data.GetBookRecArray().size(), 1u);
    const wxHtmlBookRecord &book = data.GetBookRecArray()[0];
    EXPECT_EQ(book.GetTitle(), "QOR Help");
    EXPECT_FALSE(data.FindPageByName("Introduction").empty()); // what Help > Contents shows

    ASSERT_GT(data.GetContentsArray().size(), 30u);
    ASSERT_GT(data.GetIndexArray().size(), 30u);
    std::set<std::string> pages;
    for (const wxHtmlHelpDataItems *items : {&data.GetContentsArray(), &data.GetIndexArray()})
        for (size_t i = 0; i < items->size(); i++)
        {
            const wxHtmlHelpDataItem &item = (*items)[i];
            SCOPED_TRACE(item.name.ToStdString());
            EXPECT_FALSE(item.name.empty());
            auto text = ReadPage(item.GetFullPath());
            ASSERT_TRUE(text) << item.GetFullPath();
            EXPECT_NE(text->find("<h2>"), std::string::npos);
            pages.insert(item.page.ToStdString());
        }

    // The links between the pages lead to pages of the book too.
    std::regex link("href=\"([^\"#:]+)");
    for (const std::string &page : pages)
    {
        auto text = ReadPage(book.GetFullPath(page));
        ASSERT_TRUE(text);
        for (std::sregex_iterator it(text->begin(), text->end(), link), end; it != end; ++it)
            EXPECT_TRUE(ReadPage(book.GetFullPath((*it)[1].str()))) << page << " links to " << (*it)[1].str();
    }
}

// The book lies beside the test binary as it does beside the program: no alert at the start,
// and Help > Contents opens the book at its introduction.
TEST_F(HelpBookTest, TheFrameFindsTheBookAndContentsShowsIt)
{
    EXPECT_FALSE(ReadDebugLog().Contains("Could not find help file"));
    DialogAnswerer dialogs([](wxDialog *) { return wxID_OK; });
    Command(wxID_HELP_CONTENTS);
    EXPECT_TRUE(dialogs.Titles().empty()); // no "No help book is installed" box
    wxHtmlHelpFrame *shown = nullptr;
    for (wxWindow *w : wxTopLevelWindows)
        if (auto *f = dynamic_cast<wxHtmlHelpFrame *>(w); f && f->IsShown())
            shown = f;
    ASSERT_NE(shown, nullptr);
    wxString page = shown->GetHelpWindow()->GetHtmlWindow()->GetOpenedPage();
    EXPECT_TRUE(page.EndsWith("introduction.html")) << page;
}

} // namespace
