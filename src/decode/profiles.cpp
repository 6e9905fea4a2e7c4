#include "profiles.h"

#include <QBuffer>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <lcms2.h>
#include <vector>

namespace decode {

namespace {

// Reads n bytes at offset; fewer (or none) where the device ends.
QByteArray readAt(QIODevice &device, qint64 offset, qint64 n)
{
    // Not beyond the end: a buffer would complain of the position.
    if (offset < 0 || n <= 0 || (!device.isSequential() && offset >= device.size()) || !device.seek(offset))
        return {};
    return device.read(n);
}

// An APP2 segment's payload starts with this signature, then the chunk's sequence number
// (from 1) and the count of chunks, then the chunk's data.
constexpr char IccSignature[] = "ICC_PROFILE"; // with its terminating zero: 12 bytes
constexpr qint64 IccChunkHeader = 14;

struct IccChunk {
    int sequence = 0;
    int count = 0;
    QByteArray data;
};

} // namespace

QByteArray jpegIccProfile(QIODevice &device)
{
    const QByteArray start = readAt(device, 0, 2);
    if (start.size() < 2 || uchar(start[0]) != 0xFF || uchar(start[1]) != 0xD8)
        return {};
    std::vector<IccChunk> chunks;
    qint64 total = 0;
    bool damaged = false;
    qint64 at = 2;
    for (;;) {
        const QByteArray marker = readAt(device, at, 2);
        if (marker.size() < 2 || uchar(marker[0]) != 0xFF)
            break; // the end, or no marker where one belongs: what was found stands
        const uchar code = uchar(marker[1]);
        if (code == 0xFF) { // a fill byte
            ++at;
            continue;
        }
        if (code == 0xDA || code == 0xD9) // the first scan, or the end: no profile after it
            break;
        if (code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) { // no length
            at += 2;
            continue;
        }
        const QByteArray lengthBytes = readAt(device, at + 2, 2);
        if (lengthBytes.size() < 2)
            break;
        const qint64 length = qFromBigEndian<quint16>(lengthBytes.constData());
        if (length < 2)
            break;
        const qint64 payload = length - 2;
        if (code == 0xE2 && payload >= qint64(sizeof IccSignature)) {
            const QByteArray head = readAt(device, at + 4, qMin(payload, IccChunkHeader));
            if (head.size() >= qint64(sizeof IccSignature) &&
                std::memcmp(head.constData(), IccSignature, sizeof IccSignature) == 0) {
                // A chunk without its numbers or its data, or more chunks than a count can
                // number: the profile is damaged.
                if (payload <= IccChunkHeader || head.size() < IccChunkHeader || chunks.size() >= 255) {
                    damaged = true;
                    break;
                }
                IccChunk chunk;
                chunk.sequence = uchar(head[12]);
                chunk.count = uchar(head[13]);
                total += payload - IccChunkHeader;
                if (total > MaxProfileBytes) {
                    damaged = true;
                    break;
                }
                chunk.data = readAt(device, at + 4 + IccChunkHeader, payload - IccChunkHeader);
                if (chunk.data.size() != payload - IccChunkHeader) {
                    damaged = true; // cut short
                    break;
                }
                chunks.push_back(std::move(chunk));
            }
        }
        at += 2 + length;
    }
    if (damaged || chunks.empty())
        return {};
    const int count = chunks.front().count;
    if (count < 1 || int(chunks.size()) != count)
        return {};
    std::vector<const IccChunk *> ordered(size_t(count), nullptr);
    for (const IccChunk &chunk : chunks) {
        if (chunk.count != count || chunk.sequence < 1 || chunk.sequence > count || ordered[chunk.sequence - 1])
            return {};
        ordered[chunk.sequence - 1] = &chunk;
    }
    QByteArray profile;
    profile.reserve(total);
    for (const IccChunk *chunk : ordered)
        profile += chunk->data;
    return profile;
}

QByteArray jpegIccProfile(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return jpegIccProfile(buffer);
}

namespace {

// The colour space types of a V4/V5 bitmap header (bV5CSType), four letters read as a
// little-endian number.
constexpr quint32 CalibratedRgb = 0;            // LCS_CALIBRATED_RGB
constexpr quint32 ProfileEmbedded = 0x4D424544; // PROFILE_EMBEDDED, 'MBED'

// Offsets in a V4/V5 info header.
constexpr qint64 V4HeaderBytes = 108;
constexpr qint64 V5HeaderBytes = 124;
constexpr int CsTypeAt = 56;
constexpr int EndpointsAt = 60; // three CIEXYZ of three FXPT2DOT30 each
constexpr int GammasAt = 96;    // three 16.16 numbers
constexpr int ProfileDataAt = 112;
constexpr int ProfileSizeAt = 116;

// The colour space an LCS_CALIBRATED_RGB header declares, as an ICC profile. The endpoints give
// the primaries' chromaticities. Writers store them two ways: as XYZ of the primaries at full
// strength, whose sum is the white, or (most writers) as chromaticity coordinates, each triple
// summing to 1, which say nothing of the white: there the white is D65, as in the spaces they
// come from.
QByteArray calibratedRgbProfile(const uchar *header)
{
    std::array<cmsCIEXYZ, 3> endpoints;
    bool chromaticities = true;
    for (int i = 0; i < 3; ++i) {
        const uchar *xyz = header + EndpointsAt + 12 * i;
        // FXPT2DOT30: two integer bits, thirty fraction bits.
        endpoints[i].X = qFromLittleEndian<quint32>(xyz) / double(1 << 30);
        endpoints[i].Y = qFromLittleEndian<quint32>(xyz + 4) / double(1 << 30);
        endpoints[i].Z = qFromLittleEndian<quint32>(xyz + 8) / double(1 << 30);
        const double sum = endpoints[i].X + endpoints[i].Y + endpoints[i].Z;
        if (!(sum > 0) || !(endpoints[i].Y > 0))
            return {};
        chromaticities = chromaticities && std::abs(sum - 1) < 0.01;
    }
    cmsCIExyYTRIPLE primaries;
    cmsCIExyY *each[3] = {&primaries.Red, &primaries.Green, &primaries.Blue};
    for (int i = 0; i < 3; ++i)
        cmsXYZ2xyY(each[i], &endpoints[i]);
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    if (!chromaticities) {
        const cmsCIEXYZ sum = {endpoints[0].X + endpoints[1].X + endpoints[2].X,
                               endpoints[0].Y + endpoints[1].Y + endpoints[2].Y,
                               endpoints[0].Z + endpoints[1].Z + endpoints[2].Z};
        cmsXYZ2xyY(&white, &sum);
        white.Y = 1.0;
    }
    std::array<cmsToneCurve *, 3> curves{};
    bool curvesMade = true;
    for (int i = 0; i < 3; ++i) {
        const double gamma = qFromLittleEndian<quint32>(header + GammasAt + 4 * i) / 65536.0;
        // No real picture is coded with a gamma outside this; 0 is a header that set none.
        if (gamma < 0.1 || gamma > 10)
            curvesMade = false;
        else
            curves[i] = cmsBuildGamma(nullptr, gamma);
        curvesMade = curvesMade && curves[i];
    }
    QByteArray bytes;
    if (curvesMade) {
        if (cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves.data())) {
            cmsUInt32Number size = 0;
            if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
                bytes.resize(qsizetype(size));
                if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
                    bytes.clear();
            }
            cmsCloseProfile(profile);
        }
    }
    for (cmsToneCurve *curve : curves)
        if (curve)
            cmsFreeToneCurve(curve);
    return bytes;
}

} // namespace

QByteArray bitmapIccProfile(QIODevice &device, qint64 infoAt)
{
    const QByteArray header = readAt(device, infoAt, V5HeaderBytes);
    if (header.size() < 4)
        return {};
    const auto *data = reinterpret_cast<const uchar *>(header.constData());
    const quint32 headerSize = qFromLittleEndian<quint32>(data);
    if ((headerSize != V4HeaderBytes && headerSize != V5HeaderBytes) || header.size() < qint64(headerSize))
        return {};
    const quint32 type = qFromLittleEndian<quint32>(data + CsTypeAt);
    if (type == CalibratedRgb)
        return calibratedRgbProfile(data);
    if (type != ProfileEmbedded || headerSize != V5HeaderBytes)
        return {}; // sRGB, the system's space, a linked profile, or a type no writer uses
    const qint64 offset = qFromLittleEndian<quint32>(data + ProfileDataAt);
    const qint64 size = qFromLittleEndian<quint32>(data + ProfileSizeAt);
    // After the header (it cannot overlap it), and whole inside the file.
    if (offset < V5HeaderBytes || size < 128 || size > MaxProfileBytes ||
        (!device.isSequential() && infoAt + offset + size > device.size()))
        return {};
    const QByteArray profile = readAt(device, infoAt + offset, size);
    return profile.size() == size ? profile : QByteArray();
}

QByteArray bitmapIccProfile(const QByteArray &bytes, qint64 infoAt)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return bitmapIccProfile(buffer, infoAt);
}

} // namespace decode
