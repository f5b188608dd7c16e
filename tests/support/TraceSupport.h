// The reader's trace (--trace FILE) as the tests read it: one tick a line,
// fields separated by a tab. A line needs the first seven fields; the eighth
// (the monotonic clock) came later, so a trace without it still reads. A book
// shown as page images adds two: the page and the highlight's box on it.
#pragma once

#include <QFile>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "WordSplitter.h"

namespace orve::testing {

struct TTraceTick {
    qint64 Ms = 0;                         // since the reading started
    int Position = 0;                      // the library's, in the voice's own units
    int Base = 0;                          // the base place of the handed text in the page
    int Start = 0;                         // the page position highlighted
    QString Highlighted;                   // as written (a word may keep its trailing blank)
    QString Spoken;                        // the handed text from the position to the next blank
    int Unicode = 0;                       // the position in UTF-16 units, which the highlight follows
    std::optional<qint64> MonotonicMicros; // when the highlight moved; absent in a seven-field trace
    int Page = 0;                          // 1-based, where a book prints the highlight; 0 without
    QRectF Box;                            // its box there in PDF points from the page's top-left corner
    int Fields = 0;                        // how many fields the line had
    QString Line;                          // the line itself, for failure messages

    // The two texts without their surrounding blanks, as the checks compare them.
    QString HighlightedWord() const { return Highlighted.trimmed(); }
    QString SpokenWord() const { return Spoken.trimmed(); }
};

// One line; nothing when it has fewer than seven fields, nine or more than
// ten, or a number field does not read as one.
inline std::optional<TTraceTick> ParseTraceLine(const QString &Line)
{
    const QStringList f = Line.split(u'\t');
    if (f.size() < 7)
        return std::nullopt;
    bool ok[6] = {};
    TTraceTick t;
    t.Ms = f[0].toLongLong(&ok[0]);
    t.Position = f[1].toInt(&ok[1]);
    t.Base = f[2].toInt(&ok[2]);
    t.Start = f[3].toInt(&ok[3]);
    t.Highlighted = f[4];
    t.Spoken = f[5];
    t.Unicode = f[6].toInt(&ok[4]);
    ok[5] = true;
    if (f.size() >= 8)
        t.MonotonicMicros = f[7].toLongLong(&ok[5]);
    for (const bool good : ok)
        if (!good)
            return std::nullopt;
    if (f.size() == 9 || f.size() > 10)
        return std::nullopt;
    if (f.size() == 10) {
        bool pageOk = false;
        t.Page = f[8].toInt(&pageOk);
        const QStringList box = f[9].split(u',');
        if (!pageOk || t.Page < 1 || box.size() != 4)
            return std::nullopt;
        double v[4] = {};
        for (int i = 0; i < 4; ++i) {
            bool good = false;
            v[i] = box[i].toDouble(&good);
            // One decimal, as the trace writes it.
            if (!good || box[i].section(u'.', 1).size() != 1)
                return std::nullopt;
        }
        t.Box = QRectF(v[0], v[1], v[2], v[3]);
    }
    t.Fields = static_cast<int>(f.size());
    t.Line = Line;
    return t;
}

struct TTrace {
    bool Opened = false;
    std::vector<TTraceTick> Ticks;
    QStringList Malformed; // non-empty lines that did not parse
};

// The whole file as it stands (a reading still running may add to it).
inline TTrace ReadTraceFile(const QString &Path)
{
    TTrace trace;
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return trace;
    trace.Opened = true;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (std::optional<TTraceTick> tick = ParseTraceLine(line))
            trace.Ticks.push_back(std::move(*tick));
        else
            trace.Malformed << line;
    }
    return trace;
}

// The ticks of a trace whose reading has ended: the file must open and every
// line of it read.
inline std::vector<TTraceTick> ReadFinishedTrace(const QString &Path)
{
    TTrace trace = ReadTraceFile(Path);
    EXPECT_TRUE(trace.Opened) << Path.toStdString();
    EXPECT_TRUE(trace.Malformed.isEmpty()) << trace.Malformed.join(u'\n').toStdString();
    return std::move(trace.Ticks);
}

// Every tick with a spoken word highlights that word; in syllable mode, the
// syllable of it that starts where the voice is. When Handed (the text the
// voice was given) is known, the spoken word is also the word of Handed that
// holds the library's position by the reader's own word rules. What names the
// reading in failure messages; at least one tick must have a spoken word.
inline void ExpectTicksOnTheSpokenWord(const std::vector<TTraceTick> &Trace, const std::string &What,
                                       const QString &Handed = QString(), bool Syllables = false)
{
    const std::vector<int> starts = Handed.isEmpty() ? std::vector<int>() : WordSplitter::Split(Handed);
    int checked = 0;
    for (const TTraceTick &t : Trace) {
        if (t.SpokenWord().isEmpty())
            continue;
        ++checked;
        if (Syllables) {
            EXPECT_FALSE(t.HighlightedWord().isEmpty()) << What << ": " << t.Line.toStdString();
            EXPECT_TRUE(t.SpokenWord().startsWith(t.HighlightedWord())) << What << ": " << t.Line.toStdString();
        } else {
            EXPECT_EQ(t.HighlightedWord(), t.SpokenWord()) << What << ": " << t.Line.toStdString();
        }
        if (Handed.isEmpty())
            continue;
        const auto next = std::upper_bound(starts.begin(), starts.end(), t.Position);
        ASSERT_NE(next, starts.begin()) << What << " at " << t.Position;
        const int end = next == starts.end() ? static_cast<int>(Handed.size()) : *next;
        const QString word = Handed.mid(*(next - 1), end - *(next - 1)).trimmed();
        EXPECT_TRUE(word.mid(t.Position - *(next - 1)).startsWith(t.HighlightedWord()))
            << What << " at " << t.Position << ": " << t.Highlighted.toStdString() << " in " << word.toStdString();
        if (!Syllables) {
            EXPECT_EQ(t.HighlightedWord(), word) << What << " at " << t.Position;
        }
    }
    EXPECT_GT(checked, 0) << What;
}

} // namespace orve::testing
