/*
 * Implements, inside the process, the parts of COM automation that driver code uses:
 * reference-counted objects called by name, tagged values, a registry of factories and a cookie
 * table. A caller resolves a ProgID to a Clsid, creates the object from it, looks up a member's id
 * and calls Invoke, which for a NamedMemberObject ends in the handler that AddMember stored. The
 * registry and the interface table are process-wide, each behind its own mutex. Variant and
 * DispatchPtr hold a reference for as long as they point to an object. The driver profile and the
 * chooser are themselves such objects, registered by InstallDriverPlatform.
 */
#include "platform/automation.h"

#include <map>
#include <utility>

namespace qor::automation {

// ---- Variant ----

Variant::Variant(const Variant &other)
    : vt(other.vt), boolVal(other.boolVal), iVal(other.iVal), lVal(other.lVal), intVal(other.intVal),
      dblVal(other.dblVal), bstrVal(other.bstrVal), pdispVal(other.pdispVal), parray(other.parray)
{
    // The initializers copied the bare pointer, so this Variant needs a reference of its own; the
    // array is shared through its shared_ptr and not duplicated.
    if (pdispVal)
        pdispVal->AddRef();
}

Variant &Variant::operator=(const Variant &other)
{
    if (this != &other)
    {
        // The copy is made before Clear because other may live inside the object that this Variant
        // is about to release.
        Variant copy(other);
        Clear();
        vt = copy.vt;
        boolVal = copy.boolVal;
        iVal = copy.iVal;
        lVal = copy.lVal;
        intVal = copy.intVal;
        dblVal = copy.dblVal;
        bstrVal = copy.bstrVal;
        parray = copy.parray;
        pdispVal = copy.pdispVal;
        // The reference taken by the copy now belongs to this Variant; with the pointer left in
        // place, the copy's destructor would give it back.
        copy.pdispVal = nullptr;
    }
    return *this;
}

Variant::~Variant()
{
    Clear();
}

void Variant::Clear()
{
    if (pdispVal)
        pdispVal->Release();
    pdispVal = nullptr;
    parray.reset();
    bstrVal.clear();
    vt = VT_EMPTY;
    boolVal = VARIANT_FALSE;
    iVal = 0;
    lVal = 0;
    intVal = 0;
    dblVal = 0.0;
}

namespace {

// A variant of type `vt` holding `value` in `field`.
template <typename T>
Variant Holding(unsigned short vt, T Variant::*field, T value)
{
    Variant v;
    v.vt = vt;
    v.*field = std::move(value);
    return v;
}

} // namespace

Variant Variant::Bool(bool value)
{
    return Holding<short>(VT_BOOL, &Variant::boolVal, value ? VARIANT_TRUE : VARIANT_FALSE);
}

Variant Variant::I2(short value)
{
    return Holding(VT_I2, &Variant::iVal, value);
}

Variant Variant::I4(int32_t value)
{
    return Holding(VT_I4, &Variant::lVal, value);
}

Variant Variant::Int(int value)
{
    return Holding(VT_INT, &Variant::intVal, value);
}

Variant Variant::R8(double value)
{
    return Holding(VT_R8, &Variant::dblVal, value);
}

Variant Variant::Str(const std::wstring &value)
{
    return Holding(VT_BSTR, &Variant::bstrVal, value);
}

Variant Variant::Object(IDispatch *object)
{
    Variant v;
    v.vt = VT_DISPATCH;
    v.pdispVal = object;
    if (object)
        object->AddRef();
    return v;
}

Variant Variant::Array(std::shared_ptr<const SafeArray2D> array)
{
    // Worked out before the move, since the order in which arguments are evaluated is not fixed
    // and array could already be empty. A null array is tagged VT_ARRAY | VT_I4.
    auto vt = static_cast<unsigned short>(VT_ARRAY | (array ? array->elementType : VT_I4));
    return Holding(vt, &Variant::parray, std::move(array));
}

// ---- IDispatch ----

unsigned long IDispatch::AddRef()
{
    return ++m_refs;
}

unsigned long IDispatch::Release()
{
    // Kept in a local because m_refs is gone once the object has deleted itself.
    unsigned long left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT IDispatch::GetIDsOfNames(const std::wstring &name, DISPID &dispid)
{
    std::lock_guard<std::recursive_mutex> lk(m_callLock);
    return DoGetIDsOfNames(name, dispid);
}

HRESULT IDispatch::Invoke(DISPID dispid, unsigned flags, const DispParams &params, Variant *result, ExcepInfo *excep)
{
    Variant local;
    ExcepInfo localExcep;
    Variant &res = result ? *result : local;
    ExcepInfo &ex = excep ? *excep : localExcep;
    res.Clear();
    ex.Clear();
    // The mutex is recursive, so a handler may call its own object again on the same thread, while
    // calls from other threads wait.
    std::lock_guard<std::recursive_mutex> lk(m_callLock);
    HRESULT hr = DoInvoke(dispid, flags, params, res, ex);
    // A handler may have filled the result before failing; it is emptied, while the ExcepInfo is
    // kept for the caller to read.
    if (Failed(hr))
        res.Clear();
    return hr;
}

DispatchPtr::DispatchPtr(const DispatchPtr &other) : m_p(other.m_p)
{
    if (m_p)
        m_p->AddRef();
}

DispatchPtr &DispatchPtr::operator=(const DispatchPtr &other)
{
    // The new reference is taken before the old one is dropped, so assigning a pointer to itself
    // cannot destroy the object in between.
    if (other.m_p)
        other.m_p->AddRef();
    if (m_p)
        m_p->Release();
    m_p = other.m_p;
    return *this;
}

DispatchPtr::~DispatchPtr()
{
    if (m_p)
        m_p->Release();
}

// ---- NamedMemberObject ----

void NamedMemberObject::AddMember(const std::wstring &name, Handler handler)
{
    for (Member &m : m_members)
        if (m.name == name)
        {
            // The entry is reused in place, so a name that is replaced, or removed and added
            // again, keeps its old id.
            m.handler = std::move(handler);
            m.removed = false;
            return;
        }
    m_members.push_back({name, std::move(handler), false});
}

// Members are flagged and not erased because an id is a position in the vector. With three
// members, removing the second leaves the third at id 3.
void NamedMemberObject::RemoveMember(const std::wstring &name)
{
    for (Member &m : m_members)
        if (m.name == name)
            m.removed = true;
}

HRESULT NamedMemberObject::DoGetIDsOfNames(const std::wstring &name, DISPID &dispid)
{
    for (size_t i = 0; i < m_members.size(); ++i)
        if (!m_members[i].removed && m_members[i].name == name)
        {
            dispid = static_cast<DISPID>(i + 1);
            return S_OK;
        }
    dispid = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT NamedMemberObject::DoInvoke(DISPID dispid, unsigned flags, const DispParams &params, Variant &result,
                                    ExcepInfo &excep)
{
    // The lower bound is tested before the cast, since a negative id would turn into a huge
    // size_t. An id obtained before RemoveMember is refused here too.
    if (dispid < 1 || static_cast<size_t>(dispid) > m_members.size() || m_members[dispid - 1].removed)
        return DISP_E_MEMBERNOTFOUND;
    return m_members[dispid - 1].handler(flags, params, result, excep);
}

// Throws nothing in the C++ sense: it fills excep and returns the code that tells the caller to
// look there.
HRESULT Throw(ExcepInfo &excep, const std::wstring &source, const std::wstring &description)
{
    excep.bstrSource = source;
    excep.bstrDescription = description;
    excep.scode = E_FAIL;
    return DISP_E_EXCEPTION;
}

// ---- registry ----

namespace {

struct Registry
{
    std::mutex lock;
    std::map<std::wstring, long> clsidByProgId;
    std::map<long, ObjectFactory> factories;
    // Not set back by ResetRegistry: if 1 and 2 were given out before, the next registration gets
    // 3, and a Clsid kept from earlier cannot reach a new factory.
    long nextClsid = 1;

    struct Driver
    {
        std::wstring progId;
        std::wstring description;
    };
    std::map<std::wstring, std::vector<Driver>> driversByType;
    ChooserAnswer chooserAnswer;
};

Registry &Reg()
{
    static Registry registry;
    return registry;
}

struct TableState
{
    std::mutex lock;
    std::map<uint32_t, IDispatch *> entries;
    uint32_t nextCookie = 0x100;
};

TableState &Table()
{
    static TableState table;
    return table;
}

GlobalInterfaceTable &TheTable()
{
    static GlobalInterfaceTable table;
    return table;
}

} // namespace

void RegisterProgId(const std::wstring &progId, ObjectFactory factory)
{
    Registry &r = Reg();
    std::lock_guard<std::mutex> lk(r.lock);
    long clsid = r.nextClsid++;
    r.clsidByProgId[progId] = clsid;
    r.factories[clsid] = std::move(factory);
}

void UnregisterProgId(const std::wstring &progId)
{
    Registry &r = Reg();
    std::lock_guard<std::mutex> lk(r.lock);
    auto it = r.clsidByProgId.find(progId);
    if (it == r.clsidByProgId.end())
        return;
    r.factories.erase(it->second);
    r.clsidByProgId.erase(it);
}

void ResetRegistry()
{
    Registry &r = Reg();
    std::lock_guard<std::mutex> lk(r.lock);
    r.clsidByProgId.clear();
    r.factories.clear();
    r.driversByType.clear();
    r.chooserAnswer = nullptr;
}

HRESULT CLSIDFromProgID(const std::wstring &progId, Clsid &clsid)
{
    Registry &r = Reg();
    std::lock_guard<std::mutex> lk(r.lock);
    auto it = r.clsidByProgId.find(progId);
    if (it == r.clsidByProgId.end())
        return CO_E_CLASSSTRING;
    clsid.id = it->second;
    return S_OK;
}

HRESULT CoCreateInstance(const Clsid &clsid, IDispatch **object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    // A copy, so the factory can still run if its ProgID is unregistered after the lock is
    // released.
    ObjectFactory factory;
    {
        Registry &r = Reg();
        std::lock_guard<std::mutex> lk(r.lock);
        auto it = r.factories.find(clsid.id);
        if (it == r.factories.end())
            return REGDB_E_CLASSNOTREG;
        factory = it->second;
    }
    // Outside the lock: a constructor may itself create objects.
    *object = factory ? factory() : nullptr;
    return *object ? S_OK : E_FAIL;
}

// ---- interface table ----

unsigned long GlobalInterfaceTable::AddRef()
{
    return 1; // the standard table lives as long as the process
}

unsigned long GlobalInterfaceTable::Release()
{
    return 1;
}

HRESULT GlobalInterfaceTable::RegisterInterfaceInGlobal(IDispatch *object, uint32_t &cookie)
{
    if (!object)
        return E_INVALIDARG;
    TableState &t = Table();
    std::lock_guard<std::mutex> lk(t.lock);
    // The table holds its own reference, so the object lives until the cookie is revoked even if
    // the caller lets go of it.
    object->AddRef();
    cookie = t.nextCookie++;
    t.entries[cookie] = object;
    return S_OK;
}

HRESULT GlobalInterfaceTable::RevokeInterfaceFromGlobal(uint32_t cookie)
{
    IDispatch *object = nullptr;
    {
        TableState &t = Table();
        std::lock_guard<std::mutex> lk(t.lock);
        auto it = t.entries.find(cookie);
        if (it == t.entries.end())
            return E_INVALIDARG;
        object = it->second;
        t.entries.erase(it);
    }
    // Done after the lock is dropped: this may be the last reference, and a destructor that used
    // the table would otherwise block on the same mutex.
    object->Release();
    return S_OK;
}

HRESULT GlobalInterfaceTable::GetInterfaceFromGlobal(uint32_t cookie, IDispatch **object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    TableState &t = Table();
    std::lock_guard<std::mutex> lk(t.lock);
    auto it = t.entries.find(cookie);
    if (it == t.entries.end())
        return E_INVALIDARG;
    // Counted while the lock is held, so a revoke on another thread cannot destroy the object
    // before the caller has its reference, which the caller must release.
    it->second->AddRef();
    *object = it->second;
    return S_OK;
}

HRESULT CreateGlobalInterfaceTable(GlobalInterfaceTable **table)
{
    if (!table)
        return E_INVALIDARG;
    *table = &TheTable();
    return S_OK;
}

// ---- device profile and chooser ----

const wchar_t *const PROFILE_PROGID = L"ASCOM.Utilities.Profile";
const wchar_t *const CHOOSER_PROGID = L"DriverHelper.Chooser";

namespace {

bool ArgIs(const DispParams &params, size_t count, unsigned short vt)
{
    // Only the first argument's type is compared, and the count test keeps an empty list from
    // being indexed.
    return params.rgvarg.size() == count && (count == 0 || params.rgvarg[0].vt == vt);
}

HRESULT Get(unsigned flags, Variant &result, Variant value)
{
    if (!(flags & DISPATCH_PROPERTYGET))
        return DISP_E_MEMBERNOTFOUND;
    result = std::move(value);
    return S_OK;
}

class ProfileItem : public NamedMemberObject
{
public:
    ProfileItem(const std::wstring &key, const std::wstring &value)
    {
        AddMember(L"Key", [key](unsigned f, const DispParams &, Variant &r, ExcepInfo &) {
            return Get(f, r, Variant::Str(key));
        });
        AddMember(L"Value", [value](unsigned f, const DispParams &, Variant &r, ExcepInfo &) {
            return Get(f, r, Variant::Str(value));
        });
    }
};

class ProfileCollection : public NamedMemberObject
{
public:
    explicit ProfileCollection(std::vector<Registry::Driver> drivers) : m_drivers(std::move(drivers))
    {
        AddMember(L"Count", [this](unsigned f, const DispParams &, Variant &r, ExcepInfo &) {
            return Get(f, r, Variant::I4(static_cast<int32_t>(m_drivers.size())));
        });
        AddMember(L"Item", [this](unsigned f, const DispParams &p, Variant &r, ExcepInfo &ex) {
            // The index has to be VT_INT; a VT_I4 is refused. Indexes start at 0: with two
            // drivers, 0 and 1 are valid and 2 is reported as out of range.
            if (!ArgIs(p, 1, VT_INT))
                return DISP_E_TYPEMISMATCH;
            int index = p.rgvarg[0].intVal;
            if (index < 0 || static_cast<size_t>(index) >= m_drivers.size())
                return Throw(ex, L"ASCOM.Utilities.Profile", L"Index out of range");
            IDispatch *item = new ProfileItem(m_drivers[index].progId, m_drivers[index].description);
            HRESULT hr = Get(f, r, Variant::Object(item));
            // The Variant added its own reference, so the creator's is given back here, even when
            // Get refused the call.
            item->Release();
            return hr;
        });
    }

private:
    std::vector<Registry::Driver> m_drivers;
};

class DriverProfile : public NamedMemberObject
{
public:
    DriverProfile()
    {
        AddMember(L"RegisteredDevices", [](unsigned f, const DispParams &p, Variant &r, ExcepInfo &) {
            if (!(f & DISPATCH_METHOD))
                return DISP_E_MEMBERNOTFOUND;
            if (!ArgIs(p, 1, VT_BSTR))
                return DISP_E_TYPEMISMATCH;
            // A snapshot: drivers registered later do not show up in this collection. An unknown
            // device type gives an empty one and no error.
            std::vector<Registry::Driver> drivers;
            {
                Registry &reg = Reg();
                std::lock_guard<std::mutex> lk(reg.lock);
                auto it = reg.driversByType.find(p.rgvarg[0].bstrVal);
                if (it != reg.driversByType.end())
                    drivers = it->second;
            }
            IDispatch *collection = new ProfileCollection(std::move(drivers));
            r = Variant::Object(collection);
            collection->Release();
            return S_OK;
        });
    }
};

class DriverChooser : public NamedMemberObject
{
public:
    DriverChooser()
    {
        AddMember(L"DeviceType", [this](unsigned f, const DispParams &p, Variant &, ExcepInfo &) {
            if (!(f & DISPATCH_PROPERTYPUT) || !ArgIs(p, 1, VT_BSTR))
                return DISP_E_TYPEMISMATCH;
            // Kept for later Choose calls, so the caller has to set DeviceType first.
            m_deviceType = p.rgvarg[0].bstrVal;
            return S_OK;
        });
        AddMember(L"Choose", [this](unsigned f, const DispParams &p, Variant &r, ExcepInfo &) {
            if (!(f & DISPATCH_METHOD) || !ArgIs(p, 1, VT_BSTR))
                return DISP_E_TYPEMISMATCH;
            // Copied so the callback runs without the lock and may itself use the registry.
            ChooserAnswer answer;
            {
                Registry &reg = Reg();
                std::lock_guard<std::mutex> lk(reg.lock);
                answer = reg.chooserAnswer;
            }
            // Without an installed answer the result is an empty string, still with S_OK.
            r = Variant::Str(answer ? answer(m_deviceType, p.rgvarg[0].bstrVal) : std::wstring());
            return S_OK;
        });
    }

private:
    std::wstring m_deviceType;
};

} // namespace

// Has to run again after ResetRegistry, which removes these two ProgIDs as well.
void InstallDriverPlatform()
{
    RegisterProgId(PROFILE_PROGID, [] { return new DriverProfile(); });
    RegisterProgId(CHOOSER_PROGID, [] { return new DriverChooser(); });
}

void RegisterDriver(const std::wstring &deviceType, const std::wstring &progId, const std::wstring &description,
                    ObjectFactory factory)
{
    // Called before the lock below is taken, because it locks the same non-recursive mutex.
    RegisterProgId(progId, std::move(factory));
    Registry &r = Reg();
    std::lock_guard<std::mutex> lk(r.lock);
    r.driversByType[deviceType].push_back({progId, description});
}

void SetChooserAnswer(ChooserAnswer answer)
{
    Registry &r = Reg();
    std::lock_guard<std::mutex> lk(r.lock);
    r.chooserAnswer = std::move(answer);
}

} // namespace qor::automation
