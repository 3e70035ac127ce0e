/*
 * Replaces a file by writing a locked temporary file in the same folder, syncing it and renaming
 * it into place. A save runs Create, writes through Fd, then Commit; when another writer makes the
 * file, it runs ReserveName, that writer, Adopt, then Commit. SafeSave holds the temporary path
 * and descriptor until Commit succeeds or Abandon drops them, and the destructor calls Abandon, so
 * an early return cleans up. The name pattern and the lock together let RemoveStaleSaves recognise
 * leftovers.
 */
#include "core/safe_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/log.h>

#include "core/debuglog.h"

namespace qor {

namespace {

const char TEMP_PREFIX[] = ".qor-save-";
void (*s_beforeRename)(const std::string &target) = nullptr;
// sizeof counts the terminating zero, hence the minus one: 10 characters.
constexpr size_t TEMP_PREFIX_LEN = sizeof(TEMP_PREFIX) - 1;

std::string NameOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomToken()
{
    static const char CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::string token;
    for (int i = 0; i < 8; ++i)
        token += CHARS[rd() % (sizeof(CHARS) - 1)];
    return token;
}

// Accepts just the form ContentHash prints: 16 hexadecimal digits, letters in lower case.
bool IsHash(const std::string &s)
{
    if (s.size() != 16)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

int WriteAll(int fd, const std::string &content)
{
    size_t done = 0;
    while (done < content.size())
    {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // write may take fewer bytes than asked, so the next round goes on from here.
        done += static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

void SetBeforeRenameHook(void (*hook)(const std::string &target))
{
    s_beforeRename = hook;
}

void SyncFolder(const std::string &dir)
{
    // Some file systems cannot sync a folder; the file itself is in place by then, so that is
    // only logged.
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0)
        Debug.AddLine("folder %s not synced: %s", wxString::FromUTF8(dir), wxSysErrorMsgStr(errno));
    if (fd >= 0)
        close(fd);
}

int ReadWholeFile(const std::string &path, std::string &out)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    // Cleared only after the open succeeded: a failed open leaves the caller's string as it was,
    // while a failed read leaves the part read so far.
    out.clear();
    char buf[65536];
    for (;;)
    {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            // Saved first, because close may change errno.
            int err = errno;
            close(fd);
            return err;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return 0;
}


std::string FolderOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ContentHash(const std::string &content)
{
    uint64_t h = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : content)
    {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Padded to 16 digits, which IsHash requires, plus the terminating zero.
    char buf[17];
    snprintf(buf, sizeof(buf), "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

bool ParseTempName(const std::string &name, std::string &target, std::string &hash)
{
    target.clear();
    hash.clear();
    if (name.compare(0, TEMP_PREFIX_LEN, TEMP_PREFIX) != 0)
        return false;
    // Earlier versions named their temporary FITS files ".qor-save-XXXXXX", with no target.
    size_t dot = name.rfind('.');
    // The prefix itself starts with a dot, so a name without a later one gives position 0 and
    // counts as ours, with target and hash empty.
    if (dot < TEMP_PREFIX_LEN || dot == std::string::npos)
        return true;
    // Tokens hold no dot, so the last one ends the target even if that has dots itself:
    // ".qor-save-a.fit.0123456789abcdef-Ab3dE9xZ" gives target "a.fit" and hash
    // "0123456789abcdef".
    target = name.substr(TEMP_PREFIX_LEN, dot - TEMP_PREFIX_LEN);
    std::string token = name.substr(dot + 1);
    size_t dash = token.find('-');
    if (dash != std::string::npos && IsHash(token.substr(0, dash)))
        hash = token.substr(0, dash);
    return true;
}

bool IsStaleSave(const std::string &path)
{
    std::string target, hash;
    if (!ParseTempName(NameOf(path), target, hash))
        return false;
    // Without O_NONBLOCK, opening a FIFO of that name would wait for a writer; the regular-file
    // check below then rejects it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    // A running save holds its file locked; a killed one's lock went with its process.
    bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Also releases the lock if the test above took it.
    close(fd);
    return stale;
}

void RemoveStaleSaves(const std::vector<std::string> &dirs)
{
    for (const std::string &dir : dirs)
    {
        if (dir.empty())
            continue;
        std::string folder = dir.back() == '/' ? dir : dir + "/";
        DIR *d = opendir(folder.c_str());
        if (!d)
            continue;
        // Names are gathered first and removed after the folder is closed, so that deleting does
        // not disturb the listing.
        std::vector<std::string> stale;
        while (dirent *e = readdir(d))
        {
            std::string path = folder + e->d_name;
            if (IsStaleSave(path))
                stale.push_back(path);
        }
        closedir(d);
        for (const std::string &path : stale)
            if (unlink(path.c_str()) == 0)
                Debug.AddLine("removed %s, left by a save that did not finish", wxString::FromUTF8(path));
    }
}

SafeSave::SafeSave(std::string target) : m_target(std::move(target)), m_fd(-1) {}

SafeSave::~SafeSave()
{
    Abandon();
}

std::string TempPathFor(const std::string &target, const std::string &hash)
{
    std::string token = hash.empty() ? RandomToken() : hash + "-" + RandomToken();
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    return FolderOf(target) + TEMP_PREFIX + NameOf(target) + "." + token;
}

int SafeSave::Create(mode_t mode, const std::string &hash)
{
    Abandon();
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        std::string temp = TempPathFor(m_target, hash);
        int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        // O_EXCL refuses a name already in use, so another token is tried, up to 16 times, before
        // EEXIST is returned.
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return errno;
        // Recorded only once the file is our own creation, so Abandon cannot delete a file that
        // already had that name.
        m_temp = temp;
        m_fd = fd;
        if (flock(fd, LOCK_EX) != 0)
        {
            int err = errno;
            Abandon();
            return err;
        }
        return 0;
    }
    return EEXIST;
}

int SafeSave::ReserveName()
{
    Abandon();
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        std::string temp = TempPathFor(m_target, std::string());
        struct stat st;
        // lstat does not follow links, so even a dangling link counts as a taken name; ENOENT is
        // the answer wanted here.
        if (lstat(temp.c_str(), &st) == 0)
            continue;
        if (errno != ENOENT)
            return errno;
        m_temp = temp;
        return 0;
    }
    return EEXIST;
}

int SafeSave::Adopt()
{
    if (m_temp.empty())
        return ENOENT;
    // No O_CREAT: if the writer made no file, this fails with ENOENT instead of adopting an empty
    // one.
    int fd = open(m_temp.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    m_fd = fd;
    return flock(fd, LOCK_EX) == 0 ? 0 : errno;
}

int SafeSave::Commit(bool replace)
{
    if (m_fd < 0)
    {
        Abandon();
        return EBADF;
    }
    int err = 0;
    // The data must reach the disk before the rename, or a power cut could leave the target's name
    // on incomplete content.
    if (fsync(m_fd) != 0)
        err = errno;
    if (!err && s_beforeRename)
        s_beforeRename(m_target);
    // Renamed over the old file, never after removing it: at every moment one of the two is
    // there whole.
    if (!err && replace && rename(m_temp.c_str(), m_target.c_str()) != 0)
        err = errno;
    // The kernel checks for the target and renames in one step, so a file that appears at the last
    // moment is kept and the save fails with EEXIST.
    if (!err && !replace && renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE) != 0)
        err = errno;
    if (err)
    {
        Abandon();
        return err;
    }
    close(m_fd); // the lock goes with it, once the file is in place
    m_fd = -1;
    // With the path cleared, the destructor's Abandon has nothing left to unlink. A folder that
    // cannot be synced does not turn the result into an error.
    m_temp.clear();
    SyncFolder(FolderOf(m_target));
    return 0;
}

// Can be called repeatedly, and with nothing open. The name goes before the descriptor closes, so
// the file is never visible unlocked, when another instance could take it for stale.
void SafeSave::Abandon()
{
    if (!m_temp.empty())
        unlink(m_temp.c_str());
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_temp.clear();
}

int WriteFileSafely(const std::string &path, const std::string &content, mode_t mode)
{
    SafeSave save(path);
    // On each early return the destructor of save removes the temporary file, and the old file
    // stays untouched.
    if (int err = save.Create(mode, ContentHash(content)))
        return err;
    if (int err = WriteAll(save.Fd(), content))
        return err;
    return save.Commit();
}

} // namespace qor
