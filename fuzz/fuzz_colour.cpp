// libFuzzer entry: colour profiles as pictures carry them, and their conversion to the display's
// colours. The first byte picks the way in (its value modulo 6), the rest is:
//   0  a JPEG: its ICC chunks put together, then decoded (converted block by block on the fast
//      path, or whole on Qt's reader's picture);
//   1  a bitmap with its file header, 2  a bare DIB: the colour space of its V4/V5 header read
//      (an embedded profile, or one built from calibrated endpoints and gammas), then decoded;
//   3  an icon: its PNG entry's profile as Qt's reader reads it, then converted;
//   4  a picture's profile: the conversion of each pixel layout made and applied;
//   5  a display's profile: taken as the display's, a Display P3 picture converted to it.
// A Failure is an accepted outcome; a crash, a sanitizer report or a hang is not. Pictures
// declared larger than 4 megapixels are refused through the admit hook.
//   build-fuzz/fuzz/fuzz_colour -max_total_time=600 -timeout=30 corpus/ seeds/

#include "Harness.h"

#include "common/Failure.h"
#include "decode/colour.h"
#include "decode/decode.h"
#include "decode/profiles.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <lcms2.h>

namespace {

// Display P3, made once.
const QByteArray &displayP3()
{
    static const QByteArray bytes = [] {
        const cmsCIExyY white = {0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
        const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, params);
        cmsToneCurve *curves[3] = {curve, curve, curve};
        cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(curve);
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem(profile, nullptr, &size);
        QByteArray out(qsizetype(size), '\0');
        cmsSaveProfileToMem(profile, out.data(), &size);
        cmsCloseProfile(profile);
        return out;
    }();
    return bytes;
}

// A small picture of every kind of pixel the layouts hold.
QImage pixels(QImage::Format format)
{
    QImage image(16, 4, format);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 17, y * 80, 255 - x * 17, 128 + x * 8));
    return image;
}

quint32 decoded(const QByteArray &bytes, const char *name)
{
    decode::Control control;
    control.admit = [](QSize declared) {
        if (qint64(declared.width()) * declared.height() > 4LL * 1000 * 1000)
            throw Failure(QStringLiteral("larger than the fuzzer decodes"));
    };
    try {
        return sum(decode::decodeBytes(bytes, QLatin1String(name), control).image());
    } catch (const Failure &) {
        return 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    volatile quint32 seen = 0;
    switch (data[0] % 6) {
    case 0:
        seen = seen + quint32(decode::jpegIccProfile(bytes).size());
        seen = seen + decoded(bytes, "a.jpg");
        break;
    case 1:
        seen = seen + quint32(decode::bitmapIccProfile(bytes, 14).size());
        seen = seen + decoded(bytes, "a.bmp");
        break;
    case 2:
        seen = seen + quint32(decode::bitmapIccProfile(bytes, 0).size());
        seen = seen + decoded(bytes, "a.dib");
        break;
    case 3: seen = seen + decoded(bytes, "a.ico"); break;
    case 4: {
        using decode::colour::Layout;
        for (Layout layout : {Layout::Rgb32, Layout::Argb32, Layout::Grey32, Layout::Cmyk, Layout::CmykInverted}) {
            QImage image = pixels(QImage::Format_ARGB32);
            decode::colour::Conversion::of(bytes, layout)
                .apply(image.bits(), image.bytesPerLine(), image.width(), image.height());
            seen = seen + sum(image);
        }
        for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_Indexed8, QImage::Format_Grayscale8})
            seen = seen + sum(decode::colour::converted(pixels(QImage::Format_RGB32).convertToFormat(format), bytes));
        break;
    }
    case 5:
        decode::setDisplayProfile(bytes);
        seen = seen + sum(decode::colour::converted(pixels(QImage::Format_ARGB32), displayP3()));
        decode::setDisplayProfile({});
        break;
    }
    return 0;
}
