#pragma once

// A memory image checked against a reference: its length, SHA-256 and CRC-32, and the
// comparison of two images byte for byte. No widgets; the dump window and the runner use
// it alike.

#include "readers/CodeRead.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// The largest reference image read: the largest memory a dump can hold, with room to spare
// for an image of another printer.
constexpr qint64 MaxReferenceImageBytes = 16 * 1024 * 1024;

// The image of the last read: the DumpLength bytes of DumpBuffer, the bytes Save writes.
QByteArray DumpImage();
// A read that ended before the memory's end (cancelled, refused, a short answer) gave a
// partial image.
inline bool IsPartialDump(DumpEnd end) {
    return end != DumpEnd::AllBlocks;
}

struct ImageDigests {
    qint64 length = 0;
    QByteArray sha256;  // 64 lower-case hexadecimal digits
    std::uint32_t crc32 = 0;
};
ImageDigests DigestImage(const QByteArray& image);

// "8 hexadecimal digits", upper case.
QByteArray Crc32Text(std::uint32_t crc);

struct ImageComparison {
    qint64 length = 0;               // of the image
    qint64 referenceLength = 0;      // of the reference
    qint64 differingBytes = 0;       // among the addresses both hold
    QList<qint64> firstDifferences;  // the first few differing addresses, ascending
    qint64 firstDifference = -1;     // the first differing address; -1 when none
    bool equal() const { return differingBytes == 0 && length == referenceLength; }
};

// Compares `image` with `reference` byte for byte over the addresses both hold; a
// difference in length is told apart, and the first address past the shorter one counts
// as the first difference when no byte before it differs.
constexpr int FirstDifferencesShown = 8;
ImageComparison CompareImages(const QByteArray& image, const QByteArray& reference);

// Why the image of a read that ended with `end` is partial: "the read was cancelled" (by
// the operator, a close or a signal) or "the read ended early"; empty for a whole image.
QByteArray PartialImageReason(DumpEnd end);

// The lines that describe the image of a read that ended with `end`: "Length: 196,608
// bytes", "SHA-256: ...", "CRC-32: ..."; a partial image says so, and why, in its length
// line.
QList<QByteArray> ImageDigestLines(const ImageDigests& digests, DumpEnd end);

// The lines that describe a comparison: "Equal to the reference" or the count of
// differing bytes, the first differing addresses, and a difference in length; a partial
// image says so, and why.
QList<QByteArray> ComparisonLines(const ImageComparison& comparison, DumpEnd end);

// Reads a reference image: a regular file of at most MaxReferenceImageBytes.
bool ReadReferenceImage(const QString& path, QByteArray* image, QString* error);
