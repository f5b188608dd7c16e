#include "ReadingEngine.h"

#include "SyllableView.h"
#include "WordSplitter.h"

#include "quelvox.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <stdexcept>

namespace {
// Clears the tick's re-entry guard on every way out, exceptions included.
struct TTickGuard {
    bool &Flag;
    ~TTickGuard() { Flag = false; }
};

QString OneLine(QString Text)
{
    for (QChar &c : Text)
        if (c == u'\t' || c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029))
            c = u' ';
    return Text;
}
} // namespace

TReadingEngine::TReadingEngine(QObject *Parent) : QObject(Parent)
{
    FTimer.setInterval(5);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        try {
            ReaderEvent();
        } catch (const std::exception &error) {
            Q_EMIT Failed(QString::fromUtf8(error.what()));
        }
    });
}

TReadingEngine::~TReadingEngine()
{
    FTimer.stop();
    if (FTrace != nullptr)
        std::fclose(FTrace);
}

TReadableDocument &TReadingEngine::Doc() const
{
    if (!FDocument)
        throw std::runtime_error("Nessuna pagina è stata ancora caricata");
    return *FDocument;
}

std::pair<int, int> TReadingEngine::Words(int Start, int End) const
{
    TReadableDocument &doc = Doc();
    if (Start >= doc.TextLength())
        return {Start, End};
    const int start = doc.WordAt(Start).first;
    const int end = doc.WordAt(std::max(start, End > Start ? End - 1 : Start)).second;
    return {start, std::max(end, End)};
}

bool TReadingEngine::ReadableFrom(int Start) const
{
    // A letter or a digit somewhere on: blanks, spaces that do not break and
    // pictures alone give the voice nothing to say. In pieces, so that a
    // long text is not copied whole for a word found at once.
    TReadableDocument &doc = Doc();
    const int length = doc.TextLength();
    constexpr int Piece = 4096;
    for (int from = std::max(Start, 0); from < length; from += Piece) {
        const QString text = doc.TextOf(from, std::min(length, from + Piece));
        for (const QChar c : text)
            if (c.isLetterOrNumber())
                return true;
    }
    return false;
}

void TReadingEngine::SetSpan(int Start, int End)
{
    FSpan = {Start, End};
    FCurrentText = Doc().TextOf(Start, End);
}

// ---- handlers ---------------------------------------------------------------

void TReadingEngine::OnPlay()
{
    // Before the first page is taken there is nothing to read.
    if (!FDocument || FNavigating)
        return;
    FImageCount = 0;
    SetPlayEnabled(false);
    StartReading();
}

void TReadingEngine::OnPause()
{
    if (FNavigating)
        return;
    TogglePause();
    if (FPaused && FDocument)
        FDocument->ClearSelection();
    if (FPaused && !FReading)
        Q_EMIT PausedAt(FPosition);
}

void TReadingEngine::OnStop()
{
    FPosition = 0;
    FHeld = false;
    FRangeEnd = -1;
    StopSpeech();
    SetPlayEnabled(true);
    // The spoken word's highlight goes with the voice; left selected, the next
    // play would read that one word as if the user had selected it. A
    // selection of the user's own stays.
    if (FDocument && FDocument->SelectionBounds() == FSpan && FSpan.second > FSpan.first)
        FDocument->ClearSelection();
    Q_EMIT Stopped();
}

void TReadingEngine::SetSpeedStep(int Step)
{
    const bool changed = Step != FSpeedStep;
    FSpeedStep = Step;
    ApplySpeed();
    if (changed)
        Q_EMIT SpeedStepChanged(Step);
}

void TReadingEngine::ApplySpeed()
{
    QV_SetSpeed(SpeedFromSpin(FSpeedStep));
}

void TReadingEngine::SetScan(bool Scan)
{
    const bool changed = Scan != FScan;
    FScan = Scan;
    QV_SetScan(Scan ? 1 : 0);
    if (changed)
        Q_EMIT ScanChanged(Scan);
}

void TReadingEngine::SetTicking(bool Ticking)
{
    if (Ticking == FTicking)
        return;
    FTicking = Ticking;
    if (Ticking && !FExternalTicks)
        FTimer.start();
    else
        FTimer.stop();
    Q_EMIT TickingChanged(Ticking);
}

// ---- navigation steps -------------------------------------------------------

void TReadingEngine::BeforeNavigate()
{
    // A reading whose text waits for the voice to start ends too: spoken
    // later, it would be highlighted on the next page.
    if (LibraryTalking() || FReading) {
        StopSpeech();
        FPosition = 0;
    }
    // Until the next page is taken the document is still the old one: Play
    // or Pause pressed meanwhile would read it onto the new page.
    FNavigating = true;
}

void TReadingEngine::PageLoaded(std::shared_ptr<TReadableDocument> Document)
{
    FNavigating = false;
    FDocument = std::move(Document);
    FSpan = {0, 0};
    FPosition = 0;
    FHeld = false;
    FRangeEnd = -1;
}

void TReadingEngine::RestorePlace(int Place)
{
    if (FReading || !FDocument || Place <= 0 || Place > FDocument->TextLength())
        return;
    FPosition = Place;
    FPaused = true;
    FStarted = true;
}

// ---- operations -------------------------------------------------------------

void TReadingEngine::StartReading()
{
    TReadableDocument &doc = Doc();
    const int length = doc.TextLength();
    auto [selStart, selEnd] = doc.SelectionBounds();
    selStart = std::clamp(selStart, 0, length);
    selEnd = std::clamp(selEnd, selStart, length);
    if (selStart == selEnd)
        selStart = selEnd = 0;
    SetSpan(selStart, selEnd);
    // A reading already running keeps its base offset: the text handed over
    // (or waiting to start) is mapped onto the document through it.
    if (FReading)
        return;
    // Another text the library speaks (the voice menu's test sentence)
    // gives way: its positions are not this document's.
    if (LibraryTalking())
        QV_StopTalk();
    FBaseOffset = 0;
    // A new selection or the document's start: a new reading to the end; a
    // resumed one keeps its end.
    if (!FCurrentText.isEmpty() || FPosition == 0)
        FRangeEnd = -1;
    if (!FCurrentText.isEmpty()) {
        const auto [start, end] = Words(selStart, selEnd);
        FSpan = {start, end};
        FFromSelection = true;
        // A selection made while paused replaces the remembered place (the
        // pause removed the spoken word's highlight, so the selection is the
        // student's own).
        FPosition = 0;
    } else {
        // From the remembered place, or the start, to the first word that is
        // not blank; a document without text ends the search at its end. (A
        // selection without text, a picture, counts from its own start.)
        const int place = std::min(selStart + (FPosition > 0 ? FPosition - 1 : 0), length);
        const auto [start, end] = Words(place, place);
        SetSpan(start, end);
        while (WordSplitter::IsBlankText(FCurrentText) && FSpan.second < length) {
            const int next = FSpan.second;
            const auto [nextStart, nextEnd] = Words(next, next);
            SetSpan(nextStart, nextEnd);
        }
        FFromSelection = false;
        if (WordSplitter::IsBlankText(FCurrentText) || !ReadableFrom(FSpan.first)) {
            // No word at all: nothing to hand over. The loop does not start,
            // so play stays usable and the window can say why nothing is read.
            FBaseOffset = length + 1;
            FPaused = false;
            SetPlayEnabled(true);
            Q_EMIT NothingToRead();
            return;
        }
        FBaseOffset = FSpan.first + 1;
    }
    SetTicking(true);
    FJustSent = false;
    FWaitTicks = 0;
    FStarted = true;
    FReading = true;
    FHandedEnd = -1;
    FReadingEnd = -1;
    FClock.start();
}

void TReadingEngine::SpeakPage()
{
    TReadableDocument &doc = Doc();
    const int length = doc.TextLength();
    if (FPosition == 0) {
        if (!FFromSelection) {
            // The text from its first word on.
            Hand(std::max(FBaseOffset - 1, 0), length);
        } else {
            // The selected words, where they are (not where their text first
            // occurs in the document).
            Hand(FSpan.first, FSpan.second);
        }
        return;
    }
    // Resuming: from the remembered word to the end (of the range read).
    doc.ClearSelection();
    const int place = std::min(FPosition - 1, length);
    const int start = Words(place, place).first;
    const int end = FRangeEnd >= 0 ? std::clamp(FRangeEnd, start, length) : length;
    FSpan = {start, end};
    Hand(start, end);
}

void TReadingEngine::Hand(int Start, int End)
{
    TReadableDocument &doc = Doc();
    // A long text goes to the voice a piece at a time, each ending where a
    // paragraph or a sentence does: copying and converting megabytes at once
    // would keep the window from answering, and the next piece follows as
    // the voice finishes one, at a pause the listener expects anyway.
    const bool whole = End - Start <= FHandPiece;
    QString text = doc.TextOf(Start, whole ? End : Start + FHandPiece);
    if (!whole)
        text.truncate(PieceEnd(text));
    if (text.isEmpty())
        return;
    // One character per page position: CR goes, LF becomes a space.
    QString cleaned = text;
    cleaned.remove(u'\r');
    cleaned.replace(u'\n', u' ');
    const int handedEnd =
        whole ? End : std::clamp(doc.PositionOfTextOffset(Start, static_cast<int>(cleaned.size())), Start + 1, End);
    FBaseOffset = Start + 1;
    FHandedEnd = handedEnd;
    FReadingEnd = End;
    FHandedText = cleaned;
    Q_EMIT TextHanded(text);
    // The syllables shown are those of the voice that speaks.
    if (FSyllableView != nullptr)
        FSyllableView->SetLanguage(QV_GetCurrentLanguageID());
    const QByteArray utf8 = cleaned.toUtf8();
    QV_SayText(utf8.constData(), 0);
    FJustSent = true;
    FWaitTicks = 0;
}

qsizetype TReadingEngine::PieceEnd(const QString &Text)
{
    // In the second half of the piece: after the last paragraph break, else
    // after the last sentence's end, else after the last blank.
    const qsizetype half = Text.size() / 2;
    const qsizetype line = Text.lastIndexOf(u'\n');
    if (line >= half)
        return line + 1;
    for (qsizetype i = Text.size() - 1; i > half; --i)
        if (Text[i].isSpace() && (Text[i - 1] == u'.' || Text[i - 1] == u'!' || Text[i - 1] == u'?'))
            return i + 1;
    for (qsizetype i = Text.size() - 1; i > half; --i)
        if (Text[i].isSpace())
            return i + 1;
    return Text.size();
}

void TReadingEngine::StopSpeech()
{
    SetPlayEnabled(true);
    FReading = false;
    SetTicking(false);
    QV_StopTalk();
}

void TReadingEngine::TogglePause()
{
    if (!FStarted)
        return;
    // A reading under way pauses whether or not the voice has begun to
    // speak: pressed just after Play, Pause would otherwise be lost.
    if (LibraryTalking() || FReading) {
        FPaused = true;
        KeepStartAsPlace();
        StopSpeech();
        SetPlayEnabled(true);
    } else {
        StartReading();
    }
}

void TReadingEngine::ReadRange(int Start, int End)
{
    TReadableDocument &doc = Doc();
    const int length = doc.TextLength();
    Start = std::clamp(Start, 0, length);
    End = std::clamp(End, Start, length);
    if (End == Start)
        return;
    // Whatever was read or paused gives way, as a stop would.
    if (FReading || LibraryTalking())
        StopSpeech();
    FPosition = 0;
    FPaused = false;
    doc.SetSelection(Start, End, false);
    OnPlay();
    FRangeEnd = End;
}

bool TReadingEngine::Hold()
{
    if (!FReading)
        return false;
    // Where the reading was to end: a selection's (or a range's) own end,
    // else the page's.
    if (FReadingEnd >= 0)
        FRangeEnd = FReadingEnd < Doc().TextLength() ? FReadingEnd : -1;
    else if (FFromSelection)
        FRangeEnd = FSpan.second;
    KeepStartAsPlace();
    FPaused = true;
    StopSpeech();
    // The spoken word's highlight is not a selection of the student's: left
    // selected, it would be read alone.
    if (FDocument)
        FDocument->ClearSelection();
    FHeld = true;
    return true;
}

void TReadingEngine::KeepStartAsPlace()
{
    // Nothing highlighted yet: the reading goes on from where it begins.
    if (FPosition <= 0)
        FPosition = FFromSelection ? FSpan.first + 1 : std::max(FBaseOffset, 1);
}

void TReadingEngine::GoOn()
{
    if (!FHeld)
        return;
    FHeld = false;
    if (FReading || !FPaused || !FDocument)
        return;
    OnPlay();
}

void TReadingEngine::KeepPaused()
{
    if (!FHeld)
        return;
    FHeld = false;
    if (!FReading && FPaused)
        Q_EMIT PausedAt(FPosition);
}

int TReadingEngine::SpeedFromRange(int Value, int Minimum, int DefaultSpeed, int Maximum)
{
    if (Value == 0)
        return DefaultSpeed;
    const long long half =
        Value < 0 ? static_cast<long long>(DefaultSpeed) - Minimum : static_cast<long long>(Maximum) - DefaultSpeed;
    const long long speed = DefaultSpeed + (half * Value) / 10;
    return static_cast<int>(std::clamp<long long>(speed, INT_MIN, INT_MAX));
}

int TReadingEngine::SpeedFromSpin(int Value)
{
    return SpeedFromRange(Value, QV_GetMinSpeed(), QV_GetDefaultSpeed(), QV_GetMaxSpeed());
}

bool TReadingEngine::LibraryTalking()
{
    return (QV_IsTalking() & 0xFF) != 0;
}

// ---- the reading loop -------------------------------------------------------

void TReadingEngine::ReaderEvent()
{
    if (FInTick)
        return;
    FInTick = true;
    TTickGuard guard{FInTick};
    if (!FReading) {
        EndOfReading();
        return;
    }
    const bool talking = LibraryTalking();
    if (talking || FJustSent) {
        ++FWaitTicks;
        if (talking || FWaitTicks > 10) {
            FJustSent = false;
            FWaitTicks = 0;
        }
        Highlight(talking);
        return;
    }
    if (FPosition > 0 && !FPaused) {
        // The voice finished a piece of a long text: the next one.
        if (FHandedEnd >= 0 && FHandedEnd < FReadingEnd) {
            Hand(FHandedEnd, FReadingEnd);
            return;
        }
        EndOfReading();
        return;
    }
    SpeakPage();
    FPaused = false;
}

void TReadingEngine::Highlight(bool Talking)
{
    TReadableDocument &doc = Doc();
    // The position in UTF-16 units of the handed text, for every voice (a
    // SAPI 4 voice counts bytes in QV_GetPosition: one more per accented
    // letter before the word).
    const int position = Talking ? QV_GetPositionUnicode() : 0;
    doc.ClearSelection();

    // The library's offset in the handed text, as a document position: one
    // position per character, and one more for every image stepped over.
    // The document's index answers this without looking at what lies before.
    const int start = std::max(FBaseOffset - 1, 0);
    const int spoken = doc.PositionOfTextOffset(start, position);
    FImageCount = doc.CountsBetween(start, spoken).Images;

    const int length = doc.TextLength();
    const auto [wordStart, wordEnd] = Words(spoken, spoken);
    SetSpan(wordStart, wordEnd);
    // A blank word (breaks, an image) is never the one highlighted: the next
    // word that is not.
    while (WordSplitter::IsBlankText(FCurrentText) && FSpan.first < length) {
        const int next = doc.NextWord(FSpan.first);
        const auto [nextStart, nextEnd] = Words(next, next);
        SetSpan(nextStart, nextEnd);
    }
    if (Talking && FSyllableView != nullptr && FScan)
        NarrowToSyllable(spoken);
    doc.SetSelection(FSpan.first, FSpan.second);
    const int again = Talking ? QV_GetPositionUnicode() : 0;
    FPosition = doc.PositionOfTextOffset(start, again) + 1;
    if (FTrace != nullptr)
        Trace(Talking ? QV_GetPosition() : 0, position, FSpan.first, FCurrentText);
    Q_EMIT WordHighlighted(FSpan.first, FSpan.second);
}

// Scan mode: the library's position is where a syllable begins; the highlight
// covers that syllable of the word found there.
void TReadingEngine::NarrowToSyllable(int Spoken)
{
    const int wordStart = FSpan.first;
    const QString word = FCurrentText;
    // A word with a break or an image inside has no offset for every
    // position: it stays whole.
    if (word.size() != FSpan.second - wordStart)
        return;
    const auto [start, end] = FSyllableView->SyllableAt(word, Spoken - wordStart);
    if (end <= start)
        return;
    SetSpan(wordStart + start, wordStart + end);
}

void TReadingEngine::EndOfReading()
{
    const bool wasReading = FReading;
    if (!FPaused) {
        FStarted = false;
        FPosition = 0;
    }
    FJustSent = false;
    FWaitTicks = 0;
    FReading = false;
    SetTicking(false);
    if (FDocument)
        FDocument->ClearSelection();
    SetPlayEnabled(true);
    if (wasReading)
        Q_EMIT ReadingEnded();
}

// ---- trace ------------------------------------------------------------------

bool TReadingEngine::SetTraceFile(const QString &Path)
{
    if (FTrace != nullptr) {
        std::fclose(FTrace);
        FTrace = nullptr;
    }
    if (Path.isEmpty())
        return true;
    FTrace = std::fopen(QFile::encodeName(Path).constData(), "w");
    return FTrace != nullptr;
}

void TReadingEngine::Trace(int LibraryPosition, int UnicodePosition, int Start, const QString &Word)
{
    if (FTrace == nullptr)
        return;
    QString spoken;
    if (UnicodePosition >= 0 && UnicodePosition < FHandedText.size()) {
        int e = UnicodePosition;
        while (e < FHandedText.size() && !FHandedText[e].isSpace())
            ++e;
        spoken = FHandedText.mid(UnicodePosition, e - UnicodePosition);
    }
    // The system's monotonic clock, which the sound server's timing also
    // follows: a recording of the sound can be laid beside the trace.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 micros = static_cast<qint64>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8")
                       .arg(FClock.isValid() ? FClock.elapsed() : 0)
                       .arg(LibraryPosition)
                       .arg(FBaseOffset)
                       .arg(Start)
                       .arg(OneLine(Word), OneLine(spoken))
                       .arg(UnicodePosition)
                       .arg(micros);
    // A book shown as page images: where the highlight is printed, so that a
    // trace can be checked against the file's own word boxes. A word
    // hyphenated across lines has a box per line; the highlight's first part
    // is the one named (a syllable's span has only its own part).
    if (FDocument && FSpan.second > FSpan.first) {
        const TShownPlace shown = FDocument->ShownAt(FSpan.first, FSpan.second);
        if (shown.OnPages()) {
            const TPageBox &part = shown.Boxes.front();
            line += QStringLiteral("\t%1\t%2,%3,%4,%5")
                        .arg(part.Page + 1)
                        .arg(part.Box.x(), 0, 'f', 1)
                        .arg(part.Box.y(), 0, 'f', 1)
                        .arg(part.Box.width(), 0, 'f', 1)
                        .arg(part.Box.height(), 0, 'f', 1);
        }
    }
    line += u'\n';
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), FTrace);
    std::fflush(FTrace);
}
