/*
 * Builds a dialog whose page is served from the memory file system of wxWidgets. The constructor
 * fills in the template, registers it under PAGE_NAME, loads it back through its "memory:" address
 * and fits the HTML window to the laid-out page; the destructor takes the page out again. Clicked
 * links go to one opener shared by all the dialogs, or to the default browser while that opener is
 * empty.
 */
#include "frame/aboutdialog.h"

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "core/qor.h"

namespace {

const int ABOUT_HTML_ID = 239;
const int ICON_SIZE = 55;
const char *const PAGE_NAME = "about.html";

// The opener lives in a function-local static, made on first use, so it can be set before a dialog
// exists.
AboutDialog::LinkOpener &Opener()
{
    static AboutDialog::LinkOpener opener;
    return opener;
}

// A printf-style format: the two %s take the program name and the version, in that order. A
// literal percent sign added here must be doubled.
const char *const PAGE_TEMPLATE =
    "<html><body>"
    "<h3>%s %s</h3>"
    "<a href=\"https://qor-guiding.example.org/\">qor-guiding.example.org</a><br>"
    "<a href=\"https://qor-guiding.example.org/source\">QOR2 open source project page</a><br><br>"
    "<font size=\"2\">"
    "Credits:<br>"
    "<table>"
    "<tr><td>Guiding engine</td><td>The QOR developers</td></tr>"
    "<tr><td>Camera and mount drivers</td><td>The QOR developers</td></tr>"
    "<tr><td>Translations</td><td>The QOR translators</td></tr>"
    "<tr><td>Testing</td><td>Observers who guided with the early versions</td></tr>"
    "</table><br><br><br>"
    "Thanks to everyone who reported a problem from a cold night under the sky.<br>"
    "Clear skies!<br>"
    "</font>"
    "</body></html>";

// The program's own icon (the main window's) at the About box's size.
wxBitmap ProgramIcon(wxWindow *parent)
{
    // A null parent, or one without a real top-level window, leads to the blank square below.
    wxTopLevelWindow *top = parent ? wxDynamicCast(wxGetTopLevelParent(parent), wxTopLevelWindow) : nullptr;
    if (top && top->GetIcon().IsOk())
    {
        wxBitmap bmp;
        bmp.CopyFromIcon(top->GetIcon());
        wxImage img = bmp.ConvertToImage();
        if (img.IsOk())
            return wxBitmap(img.Rescale(ICON_SIZE, ICON_SIZE, wxIMAGE_QUALITY_HIGH));
    }
    // A white square of the same size keeps the layout unchanged when there is no icon.
    wxBitmap blank(ICON_SIZE, ICON_SIZE);
    wxMemoryDC dc(blank);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // The bitmap must be released from the memory DC before it is used elsewhere.
    dc.SelectObject(wxNullBitmap);
    return blank;
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(AboutDialog, wxDialog)
    EVT_HTML_LINK_CLICKED(ABOUT_HTML_ID, AboutDialog::OnHtmlLinkClicked)
wxEND_EVENT_TABLE()
// clang-format on

AboutDialog::AboutDialog(wxWindow *parent)
    : wxDialog(parent, wxID_ANY, wxString::Format(_("About %s"), APPNAME), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX)
{
    SetBackgroundColour(*wxWHITE);

    // wxFileSystem keeps and owns its handlers beyond the life of this dialog, so one is added
    // only when no handler serves the address yet.
    if (!wxFileSystem::HasHandlerForPath(wxString("memory:") + PAGE_NAME))
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
    wxMemoryFSHandler::AddFile(PAGE_NAME, wxString::Format(PAGE_TEMPLATE, APPNAME, QOR_VERSION));

    wxStaticBitmap *icon = new wxStaticBitmap(this, wxID_ANY, ProgramIcon(parent), wxDefaultPosition,
                                              wxSize(ICON_SIZE, ICON_SIZE));

    m_html = new wxHtmlWindow(this, ABOUT_HTML_ID, wxDefaultPosition, wxSize(380, 540), wxHW_SCROLLBAR_AUTO);
    m_html->SetBorders(0);
    m_html->LoadPage(wxString("memory:") + PAGE_NAME);
    // The page has a size only once it is loaded and laid out. Setting that size as the minimum
    // too makes the sizer keep it.
    wxSize page(m_html->GetInternalRepresentation()->GetWidth(), m_html->GetInternalRepresentation()->GetHeight());
    m_html->SetSize(page);
    m_html->SetMinSize(page);

    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(icon, wxSizerFlags().Border(wxALL, 10));
    row->Add(m_html, wxSizerFlags().Border(wxALL, 10));

    wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
    top->Add(row);
    top->Add(CreateButtonSizer(wxOK), wxSizerFlags().Expand().Border(wxALL, 10));
    SetSizerAndFit(top);
}

AboutDialog::~AboutDialog()
{
    // AddFile refuses a name that is already taken, so the page must go before the next dialog
    // registers its own.
    wxMemoryFSHandler::RemoveFile(PAGE_NAME);
}

AboutDialog::LinkOpener AboutDialog::SetLinkOpener(LinkOpener opener)
{
    LinkOpener previous = Opener();
    Opener() = std::move(opener);
    return previous;
}

void AboutDialog::OnHtmlLinkClicked(wxHtmlLinkEvent &evt)
{
    // Handled here, so the page itself stays where it is.
    wxString url = evt.GetLinkInfo().GetHref();
    if (Opener())
        Opener()(url);
    else
        wxLaunchDefaultBrowser(url);
}
