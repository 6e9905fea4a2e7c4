#pragma once
// Little-endian reader over a byte range. Every read is bounds-checked; reading past the end
// throws Failure, so parsers never touch memory outside the file.

#include "common/Failure.h"
#include "texts.h"

#include <cstring>
#include <QByteArray>
#include <QString>
#include <QtEndian>

namespace metafile {

class Reader {
public:
    Reader() = default;
    Reader(const char *data, qsizetype size) : base(data), length(size < 0 ? 0 : size) {}
    explicit Reader(const QByteArray &bytes) : Reader(bytes.constData(), bytes.size()) {}

    qsizetype size() const { return length; }
    qsizetype pos() const { return at; }
    qsizetype remaining() const { return length - at; }
    bool has(qsizetype n) const { return n >= 0 && n <= length - at; }

    void seek(qsizetype p)
    {
        if (p < 0 || p > length)
            fail();
        at = p;
    }
    void skip(qsizetype n)
    {
        need(n);
        at += n;
    }

    quint8 u8()
    {
        need(1);
        return quint8(base[at++]);
    }
    quint16 u16() { return take<quint16>(); }
    qint16 i16() { return take<qint16>(); }
    quint32 u32() { return take<quint32>(); }
    qint32 i32() { return take<qint32>(); }
    float f32()
    {
        const quint32 bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    QByteArray bytes(qsizetype n)
    {
        need(n);
        QByteArray out(base + at, n);
        at += n;
        return out;
    }

    // A reader over the next n bytes; this reader moves past them.
    Reader sub(qsizetype n)
    {
        need(n);
        Reader r(base + at, n);
        at += n;
        return r;
    }

    // A reader over [offset, offset + n) of this range, independent of the position.
    Reader slice(qint64 offset, qint64 n) const
    {
        if (offset < 0 || n < 0 || offset > length || n > length - offset)
            fail();
        return Reader(base + offset, qsizetype(n));
    }

    const char *data() const { return base; }

    [[noreturn]] static void fail() { throw Failure(texts::recordOutOfRange); }

private:
    void need(qsizetype n) const
    {
        if (!has(n))
            fail();
    }
    template <class T>
    T take()
    {
        need(qsizetype(sizeof(T)));
        const T v = qFromLittleEndian<T>(base + at);
        at += qsizetype(sizeof(T));
        return v;
    }

    const char *base = nullptr;
    qsizetype length = 0;
    qsizetype at = 0;
};

} // namespace metafile
