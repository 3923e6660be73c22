// Picture transfer of the native window layer on FLTK 1.3 / X11.
// Pairs with fltk_main_window.cpp, whose paint hook calls it with the picture of an image view.
//
// [X] 24-bit true-colour screens: one pass into the screen's 32-bit pixels and one XShmPutImage
// [X] shared memory where the server can attach it, else the same pixels through XPutImage
// [X] other screens: FLTK's fl_draw_image, row by row
// [X] the segment is marked for removal right after the program attached it, so it goes with the
//     process whatever happens to the X connection
// [X] the transfer buffer holds only the part of the picture that is shown, from any column and row
//
// Known issues:
// - The server reads a shared segment when it gets to the request; a later paint that writes into it
//   before then can only bring a newer picture forward.

#include "gui/fltk/fltk_picture_transfer.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "gui/picture.h"
#include "gui/picture_rows.h"

namespace {

// True when the screen takes 32-bit pixels 0x00RRGGBB in little-endian order, which the picture's
// blue, green, red bytes become by adding one zero byte: the common 24-bit true-colour screen.
bool ScreenTakesBlueGreenRedPixels()
{
    static const bool takes = [] {
        if (fl_display == nullptr || fl_visual == nullptr)
            return false;
        const Visual* visual = fl_visual->visual;
        if (fl_visual->depth != 24 || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
            visual->blue_mask != 0xff || ImageByteOrder(fl_display) != LSBFirst)
            return false;
        int count = 0;
        bool found = false;
        if (XPixmapFormatValues* formats = XListPixmapFormats(fl_display, &count)) {
            for (int i = 0; i < count; ++i)
                if (formats[i].depth == 24)
                    found = formats[i].bits_per_pixel == 32;
            XFree(formats);
        }
        return found;
    }();
    return takes;
}

struct PictureSource {
    const uint8_t* pixels;
    int32_t height;
    int32_t stride;
    int left;  // the part's first column and row in the picture
    int top;
};

// Hands FLTK one screen row of the part at a time as R, G, B from the bottom-up B-G-R layout; swapping
// the outer bytes of each pixel turns B, G, R back into R, G, B.
void ReadPictureRow(void* data, int x, int y, int width, uchar* row)
{
    const auto* source = static_cast<const PictureSource*>(data);
    const uint8_t* pixel = source->pixels +
                           static_cast<size_t>(source->height - 1 - (source->top + y)) * source->stride +
                           3 * static_cast<size_t>(source->left + x);
    SwapPictureRow(pixel, row, static_cast<size_t>(width));
}

bool attachFailed = false;

int NoteAttachFailure(Display*, XErrorEvent*)
{
    attachFailed = true;
    return 0;
}

}  // namespace

// A picture buffer the X server reads through shared memory (MIT-SHM), which spares the copy of the
// pixels through the X connection.
class CPictureTransfer::CSharedImage {
public:
    // Null when the server cannot attach the segment (a remote display, no extension, no memory).
    static std::unique_ptr<CSharedImage> Make(int width, int height);
    ~CSharedImage();

    uint8_t* Row(int y)
    {
        return reinterpret_cast<uint8_t*>(image->data) + static_cast<size_t>(y) * image->bytes_per_line;
    }
    int Width() const { return image->width; }
    int Height() const { return image->height; }
    void Put(int x, int y)
    {
        XShmPutImage(fl_display, fl_window, fl_gc, image, 0, 0, x, y, static_cast<unsigned>(image->width),
                     static_cast<unsigned>(image->height), False);
    }

private:
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    bool attached = false;
};

std::unique_ptr<CPictureTransfer::CSharedImage> CPictureTransfer::CSharedImage::Make(int width, int height)
{
    static const bool available = XShmQueryExtension(fl_display) != False;
    static bool refused = false;
    if (!available || refused)
        return nullptr;
    auto picture = std::unique_ptr<CSharedImage>(new CSharedImage());
    picture->segment.shmid = -1;
    picture->image = XShmCreateImage(fl_display, fl_visual->visual, 24, ZPixmap, nullptr, &picture->segment,
                                     static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (picture->image == nullptr)
        return nullptr;
    picture->segment.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(picture->image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (picture->segment.shmid < 0)
        return nullptr;
    void* address = shmat(picture->segment.shmid, nullptr, 0);
    // Marked for removal at once: the segment then lives exactly as long as its attachments, the
    // program's and the server's, and goes with the process whatever happens to the connection. The
    // server can still attach a marked segment by its identifier.
    shmctl(picture->segment.shmid, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1))
        return nullptr;
    picture->segment.shmaddr = static_cast<char*>(address);
    picture->image->data = picture->segment.shmaddr;
    picture->segment.readOnly = False;
    // The server answers a failed attach with an X error; it is caught here instead of the layer's
    // handler.
    XSync(fl_display, False);
    attachFailed = false;
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(NoteAttachFailure);
    const Status status = XShmAttach(fl_display, &picture->segment);
    XSync(fl_display, False);
    XSetErrorHandler(previous);
    if (status == False || attachFailed) {
        refused = true;
        return nullptr;
    }
    picture->attached = true;
    return picture;
}

CPictureTransfer::CSharedImage::~CSharedImage()
{
    if (attached) {
        XShmDetach(fl_display, &segment);
        XSync(fl_display, False);
    }
    if (image != nullptr) {
        image->data = nullptr;
        XDestroyImage(image);
    }
    if (segment.shmaddr != nullptr)
        shmdt(segment.shmaddr);
}

CPictureTransfer::CPictureTransfer() = default;
CPictureTransfer::~CPictureTransfer() = default;

void CPictureTransfer::Paint(const uint8_t* pixels, int32_t pictureWidth, int32_t pictureHeight, int left, int top,
                             int width, int height, int x, int y)
{
    if (width <= 0 || height <= 0)
        return;
    const int32_t stride = PictureStride(pictureWidth);
    // Row `row` of the part, in the bottom-up layout, from its first shown pixel.
    auto partRow = [&](int row) {
        return pixels + static_cast<size_t>(pictureHeight - 1 - (top + row)) * stride + 3 * static_cast<size_t>(left);
    };
    if (!ScreenTakesBlueGreenRedPixels()) {
        PictureSource source{pixels, pictureHeight, stride, left, top};
        fl_draw_image(ReadPictureRow, &source, x, y, width, height, 3);
        return;
    }
    // One pass into the screen's own pixel format and one transfer, instead of FLTK's row-by-row
    // conversion.
    if (shared == nullptr || shared->Width() != width || shared->Height() != height) {
        shared.reset();
        shared = CSharedImage::Make(width, height);
    }
    if (shared != nullptr) {
        for (int row = 0; row < height; ++row)
            ExpandPictureRow(partRow(row), shared->Row(row), static_cast<size_t>(width));
        shared->Put(x, y);
        return;
    }
    plain.resize(static_cast<size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row)
        ExpandPictureRow(partRow(row), plain.data() + static_cast<size_t>(row) * width * 4, static_cast<size_t>(width));
    XImage* image = XCreateImage(fl_display, fl_visual->visual, 24, ZPixmap, 0, reinterpret_cast<char*>(plain.data()),
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    if (image != nullptr) {
        XPutImage(fl_display, fl_window, fl_gc, image, 0, 0, x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
        image->data = nullptr;  // the buffer stays the transfer's
        XDestroyImage(image);
    }
}
