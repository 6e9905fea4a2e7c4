#pragma once
// The files the benchmarks run on, made once into a data folder.
//
//   small/, large/      DecodeFileCount photo-like JPEGs of 800 x 600 and 6000 x 4000
//   start-small/, start-large/   one marked photo each, alone in its folder
//   step-large/         StepPhotoCount marked 6000 x 4000 photos, each telling itself apart
//   progressive/        DecodeFileCount progressive 6000 x 4000 photos
//   huge/               one 12240 x 8160 photo (100 megapixels)
//   list20k/, list2/    20,000 names (empty files but one picture) and 2 pictures
//   list200k/           HugeListFileCount names: empty files n000000.jpg ... and one picture
//   soak/               BMP, ICO, GIF, JPG, metafile samples and a few damaged files
//   anim/               an 800 x 600 GIF of 50 frames at 25 fps (a photo panning by, 216 colours)
//   metafile/           ellipses.wmf: 100,000 ellipses on a 1000 x 800 page (1.4 MB)
//   colour/             ColourPhotoCount 6000 x 4000 photos, each untagged and tagged with
//                       Display P3, Adobe RGB and sRGB profiles

#include <QString>
#include <QStringList>

namespace bench {

constexpr int DecodeFileCount = 4;
constexpr int ListFileCount = 20000;
constexpr int HugeListFileCount = 200000;
constexpr int StepPhotoCount = 4;

// Makes what is missing. testdata: the shared sample folder (metafiles are copied from its
// wmf/good and emf/good when present); may be empty.
void makeData(const QString &data, const QString &testdata);

QStringList decodeFiles(const QString &data, bool large);
QStringList stepPhotos(const QString &data);
// DecodeFileCount progressive 6000 x 4000 photos, alone in their folder.
QStringList progressivePhotos(const QString &data);

// The photos of the colour benchmark: the kinds ("untagged", "srgb", "p3", "adobe"), and the
// ColourPhotoCount photos of a kind; makeColourData makes what is missing of them.
constexpr int ColourPhotoCount = 2;
QStringList colourKinds();
QStringList colourPhotos(const QString &data, const QString &kind);
void makeColourData(const QString &data);

// The WMF of 100,000 ellipses.
QString ellipsesWmf(const QString &data);

} // namespace bench
