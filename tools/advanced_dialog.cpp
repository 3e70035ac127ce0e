/*
 * Builds a notebook of five settings pages and passes load, accept and cancel on to their panes. A
 * page's notebook index is also its index in m_panes, where null marks a page without a pane.
 * Global and Guiding are built once in the constructor; the camera, mount and AO pages can be
 * replaced later. A session runs from LoadValues to UnloadValues or Undo, with m_open true in
 * between. Building and rebuilding both go through FitWithin, which holds the window within the
 * screen.
 */
#include "tools/advanced_dialog.h"

#include <algorithm>

#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/display.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "cameras/camera.h"
#include "cameras/camera_config_pane.h"
#include "core/config_dialog_pane.h"
#include "core/globals.h"
#include "frame/myframe.h"
#include "frame/myframe_config_pane.h"
#include "guiding/guider.h"
#include "mounts/mount.h"

namespace {

int s_savedPage = -1;

// The device a page edits, as the equipment pointers stand now.
Mount *TelescopeForPage()
{
    // A secondary mount is taken for the telescope whatever pMount holds. An AO in pMount with no
    // secondary gives null, and the Mount page then shows its placeholder.
    if (pSecondaryMount)
        return pSecondaryMount;
    if (pMount && !pMount->IsStepGuider())
        return pMount;
    return nullptr;
}

Mount *AoForPage()
{
    return pMount && pMount->IsStepGuider() ? pMount : nullptr;
}

wxString TabText(int page)
{
    switch (page)
    {
    case AdvancedDialog::PAGE_CAMERA:
        return _("Camera");
    case AdvancedDialog::PAGE_MOUNT:
        return _("Mount");
    default:
        return _("AO");
    }
}

// A notebook page that scrolls when the dialog is held below the size its pane asks for.
wxScrolledWindow *NewPage(wxNotebook *notebook)
{
    auto *page = new wxScrolledWindow(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      wxTAB_TRAVERSAL | wxNO_BORDER | wxVSCROLL | wxHSCROLL);
    page->SetScrollRate(10, 10);
    page->SetSizer(new wxBoxSizer(wxVERTICAL));
    return page;
}

} // namespace

AdvancedDialog::AdvancedDialog(MyFrame *pFrame)
    : wxDialog(pFrame, wxID_ANY, _("Advanced setup"), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX),
      m_pFrame(pFrame), m_pNotebook(nullptr), m_panes{}, m_open(false)
{
    m_pNotebook = new wxNotebook(this, wxID_ANY);

    // AddPage appends, so this order has to match the enum values 0 and 1, which also index
    // m_panes.
    for (int page : {PAGE_GLOBAL, PAGE_GUIDING})
    {
        wxScrolledWindow *panel = NewPage(m_pNotebook);
        wxSizer *sizer = panel->GetSizer();
        m_pNotebook->AddPage(panel, page == PAGE_GLOBAL ? _("Global") : _("Guiding"), page == PAGE_GLOBAL);
        ConfigDialogPane *pane = nullptr;
        if (page == PAGE_GLOBAL)
            pane = m_pFrame->GetConfigDialogPane(panel);
        else if (m_pFrame->pGuider)
            pane = m_pFrame->pGuider->GetConfigDialogPane(panel);
        // Stays null when the frame has no guider; the page is then blank, without a placeholder.
        m_panes[page] = pane;
        if (pane)
            sizer->Add(pane, wxSizerFlags().Expand().Border(wxALL, 2));
    }

    // Ascending order matters: InsertPage takes the enum value as its position, which must not lie
    // beyond the pages already there.
    BuildDevicePage(PAGE_CAMERA);
    BuildDevicePage(PAGE_MOUNT);
    BuildDevicePage(PAGE_AO);

    wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
    top->Add(m_pNotebook, wxSizerFlags(1).Expand().Border(wxALL, 5));
    top->Add(CreateButtonSizer(wxOK | wxCANCEL), wxSizerFlags().Expand().Border(wxALL, 5));
    SetSizer(top);
    FitWithin(ScreenArea());
    // Shown the first time, the toolkit gives the window the size its contents ask for: it is
    // held within the screen again.
    Bind(wxEVT_SIZE, [this](wxSizeEvent &evt) {
        evt.Skip();
        wxSize size = evt.GetSize();
        // The new fit is put off until this event is done, as it resizes the window itself. An
        // exact match with the area does not count as too large, which ends the cycle.
        if (size.x > m_fitArea.x || size.y > m_fitArea.y)
            CallAfter([this] { FitWithin(m_fitArea); });
    });
}

wxSize AdvancedDialog::ScreenArea() const
{
    // The screen is the one the frame is on; a frame on none of them falls back to display 0.
    int index = wxDisplay::GetFromWindow(m_pFrame);
    return wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea().GetSize();
}

void AdvancedDialog::FitWithin(const wxSize &area)
{
    m_fitArea = area;
    // The size every page asks for (a scrolled page asks for none of its own), unless the
    // screen is smaller: then the pages give up their size, scroll, and the buttons stay in
    // sight.
    SetMaxSize(wxDefaultSize);
    // The cap of an earlier call has just been lifted, so Fit can measure the full wish and the
    // dialog can grow again.
    for (size_t i = 0; i < m_pNotebook->GetPageCount(); ++i)
    {
        wxWindow *page = m_pNotebook->GetPage(i);
        page->SetMinSize(page->GetSizer()->GetMinSize());
    }
    m_pNotebook->InvalidateBestSize();
    GetSizer()->Fit(this);
    wxSize best = GetSize();
    // Each side is cut on its own: a wish of 900 x 800 in an area of 1280 x 720 gives 900 x 720.
    wxSize size(std::min(best.x, area.x), std::min(best.y, area.y));
    if (size == best)
        return;
    // Left in place, the pages' minimum sizes would keep the notebook larger than the cut window.
    for (size_t i = 0; i < m_pNotebook->GetPageCount(); ++i)
        m_pNotebook->GetPage(i)->SetMinSize(wxDefaultSize);
    m_pNotebook->InvalidateBestSize();
    SetMaxSize(size);
    SetSize(size);
    Layout();
}

// Puts a new page at its index without selecting it; an old page at that index moves up by one.
void AdvancedDialog::BuildDevicePage(int page)
{
    wxScrolledWindow *panel = NewPage(m_pNotebook);
    wxSizer *sizer = panel->GetSizer();
    m_pNotebook->InsertPage(page, panel, TabText(page), false);

    // Cleared first, so that a device that is gone does not leave the old page's pane in the
    // array.
    m_panes[page] = nullptr;
    wxString boxTitle, placeholder;
    switch (page)
    {
    case PAGE_CAMERA:
        if (pCamera)
            m_panes[page] = pCamera->GetConfigDialogPane(panel);
        boxTitle = _("Camera Settings");
        placeholder = _("No Camera Selected");
        break;
    case PAGE_MOUNT:
        if (Mount *scope = TelescopeForPage())
            m_panes[page] = scope->GetConfigDialogPane(panel);
        boxTitle = _("Mount Settings");
        placeholder = _("No Mount Selected");
        break;
    default:
        if (Mount *ao = AoForPage())
            m_panes[page] = ao->GetConfigDialogPane(panel);
        boxTitle = _("AO Settings");
        placeholder = _("No AO Selected");
        break;
    }

    if (m_panes[page])
    {
        sizer->Add(m_panes[page], wxSizerFlags().Expand().Border(wxALL, 2));
        return;
    }
    wxStaticBoxSizer *box = new wxStaticBoxSizer(wxVERTICAL, panel, boxTitle);
    box->Add(new wxStaticText(panel, wxID_ANY, placeholder));
    sizer->Add(box, wxSizerFlags().Expand().Border(wxALL, 2));
}

// For the mount, index 3: the new page takes 3, the old one moves to 4 and the AO to 5; deleting 4
// brings the AO back to 4.
void AdvancedDialog::RebuildDevicePage(int page)
{
    BuildDevicePage(page);
    // The old page (and its pane with it) now follows the new one.
    m_pNotebook->DeletePage(page + 1);
    m_pNotebook->GetPage(page)->Layout();
    FitWithin(ScreenArea());
}

void AdvancedDialog::UpdateCameraPage()
{
    RebuildDevicePage(PAGE_CAMERA);
}

void AdvancedDialog::UpdateMountPage()
{
    RebuildDevicePage(PAGE_MOUNT);
}

void AdvancedDialog::UpdateAoPage()
{
    RebuildDevicePage(PAGE_AO);
}

void AdvancedDialog::LoadValues()
{
    m_open = true;
    for (ConfigDialogPane *pane : m_panes)
        if (pane)
            pane->LoadValues();
    if (s_savedPage >= 0 && s_savedPage < static_cast<int>(m_pNotebook->GetPageCount()))
        m_pNotebook->ChangeSelection(s_savedPage);
}

void AdvancedDialog::UnloadValues()
{
    m_open = false;
    MyFrameConfigDialogPane *global = GlobalPane();
    // Global sits at index 0, so a reset confirmed there is seen before the other panes are asked
    // to store anything.
    for (ConfigDialogPane *pane : m_panes)
    {
        if (!pane)
            continue;
        pane->UnloadValues();
        // After a confirmed reset the store is to be wiped: no pane may write into it.
        if (global && global->ResetRequested())
            return;
    }
}

void AdvancedDialog::Undo()
{
    m_open = false;
    for (ConfigDialogPane *pane : m_panes)
        if (pane)
            pane->Undo();
}

void AdvancedDialog::EndModal(int retCode)
{
    s_savedPage = m_pNotebook->GetSelection();
    // wxDialog::EndModal may be called on a modal dialog only; otherwise just the return code is
    // kept.
    if (IsModal())
        wxDialog::EndModal(retCode);
    else
        SetReturnCode(retCode);
}

MyFrameConfigDialogPane *AdvancedDialog::GlobalPane() const
{
    return dynamic_cast<MyFrameConfigDialogPane *>(m_panes[PAGE_GLOBAL]);
}

int AdvancedDialog::GetFocalLength()
{
    MyFrameConfigDialogPane *global = GlobalPane();
    return global ? global->GetFocalLength() : 0;
}

void AdvancedDialog::SetFocalLength(int focalLength)
{
    if (MyFrameConfigDialogPane *global = GlobalPane())
        global->SetFocalLength(focalLength);
}

double AdvancedDialog::GetPixelSize()
{
    // Null also for a camera whose pane is of another class; the size then reads as 0.0, and
    // SetPixelSize does nothing.
    auto *camera = dynamic_cast<CameraConfigDialogPane *>(m_panes[PAGE_CAMERA]);
    return camera ? camera->GetPixelSize() : 0.0;
}

void AdvancedDialog::SetPixelSize(double pixelSize)
{
    if (auto *camera = dynamic_cast<CameraConfigDialogPane *>(m_panes[PAGE_CAMERA]))
        camera->SetPixelSize(pixelSize);
}

int AdvancedDialog::SavedPage()
{
    return s_savedPage;
}

void AdvancedDialog::ForgetSavedPage()
{
    s_savedPage = -1;
}
