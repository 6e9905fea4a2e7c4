#pragma once
// Colour profiles made with Little CMS for tests and benchmarks, and the JPEG APP2 segments that
// carry a profile in chunks.

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <algorithm>

#include <lcms2.h>

namespace iccprofiles {

// The bytes of profile, which is closed.
inline QByteArray saved(cmsHPROFILE profile)
{
    QByteArray bytes;
    cmsUInt32Number size = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(qsizetype(size));
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    // Little CMS stamps the header with the time the profile was made, to the second; a profile
    // built twice must give the same bytes, so the stamp is cleared.
    constexpr qsizetype dateTimeOffset = 24, dateTimeSize = 12;
    if (bytes.size() >= dateTimeOffset + dateTimeSize)
        std::fill_n(bytes.data() + dateTimeOffset, dateTimeSize, '\0');
    if (profile)
        cmsCloseProfile(profile);
    return bytes;
}

inline void describe(cmsHPROFILE profile, const char *description)
{
    cmsMLU *text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
}

// sRGB's tone curve (IEC 61966-2-1).
inline cmsToneCurve *srgbCurve()
{
    const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

constexpr cmsCIExyY D65 = {0.3127, 0.3290, 1.0};

// A matrix-and-curves RGB profile with a D65 white; the curve is freed.
inline QByteArray rgb(const cmsCIExyYTRIPLE &primaries, cmsToneCurve *curve, const char *description)
{
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&D65, &primaries, curves);
    if (profile)
        describe(profile, description);
    cmsFreeToneCurve(curve);
    return saved(profile);
}

constexpr cmsCIExyYTRIPLE SrgbPrimaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
constexpr cmsCIExyYTRIPLE P3Primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
constexpr cmsCIExyYTRIPLE AdobeLikePrimaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};

// Display P3: P3's primaries, D65, sRGB's curve.
inline QByteArray displayP3(const char *description = "Display P3")
{
    return rgb(P3Primaries, srgbCurve(), description);
}

// Like Adobe RGB (1998): its primaries, D65, a gamma of 2.2.
inline QByteArray adobeRgbLike() { return rgb(AdobeLikePrimaries, cmsBuildGamma(nullptr, 2.2), "Adobe RGB-like"); }

// sRGB made from its primaries and curve (not Little CMS's own sRGB profile).
inline QByteArray srgb(const char *description = "sRGB IEC61966-2.1")
{
    return rgb(SrgbPrimaries, srgbCurve(), description);
}

// An RGB profile whose first channel is green and second red: a picture coded in it stores
// its reds in the second byte.
inline QByteArray redGreenSwapped()
{
    const cmsCIExyYTRIPLE swapped = {SrgbPrimaries.Green, SrgbPrimaries.Red, SrgbPrimaries.Blue};
    return rgb(swapped, srgbCurve(), "red and green swapped");
}

// A grey profile with a gamma of 2.2.
inline QByteArray grey22()
{
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    if (profile)
        describe(profile, "grey, gamma 2.2");
    cmsFreeToneCurve(curve);
    return saved(profile);
}

// A printer's profile for inks: a table from C, M, Y, K (0 no ink, 1 full) to Lab, where cyan,
// magenta and yellow take away red, green and blue, and black all three.
inline QByteArray cmyk()
{
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgbProfile = cmsCreate_sRGBProfile();
    cmsHTRANSFORM toLab = cmsCreateTransform(srgbProfile, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_NOCACHE);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgbProfile);
    auto sampler = [](const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) -> cmsInt32Number {
        const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
        const double rgbValue[3] = {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
        cmsCIELab value;
        cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgbValue, &value, 1);
        cmsFloat2LabEncoded(out, &value);
        return TRUE;
    };
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    // Curves before and after the grid (straight ones), as the table's type needs them.
    cmsPipeline *table = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage *grid = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(grid, sampler, toLab, 0);
    cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(table, cmsAT_END, grid);
    cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, table);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    describe(profile, "inks");
    cmsPipelineFree(table);
    cmsDeleteTransform(toLab);
    return saved(profile);
}

// Display P3 again, its colours given by a table (RGB to Lab) rather than primaries and curves.
inline QByteArray displayP3ByTable()
{
    const QByteArray p3 = displayP3();
    cmsHPROFILE source = cmsOpenProfileFromMem(p3.constData(), cmsUInt32Number(p3.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(source, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    cmsCloseProfile(source);
    cmsCloseProfile(lab);
    auto sampler = [](const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) -> cmsInt32Number {
        cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
        return TRUE;
    };
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline *table = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage *grid = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, nullptr);
    cmsStageSampleCLut16bit(grid, sampler, toLab, 0);
    cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(table, cmsAT_END, grid);
    cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, table);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    describe(profile, "Display P3 by a table");
    cmsPipelineFree(table);
    cmsDeleteTransform(toLab);
    return saved(profile);
}

// One APP2 segment carrying chunk sequence of count.
inline QByteArray iccSegment(int sequence, int count, const QByteArray &data)
{
    const QByteArray payload = QByteArray("ICC_PROFILE\0", 12) + char(sequence) + char(count) + data;
    QByteArray segment("\xFF\xE2\0\0", 4);
    qToBigEndian<quint16>(quint16(payload.size() + 2), segment.data() + 2);
    return segment + payload;
}

// The segments that carry profile in pieces chunks of about equal size (0: as few as fit).
inline QList<QByteArray> iccSegments(const QByteArray &profile, int pieces = 0)
{
    constexpr qsizetype MostData = 65535 - 2 - 14;
    if (pieces <= 0)
        pieces = int((profile.size() + MostData - 1) / MostData);
    const qsizetype each = (profile.size() + pieces - 1) / pieces;
    QList<QByteArray> segments;
    for (int i = 0; i < pieces; ++i)
        segments << iccSegment(i + 1, pieces, profile.mid(i * each, each));
    return segments;
}

// jpeg with segments after the application segments it starts with (JFIF, EXIF), in the order
// given.
inline QByteArray withSegments(QByteArray jpeg, const QList<QByteArray> &segments)
{
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF && (uchar(jpeg[at + 1]) & 0xF0) == 0xE0)
        at += 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2);
    QByteArray joined;
    for (const QByteArray &segment : segments)
        joined += segment;
    jpeg.insert(at, joined);
    return jpeg;
}

inline QByteArray withProfile(const QByteArray &jpeg, const QByteArray &profile, int pieces = 0)
{
    return withSegments(jpeg, iccSegments(profile, pieces));
}

} // namespace iccprofiles
