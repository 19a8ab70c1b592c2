// The offline journal audit: the texts of the Z-reports found in a saved journal text by
// their stored digests, and each one's row.

#include "journal/JournalAudit.h"

#include "journal/JournalAuditFields.h"
#include "toolkit/Hex.h"

#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

using audit::IsDigest;

namespace {

// Without a byte count, and before any text was found, a search from a known start goes
// at most this far.
constexpr std::int64_t MaxUncountedSearchBytes = 1024 * 1024;
// The search from every start of the text (for the first text of a range that the saved
// text may begin before, and for the text after one not found) hashes at most about
// twice the text times the Z-reports, and never needs to stop short below this.
constexpr std::int64_t MinSweepBudgetBytes = 64LL << 20;
// A sweep looks at its progress and Cancel after this many starts, a search from one start
// after this many lines.
constexpr int SweepProgressStarts = 64;
constexpr int PollLines = 4096;
// A digest that occurs more often than this in a text (texts that repeat) keeps its first.
constexpr int MaxMatchesPerDigest = 8;

using RawDigest = std::array<std::uint8_t, Sha1DigestSize>;

struct RawDigestHash {
    std::size_t operator()(const RawDigest& digest) const {
        std::size_t value = 0;
        std::memcpy(&value, digest.data(), sizeof value);
        return value;
    }
};

bool RawDigestOf(const QByteArray& hex, RawDigest* raw) {
    if (!IsDigest(hex)) {
        return false;
    }
    for (int i = 0; i < Sha1DigestSize; ++i) {
        (*raw)[i] = static_cast<std::uint8_t>(toolkit::HexDigitValue(hex[2 * i]) * 16 +
                                              toolkit::HexDigitValue(hex[2 * i + 1]));
    }
    return true;
}

// The digest of lines fed one after the other, each with CR LF, at any point.
class LineHasher {
public:
    LineHasher() { Sha1Init(&context_); }
    void add(const QByteArray& line) {
        Sha1Update(&context_, reinterpret_cast<const std::uint8_t*>(line.constData()),
                   static_cast<std::uint32_t>(line.size()));
        static const std::uint8_t lineEnd[2] = {'\r', '\n'};
        Sha1Update(&context_, lineEnd, 2);
    }
    // The digest of the lines so far; the context stays open for more. Only the padding
    // is needed on the copy: the digest is its hash value.
    RawDigest digest() const {
        Sha1Context copy = context_;
        Sha1Pad(&copy);
        RawDigest digest;
        for (int i = 0; i < Sha1DigestSize; ++i) {
            digest[i] = static_cast<std::uint8_t>(copy.Hash[i / 4] >> (8 * (3 - i % 4)));
        }
        return digest;
    }

private:
    Sha1Context context_;
};

// Fills `row` with the digest of lines [from, to) and its verdict against the stored one.
void Measure(const QList<QByteArray>& lines, int from, int to, AuditRow* row) {
    JournalTextDigest text;
    for (int i = from; i < to; ++i) {
        text.addLine(lines[i]);
    }
    row->lines = text.lines();
    row->bytes = text.bytes();
    row->computedDigest = text.lines() > 0 ? text.hex() : QByteArray();
    row->verdict = text.lines() > 0 ? CompareDigests(row->storedDigest, row->computedDigest)
                                    : AuditVerdict::NoData;
}

// Finds the texts of Z-reports in a saved journal text by their digests. From a known
// start a text is the shortest run of lines with its digest, hashed line by line: the cost
// is the text's length. From an unknown start every start is tried, once for all the
// digests still to place (a sweep), each start hashed over a window of the longest text
// looked for; the sweep's cost is held to about twice the text times the Z-reports.
class TextPlacer {
public:
    TextPlacer(const QList<QByteArray>& lines, const QList<ReferenceDigest>& digests,
               const AuditProgress& progress)
        : lines_(lines),
          digests_(digests),
          progress_(progress),
          raw_(digests.size()),
          known_(digests.size(), false) {
        offsets_.reserve(std::size_t(lines.size()) + 1);
        offsets_.push_back(0);
        for (const QByteArray& line : lines) {
            offsets_.push_back(offsets_.back() + line.size() + 2);
        }
        for (int k = 0; k < digests.size(); ++k) {
            known_[k] = RawDigestOf(digests[k].digest, &raw_[k]);
        }
    }

    // Progress of `done` Z-reports; false once the operator asked to stop.
    bool report(int done) {
        done_ = done;
        if (!stopped_ && progress_ && !progress_(done, int(digests_.size()))) {
            stopped_ = true;
        }
        return !stopped_;
    }
    bool stopped() const { return stopped_; }
    bool swept() const { return swept_; }
    int lineCount() const { return int(lines_.size()); }
    std::int64_t bytesFrom(int line) const { return offsets_.back() - offsets_[line]; }

    // The end of the shortest run of lines from `start` whose digest is digest `k`'s,
    // looking no further than `limit` bytes; -1 when there is none.
    int findAt(int k, int start, std::int64_t limit) {
        if (!known_[k]) {
            return -1;
        }
        LineHasher hasher;
        for (int end = start; end < lines_.size() && offsets_[end] - offsets_[start] < limit;) {
            if ((end - start + 1) % PollLines == 0 && !report(done_)) {
                return -1;
            }
            hasher.add(lines_[end++]);
            if (hasher.digest() == raw_[k]) {
                return end;
            }
        }
        return -1;
    }

    // The first run at or after line `from` whose digest is digest `k`'s, from any start.
    // The sweep is made once, when first needed, for digest `k` and all after it.
    bool findAfter(int k, int from, std::int64_t window, int* start, int* end) {
        if (!swept_) {
            sweep(k, from, window);
        }
        if (!known_[k] || from < sweepFrom_) {
            return false;
        }
        for (const auto& match : matches_[k]) {
            if (match.first >= from) {
                *start = match.first;
                *end = match.second;
                return true;
            }
        }
        return false;
    }

    // The window a sweep hashes from each start: `wanted`, held to the budget.
    std::int64_t sweepWindow(std::int64_t wanted, int from) const {
        const int starts = qMax(1, lineCount() - from);
        const std::int64_t budget =
            qMax(MinSweepBudgetBytes, 2 * bytesFrom(from) * std::int64_t(digests_.size()));
        return qMax<std::int64_t>(1, qMin(wanted, budget / starts));
    }

private:
    void sweep(int first, int from, std::int64_t window) {
        // Digests `first` on are looked for from every start from `from` on.
        swept_ = true;
        sweepFrom_ = from;
        matches_.assign(digests_.size(), {});
        std::unordered_map<RawDigest, QList<int>, RawDigestHash> wanted;
        for (int k = first; k < digests_.size(); ++k) {
            if (known_[k]) {
                wanted[raw_[k]] << k;
            }
        }
        if (wanted.empty()) {
            return;
        }
        for (int start = from; start < lines_.size(); ++start) {
            if ((start - from) % SweepProgressStarts == 0 && !report(done_)) {
                return;
            }
            LineHasher hasher;
            for (int end = start;
                 end < lines_.size() && offsets_[end] - offsets_[start] < window;) {
                hasher.add(lines_[end++]);
                const auto hit = wanted.find(hasher.digest());
                if (hit == wanted.end()) {
                    continue;
                }
                for (const int k : hit->second) {
                    if (matches_[k].size() < MaxMatchesPerDigest) {
                        matches_[k].push_back({start, end});
                    }
                }
            }
        }
    }

    const QList<QByteArray>& lines_;
    const QList<ReferenceDigest>& digests_;
    const AuditProgress& progress_;
    std::vector<std::int64_t> offsets_;  // the byte offset of each line, and the text's end
    std::vector<RawDigest> raw_;
    std::vector<bool> known_;  // the digest is 40 hexadecimal digits
    int done_ = 0;
    bool stopped_ = false;
    bool swept_ = false;
    int sweepFrom_ = 0;
    std::vector<std::vector<std::pair<int, int>>> matches_;  // per digest: start and end
};

}  // namespace

QList<AuditRow> AuditJournalText(const QList<QByteArray>& lines,
                                 const QList<ReferenceDigest>& digests,
                                 const AuditProgress& progress, bool* cancelled) {
    TextPlacer placer(lines, digests, progress);
    QList<AuditRow> rows;
    int floor = 0;             // the first line after the texts placed so far
    int pending = -1;          // the row whose text was not found: it starts at `floor`
    bool placed = false;       // a text was found: `floor` is where the next one starts
    std::int64_t longest = 0;  // the longest text found, in bytes
    // The window of a search from unknown starts: the longest text looked for.
    std::int64_t counted = 0;
    bool uncounted = false;
    for (const ReferenceDigest& reference : digests) {
        if (!reference.digest.isEmpty()) {
            counted = qMax(counted, reference.bytes);
            uncounted = uncounted || reference.bytes < 0;
        }
    }
    for (int k = 0; k < digests.size(); ++k) {
        if (!placer.report(k)) {
            break;
        }
        const ReferenceDigest& reference = digests[k];
        AuditRow row;
        row.z = reference.z;
        row.document = reference.document;
        row.dateTime = reference.dateTime;
        row.storedDigest = reference.digest;
        if (reference.digest.isEmpty()) {
            row.verdict = AuditVerdict::NoData;
            row.note = "no stored digest";
            rows << row;
            continue;
        }
        // The shortest run of lines whose digest is the stored one places the text, whatever
        // a byte count says. It starts at `floor`; before the first text found, or after a
        // text that was not found, it may start further on: what lies between is text
        // before the range, or that text.
        const bool hasCount = reference.bytes >= 0;
        const std::int64_t limit = hasCount      ? 2 * reference.bytes + 1024
                                   : longest > 0 ? 2 * longest + 1024
                                                 : MaxUncountedSearchBytes;
        int start = floor;
        int end = -1;
        if (placed && pending < 0) {
            end = placer.findAt(k, floor, limit);
        } else {
            // From `floor` first, as long as no sweep was made (one covers `floor` too);
            // before any text was found, as far as the text goes.
            if (!placer.swept()) {
                end = placer.findAt(k, floor,
                                    pending >= 0 ? limit : qMax(limit, placer.bytesFrom(floor)));
            }
            if (end < 0) {
                const std::int64_t wanted =
                    qMax(2 * counted + 1024,
                         uncounted ? (longest > 0 ? 2 * longest + 1024
                                                  : 4 * placer.bytesFrom(floor) /
                                                            qMax<qsizetype>(1, digests.size() - k) +
                                                        1024)
                                   : 0);
                if (!placer.findAfter(k, floor, placer.sweepWindow(wanted, floor), &start, &end)) {
                    end = -1;
                }
            }
        }
        if (placer.stopped()) {
            break;
        }
        if (end >= 0) {
            if (pending >= 0) {
                Measure(lines, floor, start, &rows[pending]);
                rows[pending].note = start == floor ? "its text is not in the file"
                                                    : "placed between the texts around it";
            }
            Measure(lines, start, end, &row);
            longest = qMax(longest, row.bytes);
            floor = end;
            pending = -1;
            placed = true;
        } else if (pending >= 0) {
            // Two texts in a row not found: where this one starts is not known.
            row.verdict = AuditVerdict::NoData;
            row.note = "cannot be placed after a Z-report whose text was not found";
        } else {
            // Not found: with a byte count, whole lines up to it; the next text found tells
            // where this one really ends.
            int to = floor;
            if (hasCount) {
                std::int64_t bytes = 0;
                while (to < lines.size() && bytes < reference.bytes) {
                    bytes += lines[to++].size() + 2;
                }
            }
            Measure(lines, floor, to, &row);
            if (floor >= lines.size()) {
                row.note = "no text";
            } else {
                row.verdict = AuditVerdict::Differs;
                row.note = hasCount && row.bytes != reference.bytes
                               ? "no run of lines has the stored digest; the text ends off "
                                 "the byte count"
                               : "no run of lines has the stored digest";
                pending = int(rows.size());
            }
        }
        rows << row;
    }
    if (cancelled) {
        *cancelled = placer.stopped();
    }
    if (!placer.stopped()) {
        placer.report(int(digests.size()));
    }
    return rows;
}
