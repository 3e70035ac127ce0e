// Late binding to automation drivers: one object, its members called by name (each name
// resolved once through an optional cache), arguments packed as variants, and the driver's
// exception text of the last failing call. Unlike the rest of the program, the calls here
// return true on SUCCESS; the drivers built on them turn that into their own convention.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <wx/string.h>

#include "platform/automation.h"

using DISPID = qor::automation::DISPID;
using VARIANT = qor::automation::Variant;
using EXCEPINFO = qor::automation::ExcepInfo;
using IDispatch = qor::automation::IDispatch;
using IGlobalInterfaceTable = qor::automation::GlobalInterfaceTable;

constexpr short VARIANT_TRUE = qor::automation::VARIANT_TRUE;
constexpr short VARIANT_FALSE = qor::automation::VARIANT_FALSE;

// Member name to id, for objects of one class; used by one thread.
class DispatchIdCache
{
public:
    // True on success.
    bool Lookup(DISPID &dispid, IDispatch *object, const std::wstring &name);

private:
    std::map<std::wstring, DISPID> m_ids;
};

class ComDispatch
{
public:
    ComDispatch();
    explicit ComDispatch(DispatchIdCache *cache);
    ComDispatch(IDispatch *object, DispatchIdCache *cache);
    ~ComDispatch();
    ComDispatch(const ComDispatch &) = delete;
    ComDispatch &operator=(const ComDispatch &) = delete;

    // Holds `object` without taking a reference (the caller hands its own over).
    void Attach(IDispatch *object, DispatchIdCache *cache);
    // Only into an empty dispatcher: an object already held is kept and false returned.
    bool CreateFromProgId(const std::wstring &progId);

    IDispatch *IDisp() const { return m_pDispatch; }

    bool LookupDispatchId(DISPID &dispid, const std::wstring &name);
    bool GetProperty(VARIANT *result, DISPID dispid);
    bool GetProperty(VARIANT *result, const std::wstring &name);
    bool GetProperty(VARIANT *result, const std::wstring &name, int index);
    bool CallMethod(VARIANT *result, DISPID dispid);
    bool CallMethod(VARIANT *result, const std::wstring &name);
    bool CallMethod(VARIANT *result, const std::wstring &name, const std::wstring &arg);
    bool CallMethod(VARIANT *result, DISPID dispid, double a, double b);
    // Pulse guiding: a 16-bit direction and a 32-bit duration.
    bool CallMethod(VARIANT *result, DISPID dispid, short a, int32_t b);
    // An exposure: a duration and an automation boolean.
    bool CallMethod(VARIANT *result, DISPID dispid, double a, bool b);
    bool SetProperty(DISPID dispid, bool value);
    bool SetProperty(const std::wstring &name, bool value);
    bool SetProperty(const std::wstring &name, const std::wstring &value);
    bool SetProperty(DISPID dispid, short value);
    bool SetProperty(DISPID dispid, int32_t value);

    // The exception information of the last call; empty when it did not fail with one.
    const EXCEPINFO &Excep() const { return m_excep; }

private:
    bool Invoke(DISPID dispid, unsigned flags, qor::automation::DispParams &params, VARIANT *result);
    bool Put(DISPID dispid, const VARIANT &value);
    // Arguments in the method's own order.
    bool Call(VARIANT *result, DISPID dispid, const VARIANT &a, const VARIANT &b);

    DispatchIdCache *m_pCache;
    IDispatch *m_pDispatch;
    EXCEPINFO m_excep;
};

// Takes the object registered under `cookie` for the calling thread and releases it when it
// goes. Throws the failure text (already in the debug log) when the table has no such object.
class GitDispatchRef
{
public:
    GitDispatchRef(IGlobalInterfaceTable *table, uint32_t cookie);
    ~GitDispatchRef();
    GitDispatchRef(const GitDispatchRef &) = delete;
    GitDispatchRef &operator=(const GitDispatchRef &) = delete;
    IDispatch *Get() const { return m_pDispatch; }

private:
    IDispatch *m_pDispatch;
};

// "(source) description"; with a prefix: prefix + ":\n" + that.
wxString FormatExcepInfo(const EXCEPINFO &excep);
wxString FormatExcepInfo(const wxString &prefix, const EXCEPINFO &excep);

// True for the equipment choice that opens the driver chooser instead of naming a driver.
bool IsChooser(const wxString &choice);

// A driver's description as it appears among the equipment choices.
wxString AscomDisplayName(const wxString &description);

// What the automation telescope and camera share: the interface table and the cookie of their
// one driver object.
class ASCOM_COMMON
{
public:
    enum GitResult
    {
        GIT_OK = 0,
        GIT_NO_TABLE = 1,    // the table could not be created
        GIT_NOT_REGISTERED = 2,
    };

    ASCOM_COMMON() = default;
    ASCOM_COMMON(const ASCOM_COMMON &) = delete;
    ASCOM_COMMON &operator=(const ASCOM_COMMON &) = delete;

protected:
    // Revokes the registration (which releases the driver) and releases the table.
    ~ASCOM_COMMON();
    // Creates the table on first need and registers `driver` in it, keeping the cookie.
    GitResult RegisterInGit(IDispatch *driver);

    IGlobalInterfaceTable *m_pIGlobalInterfaceTable = nullptr;
    uint32_t m_dwCookie = 0;
};
