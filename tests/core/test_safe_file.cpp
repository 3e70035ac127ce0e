// The one writer for files saved whole: the old file survives a failure and a kill, and a start
// removes what a killed save left behind, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include "core/darklib.h"
#include "core/darks_paths.h"
#include "core/debuglog.h"
#include "core/defect_map.h"
#include "core/safe_file.h"
#include "core/usimage.h"
#include "support/fixture.h"
#include "support/saver_child.h"

namespace {

std::string ReadAll(const std::string &path)
{
    std::string text;
    EXPECT_EQ(qor::ReadWholeFile(path, text), 0) << path;
    return text;
}

void WriteRaw(const std::string &path, const std::string &bytes)
{
    wxFFile f(wxString::FromUTF8(path), "wb");
    ASSERT_TRUE(f.IsOpened()) << path;
    f.Write(bytes.data(), bytes.size());
}

// Every file in the folder, hidden ones too.
std::vector<std::string> FolderFiles(const wxString &dir)
{
    std::vector<std::string> names;
    wxDir d(dir);
    wxString name;
    if (d.IsOpened())
        for (bool more = d.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more; more = d.GetNext(&name))
            names.push_back(name.utf8_string());
    std::sort(names.begin(), names.end());
    return names;
}

class SafeFileTest : public qortest::QorTest
{
protected:
    std::string Dir() const { return std::string(wxFileName(TempPath("x")).GetPath().fn_str()) + "/"; }
};

TEST_F(SafeFileTest, AFailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    std::string path = Dir() + "target.txt";
    ASSERT_EQ(qor::WriteFileSafely(path, "old\n"), 0);
    EXPECT_EQ(ReadAll(path), "old\n");

    // The rename cannot happen: the target is a folder, which no file replaces.
    std::string blocked = Dir() + "blocked";
    ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
    WriteRaw(blocked + "/inside", "x");
    EXPECT_NE(qor::WriteFileSafely(blocked, "new\n"), 0);

    // A save given up before its commit.
    {
        qor::SafeSave save(path);
        ASSERT_EQ(save.Create(0666), 0);
        ASSERT_EQ(write(save.Fd(), "half", 4), 4);
    }
    // A save into a place that exists when none may be replaced.
    {
        qor::SafeSave save(path);
        ASSERT_EQ(save.Create(0666), 0);
        EXPECT_EQ(save.Commit(false), EEXIST);
    }
    EXPECT_EQ(ReadAll(path), "old\n");
    EXPECT_EQ(FolderFiles(wxString::FromUTF8(Dir())), std::vector<std::string>{"target.txt"});

    ASSERT_EQ(qor::WriteFileSafely(path, "new\n"), 0);
    EXPECT_EQ(ReadAll(path), "new\n");
}

TEST_F(SafeFileTest, AStartRemovesOnlyTheLeftoversOfOurOwnKilledSaves)
{
    std::string dir = Dir();
    std::vector<std::string> ours = {".qor-save-AbC123", ".qor-save-QOR2_dark_lib_1.fit.Xy12Ab34",
                                     ".qor-save-QOR2_defect_map_1.txt.0123456789abcdef-Xy12Ab34"};
    std::vector<std::string> others = {"QOR2_defect_map_1AbC123", ".qor-savex", "qor-save-AbC123", ".other.tmp",
                                       ".QORGuidingV2.0123456789abcdef.tmp", "QOR2_dark_lib_1.fit"};
    for (const std::string &name : ours)
        WriteRaw(dir + name, "leftover");
    for (const std::string &name : others)
        WriteRaw(dir + name, "someone else's");
    // A save that is still running, as another instance's would be.
    qor::SafeSave running(dir + "QOR2_dark_lib_2.fit");
    ASSERT_EQ(running.Create(0666), 0);
    // A folder of our pattern is no file of ours.
    ASSERT_EQ(mkdir((dir + ".qor-save-folder").c_str(), 0700), 0);

    qor::RemoveStaleSaves({dir});

    std::vector<std::string> expected = others;
    expected.push_back(running.TempPath().substr(dir.size()));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderFiles(wxString::FromUTF8(dir)), expected);
    EXPECT_EQ(running.Commit(), 0) << "the running save was disturbed";
}

// The child's report pipe, and the save in which it stops just before the rename (-1: none).
int g_reportFd = -1;
long g_current = 0;
long g_stopIn = -1;

constexpr long INSIDE = -1; // reported when the child waits inside a save, before its rename

void StopBeforeRename(const std::string &)
{
    if (g_current != g_stopIn)
        return;
    long inside = INSIDE;
    if (write(g_reportFd, &inside, sizeof inside) != sizeof inside)
        _exit(1);
    for (;;)
        pause(); // until killed
}

// A child process that saves until it is killed, reporting on `fd` the number of each save
// once it returned. `save(n)` saves a file that shows n.
[[noreturn]] void SaveUntilKilled(int fd, long stopIn, const std::function<bool(long)> &save)
{
    Debug.SetEnabled(false);
    g_reportFd = fd;
    g_stopIn = stopIn;
    qor::SetBeforeRenameHook(&StopBeforeRename);
    for (long n = 0;; ++n)
    {
        g_current = n;
        if (save(n))
            _exit(2);
        if (write(fd, &n, sizeof n) != sizeof n)
            _exit(1);
    }
}

// Kills children inside their saves: every other one just before the rename of a save, the
// rest at varying points. After each kill, the next start (RemoveLeftoverSaves) must find the
// last save the child reported, or the one it was making, and no temporary file.
void KillDuringSaves(const std::function<bool(long)> &save, const std::function<long()> &savedNumber,
                     const wxString &folder, const std::vector<std::string> &kept)
{
    for (int round = 0; round < 60; ++round)
    {
        SCOPED_TRACE(round);
        bool stopBeforeRename = round % 2 == 0;
        qortest::SaverChild child([&](int fd) { SaveUntilKilled(fd, stopBeforeRename ? 1 + round % 3 : -1, save); });
        ASSERT_TRUE(child.Started());
        long saved = -1;
        for (int k = 0; k < 1 + round % 3; ++k)
            ASSERT_TRUE(child.Next(saved)) << "the child ended";
        if (stopBeforeRename)
        {
            long n = 0;
            ASSERT_TRUE(child.Next(n)) << "the child ended";
            ASSERT_EQ(n, INSIDE);
        }
        else
            qortest::SaverChild::BusyWork(round, 2000000u);
        ASSERT_TRUE(child.Kill(&saved)) << "the child ended by itself";

        qor::RemoveLeftoverSaves(); // what the next start does
        long found = savedNumber();
        if (stopBeforeRename)
            ASSERT_EQ(found, saved) << "the save the kill cut short replaced the last one";
        else
            ASSERT_TRUE(found == saved || found == saved + 1) << "saved " << saved << ", found " << found;
        EXPECT_EQ(FolderFiles(folder), kept) << "a leftover of a killed save stays behind";
    }
}

constexpr int PROFILE = 1;

TEST_F(SafeFileTest, AKillDuringADarkLibrarySaveLosesNothingSaved)
{
    // Darks large enough that a kill often lands inside the write.
    std::map<int, usImage *> darks;
    for (int ms : {500, 1000, 2000, 4000})
    {
        auto *img = new usImage;
        ASSERT_FALSE(img->Init(320, 240));
        darks[ms] = img;
    }
    wxString path = qor::DarkLibraryFileName(PROFILE);
    auto save = [&](long n) {
        darks.begin()->second->Pixels[0] = static_cast<unsigned short>(n);
        return SaveDarkFrames(darks, path, wxString::Format("save %ld", n));
    };
    auto savedNumber = [&]() -> long {
        std::vector<usImage *> loaded;
        bool failed = LoadDarkFrames([&](usImage *img) { loaded.push_back(img); }, path, 1000);
        long n = !failed && loaded.size() == darks.size() ? loaded[0]->Pixels[0] : -100;
        for (usImage *img : loaded)
            delete img;
        return n;
    };
    KillDuringSaves(save, savedNumber, qor::DarksDefectsDir(), {"QOR2_dark_lib_1.fit"});
    for (auto &e : darks)
        delete e.second;
}

TEST_F(SafeFileTest, AKillDuringADefectMapSaveLosesNothingSaved)
{
    DefectMap map(PROFILE);
    for (int i = 0; i < 3000; ++i)
        map.push_back(wxPoint(i % 640, i / 640));
    auto save = [&](long n) {
        wxArrayString info;
        info.Add(wxString::Format("save %ld", n));
        return map.Save(info);
    };
    auto savedNumber = [&]() -> long {
        std::unique_ptr<DefectMap> loaded(DefectMap::Load(PROFILE));
        if (!loaded || loaded->size() != map.size())
            return -100;
        std::string text = ReadAll(std::string(qor::DefectMapFileName(PROFILE).fn_str()));
        size_t at = text.find("# save ");
        return at == std::string::npos ? -100 : atol(text.c_str() + at + 7);
    };
    KillDuringSaves(save, savedNumber, qor::DarksDefectsDir(), {"QOR2_defect_map_1.txt"});
}

} // namespace
