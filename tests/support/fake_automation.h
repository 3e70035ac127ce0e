// A scriptable automation object for driver tests: properties with values, methods with
// handlers, members that throw with exception text or are missing, and a record of every call
// with its arguments (in the method's own order) and their types.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/automation.h"

namespace qortest {

namespace am = qor::automation;

// Lets a test play the part of a driver's automation object. SetValue and SetMethod register
// members by name, and each call to one is first recorded and then checked against the failures
// set by Fail, so failing calls are recorded too. The test reads back values, calls and the number
// of name lookups. One lock guards all this state; it is not recursive, so Record must be called
// before a handler takes it.
class FakeAutomationObject : public am::NamedMemberObject
{
public:
    struct Call
    {
        std::wstring member;
        // Tells a property read from a write or a method call.
        unsigned flags = 0;
        std::vector<am::Variant> args; // the method's own order
        std::vector<am::DISPID> named;
    };
    using Method = std::function<am::HRESULT(const std::vector<am::Variant> &args, am::Variant &result,
                                             am::ExcepInfo &excep)>;

    // A readable and writable property; a put stores the value it was given.
    void SetValue(const std::wstring &name, const am::Variant &value)
    {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_values[name] = value;
        }
        // The handler keeps a pointer to this object and looks up the value and any failure when
        // called, so Fail and Recover work at any time after registration.
        AddMember(name, [this, name](unsigned flags, const am::DispParams &p, am::Variant &r, am::ExcepInfo &ex) {
            Record(name, flags, p);
            std::lock_guard<std::mutex> lk(m_lock);
            if (auto it = m_throws.find(name); it != m_throws.end())
                return am::Throw(ex, it->second.first, it->second.second);
            // A put must carry exactly one value.
            if (flags & am::DISPATCH_PROPERTYPUT)
            {
                if (p.rgvarg.size() != 1)
                    return am::DISP_E_BADPARAMCOUNT;
                m_values[name] = p.rgvarg[0];
                return am::S_OK;
            }
            // A read leaves the stored value as it is.
            r = m_values[name];
            return am::S_OK;
        });
    }

    void SetMethod(const std::wstring &name, Method method)
    {
        AddMember(name, [this, name, method](unsigned flags, const am::DispParams &p, am::Variant &r,
                                             am::ExcepInfo &ex) {
            std::vector<am::Variant> args = Record(name, flags, p);
            {
                // The lock is let go before the method runs, so the test's handler may itself call
                // Value or Calls on this object.
                std::lock_guard<std::mutex> lk(m_lock);
                if (auto it = m_throws.find(name); it != m_throws.end())
                    return am::Throw(ex, it->second.first, it->second.second);
            }
            // Without a handler the call succeeds and leaves the result untouched.
            return method ? method(args, r, ex) : am::S_OK;
        });
    }

    // Every call of the member fails with this exception text (until Recover).
    void Fail(const std::wstring &name, const std::wstring &source, const std::wstring &description)
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_throws[name] = {source, description};
    }
    void Recover(const std::wstring &name)
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_throws.erase(name);
    }
    // The stored value and the recorded calls stay.
    void Remove(const std::wstring &name) { RemoveMember(name); }

    am::Variant Value(const std::wstring &name)
    {
        std::lock_guard<std::mutex> lk(m_lock);
        // A name never set yields an empty variant, and an entry for it is created, which is why
        // this needs the lock.
        return m_values[name];
    }
    // An empty name returns the calls of all members, in the order they came.
    std::vector<Call> Calls(const std::wstring &name = L"")
    {
        std::lock_guard<std::mutex> lk(m_lock);
        std::vector<Call> out;
        for (const Call &c : m_calls)
            if (name.empty() || c.member == name)
                out.push_back(c);
        return out;
    }
    int NameLookups()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_lookups;
    }
    // The lookup count is not reset.
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_calls.clear();
    }

protected:
    am::HRESULT DoGetIDsOfNames(const std::wstring &name, am::DISPID &dispid) override
    {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            // Counted before the search, so lookups of missing names count as well.
            ++m_lookups;
        }
        return NamedMemberObject::DoGetIDsOfNames(name, dispid);
    }

private:
    std::vector<am::Variant> Record(const std::wstring &name, unsigned flags, const am::DispParams &p)
    {
        // Automation passes arguments last first: a call f(1, 2) arrives as 2, 1 and is turned
        // round here. The named ids are kept as they came.
        std::vector<am::Variant> args(p.rgvarg.rbegin(), p.rgvarg.rend());
        std::lock_guard<std::mutex> lk(m_lock);
        m_calls.push_back({name, flags, args, p.rgdispidNamedArgs});
        return args;
    }

    std::mutex m_lock;
    std::map<std::wstring, am::Variant> m_values;
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> m_throws;
    std::vector<Call> m_calls;
    int m_lookups = 0;
};

// Registers a driver whose every creation hands out the same test-owned object.
inline void RegisterFakeDriver(const std::wstring &deviceType, const std::wstring &progId,
                               const std::wstring &description, FakeAutomationObject *object)
{
    am::RegisterDriver(deviceType, progId, description, [object] {
        // Each creation hands its caller a reference to release, so the test's own reference
        // survives. The pointer is kept bare, so the object must outlive the registration.
        object->AddRef();
        return object;
    });
}

} // namespace qortest
