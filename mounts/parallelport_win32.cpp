/*
 * Lets the user pick a parallel port, turns the port's name into an I/O address and moves single
 * bytes through the platform's port layer. The name links the steps: ChooseParallelPort returns
 * text such as "LPT2 - 0x378", and Connect takes the address from its last word. Reading and
 * writing fail until Connect has stored an address other than 0. In the port access methods a
 * failure is thrown as a wxString, caught in the same method, logged and returned as true.
 */
#include "mounts/parallelport_win32.h"

#include <climits>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"

// Builds the value one digit at a time: "378" gives 0x3, 0x37, then 0x378. The output is written
// only on success, so a caller's value survives bad text.
bool ParseHexPortAddress(const wxString &text, unsigned long &address)
{
    size_t i = 0;
    // The prefix needs at least one character after it. A bare "0x" is therefore read as digits
    // and fails at the 'x'.
    if (text.length() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        i = 2;
    if (i >= text.length())
        return false;
    unsigned long value = 0;
    for (; i < text.length(); ++i)
    {
        wxUniChar c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Checked before the shift, which would push the top four bits out. With a 32-bit long,
        // 0x12345678 is above 0x0fffffff, so a ninth digit is refused.
        if (value > (ULONG_MAX >> 4))
            return false;
        value = (value << 4) | digit;
    }
    address = value;
    return true;
}

ParallelPortWin32::ParallelPortWin32() : mPortAddr(0)
{
}

ParallelPortWin32::~ParallelPortWin32() = default;

wxString ParallelPortWin32::ChooseParallelPort(const wxString &current)
{
    wxArrayString choices;
    choices.Add("LPT1 - 0x3BC");
    choices.Add("LPT2 - 0x378");
    choices.Add("LPT3 - 0x278");
    if (pConfig)
    {
        // The last accepted custom port, saved at the end of this method, is offered as a fourth
        // entry.
        wxString custom = pConfig->Global.GetString("/CustomParallelPort", "");
        if (!custom.empty())
            choices.Add(custom);
    }

    wxDialog dlg(nullptr, wxID_ANY, _("Select Parallel Port"), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE, "dialog");
    auto *column = new wxBoxSizer(wxVERTICAL);

    auto *list = new wxListBox(&dlg, wxID_ANY, wxDefaultPosition, wxDefaultSize, choices, 0, wxDefaultValidator,
                               "listBox");
    // The comparison is case-sensitive. When the current port is not listed nothing is selected,
    // and pressing OK without a pick or a typed address returns an empty name.
    int sel = list->FindString(current, true);
    if (sel != wxNOT_FOUND)
        list->SetSelection(sel);
    column->Add(list);

    auto *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(&dlg, wxID_ANY, _("Custom Port Address:"), wxDefaultPosition, wxDefaultSize, 0,
                              "staticText"),
             wxSizerFlags().Border(wxALL));
    auto *text = new wxTextCtrl(&dlg, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(70, -1), 0,
                                wxDefaultValidator, "text");
    row->Add(text, wxSizerFlags().Border(wxALL));
    column->Add(row);

    column->Add(dlg.CreateButtonSizer(wxOK | wxCANCEL), wxSizerFlags().Border(wxALL).Right());
    dlg.SetSizerAndFit(column);

    if (dlg.ShowModal() != wxID_OK)
        return wxEmptyString;

    // A typed address wins over the list selection.
    wxString custom = text->GetValue();
    if (custom.empty())
    {
        int chosen = list->GetSelection();
        return chosen == wxNOT_FOUND ? wxString() : list->GetString(chosen);
    }

    unsigned long address = 0;
    if (!ParseHexPortAddress(custom, address) || address == 0)
        return wxEmptyString;

    // An address that is no parallel port would only fail at connect: do not offer it again.
    std::string device;
    if (!qor::MapPortAddress(address, qor::CurrentIoPortBackend().ListPorts(), device))
    {
        Debug.Write(ERROR_INFO(wxString::Format("0x%lx is not the address of a parallel port", address)) + "\n");
        return wxEmptyString;
    }

    // Connect reads what follows the last space, so the address must stay at the end: typing 278
    // gives "Custom - 0x278".
    wxString name = wxString::Format("Custom - 0x%lx", address);
    if (pConfig)
        pConfig->Global.SetString("/CustomParallelPort", name);
    return name;
}

bool ParallelPortWin32::Connect(const wxString &portName)
{
    try
    {
        // AfterLast returns the whole text when it holds no space, so a plain "0x378" is accepted
        // too.
        wxString addressText = portName.AfterLast(' ');
        unsigned long address = 0;
        if (!ParseHexPortAddress(addressText, address))
            throw ERROR_INFO_AT(124, "unable to convert [" + addressText + "] to a port number");

        // 0 is taken as given: it leaves the port unconnected, so every access fails.
        if (address == 0)
            m_port.Release();
        else
        {
            wxString reason;
            if (m_port.Assign(address, reason))
                throw ERROR_INFO(reason);
        }
        // Set only after the port layer has accepted the address, as a nonzero value is what lets
        // ReadByte and WriteByte go ahead.
        mPortAddr = address;
        Debug.AddLine("parallel port %s assigned address 0x%lx", portName, address);
    }
    catch (const wxString &msg)
    {
        Debug.Write(msg + "\n");
        return true;
    }
    return false;
}

bool ParallelPortWin32::Disconnect()
{
    m_port.Release();
    mPortAddr = 0;
    return false;
}

bool ParallelPortWin32::ReadByte(unsigned char &data)
{
    try
    {
        if (mPortAddr == 0)
            throw ERROR_INFO_AT(165, "mPortAddr == 0");
        // Read into a local first, so that the caller's byte is unchanged on failure.
        uint8_t value = 0;
        wxString reason;
        if (m_port.ReadByte(value, reason))
            throw ERROR_INFO(reason);
        data = value;
    }
    catch (const wxString &msg)
    {
        Debug.Write(msg + "\n");
        return true;
    }
    return false;
}

bool ParallelPortWin32::WriteByte(unsigned char data)
{
    try
    {
        if (mPortAddr == 0)
            throw ERROR_INFO_AT(186, "mPortAddr == 0");
        wxString reason;
        if (m_port.WriteByte(data, reason))
            throw ERROR_INFO(reason);
    }
    catch (const wxString &msg)
    {
        Debug.Write(msg + "\n");
        return true;
    }
    return false;
}
