#pragma once
// Colour management: a picture that carries a colour profile is shown in the colours its profile
// says, its pixels converted (Little CMS 2, relative colorimetric with black point compensation)
// to the display's profile while it is decoded. Pictures without a profile, pictures whose
// profile gives the display's own colours (an sRGB picture on an sRGB display) and metafiles are
// shown as stored, at no cost: no conversion is made and no pixel is visited.

#include <QByteArray>
#include <QImage>

#include <memory>

namespace decode {

// The display's profile, which pictures are converted to: the bytes of an ICC profile, empty
// for sRGB. Bytes that are no RGB profile a picture can be converted to count as sRGB. Safe from
// any thread; a decode under way finishes in the profile it began with.
void setDisplayProfile(const QByteArray &icc);
QByteArray displayProfile();

// Whether pictures are converted at all; on unless turned off. Off, every picture is shown as
// stored and no profile is even read: what a benchmark measures conversion against.
void setColourManaged(bool on);
bool colourManaged();

// Takes the screen's own profile (platform::screenColourProfile) as the display's: start-up
// calls it once, and it may be called again whenever the screen's profile may have changed.
void useScreenColourProfile();

namespace colour {

// How pixels lie in memory before their conversion, four bytes each. After it they are in
// QImage::Format_RGB32 order (Format_ARGB32 for Argb32).
enum class Layout : quint8 {
    Rgb32,        // QImage::Format_RGB32
    Argb32,       // QImage::Format_ARGB32, whose alpha is kept
    Grey32,       // a grey level in each colour byte of Format_RGB32 (a grey JPEG as it is decoded)
    Cmyk,         // C, M, Y, K: 0 is no ink
    CmykInverted, // C, M, Y, K as Adobe writes them: 255 is no ink
};

// The conversion of pixels coded in one profile to the display's, for one layout. Null where the
// picture is shown as stored: no profile, one that does not read or does not suit the layout (a
// damaged profile, an RGB profile on a grey picture, a device link), or one that gives the
// display's own colours. Made once for each profile and display (the profile's bytes tell it),
// then shared; safe to apply from several threads at once.
class Conversion {
public:
    Conversion() = default;
    static Conversion of(const QByteArray &icc, Layout layout);

    explicit operator bool() const { return bool(transform); }
    // Converts rows of width pixels in place, stride bytes apart.
    void apply(uchar *pixels, qsizetype stride, int width, int rows) const;
    // True when the program works the conversion out from tables of its own (an RGB or grey
    // picture of primaries and curves to such a display), false where Little CMS converts.
    bool byTables() const;

    struct Transform;

private:
    Conversion(std::shared_ptr<const Transform> made, Layout as) : transform(std::move(made)), layout(as) {}
    std::shared_ptr<const Transform> transform;
    Layout layout = Layout::Rgb32;
};

// A picture from one of Qt's readers in the display's colours, as coded in the profile icc:
// a palette's colours are converted, other pixels in place (turned into Format_RGB32 or
// Format_ARGB32 first). The image as it is where the conversion is null.
QImage converted(QImage image, const QByteArray &icc);

// The conversion of a picture's rows while a decoder writes them from the top. The rows written
// are converted in blocks: for a large picture on a helper thread while the decoder goes on (on
// the decoder's own thread too when the helper falls behind or is busy with another picture),
// else on the decoder's thread at once. With a null conversion every row written counts as
// converted. The pixels must outlive the object, whose end waits until no helper touches them.
class RowConversion {
public:
    RowConversion(const Conversion &conversion, uchar *pixels, qsizetype stride, int width, int height);
    ~RowConversion();
    RowConversion(const RowConversion &) = delete;
    RowConversion &operator=(const RowConversion &) = delete;

    // The rows above rows are written. Returns how many top rows are converted.
    int written(int rows);
    // Converts the rows above rows (written already) that are not yet, on this thread where the
    // helper has not taken them, and waits for those it has. Returns how many top rows are
    // converted, rows or more.
    int complete(int rows);

    struct Shared;

private:
    std::shared_ptr<Shared> shared;
};

// For tests: how many transforms were made since the program started.
int transformsMade();

} // namespace colour

} // namespace decode
