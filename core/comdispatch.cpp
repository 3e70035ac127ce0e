/*
 * Calls automation objects by name or by id. A name is first resolved to an id, through the cache
 * when there is one; the arguments are then packed and Invoke makes the call, leaving the driver's
 * exception texts in m_excep until the next look-up or call clears them. A dispatcher owns one
 * reference to its object and gives it back on destruction. A driver can also be registered in the
 * global interface table under a cookie, by which GitDispatchRef fetches it again for the length
 * of a scope.
 */
#include "core/comdispatch.h"

#include <utility>

#include "core/error_info.h"

namespace am = qor::automation;

// The key is the name alone, so a hit never touches `object`, and sharing a cache between classes
// with different ids would return the wrong one. Failed look-ups are not stored, so the same name
// is asked for again next time.
bool DispatchIdCache::Lookup(DISPID &dispid, IDispatch *object, const std::wstring &name)
{
    auto it = m_ids.find(name);
    if (it != m_ids.end())
    {
        dispid = it->second;
        return true;
    }
    if (!object || am::Failed(object->GetIDsOfNames(name, dispid)))
        return false;
    m_ids[name] = dispid;
    return true;
}

ComDispatch::ComDispatch() : ComDispatch(nullptr, nullptr) {}

ComDispatch::ComDispatch(DispatchIdCache *cache) : ComDispatch(nullptr, cache) {}

// Takes its own reference, so the caller keeps and must still release the one it has; Attach
// differs in this.
ComDispatch::ComDispatch(IDispatch *object, DispatchIdCache *cache) : m_pCache(cache), m_pDispatch(object)
{
    if (m_pDispatch)
        m_pDispatch->AddRef();
}

ComDispatch::~ComDispatch()
{
    if (m_pDispatch)
        m_pDispatch->Release();
}

void ComDispatch::Attach(IDispatch *object, DispatchIdCache *cache)
{
    m_pCache = cache;
    // Attaching the object already held also works: the reference being handed over keeps it alive
    // through this Release. A null `object` simply empties the dispatcher.
    if (m_pDispatch)
        m_pDispatch->Release();
    m_pDispatch = object;
}

bool ComDispatch::CreateFromProgId(const std::wstring &progId)
{
    // Creating over a held object would lose its reference.
    if (m_pDispatch)
        return false;
    am::Clsid clsid;
    if (am::Failed(am::CLSIDFromProgID(progId, clsid)))
        return false;
    IDispatch *object = nullptr;
    if (am::Failed(am::CoCreateInstance(clsid, &object)))
        return false;
    // The reference that came with the new object becomes this dispatcher's own, so there is no
    // AddRef; the destructor releases it.
    m_pDispatch = object;
    return true;
}

bool ComDispatch::LookupDispatchId(DISPID &dispid, const std::wstring &name)
{
    // A call by name that fails at the look-up has no exception of its own either.
    m_excep.Clear();
    if (m_pCache)
        return m_pCache->Lookup(dispid, m_pDispatch, name);
    return m_pDispatch && !am::Failed(m_pDispatch->GetIDsOfNames(name, dispid));
}

bool ComDispatch::Invoke(DISPID dispid, unsigned flags, am::DispParams &params, VARIANT *result)
{
    // Each call starts with no exception information, so a failure that brings none never
    // shows an earlier call's texts.
    m_excep.Clear();
    if (!m_pDispatch)
        return false;
    // Receives the result when the caller passed null because it does not want one.
    VARIANT local;
    return !am::Failed(m_pDispatch->Invoke(dispid, flags, params, result ? result : &local, &m_excep));
}

bool ComDispatch::GetProperty(VARIANT *result, DISPID dispid)
{
    am::DispParams params;
    return Invoke(dispid, am::DISPATCH_PROPERTYGET, params, result);
}

bool ComDispatch::GetProperty(VARIANT *result, const std::wstring &name)
{
    DISPID dispid;
    // The id is set only by a successful look-up, and the && keeps a failed one from reaching the
    // call.
    return LookupDispatchId(dispid, name) && GetProperty(result, dispid);
}

bool ComDispatch::GetProperty(VARIANT *result, const std::wstring &name, int index)
{
    DISPID dispid;
    if (!LookupDispatchId(dispid, name))
        return false;
    am::DispParams params;
    // An indexed property is read like a plain one, with the index as the getter's single
    // argument.
    params.rgvarg.push_back(VARIANT::Int(index));
    return Invoke(dispid, am::DISPATCH_PROPERTYGET, params, result);
}

bool ComDispatch::CallMethod(VARIANT *result, DISPID dispid)
{
    am::DispParams params;
    return Invoke(dispid, am::DISPATCH_METHOD, params, result);
}

bool ComDispatch::CallMethod(VARIANT *result, const std::wstring &name)
{
    DISPID dispid;
    return LookupDispatchId(dispid, name) && CallMethod(result, dispid);
}

bool ComDispatch::CallMethod(VARIANT *result, const std::wstring &name, const std::wstring &arg)
{
    DISPID dispid;
    if (!LookupDispatchId(dispid, name))
        return false;
    am::DispParams params;
    params.rgvarg.push_back(VARIANT::Str(arg));
    return Invoke(dispid, am::DISPATCH_METHOD, params, result);
}

bool ComDispatch::Call(VARIANT *result, DISPID dispid, const VARIANT &a, const VARIANT &b)
{
    am::DispParams params;
    // Automation expects arguments last first: a = 2 and b = 1000 are stored as {1000, 2}.
    params.rgvarg.push_back(b);
    params.rgvarg.push_back(a);
    return Invoke(dispid, am::DISPATCH_METHOD, params, result);
}

bool ComDispatch::CallMethod(VARIANT *result, DISPID dispid, double a, double b)
{
    return Call(result, dispid, VARIANT::R8(a), VARIANT::R8(b));
}

bool ComDispatch::CallMethod(VARIANT *result, DISPID dispid, short a, int32_t b)
{
    // The C++ argument types pick both the overload and the variant types, so passing an int where
    // a short is meant can change what the driver receives.
    return Call(result, dispid, VARIANT::I2(a), VARIANT::I4(b));
}

bool ComDispatch::CallMethod(VARIANT *result, DISPID dispid, double a, bool b)
{
    return Call(result, dispid, VARIANT::R8(a), VARIANT::Bool(b));
}

bool ComDispatch::Put(DISPID dispid, const VARIANT &value)
{
    am::DispParams params;
    params.rgvarg.push_back(value);
    // Automation wants the new value of a property put marked as a named argument with this
    // reserved id; a driver may refuse the call without it.
    params.rgdispidNamedArgs.push_back(am::DISPID_PROPERTYPUT);
    VARIANT result;
    return Invoke(dispid, am::DISPATCH_PROPERTYPUT, params, &result);
}

bool ComDispatch::SetProperty(DISPID dispid, bool value)
{
    return Put(dispid, VARIANT::Bool(value));
}

bool ComDispatch::SetProperty(const std::wstring &name, bool value)
{
    DISPID dispid;
    return LookupDispatchId(dispid, name) && SetProperty(dispid, value);
}

bool ComDispatch::SetProperty(const std::wstring &name, const std::wstring &value)
{
    DISPID dispid;
    return LookupDispatchId(dispid, name) && Put(dispid, VARIANT::Str(value));
}

bool ComDispatch::SetProperty(DISPID dispid, short value)
{
    return Put(dispid, VARIANT::I2(value));
}

bool ComDispatch::SetProperty(DISPID dispid, int32_t value)
{
    return Put(dispid, VARIANT::I4(value));
}

// When this throws, the destructor does not run, so a constructed object always comes from a
// successful fetch and its reference is released exactly once.
GitDispatchRef::GitDispatchRef(IGlobalInterfaceTable *table, uint32_t cookie) : m_pDispatch(nullptr)
{
    if (!table || am::Failed(table->GetInterfaceFromGlobal(cookie, &m_pDispatch)))
        throw qor::ErrorText("cam_ascomlate", 57, "ASCOM Camera: Cannot get interface with Global Interface Table");
}

GitDispatchRef::~GitDispatchRef()
{
    if (m_pDispatch)
        m_pDispatch->Release();
}

wxString FormatExcepInfo(const EXCEPINFO &excep)
{
    return wxString::Format("(%s) %s", wxString(excep.bstrSource), wxString(excep.bstrDescription));
}

wxString FormatExcepInfo(const wxString &prefix, const EXCEPINFO &excep)
{
    return prefix + ":\n" + FormatExcepInfo(excep);
}

// Matches the word anywhere in the text, with case significant.
bool IsChooser(const wxString &choice)
{
    return choice.Contains("Chooser");
}

// A description that already has the word stays as it is: "Simulator" becomes "Simulator (ASCOM)",
// and passing that in again changes nothing.
wxString AscomDisplayName(const wxString &description)
{
    return description.Contains("ASCOM") ? description : description + " (ASCOM)";
}

ASCOM_COMMON::~ASCOM_COMMON()
{
    if (m_pIGlobalInterfaceTable)
    {
        // The registration must be revoked while the table is still held. A cookie of 0 means
        // nothing was registered.
        if (m_dwCookie)
            m_pIGlobalInterfaceTable->RevokeInterfaceFromGlobal(m_dwCookie);
        m_pIGlobalInterfaceTable->Release();
    }
}

ASCOM_COMMON::GitResult ASCOM_COMMON::RegisterInGit(IDispatch *driver)
{
    if (!m_pIGlobalInterfaceTable && am::Failed(am::CreateGlobalInterfaceTable(&m_pIGlobalInterfaceTable)))
    {
        // Back to null, so a later call tries again and the destructor does not release a table
        // that was never created.
        m_pIGlobalInterfaceTable = nullptr;
        return GIT_NO_TABLE;
    }
    uint32_t cookie = 0;
    if (am::Failed(m_pIGlobalInterfaceTable->RegisterInterfaceInGlobal(driver, cookie)))
        return GIT_NOT_REGISTERED;
    // Stored only on success; after a failed registration the table is kept for the next attempt
    // and the cookie is unchanged.
    m_dwCookie = cookie;
    return GIT_OK;
}
