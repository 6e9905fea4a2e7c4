#include "jpeg.h"

#include "BufferPool.h"
#include "colour.h"
#include "common/Failure.h"
#include "formats.h"
#include "texts.h"

#include <algorithm>
#include <memory>

#ifdef ZORVAN_HAVE_LIBJPEG
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>
// After jpeglib.h, whose types it uses.
#include <jerror.h>
#endif

#include <QIODevice>

namespace decode {

#ifdef ZORVAN_HAVE_LIBJPEG

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the decode, which gives up. Warnings (a cut file, a damaged block) only count: the decoder
// goes on and fills what is missing, as the general reader would.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void onFatalError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

void onMessage(j_common_ptr, int) {}

// Why a decode was given up from outside libjpeg's own errors.
enum class GaveUp { No, Stopped, TooManyScans };

// The decompressor, its state on the heap so the jump back leaves nothing half-destroyed.
struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    jpeg_progress_mgr progress{};
    const std::atomic<bool> *stop = nullptr;
    const Filling *filling = nullptr;         // who is told of the rows in, while they come
    colour::RowConversion *colours = nullptr; // converts the rows to the display's colours
    int shown = 0;                            // the rows filling was told of
    GaveUp gaveUp = GaveUp::No;
    bool created = false;
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// libjpeg calls this between rows and, while it takes in a progressive picture's scans, between
// the rows of each scan: where a decode can be stopped, and where a scan beyond the limit is
// seen even when the file hid it from the count made beforehand.
void onProgress(j_common_ptr common)
{
    auto *d = static_cast<Decompressor *>(common->client_data);
    if (d->stop && d->stop->load(std::memory_order_relaxed))
        d->gaveUp = GaveUp::Stopped;
    else if (d->info.input_scan_number > MaxJpegScans)
        d->gaveUp = GaveUp::TooManyScans;
    if (d->gaveUp != GaveUp::No)
        std::longjmp(d->errors.jump, 1);
}

// Tells filling of the top rows converted, when there are more than it was told of.
void tellConverted(Decompressor &d, int converted)
{
    if (converted > d.shown && d.filling && d.filling->progressed) {
        d.shown = converted;
        d.filling->progressed(converted);
    }
}

// Reads the rows from the decoder's current one up to (not including) row to into the
// picture's rows, 16 at a time, handing each block to the colour conversion; filling learns of
// the rows once they are converted. False when libjpeg gave up.
bool readRows(Decompressor &d, uchar *pixels, qsizetype stride, JDIMENSION to)
{
    if (setjmp(d.errors.jump))
        return false;
    JSAMPROW rows[16];
    while (d.info.output_scanline < to) {
        const JDIMENSION first = d.info.output_scanline;
        const JDIMENSION n = std::min<JDIMENSION>(to - first, 16);
        for (JDIMENSION i = 0; i < n; ++i)
            rows[i] = pixels + qsizetype(first + i) * stride;
        if (jpeg_read_scanlines(&d.info, rows, n) == 0)
            return false;
        tellConverted(d, d.colours->written(int(d.info.output_scanline)));
    }
    return true;
}

enum class Started { Failed, NotTaken, TooLarge, Ready };

// Reads the header and checks what it declares.
// libjpeg's input from a device, read a block at a time as the decoder needs it: a large file
// is never held whole, and its top rows are decoded after reading only the start of it. At the
// device's end an end marker is made up, with a warning, as libjpeg's own sources do: what is
// missing is filled in.
struct DeviceSource {
    jpeg_source_mgr pub{};
    QIODevice *device = nullptr;
    QByteArray block = QByteArray(64 * 1024, Qt::Uninitialized);

    static DeviceSource *of(j_decompress_ptr info) { return reinterpret_cast<DeviceSource *>(info->src); }
    static void start(j_decompress_ptr) {}
    static void end(j_decompress_ptr) {}
    static boolean fill(j_decompress_ptr info)
    {
        DeviceSource *self = of(info);
        static const JOCTET endMarker[2] = {0xFF, JPEG_EOI};
        const qint64 n = self->device->read(self->block.data(), self->block.size());
        if (n <= 0) {
            WARNMS(info, JWRN_JPEG_EOF);
            self->pub.next_input_byte = endMarker;
            self->pub.bytes_in_buffer = 2;
        } else {
            self->pub.next_input_byte = reinterpret_cast<const JOCTET *>(self->block.constData());
            self->pub.bytes_in_buffer = size_t(n);
        }
        return TRUE;
    }
    static void skip(j_decompress_ptr info, long count)
    {
        DeviceSource *self = of(info);
        while (count > long(self->pub.bytes_in_buffer)) {
            count -= long(self->pub.bytes_in_buffer);
            fill(info);
        }
        if (count > 0) {
            self->pub.next_input_byte += count;
            self->pub.bytes_in_buffer -= size_t(count);
        }
    }
    void install(j_decompress_ptr info)
    {
        pub.init_source = start;
        pub.fill_input_buffer = fill;
        pub.skip_input_data = skip;
        pub.resync_to_restart = jpeg_resync_to_restart;
        pub.term_source = end;
        info->src = &pub;
    }
};

// Where the decoder reads from: bytes in memory, or a device read as it goes.
struct Input {
    const QByteArray *bytes = nullptr;
    DeviceSource *device = nullptr;
};

Started readHeader(Decompressor &d, const Input &input)
{
    if (setjmp(d.errors.jump))
        return Started::Failed;
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.info.client_data = &d;
    d.progress.progress_monitor = onProgress;
    d.info.progress = &d.progress;
    if (input.device)
        input.device->install(&d.info);
    else
        jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char *>(input.bytes->constData()),
                     static_cast<unsigned long>(input.bytes->size()));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return Started::Failed;
    if (d.info.image_width == 0 || d.info.image_height == 0)
        return Started::NotTaken;
    if (qint64(d.info.image_width) * d.info.image_height > MaxPixels)
        return Started::TooLarge;
    return Started::Ready;
}

// True for a picture coded in inks.
bool isCmyk(const Decompressor &d)
{
    return d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
}

// The conversion of the decoded pixels to the display's colours, by the picture's profile.
// Inks come out as C, M, Y, K (YCCK turned into CMYK by libjpeg), inverted where an Adobe
// segment says so, as Adobe writes them; the others in Qt's RGB32 byte order, a grey level in
// each of the three colours.
colour::Conversion conversionFor(const Decompressor &d, const QByteArray &profile)
{
    if (isCmyk(d))
        return colour::Conversion::of(profile,
                                      d.info.saw_Adobe_marker ? colour::Layout::CmykInverted : colour::Layout::Cmyk);
    if (d.info.jpeg_color_space == JCS_GRAYSCALE)
        return colour::Conversion::of(profile, colour::Layout::Grey32);
    return colour::Conversion::of(profile, colour::Layout::Rgb32);
}

// Starts the decode, output in Qt's RGB32 byte order, or in inks for a picture coded in them (a
// progressive picture's scans are taken in here). False when libjpeg gave up.
bool begin(Decompressor &d)
{
    if (setjmp(d.errors.jump))
        return false;
        // BGRX in memory is Qt's RGB32 on little-endian machines; the X byte comes out as 0xFF.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    constexpr J_COLOR_SPACE rgb32 = JCS_EXT_BGRX;
#else
    constexpr J_COLOR_SPACE rgb32 = JCS_EXT_XRGB;
#endif
    d.info.out_color_space = isCmyk(d) ? JCS_CMYK : rgb32;
    jpeg_start_decompress(&d.info);
    return true;
}

void finish(Decompressor &d)
{
    if (setjmp(d.errors.jump))
        return; // every row is in; trouble after the last one changes nothing
    jpeg_finish_decompress(&d.info);
}

// The failure for a decode given up from outside; nothing when libjpeg gave up by itself.
void throwIfGaveUp(const Decompressor &d)
{
    if (d.gaveUp == GaveUp::Stopped)
        throw Failure(texts::stopped(), Failure::Code::Stopped);
    if (d.gaveUp == GaveUp::TooManyScans)
        throw Failure(texts::tooManyScans(MaxJpegScans));
}

// Notes the scans taken in, whichever way the decode ends.
struct ScanCount {
    const Decompressor &d;
    Work *work;
    ~ScanCount()
    {
        if (work)
            work->scans = d.info.input_scan_number;
    }
};

} // namespace

bool haveFastJpeg() { return true; }

namespace {

std::optional<QImage> decode(const Input &input, const Control &control, const QByteArray &profile)
{
    auto d = std::make_unique<Decompressor>();
    d->info.err = jpeg_std_error(&d->errors.pub);
    d->errors.pub.error_exit = onFatalError;
    d->errors.pub.emit_message = onMessage;
    d->stop = control.stop;
    if (control.work)
        ++control.work->decoderRuns;
    const ScanCount counted{*d, control.work};
    const FirstRows *first = control.first;
    const Started started = readHeader(*d, input);
    if (started == Started::TooLarge)
        throw Failure(texts::tooLarge(d->info.image_width, d->info.image_height));
    if (started != Started::Ready)
        return std::nullopt;
    // A picture in inks is taken only with a profile that says what its inks look like; without
    // one it is left to the general reader.
    const colour::Conversion conversion = conversionFor(*d, profile);
    if (isCmyk(*d) && !conversion)
        return std::nullopt;
    // The size as libjpeg reads it, offered before libjpeg or we allocate for it.
    const QSize declared(int(d->info.image_width), int(d->info.image_height));
    if (control.admit)
        control.admit(declared);
    // Several scans are all taken in before the first row comes out.
    if (control.wholeOnly && (!control.filling || jpeg_has_multiple_scans(&d->info)) &&
        qint64(declared.width()) * declared.height() >= TopFirstMinRestPixels)
        control.wholeOnly();
    if (!begin(*d)) {
        throwIfGaveUp(*d);
        return std::nullopt;
    }
    const int width = int(d->info.output_width), height = int(d->info.output_height);
    if (d->info.output_components != 4 || width <= 0 || height <= 0)
        return std::nullopt;
    QImage image = BufferPool::instance().allocate(QSize(width, height), QImage::Format_RGB32);
    // Taken once: after the picture is handed over, a non-const access would copy it.
    uchar *pixels = image.bits();
    const qsizetype stride = image.bytesPerLine();
    colour::RowConversion colours(conversion, pixels, stride, width, height);
    d->colours = &colours;
    if (const Filling *filling = control.filling) {
        d->filling = filling;
        if (filling->begun)
            filling->begun(image);
    }
    if (first && first->show && first->rows > 0 && first->rows < height &&
        qint64(height - first->rows) * width >= TopFirstMinRestPixels) {
        if (!readRows(*d, pixels, stride, JDIMENSION(first->rows))) {
            throwIfGaveUp(*d);
            return std::nullopt;
        }
        tellConverted(*d, colours.complete(first->rows));
        first->show(image);
    }
    if (!readRows(*d, pixels, stride, JDIMENSION(height))) {
        throwIfGaveUp(*d);
        return std::nullopt;
    }
    tellConverted(*d, colours.complete(height));
    finish(*d);
    return image;
}

} // namespace

std::optional<QImage> decodeJpegFast(const QByteArray &bytes, const Control &control, const QByteArray &profile)
{
    if (bytes.size() < 4 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8)
        return std::nullopt;
    return decode(Input{&bytes, nullptr}, control, profile);
}

std::optional<QImage> decodeJpegFast(QIODevice &device, const Control &control, const QByteArray &profile)
{
    char start[2];
    if (device.peek(start, 2) != 2 || uchar(start[0]) != 0xFF || uchar(start[1]) != 0xD8)
        return std::nullopt;
    DeviceSource source;
    source.device = &device;
    return decode(Input{nullptr, &source}, control, profile);
}

#else

bool haveFastJpeg() { return false; }

std::optional<QImage> decodeJpegFast(const QByteArray &, const Control &, const QByteArray &) { return std::nullopt; }

std::optional<QImage> decodeJpegFast(QIODevice &, const Control &, const QByteArray &) { return std::nullopt; }

#endif

} // namespace decode
