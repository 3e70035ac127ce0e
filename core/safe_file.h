// The one way the program saves a file whole (settings, defect maps, FITS files, the dark
// library, master darks, profile export): a temporary file of ours beside the target, written,
// synced, renamed over the old file (never after removing it), then the folder synced. A kill
// or a power cut at any moment leaves either the old file or the new one; a failure leaves the
// old file as it was and the temporary file gone.
//
// Temporary files are named ".qor-save-<target name>.<token>", and held under a lock for as
// long as their save runs, so a start can tell the leftovers of a killed save from the save
// another running instance is making.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace qor {

class SafeSave
{
public:
    explicit SafeSave(std::string target);
    ~SafeSave(); // a save not committed removes its temporary file
    SafeSave(const SafeSave &) = delete;
    SafeSave &operator=(const SafeSave &) = delete;

    // Creates the temporary file (with `mode`, less the umask) and locks it; `hash`, when not
    // empty, goes into its name so a whole one can be recognised later. 0, or the error.
    int Create(mode_t mode, const std::string &hash = std::string());

    // For a writer that must create the file itself: a free temporary name, not yet created.
    // Adopt() once the writer has created it. 0, or the error.
    int ReserveName();
    int Adopt();

    // Syncs the temporary file and renames it over the target (`replace`), or into place only
    // when no target exists; then syncs the folder. 0, or the error; the temporary file is gone
    // either way.
    int Commit(bool replace = true);
    // Gives the save up: the temporary file goes, the target stays as it was.
    void Abandon();

    const std::string &Target() const { return m_target; }
    const std::string &TempPath() const { return m_temp; }
    int Fd() const { return m_fd; }

private:
    std::string m_target;
    std::string m_temp;
    int m_fd;
};

// Puts `content` in place of the file at `path` through a SafeSave whose temporary name carries
// the content's hash. 0, or the error of the step that failed.
int WriteFileSafely(const std::string &path, const std::string &content, mode_t mode = 0666);

// A fresh temporary name for a save over `target`, carrying `hash` when it is not empty.
std::string TempPathFor(const std::string &target, const std::string &hash);

// The hash a content save puts into its temporary file's name.
std::string ContentHash(const std::string &content);

// The target name and hash of a temporary file of ours (`hash` empty when it carries none);
// false for any other name.
bool ParseTempName(const std::string &name, std::string &target, std::string &hash);

// True when `path` is a temporary file of ours whose save is not running any more.
bool IsStaleSave(const std::string &path);

// Removes the leftovers of killed saves in each folder: only temporary files of ours that no
// running save holds. Names of any other pattern are never touched.
void RemoveStaleSaves(const std::vector<std::string> &dirs);

// Makes a rename in the folder survive a power cut.
void SyncFolder(const std::string &dir);

// The whole file, or the error that stopped reading it (0 when read).
int ReadWholeFile(const std::string &path, std::string &out);

// For tests: called in every save once its temporary file is whole and synced, just before it
// is renamed into place (null for none).
void SetBeforeRenameHook(void (*hook)(const std::string &target));

// The folder part of a path, with its trailing "/" ("" for the current folder).
std::string FolderOf(const std::string &path);

} // namespace qor
