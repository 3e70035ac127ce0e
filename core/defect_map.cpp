/*
 * Keeps a profile's bad-pixel positions in a text file and repairs frames with them. Load turns
 * the file into a map on the heap, Save rewrites the file whole and AddDefect appends to it; both
 * writers use PositionLine, whose "x y" form is what Load parses. The header, information and
 * count lines start with '#', which makes Load skip them. RemoveDefects walks the map in order and
 * stores each result of DefectNeighbourMedian straight into the frame.
 */
#include "core/defect_map.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <wx/ffile.h>
#include <wx/file.h>
#include <wx/filefn.h>

#include "core/configstore.h"
#include "core/darks_paths.h"
#include "core/debuglog.h"
#include "core/image_math.h"
#include "core/safe_file.h"
#include "core/usimage.h"

namespace {

const char *const HEADER = "# QOR2 Defect Map v1";

wxString PositionLine(const wxPoint &pt)
{
    return wxString::Format("%d %d\n", pt.x, pt.y);
}

// A whole signed decimal integer that fits an int ("0x10", "12,34" and "1e3" do not).
bool ParseCoordinate(const std::string &token, int &out)
{
    // strtol reads nothing from an empty token and leaves end at its start, which is also its end,
    // so it would pass as 0.
    if (token.empty())
        return false;
    // strtol sets errno on overflow but never clears it, so an older error would count against
    // this token.
    errno = 0;
    char *end = nullptr;
    long v = strtol(token.c_str(), &end, 10);
    // The end test rejects leftovers as in "12px"; the int limits matter where long is wider, as
    // 2147483648 then converts without an error.
    if (errno != 0 || end != token.c_str() + token.size() || v < INT_MIN || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Splits at runs of blanks: " 10  20 " gives "10" and "20". strchr also finds the terminating zero
// of its set, so a zero byte separates too.
std::vector<std::string> Tokens(const std::string &line)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && strchr(" \t\r\n", line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !strchr(" \t\r\n", line[i]))
            ++i;
        if (i > start)
            tokens.emplace_back(line, start, i - start);
    }
    return tokens;
}

// Lines of a text that may end them with LF, CR LF or CR; a last line without an end counts.
std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.emplace_back(text, start, i - start);
        // Takes CR LF as one line end; otherwise it would add an empty line and shift the line
        // numbers that Load logs.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.emplace_back(text, start, std::string::npos);
    return lines;
}

// For 7, 2, 5 the inner min and max give 2 and 7; min(7, 5) is 5 and max(2, 5) is 5.
unsigned short MiddleOf3(unsigned short a, unsigned short b, unsigned short c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

} // namespace

DefectMap::DefectMap() : m_profileId(pConfig ? pConfig->m_currentProfileId : 0)
{
}

DefectMap::DefectMap(int profileId) : m_profileId(profileId)
{
}

bool DefectMap::FindDefect(const wxPoint &pt) const
{
    return std::find(begin(), end(), pt) != end();
}

void DefectMap::AddDefect(const wxPoint &pt)
{
    // The map keeps the position even when the file cannot be written. Duplicates are not filtered
    // out here; FindDefect tells whether a position is already listed.
    push_back(pt);

    wxString path = qor::DefectMapFileName(m_profileId);
    // Append mode creates a missing file, then without header or count, which Load does not need.
    wxFFile file(path, "a");
    // Close belongs to the test because buffered text may fail to reach the disk only then.
    if (!file.IsOpened() || !file.Write(PositionLine(pt), wxConvUTF8) || !file.Close())
    {
        Debug.AddLine("Failed to save defect map to %s", path);
        return;
    }
    Debug.AddLine("Saved defect map to %s", path);
}

bool DefectMap::Save(const wxArrayString &info) const
{
    wxString path = qor::DefectMapFileName(m_profileId);

    wxString text(HEADER);
    text += "\n";
    for (const wxString &line : info)
        text += "# " + line + "\n";
    text += wxString::Format("# Defect count: %zu\n", size());
    for (const wxPoint &pt : *this)
        text += PositionLine(pt);

    // Through the safe writer, so neither a failed save nor a kill loses the old map.
    if (int err = qor::WriteFileSafely(std::string(path.fn_str()), std::string(text.utf8_str())))
    {
        Debug.AddLine("Failed to save defect map to %s: %s", path, wxSysErrorMsgStr(err));
        return true;
    }
    Debug.AddLine("Saved defect map to %s", path);
    return false;
}

bool DefectMap::DefectMapExists(int profileId)
{
    return wxFileExists(qor::DefectMapFileName(profileId));
}

DefectMap *DefectMap::Load(int profileId)
{
    wxString path = qor::DefectMapFileName(profileId);
    Debug.AddLine("Loading defect map file %s", path);

    if (!wxFileExists(path))
    {
        Debug.AddLine("Defect map file not found: %s", path);
        return nullptr;
    }

    wxFFile file(path, "rb");
    std::string text;
    if (file.IsOpened())
    {
        char buf[16384];
        size_t n;
        // Read gives 0 at the end and on an error alike, hence the Error test below, which refuses
        // a partly read map.
        while ((n = file.Read(buf, sizeof(buf))) > 0)
            text.append(buf, n);
    }
    if (!file.IsOpened() || file.Error())
    {
        Debug.AddLine("Unexpected eof on defect map file %s", path);
        return nullptr;
    }

    DefectMap *defects = new DefectMap(profileId);
    int lineNumber = 0;
    for (const std::string &raw : SplitLines(text))
    {
        ++lineNumber;
        size_t first = raw.find_first_not_of(" \t\r\n\f\v");
        if (first == std::string::npos || raw[first] == '#')
            continue;
        std::string line = raw.substr(first);

        std::vector<std::string> tokens = Tokens(line);
        int x, y;
        // Text after the second number is ignored: "10 20 hot" gives (10, 20). Negative or too
        // large positions are accepted, as RemoveDefects skips them.
        if (tokens.size() >= 2 && ParseCoordinate(tokens[0], x) && ParseCoordinate(tokens[1], y))
            defects->push_back(wxPoint(x, y));
        else
            Debug.AddLine("DefectMap: ignore junk on line %d: %s", lineNumber, wxString::FromUTF8(line));
    }

    Debug.AddLine("Loaded %d defects", static_cast<int>(defects->size()));
    return defects;
}

void DefectMap::DeleteDefectMap(int profileId)
{
    qor::DeleteDefectMapFile(profileId);
}

unsigned short DefectNeighbourMedian(const usImage &img, const wxRect &region, int x, int y)
{
    // GetRight and GetBottom are inclusive: x 10 and width 4 give right 13. The pixel itself must
    // lie inside the region, as RemoveDefects ensures.
    const int left = region.GetLeft(), right = region.GetRight();
    const int top = region.GetTop(), bottom = region.GetBottom();
    auto px = [&img](int cx, int cy) { return img.Pixel(cx, cy); };

    // A region one pixel wide or high has neighbours only along its line.
    if (region.width < 2 || region.height < 2)
    {
        unsigned short v[2];
        int n = 0;
        if (region.width >= 2)
        {
            if (x > left)
                v[n++] = px(x - 1, y);
            if (x < right)
                v[n++] = px(x + 1, y);
        }
        else if (region.height >= 2)
        {
            if (y > top)
                v[n++] = px(x, y - 1);
            if (y < bottom)
                v[n++] = px(x, y + 1);
        }
        if (n == 0)
            return px(x, y);
        // The sum is an int, so two values of 65535 do not overflow; 100 and 103 give 101.
        return n == 1 ? v[0] : static_cast<unsigned short>((v[0] + v[1]) / 2);
    }

    // Both sides are at least 2 from here on, so an edge pixel has an inner column or row to
    // borrow from.
    const bool atLeft = x == left, atRight = x == right;
    const bool atTop = y == top, atBottom = y == bottom;
    const int ix = atLeft ? x + 1 : x - 1; // the inner column, for an edge pixel
    const int iy = atTop ? y + 1 : y - 1;  // the inner row

    if ((atLeft || atRight) && (atTop || atBottom))
        return MiddleOf3(px(ix, y), px(x, iy), px(ix, iy));

    if (atLeft || atRight)
    {
        unsigned short v[5] = {px(x, y - 1), px(x, y + 1), px(ix, y), px(ix, y - 1), px(ix, y + 1)};
        return Median5(v);
    }
    if (atTop || atBottom)
    {
        unsigned short v[5] = {px(x - 1, y), px(x + 1, y), px(x - 1, iy), px(x, iy), px(x + 1, iy)};
        return Median5(v);
    }

    unsigned short v[8] = {px(x - 1, y - 1), px(x, y - 1), px(x + 1, y - 1), px(x - 1, y),
                           px(x + 1, y),     px(x - 1, y + 1), px(x, y + 1), px(x + 1, y + 1)};
    return Median8(v);
}

bool RemoveDefects(usImage &img, const DefectMap &defects)
{
    if (!img.Pixels || img.NPixels == 0)
        return true;

    // The subframe clipped to the frame: outside it the frame holds no data.
    const wxRect region = img.DataRect();
    for (const wxPoint &pt : defects)
    {
        if (!region.Contains(pt))
            continue;
        img.Pixel(pt.x, pt.y) = DefectNeighbourMedian(img, region, pt.x, pt.y);
    }
    return false;
}
