// Late-bound automation objects, in process. Automation drivers (telescopes and cameras) are
// objects reached by member name: a member name is resolved to an id once, and each call
// passes its arguments as variants and may fail with exception text. This layer is our own:
// objects are created only from ProgIDs registered here, the interface table hands the same
// object to every thread (calls run on the caller's thread, one at a time per object), and the
// device profile and driver chooser are stand-ins that list and pick registered drivers. The
// shipped build registers nothing; tests register fake drivers.
//
// Only core/comdispatch and the automation drivers built on it use this directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qor::automation {

using HRESULT = int32_t; // negative on failure
using DISPID = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

inline bool Failed(HRESULT hr)
{
    return hr < 0;
}

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;

enum DispatchFlags : unsigned
{
    DISPATCH_METHOD = 1,
    DISPATCH_PROPERTYGET = 2,
    DISPATCH_PROPERTYPUT = 4,
};

constexpr short VARIANT_TRUE = -1;
constexpr short VARIANT_FALSE = 0;

enum VarType : unsigned short
{
    VT_EMPTY = 0,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_INT = 22,
    VT_ARRAY = 0x2000,
};

class IDispatch;

// A two-dimensional array of elements of one type (VT_I4 for images), x index fastest.
struct SafeArray2D
{
    VarType elementType = VT_I4;
    long width = 0;  // elements along the first dimension
    long height = 0; // elements along the second dimension
    std::vector<int32_t> data;
};

// One value passed to or returned from a call. `vt` says which field holds it; an array
// variant is VT_ARRAY | its element type. A variant holding an object keeps a reference.
class Variant
{
public:
    Variant() = default;
    Variant(const Variant &other);
    Variant &operator=(const Variant &other);
    ~Variant();

    static Variant Bool(bool value);
    static Variant I2(short value);
    static Variant I4(int32_t value);
    static Variant Int(int value);
    static Variant R8(double value);
    static Variant Str(const std::wstring &value);
    // Takes a new reference to `object`.
    static Variant Object(IDispatch *object);
    static Variant Array(std::shared_ptr<const SafeArray2D> array);

    // Back to VT_EMPTY, releasing what was held.
    void Clear();

    unsigned short vt = VT_EMPTY;
    short boolVal = VARIANT_FALSE;
    short iVal = 0;
    int32_t lVal = 0;
    int intVal = 0;
    double dblVal = 0.0;
    std::wstring bstrVal;
    IDispatch *pdispVal = nullptr;
    std::shared_ptr<const SafeArray2D> parray;
};

// The driver's explanation of a failed call.
struct ExcepInfo
{
    std::wstring bstrSource;
    std::wstring bstrDescription;
    HRESULT scode = 0;

    void Clear()
    {
        bstrSource.clear();
        bstrDescription.clear();
        scode = 0;
    }
};

// The arguments of a call: `rgvarg` in reverse order (the last argument first); the named
// argument DISPID_PROPERTYPUT marks the value of a property put.
struct DispParams
{
    std::vector<Variant> rgvarg;
    std::vector<DISPID> rgdispidNamedArgs;
};

// A reference-counted automation object. Calls are serialised per object, because here a
// call from a worker runs on the worker rather than being marshalled to the object's thread.
class IDispatch
{
public:
    IDispatch() = default;
    IDispatch(const IDispatch &) = delete;
    IDispatch &operator=(const IDispatch &) = delete;

    unsigned long AddRef();
    unsigned long Release();

    HRESULT GetIDsOfNames(const std::wstring &name, DISPID &dispid);
    // `excep` is cleared first, so what it holds afterwards belongs to this call only.
    HRESULT Invoke(DISPID dispid, unsigned flags, const DispParams &params, Variant *result, ExcepInfo *excep);

protected:
    virtual ~IDispatch() = default;
    virtual HRESULT DoGetIDsOfNames(const std::wstring &name, DISPID &dispid) = 0;
    virtual HRESULT DoInvoke(DISPID dispid, unsigned flags, const DispParams &params, Variant &result,
                             ExcepInfo &excep) = 0;

private:
    std::atomic<unsigned long> m_refs{1};
    std::recursive_mutex m_callLock;
};

// Holds one reference for its lifetime.
class DispatchPtr
{
public:
    DispatchPtr() = default;
    // Adopts the caller's reference.
    explicit DispatchPtr(IDispatch *object) : m_p(object) {}
    DispatchPtr(const DispatchPtr &other);
    DispatchPtr &operator=(const DispatchPtr &other);
    ~DispatchPtr();
    IDispatch *get() const { return m_p; }
    IDispatch *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    IDispatch *m_p = nullptr;
};

// An object whose members are a table of names, each with its own handler. Fakes and the
// platform stand-ins below are built from it.
class NamedMemberObject : public IDispatch
{
public:
    using Handler = std::function<HRESULT(unsigned flags, const DispParams &params, Variant &result,
                                          ExcepInfo &excep)>;

protected:
    // Adds (or replaces) a member; the ids are given in the order members are added.
    void AddMember(const std::wstring &name, Handler handler);
    void RemoveMember(const std::wstring &name);
    HRESULT DoGetIDsOfNames(const std::wstring &name, DISPID &dispid) override;
    HRESULT DoInvoke(DISPID dispid, unsigned flags, const DispParams &params, Variant &result,
                     ExcepInfo &excep) override;

private:
    struct Member
    {
        std::wstring name;
        Handler handler;
        bool removed = false;
    };
    std::vector<Member> m_members;
};

// Fails a call with the driver's exception text.
HRESULT Throw(ExcepInfo &excep, const std::wstring &source, const std::wstring &description);

// ---- creating objects ----
struct Clsid
{
    long id = 0; // 0: none
};

using ObjectFactory = std::function<IDispatch *()>; // a new object with one reference

// Registers a class under a ProgID (replacing an earlier one); tests unregister in TearDown.
void RegisterProgId(const std::wstring &progId, ObjectFactory factory);
void UnregisterProgId(const std::wstring &progId);
// Removes every registration, the profile's devices and the chooser's answer.
void ResetRegistry();

HRESULT CLSIDFromProgID(const std::wstring &progId, Clsid &clsid);
HRESULT CoCreateInstance(const Clsid &clsid, IDispatch **object);

// ---- the process-wide interface table ----
class GlobalInterfaceTable
{
public:
    unsigned long AddRef();
    unsigned long Release();
    // Keeps a reference until revoked; cookies are never 0.
    HRESULT RegisterInterfaceInGlobal(IDispatch *object, uint32_t &cookie);
    HRESULT RevokeInterfaceFromGlobal(uint32_t cookie);
    // A new reference, for the calling thread's use.
    HRESULT GetInterfaceFromGlobal(uint32_t cookie, IDispatch **object);
};

// The one standard table (a reference for the caller).
HRESULT CreateGlobalInterfaceTable(GlobalInterfaceTable **table);

// ---- the device profile ("ASCOM.Utilities.Profile") and chooser ("DriverHelper.Chooser") ----
extern const wchar_t *const PROFILE_PROGID;
extern const wchar_t *const CHOOSER_PROGID;

// Registers the profile and chooser objects under their ProgIDs.
void InstallDriverPlatform();
// Adds a driver to the profile's list for `deviceType` ("Telescope", "Camera") and registers
// its ProgID.
void RegisterDriver(const std::wstring &deviceType, const std::wstring &progId, const std::wstring &description,
                    ObjectFactory factory);
// What the chooser answers: given the device type and the previous ProgID, the chosen ProgID
// or empty (cancelled). Without one the chooser always answers empty.
using ChooserAnswer = std::function<std::wstring(const std::wstring &deviceType, const std::wstring &previous)>;
void SetChooserAnswer(ChooserAnswer answer);

} // namespace qor::automation
