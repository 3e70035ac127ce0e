// The guider window's picture in the drawing layer's pixel format. The toolkit's bitmaps
// keep their pixels in another format and convert them again at every paint; for a picture
// that changes with every frame that conversion cost more than everything else the display
// does, so the picture is written once into a surface the paint copies from directly.
#include "guiding/display_picture.h"

#include <algorithm>
#include <cairo.h>
#include <cstdint>
#include <cstring>

#include <wx/dcmemory.h>
#include <wx/graphics.h>

DisplayPicture::~DisplayPicture()
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

bool DisplayPicture::Prepare(const wxSize &size)
{
    if (size.GetWidth() <= 0 || size.GetHeight() <= 0)
        return false;
    if (m_surface && size == m_size)
        return true;
    if (m_surface)
        cairo_surface_destroy(m_surface);
    m_surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.GetWidth(), size.GetHeight());
    if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(m_surface);
        m_surface = nullptr;
        m_size = wxSize();
        return false;
    }
    m_size = size;
    return true;
}

template <typename Fill> void DisplayPicture::Write(Fill fill)
{
    cairo_surface_flush(m_surface);
    unsigned char *data = cairo_image_surface_get_data(m_surface);
    const int stride = cairo_image_surface_get_stride(m_surface);
    const int w = m_size.GetWidth();
    for (int y = 0; y < m_size.GetHeight(); y++)
    {
        uint32_t *row = reinterpret_cast<uint32_t *>(data + size_t(y) * size_t(stride));
        const int set = fill(row, y);
        std::memset(row + set, 0, size_t(w - set) * sizeof(uint32_t));
    }
    cairo_surface_mark_dirty(m_surface);
}

void DisplayPicture::Set(const wxImage &shown, const wxSize &size)
{
    if (!Prepare(size))
        return;
    const bool haveImage = shown.IsOk();
    const int iw = haveImage ? std::min(size.GetWidth(), shown.GetWidth()) : 0;
    const int ih = haveImage ? std::min(size.GetHeight(), shown.GetHeight()) : 0;
    const unsigned char *in = haveImage ? shown.GetData() : nullptr;
    const size_t inStride = haveImage ? size_t(shown.GetWidth()) * 3 : 0;
    Write([&](uint32_t *row, int y) {
        if (y >= ih)
            return 0;
        const unsigned char *p = in + size_t(y) * inStride;
        for (int x = 0; x < iw; x++, p += 3)
            row[x] = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
        return iw;
    });
}

void DisplayPicture::SetGrey(const unsigned short *values, const unsigned char *table, int width, int height,
                             const wxSize &size)
{
    if (!Prepare(size))
        return;
    const int iw = values ? std::min(size.GetWidth(), width) : 0;
    const int ih = values ? std::min(size.GetHeight(), height) : 0;
    Write([&](uint32_t *row, int y) {
        if (y >= ih)
            return 0;
        const unsigned short *v = values + size_t(y) * size_t(width);
        // The same grey in all three channels.
        if (table)
            for (int x = 0; x < iw; x++)
                row[x] = 0x010101u * table[v[x]];
        else
            for (int x = 0; x < iw; x++)
                row[x] = 0x010101u * (v[x] & 0xffu);
        return iw;
    });
}

void DisplayPicture::Paint(wxDC &dc) const
{
    if (!m_surface)
        return;
    wxGraphicsContext *gc = dc.GetGraphicsContext();
    cairo_t *cr = gc ? static_cast<cairo_t *>(gc->GetNativeContext()) : nullptr;
    if (!cr)
    {
        dc.DrawBitmap(ToBitmap(), 0, 0);
        return;
    }
    cairo_save(cr);
    cairo_set_source_surface(cr, m_surface, 0, 0);
    cairo_rectangle(cr, 0, 0, m_size.GetWidth(), m_size.GetHeight());
    cairo_fill(cr);
    cairo_restore(cr);
}

wxImage DisplayPicture::Region(const wxSize &size) const
{
    const int w = std::min(size.GetWidth(), m_size.GetWidth()), h = std::min(size.GetHeight(), m_size.GetHeight());
    if (!m_surface || w <= 0 || h <= 0)
        return wxImage();
    cairo_surface_flush(m_surface);
    const unsigned char *data = cairo_image_surface_get_data(m_surface);
    const int stride = cairo_image_surface_get_stride(m_surface);
    wxImage img(w, h, false);
    unsigned char *out = img.GetData();
    for (int y = 0; y < h; y++)
    {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < w; x++, out += 3)
        {
            out[0] = static_cast<unsigned char>(row[x] >> 16);
            out[1] = static_cast<unsigned char>(row[x] >> 8);
            out[2] = static_cast<unsigned char>(row[x]);
        }
    }
    return img;
}

wxBitmap DisplayPicture::ToBitmap() const
{
    wxImage img = Region(m_size);
    return img.IsOk() ? wxBitmap(img) : wxBitmap();
}
