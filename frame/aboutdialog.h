// The About box: the program's icon beside a page with the name, version, links and credits.
#pragma once

#include <functional>

#include <wx/dialog.h>

class wxHtmlLinkEvent;
class wxHtmlWindow;

class AboutDialog : public wxDialog
{
public:
    // Opens a link outside the program; true when it could.
    using LinkOpener = std::function<bool(const wxString &url)>;

    explicit AboutDialog(wxWindow *parent);
    ~AboutDialog() override;

    wxHtmlWindow *HtmlWindow() const { return m_html; }

    // Replaces how links are opened (the user's web browser); returns the previous opener.
    // An empty opener restores the browser.
    static LinkOpener SetLinkOpener(LinkOpener opener);

private:
    void OnHtmlLinkClicked(wxHtmlLinkEvent &evt);

    wxHtmlWindow *m_html;

    wxDECLARE_EVENT_TABLE();
};
