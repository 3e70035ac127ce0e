/*
 * Turns a vendor's library name into a shared object, loads it and fills the caller's function
 * slots. Load goes through Open unless this object already holds the library, then resolves the
 * entries one after another; a failure on one of them undoes the call's work. Handle, path and
 * name are set on success and cleared together by Unload, after which pointers bound from the
 * library must not be called.
 */
#include "platform/vendor_library.h"

#include <cstdlib>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace qor {

namespace {

std::string ExecutableDir()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return std::string();
    // readlink adds no terminating NUL, so the length comes from its return value.
    std::string path(buf, (size_t)n);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool EndsWithDllIgnoringCase(const std::string &name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char &c : tail)
        c = (char)tolower((unsigned char)c);
    return tail == ".dll";
}

wxString Text(const std::string &s)
{
    return wxString::FromUTF8(s);
}

} // namespace

std::vector<std::string> VendorLibrarySearchDirs()
{
    std::vector<std::string> dirs;
    const char *env = getenv("QOR_VENDOR_LIB_DIR");
    if (env && *env)
        dirs.push_back(env);
    std::string exeDir = ExecutableDir();
    if (!exeDir.empty())
        dirs.push_back(exeDir + "/lib");
    return dirs;
}

std::string VendorLibraryStem(const std::string &name)
{
    // The name ".dll" alone gives an empty stem, which Open refuses.
    return EndsWithDllIgnoringCase(name) ? name.substr(0, name.size() - 4) : name;
}

VendorLibrary::~VendorLibrary()
{
    Unload();
}

void VendorLibrary::Unload()
{
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
    m_name.clear();
    m_path.clear();
}

bool VendorLibrary::Open(const std::string &name, wxString &reason)
{
    const std::string stem = VendorLibraryStem(name);
    // Only a bare name is looked up, and only in our own places and the system's.
    if (stem.empty() || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    {
        reason = "refusing to load vendor library [" + Text(name) + "]: only a bare library name is allowed";
        return true;
    }
    const std::string file = "lib" + stem + ".so";

    std::string searched;
    for (const std::string &dir : VendorLibrarySearchDirs())
    {
        searched += dir + ", ";
        std::string path = dir + "/" + file;
        // A file not found here moves the search on. One that exists but fails to load ends it
        // with an error, so another copy is not silently used instead.
        if (access(path.c_str(), F_OK) != 0)
            continue;
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
        {
            const char *err = dlerror();
            reason = Text(name) + ": cannot load " + Text(path) + ": " + Text(err ? err : "unknown error");
            return true;
        }
        m_path = path;
        m_name = name;
        return false;
    }

    // The file name has no slash, which makes dlopen search the system's library path.
    m_handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
    {
        dlerror();
        reason = Text(name) + ": " + Text(file) + " was not found (looked in " + Text(searched) +
                 "and the system library path)";
        return true;
    }
    m_path = file;
    m_name = name;
    return false;
}

bool VendorLibrary::Load(const std::string &name, const std::vector<VendorEntry> &entries, wxString &reason)
{
    auto clearSlots = [&entries]() {
        for (const VendorEntry &e : entries)
            e.assign(nullptr);
    };

    bool openedHere = false;
    if (m_handle && name != m_name)
    {
        clearSlots();
        reason = "vendor library object holds " + Text(m_name) + ", not " + Text(name);
        return true;
    }
    if (!m_handle)
    {
        if (Open(name, reason))
        {
            clearSlots();
            return true;
        }
        openedHere = true;
    }

    const std::string stem = VendorLibraryStem(name);
    for (const VendorEntry &e : entries)
    {
        // Ordinal 3 of "INPOUT32.dll" becomes "INPOUT32_ord3".
        std::string symbol = e.ordinal > 0 ? stem + "_ord" + std::to_string(e.ordinal) : e.symbol;
        void *address = symbol.empty() ? nullptr : dlsym(m_handle, symbol.c_str());
        if (!address)
        {
            reason = Text(name) + ": entry " + Text(symbol.empty() ? std::string("(unnamed)") : symbol) +
                     " is missing from " + Text(m_path);
            clearSlots();
            // A library loaded before this call stays, as earlier calls may have bound slots to
            // it. The reason is built first because Unload clears m_path.
            if (openedHere)
                Unload();
            return true;
        }
        e.assign(address);
    }
    return false;
}

} // namespace qor
