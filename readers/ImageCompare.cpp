/*
 * Computes digests of memory images, compares two images byte by byte, and turns both results into
 * text lines. DigestImage and CompareImages produce plain values. ImageDigestLines and
 * ComparisonLines format those values and add the PartialImageReason text when the read did not
 * end with AllBlocks.
 */
#include "readers/ImageCompare.h"

#include "toolkit/FileBytes.h"
#include "toolkit/RegularFile.h"

#include <zlib.h>
#include <QCryptographicHash>
#include <cstring>

namespace {

// "196,608 bytes"; "1 byte".
QByteArray Bytes(qint64 count) {
    // Only a count of exactly one takes the singular; zero and every other count go through
    // ByteCountText.
    return count == 1 ? QByteArray("1 byte") : toolkit::ByteCountText(count).toLatin1();
}

// The address is padded to at least five upper-case digits but never cut: 0x1A2 gives "001A2", and
// 0x123456 stays "123456".
QByteArray Address(qint64 address) {
    return QByteArray::number(address, 16).toUpper().rightJustified(5, '0');
}

}  // namespace

QByteArray DumpImage() {
    // A negative DumpLength gives an empty image rather than a negative size.
    return QByteArray(reinterpret_cast<const char*>(DumpBuffer), qMax(0, DumpLength));
}

ImageDigests DigestImage(const QByteArray& image) {
    ImageDigests digests;
    digests.length = image.size();
    digests.sha256 = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    // crc32 with a null buffer returns its starting value, so an empty image skips the loop and
    // keeps a CRC of 0.
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* data = reinterpret_cast<const Bytef*>(image.constData());
    qint64 left = image.size();
    // zlib takes at most a uInt at a time.
    while (left > 0) {
        // A 1 GiB piece always fits a 32-bit uInt, so a 2.5 GiB image is fed in three calls.
        const uInt piece = static_cast<uInt>(qMin<qint64>(left, 1 << 30));
        crc = crc32(crc, data, piece);
        data += piece;
        left -= piece;
    }
    digests.crc32 = static_cast<std::uint32_t>(crc);
    return digests;
}

QByteArray Crc32Text(std::uint32_t crc) {
    return QByteArray::number(crc, 16).toUpper().rightJustified(8, '0');
}

ImageComparison CompareImages(const QByteArray& image, const QByteArray& reference) {
    ImageComparison result;
    result.length = image.size();
    result.referenceLength = reference.size();
    const qint64 common = qMin(result.length, result.referenceLength);
    const char* a = image.constData();
    const char* b = reference.constData();
    // Equal stretches are passed over a block at a time; a block that differs is looked at
    // byte by byte.
    constexpr qint64 Block = 4096;
    // With 10000 common bytes the blocks start at 0, 4096 and 8192, and the last one is 1808 bytes
    // long.
    for (qint64 i = 0; i < common; i += Block) {
        const qint64 size = qMin(Block, common - i);
        if (std::memcmp(a + i, b + i, size_t(size)) == 0) {
            continue;
        }
        // Every differing byte is counted, but only the first FirstDifferencesShown addresses are
        // kept, in ascending order.
        for (qint64 k = i; k < i + size; ++k) {
            if (a[k] != b[k]) {
                ++result.differingBytes;
                if (result.firstDifferences.size() < FirstDifferencesShown) {
                    result.firstDifferences << k;
                }
            }
        }
    }
    if (!result.firstDifferences.isEmpty()) {
        result.firstDifference = result.firstDifferences.first();
    } else if (result.length != result.referenceLength) {
        // No common byte differs but the lengths do. An image of 100 bytes and a reference of 120
        // give 100, the first address only the reference holds.
        result.firstDifference = common;
    }
    return result;
}

QByteArray PartialImageReason(DumpEnd end) {
    if (!IsPartialDump(end)) {
        return {};
    }
    // Cancelled has its own words; every other partial end shares the second text.
    return end == DumpEnd::Cancelled ? "the read was cancelled" : "the read ended early";
}

QList<QByteArray> ImageDigestLines(const ImageDigests& digests, DumpEnd end) {
    QByteArray length = "Length: " + Bytes(digests.length);
    if (IsPartialDump(end)) {
        length += " (partial image: " + PartialImageReason(end) + ')';
    }
    return {length, "SHA-256: " + digests.sha256, "CRC-32: " + Crc32Text(digests.crc32)};
}

QList<QByteArray> ComparisonLines(const ImageComparison& comparison, DumpEnd end) {
    QList<QByteArray> lines;
    if (comparison.equal()) {
        lines << "Equal to the reference";
    } else {
        if (comparison.differingBytes == 0) {
            // This branch is reached only when the lengths differ, since equal() failed with no
            // differing byte.
            lines << "The bytes both hold are equal";
        } else {
            lines << Bytes(comparison.differingBytes) +
                         (comparison.differingBytes == 1 ? " differs" : " differ");
            QByteArray addresses = "First differences at:";
            for (const qint64 address : comparison.firstDifferences) {
                addresses += ' ' + Address(address);
            }
            if (comparison.differingBytes > comparison.firstDifferences.size()) {
                // Twelve differing bytes with eight listed addresses end the line with " ...".
                addresses += " ...";
            }
            lines << addresses;
        }
        if (comparison.length != comparison.referenceLength) {
            // An image of 100 bytes and a reference of 120 give -20, shown as "-" before the count
            // of 20 bytes.
            const qint64 difference = comparison.length - comparison.referenceLength;
            lines << "Length differs: image " + Bytes(comparison.length) + ", reference " +
                         Bytes(comparison.referenceLength) + " (" + (difference > 0 ? "+" : "-") +
                         Bytes(qAbs(difference)) + ')';
        }
    }
    if (IsPartialDump(end)) {
        lines << "The image is partial: " + PartialImageReason(end);
    }
    return lines;
}

bool ReadReferenceImage(const QString& path, QByteArray* image, QString* error) {
    return toolkit::ReadWholeFile(path, MaxReferenceImageBytes, image, error);
}
