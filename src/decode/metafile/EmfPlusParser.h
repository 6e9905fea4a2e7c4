#pragma once
// The EMF+ records of an EMF's comments, read into the same list of commands as
// the GDI records around them. The object table (64 slots) lives here while the file is read:
// each drawing record's pen, brush, path, font, format and image are looked up as the record
// comes, so the commands hold them. Objects split over several records ("continued") are put
// together up to PlusMaxObjectBytes.
//
// The dual rule: once an EMF+ record has been read, the GDI records are the EMF+ drawing's
// fallback and are left out, except those that follow an EmfPlusGetDC up to the next EMF+
// record (GDI+ hands the device context to GDI there).

#include "EmfPlus.h"
#include "Reader.h"
#include "Records.h"

#include <array>
#include <memory>

namespace metafile {

class PlusParser {
public:
    explicit PlusParser(Drawing &drawing) : d(drawing) {}

    // True when the comment whose data (past the comment's DataSize field) r reads holds EMF+.
    static bool isPlusComment(const Reader &data);
    // Reads the EMF+ records of one comment's data (the identifier first). False when the
    // drawing holds as many commands as it may.
    bool comment(Reader data);
    // Whether a GDI record at this point is drawn.
    bool gdiDrawn() const { return !seen || haveDC; }

    // Bounds the nesting of metafiles in metafile images.
    static constexpr int MaxNesting = 2;

private:
    struct Object {
        PlusObjectType type{};
        std::shared_ptr<const PlusBrush> brush;
        std::shared_ptr<const PlusPen> pen;
        std::shared_ptr<const QPainterPath> path;
        std::shared_ptr<const PlusRegion> region;
        std::shared_ptr<const PlusImage> image;
        std::shared_ptr<const PlusFont> font;
        std::shared_ptr<const PlusStringFormat> format;
    };
    struct Pending {
        bool open = false;
        quint16 flags = 0;
        qint64 total = 0;
        QByteArray data;
    };

    void record(quint16 type, quint16 flags, Reader r);
    void object(quint16 flags, Reader r);
    void defineObject(quint8 id, PlusObjectType type, Reader r);
    void add(Op op, std::shared_ptr<PlusParams> p);
    bool drawRecord(PlusRecord type, quint16 flags, Reader &r);
    bool stateRecord(PlusRecord type, quint16 flags, Reader &r);

    std::shared_ptr<const PlusBrush> brushOf(quint16 flags, quint32 value) const;
    std::shared_ptr<const PlusPen> pen(quint32 id) const;
    const Object &slot(quint32 id, PlusObjectType type) const;

    Drawing &d;
    std::array<Object, PlusObjectSlots> table{};
    Pending pending;
    bool seen = false, haveDC = false, full = false;
};

// Combines two regions as a CombineMode says (a the current one, b the new one).
PlusRegion combineRegions(const PlusRegion &a, const PlusRegion &b, PlusCombine mode);

// Cardinal splines through points as Bezier curves (tension as GDI+ takes it; 0.5 by default).
QPainterPath plusCurve(const QPolygonF &points, double tension, bool closed, int offset = 0, int segments = -1);
// An arc of the ellipse in box from start through sweep degrees, clockwise with y down, as
// GDI+ measures them (angles of the ellipse itself, not of its circle).
QPainterPath plusArc(const QRectF &box, double start, double sweep, bool pie);

} // namespace metafile
