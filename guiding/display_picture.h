// The guider window's picture: the frame as shown, at the top left of a black window-sized
// area, kept in the drawing layer's own pixel format so that a paint copies it as it is.
#ifndef QOR_GUIDING_DISPLAY_PICTURE_H
#define QOR_GUIDING_DISPLAY_PICTURE_H

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/image.h>

typedef struct _cairo_surface cairo_surface_t;

class DisplayPicture
{
public:
    DisplayPicture() = default;
    ~DisplayPicture();
    DisplayPicture(const DisplayPicture &) = delete;
    DisplayPicture &operator=(const DisplayPicture &) = delete;

    // `shown` at the top left of a black picture of `size`, cropped where larger. The
    // picture's memory is kept while the size stays.
    void Set(const wxImage &shown, const wxSize &size);
    // The same for a grey image of `width` x `height` values, each taken through `table` when
    // given, else already 8-bit.
    void SetGrey(const unsigned short *values, const unsigned char *table, int width, int height,
                 const wxSize &size);
    bool IsOk() const { return m_surface != nullptr; }
    wxSize GetSize() const { return m_size; }
    // Draws the picture with its corner at the DC's origin.
    void Paint(wxDC &dc) const;
    // The picture as a bitmap (a cut-out to save); an invalid bitmap when there is none.
    wxBitmap ToBitmap() const;
    // The picture's top left `size` as an image.
    wxImage Region(const wxSize &size) const;

private:
    // Keeps a surface of `size`; false when none could be had.
    bool Prepare(const wxSize &size);
    // Writes each row of the picture: `fill(row, y)` sets the first pixels of row y and returns
    // how many it set; the rest of the row is black.
    template <typename Fill> void Write(Fill fill);

    cairo_surface_t *m_surface = nullptr;
    wxSize m_size;
};

#endif
