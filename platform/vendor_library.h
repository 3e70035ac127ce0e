// Vendor device libraries, loaded on first use and bound into one function table.
//
// A library is asked for by the name its vendor gives it ("INPOUT32.dll"); here that is the
// shared object "lib<stem>.so" ("libINPOUT32.so"). It is looked for in a fixed order only:
// the folder named by QOR_VENDOR_LIB_DIR, the "lib" folder beside the program, then the system's
// library path. A name with a folder in it is refused, so no setting or caller can make the
// program run code from a place of its choosing. An entry exported by ordinal N is the symbol
// "<stem>_ord<N>".
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include <wx/string.h>

namespace qor {

// The folders searched before the system path, in order.
std::vector<std::string> VendorLibrarySearchDirs();

// "ShoestringGPUSB_DLL.dll" -> "ShoestringGPUSB_DLL"; the name itself when it has no ".dll".
std::string VendorLibraryStem(const std::string &name);

// One entry of a library's function table and the slot its address goes to.
struct VendorEntry
{
    int ordinal;        // > 0: the symbol "<stem>_ord<ordinal>"
    std::string symbol; // used when ordinal is 0
    std::function<void(void *)> assign;
};

template <typename Fn> VendorEntry ByOrdinal(int ordinal, Fn *&slot)
{
    return VendorEntry{ordinal, std::string(), [&slot](void *p) { slot = reinterpret_cast<Fn *>(p); }};
}

template <typename Fn> VendorEntry ByName(const std::string &symbol, Fn *&slot)
{
    return VendorEntry{0, symbol, [&slot](void *p) { slot = reinterpret_cast<Fn *>(p); }};
}

// One loaded library. It stays loaded until Unload or destruction, so the functions bound from
// it stay callable as long as the object lives.
class VendorLibrary
{
public:
    VendorLibrary() = default;
    ~VendorLibrary();
    VendorLibrary(const VendorLibrary &) = delete;
    VendorLibrary &operator=(const VendorLibrary &) = delete;

    // Loads `name` (on first use) and binds `entries` in their order; true on failure with the
    // reason. It fails whole: when any entry is missing every one of its slots is null, and a
    // library loaded by this call is let go again. A later call for the same name binds its
    // entries against the library already loaded.
    bool Load(const std::string &name, const std::vector<VendorEntry> &entries, wxString &reason);
    void Unload();

    bool IsLoaded() const { return m_handle != nullptr; }
    const std::string &Name() const { return m_name; }
    // The file that was loaded ("lib<stem>.so" alone when the system path found it).
    const std::string &Path() const { return m_path; }

private:
    bool Open(const std::string &name, wxString &reason);

    void *m_handle = nullptr;
    std::string m_name;
    std::string m_path;
};

// A record a vendor library fills, at the start of a zeroed buffer with room to spare: a library
// of the same name built with a larger record (one found on the system's path, say) writes into
// the spare room instead of past ours. Only the fields `Record` declares are read.
template <typename Record> class LibraryRecord
{
public:
    static constexpr size_t ROOM = 4096;
    static_assert(sizeof(Record) <= ROOM && std::is_trivially_copyable_v<Record>);

    static_assert(alignof(Record) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    LibraryRecord() : m_room(std::make_unique<unsigned char[]>(ROOM)) {}

    // Zeroes the whole buffer again.
    void Clear() { std::memset(m_room.get(), 0, ROOM); }
    Record *get() { return std::launder(reinterpret_cast<Record *>(m_room.get())); }
    Record *operator->() { return get(); }
    Record &operator*() { return *get(); }

private:
    std::unique_ptr<unsigned char[]> m_room;
};

} // namespace qor
