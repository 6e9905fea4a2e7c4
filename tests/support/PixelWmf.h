#pragma once
// Builds WMF files record by record whose units are pixels: a placeable box of the given size at
// 96 units an inch. For tests of how drawings are shown.

#include "decode/metafile/Gdi.h"
#include "decode/metafile/Metafile.h"
#include "decode/Picture.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QRect>
#include <QtEndian>

class PixelWmf {
public:
    explicit PixelWmf(QSize size) : box(size)
    {
        rec(metafile::WmfRecord::SetWindowOrg, {0, 0});
        rec(metafile::WmfRecord::SetWindowExt, {qint16(size.height()), qint16(size.width())});
    }
    PixelWmf &rec(metafile::WmfRecord function, const QList<qint16> &params)
    {
        QByteArray r(6, '\0');
        qToLittleEndian<quint32>(quint32(3 + params.size()), r.data());
        qToLittleEndian<quint16>(quint16(function), r.data() + 4);
        for (qint16 v : params) {
            char b[2];
            qToLittleEndian<qint16>(v, b);
            r.append(b, 2);
        }
        body += r;
        return *this;
    }
    PixelWmf &brush(QRgb c)
    {
        rec(metafile::WmfRecord::CreateBrushIndirect,
            {qint16(metafile::BrushStyle::Solid), qint16(qRed(c) | qGreen(c) << 8), qint16(qBlue(c)), 0});
        return rec(metafile::WmfRecord::SelectObject, {qint16(objects++)});
    }
    PixelWmf &pen(metafile::PenStyle style, QRgb c)
    {
        rec(metafile::WmfRecord::CreatePenIndirect,
            {qint16(style), 0, 0, qint16(qRed(c) | qGreen(c) << 8), qint16(qBlue(c))});
        return rec(metafile::WmfRecord::SelectObject, {qint16(objects++)});
    }
    PixelWmf &line(QPoint from, QPoint to)
    {
        rec(metafile::WmfRecord::MoveTo, {qint16(from.y()), qint16(from.x())});
        return rec(metafile::WmfRecord::LineTo, {qint16(to.y()), qint16(to.x())});
    }
    PixelWmf &ellipse(const QRect &r)
    {
        return rec(metafile::WmfRecord::Ellipse,
                   {qint16(r.bottom() + 1), qint16(r.right() + 1), qint16(r.top()), qint16(r.left())});
    }
    // count ellipses of 10 to 90 pixels across, strewn over the box the same way each time
    // (filled with the brush selected, outlined with the default one-pixel black pen).
    PixelWmf &strewn(int count)
    {
        QRandomGenerator random(7);
        for (int i = 0; i < count; ++i) {
            const int side = 10 + int(random.bounded(80));
            const int x = int(random.bounded(box.width())) - side / 2;
            const int y = int(random.bounded(box.height())) - side / 2;
            ellipse(QRect(x, y, side, side));
        }
        return *this;
    }
    PixelWmf &text(int x, int y, int height, const QByteArray &s)
    {
        QByteArray font(18, '\0');
        qToLittleEndian<qint16>(qint16(height), font.data());
        qToLittleEndian<qint16>(400, font.data() + 8);
        font += QByteArray("Sans").leftJustified(32, '\0');
        QByteArray r(6, '\0');
        qToLittleEndian<quint32>(quint32(3 + font.size() / 2), r.data());
        qToLittleEndian<quint16>(quint16(metafile::WmfRecord::CreateFontIndirect), r.data() + 4);
        body += r + font;
        rec(metafile::WmfRecord::SelectObject, {qint16(objects++)});
        QByteArray t = s.size() % 2 ? s + '\0' : s;
        QList<qint16> params{qint16(s.size())};
        for (int k = 0; k < t.size(); k += 2)
            params.append(qFromLittleEndian<qint16>(t.constData() + k));
        params << qint16(y) << qint16(x);
        return rec(metafile::WmfRecord::TextOut, params);
    }
    QByteArray file() const
    {
        QByteArray out(22, '\0');
        qToLittleEndian<quint32>(metafile::WmfPlaceableKey, out.data());
        qToLittleEndian<qint16>(qint16(box.width()), out.data() + 10);
        qToLittleEndian<qint16>(qint16(box.height()), out.data() + 12);
        qToLittleEndian<quint16>(96, out.data() + 14);
        QByteArray header(18, '\0');
        qToLittleEndian<quint16>(metafile::WmfMemoryMetafile, header.data());
        qToLittleEndian<quint16>(metafile::WmfHeaderWords, header.data() + 2);
        qToLittleEndian<quint16>(0x300, header.data() + 4);
        return out + header + body + QByteArray::fromHex("030000000000");
    }
    Picture picture() const { return Picture::fromVector(metafile::load(file())); }

private:
    QSize box;
    QByteArray body;
    int objects = 0;
};
