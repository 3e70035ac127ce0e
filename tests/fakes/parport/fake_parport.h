// A parallel-port backend for tests: devices whose data register is a byte in memory, every
// write recorded, and an open that can be made to fail as an absent or forbidden device would.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ioport.h"

namespace qortest {

struct FakeParportState
{
    uint8_t data = 0;
    std::vector<uint8_t> writes;
    int reads = 0;
    int opens = 0;
    bool claimed = false;
    wxString openFailure; // when set, Open fails with this reason
    wxString readFailure;  // when set, reads fail with this reason
    wxString writeFailure; // when set, writes fail with this reason
};

class FakeParportBackend : public qor::IoPortBackend
{
public:
    FakeParportBackend() : m_previous(qor::SetIoPortBackend(this)) {}
    ~FakeParportBackend() override { qor::SetIoPortBackend(m_previous); }

    // The ports the system would list; devices not listed can still be opened.
    std::vector<qor::ParportInfo> listed;

    FakeParportState &Device(const std::string &path)
    {
        auto &slot = m_devices[path];
        if (!slot)
            slot = std::make_shared<FakeParportState>();
        return *slot;
    }

    std::vector<qor::ParportInfo> ListPorts() override { return listed; }

    std::unique_ptr<qor::IoPortDevice> Open(const std::string &path, wxString &reason) override
    {
        auto it = m_devices.find(path);
        if (it == m_devices.end())
        {
            reason = "cannot open " + wxString::FromUTF8(path) + ": No such file or directory";
            return nullptr;
        }
        if (!it->second->openFailure.empty())
        {
            reason = it->second->openFailure;
            return nullptr;
        }
        ++it->second->opens;
        it->second->claimed = true;
        return std::make_unique<Handle>(it->second);
    }

private:
    class Handle : public qor::IoPortDevice
    {
    public:
        explicit Handle(std::shared_ptr<FakeParportState> s) : m_s(std::move(s)) {}
        ~Handle() override { m_s->claimed = false; }
        bool ReadData(uint8_t &value, wxString &reason) override
        {
            if (!m_s->readFailure.empty())
            {
                reason = m_s->readFailure;
                return true;
            }
            ++m_s->reads;
            value = m_s->data;
            return false;
        }
        bool WriteData(uint8_t value, wxString &reason) override
        {
            if (!m_s->writeFailure.empty())
            {
                reason = m_s->writeFailure;
                return true;
            }
            m_s->writes.push_back(value);
            m_s->data = value;
            return false;
        }

    private:
        std::shared_ptr<FakeParportState> m_s;
    };

    qor::IoPortBackend *m_previous;
    std::map<std::string, std::shared_ptr<FakeParportState>> m_devices;
};

} // namespace qortest
