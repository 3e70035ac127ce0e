/*
 * Creates the platform's port object and changes chosen bits of its byte by reading, merging and
 * writing back.
 */
#include "mounts/parallelport.h"

#include "mounts/parallelport_win32.h"

#include "core/debuglog.h"
#include "core/error_info.h"

ParallelPort *ParallelPort::ParallelPortFactory()
{
    return new ParallelPortWin32();
}

// With orig 0x0f, clearBits 0x01 and setBits 0x10, the byte written is 0x0e | 0x10 = 0x1e. If the
// read fails, nothing is written.
bool ParallelPort::ManipulateByte(unsigned char clearBits, unsigned char setBits)
{
    try
    {
        unsigned char orig = 0;
        if (ReadByte(orig))
            throw ERROR_INFO_AT(56, "ParallelPort: ReadByte failed");

        // A bit named in both masks ends up set.
        unsigned char data = (unsigned char)((orig & ~clearBits) | setBits);
        Debug.AddLine("ParallelPort::ManipulateByte: orig=0x%x clearBits=0x%x setBits=0x%x data=0x%x", orig,
                      clearBits, setBits, data);

        if (WriteByte(data))
            throw ERROR_INFO_AT(69, "ParallelPort: WriteByte failed");
    }
    catch (const wxString &msg)
    {
        Debug.Write(msg + "\n");
        return true;
    }
    return false;
}
