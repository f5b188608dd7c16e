// ReadingEngine.h - reads a document aloud through the speech library and
// keeps the spoken word highlighted.
//
// The engine knows no window. The window forwards its controls here:
//   play, pause, stop   -> OnPlay(), OnPause(), OnStop()
//   the speed box       -> SetSpeedStep(step)
//   "Scandito"          -> SetScan(on)
// and, for page changes, BeforeNavigate() from the browser's before-navigate
// handler and PageLoaded(doc) from the page-loaded step once the document is
// taken. The document is any TReadableDocument (an HTML page, a PDF, scanned
// pages): the engine reads its text, words and selection only. The engine runs its own 5 ms reading loop (ReaderEvent() is one
// tick) and says what happens through its signals: the play control's state,
// the loop starting and stopping, each text handed to the voice, the word
// highlighted, the end of a reading, a tick that failed. Any handler may
// throw (a failing document operation); the engine's state stays consistent
// (a tick always clears its re-entry guard).
//
// Only the QV_ exports reach the voice.
//
// From the library's position to the document. The text handed to the
// library is the document's text from a place on (the first word, the
// selected words, or the remembered word), with each break as one space and
// no image characters, so offset P of it is the P-th non-image position after
// that place; the document answers that, and the images stepped over
// (FImageCount), in logarithmic time, whatever the place reached. The word there is
// highlighted, skipping blank words. Places are exact: the highlight is on
// the word being spoken for every reading, also after images, breaks, tables
// and in a selection that occurs earlier on the page as well.
#pragma once

#include "ReadableDocument.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

class TSyllableView;

class TReadingEngine : public QObject {
    Q_OBJECT
public:
    explicit TReadingEngine(QObject *Parent = nullptr);
    ~TReadingEngine() override;

    // ---- handlers ----
    void OnPlay();
    void OnPause();
    void OnStop();
    void ReaderEvent(); // one tick of the reading loop

    // ---- speed and scan ----
    // The speed as a step of the current voice's range (-10 slowest, 0 the
    // voice's default, +10 fastest; beyond, the library clamps).
    void SetSpeedStep(int Step);
    int SpeedStep() const { return FSpeedStep; }
    // The step again, for a voice just chosen (its range may differ).
    void ApplySpeed();
    // Scan mode: the voice pauses between syllables and the highlight
    // narrows to the syllable spoken.
    void SetScan(bool Scan);
    bool Scan() const { return FScan; }

    // The reading loop's 5 ms timer, for whoever watches its ticks.
    const QTimer &Timer() const { return FTimer; }
    // Whether the reading loop runs (a reading is under way).
    bool Ticking() const { return FTicking; }
    // The owner calls ReaderEvent() itself while Ticking() (a benchmark that
    // runs the voice faster than real time ticks as much faster); the 5 ms
    // timer stays off.
    void SetExternalTicks(bool External) { FExternalTicks = External; }

    // ---- steps for page navigation ----
    // Before-navigate: a talking voice is stopped and the place cleared.
    void BeforeNavigate();
    // Page loaded: the new document is taken and the place cleared.
    void PageLoaded(std::shared_ptr<TReadableDocument> Document);
    std::shared_ptr<TReadableDocument> Document() const { return FDocument; }
    // A reading left at Place (a page place, as Position()) in an earlier
    // session: the engine is as after a pause there, so Play reads on from
    // it. Ignored while a reading runs or when Place is not on the page.
    void RestorePlace(int Place);

    // ---- operations ----
    void StartReading();
    void SpeakPage();
    void StopSpeech();
    void TogglePause();
    // Reads the words of page positions [Start, End) (widened to whole
    // words), whatever was being read or paused: "Leggi da qui" and "Leggi
    // questa frase". Highlight, pause and resume are a selection's; a resumed
    // reading still ends at End.
    void ReadRange(int Start, int End);
    // A change of the page's look or of the voice while a reading runs: the
    // voice stops at the word being spoken and the place is kept, as a pause
    // keeps it but without the student's pause (nothing is emitted for it).
    // Returns whether a reading was held. GoOn() reads on from that word to
    // where the reading was to end; KeepPaused() leaves it paused there
    // instead, as the student's own pause (PausedAt).
    bool Hold();
    void GoOn();
    void KeepPaused();
    bool Held() const { return FHeld; }
    // Speed for a SpeedBox value, from the current voice's range.
    static int SpeedFromSpin(int Value);
    // Whether the library talks (QV_IsTalking, low byte only).
    static bool LibraryTalking();
    // The mapping itself: -10 -> minimum, 0 -> default, +10 -> maximum,
    // tenths of each half-range, truncated toward zero (64-bit product).
    static int SpeedFromRange(int Value, int Minimum, int DefaultSpeed, int Maximum);

    // ---- scan mode ----
    // The syllables the highlight narrows to while "Scandito" is checked;
    // null (the default): the whole word. Not owned.
    void SetSyllableView(TSyllableView *View) { FSyllableView = View; }

    // ---- trace (orve --trace FILE) ----
    // One line per highlighting tick, tab separated: ms since the reading
    // started, library position (QV_GetPosition, in the voice's own units),
    // FBaseOffset, page position highlighted, highlighted text, the handed
    // text's word at the position in UTF-16 units, that position
    // (QV_GetPositionUnicode, which the highlight follows).
    // Returns false when the file cannot be opened. "" closes the trace.
    bool SetTraceFile(const QString &Path);

    // ---- reading state (for the window and its tests) ----
    bool Reading() const { return FReading; }
    bool Paused() const { return FPaused; }
    bool Started() const { return FStarted; }
    // Page places are 1-based (place k is the character at position k - 1),
    // so that 0 can mean "no place".
    // FPosition: place of the word the library spoke last (images counted).
    int Position() const { return FPosition; }
    // FBaseOffset: place where the text handed to the library begins.
    int BaseOffset() const { return FBaseOffset; }
    int ImageCount() const { return FImageCount; }
    bool FromSelection() const { return FFromSelection; }
    // The span worked on last: the word (or syllable) highlighted, the
    // selection read, or the word a reading starts at; and its text.
    std::pair<int, int> Span() const { return FSpan; }
    QString CurrentText() const { return FCurrentText; }
    QString HandedText() const { return FHandedText; } // last text given to the library, cleaned
    // Longest text handed to the voice at once, in characters (a long text
    // goes a piece at a time); settable so that a test sees pieces follow.
    static constexpr int DefaultHandPiece = 32768;
    void SetHandPiece(int Characters) { FHandPiece = std::max(Characters, 16); }

Q_SIGNALS:
    // Whether play can start a reading now.
    void PlayEnabledChanged(bool Enabled);
    // The reading loop started or stopped (a reading ended, paused, stopped).
    void TickingChanged(bool Ticking);
    // A text was handed to the voice (every reading, resumed ones too).
    void TextHanded(const QString &Text);
    // A tick of the reading loop failed; the loop goes on.
    void Failed(const QString &Message);
    void SpeedStepChanged(int Step);
    void ScanChanged(bool Scan);
    // A pause left the reading at Place (a page place, as Position()).
    void PausedAt(int Place);
    // A reading was stopped: its place is gone.
    void Stopped();
    // A reading came to its end (spoken out or the library stayed silent),
    // not emitted for pause or stop. For --quit-at-end.
    void ReadingEnded();
    // A word was highlighted (page positions [start, end)).
    void WordHighlighted(int Start, int End);
    // Play found no word to read from the place it starts at (a blank page,
    // a page of pictures only): no reading started and play stays enabled.
    void NothingToRead();

private:
    TReadableDocument &Doc() const;
    // Whole words over [Start, End), as a selection is read.
    std::pair<int, int> Words(int Start, int End) const;
    void SetSpan(int Start, int End);
    // Whether the text from Start on has anything the voice can say.
    bool ReadableFrom(int Start) const;
    void EndOfReading();
    // A reading stopped before its first word was highlighted keeps its
    // start as the place it goes on from.
    void KeepStartAsPlace();
    // Gives the voice the text of [Start, End), or its first piece when long.
    void Hand(int Start, int End);
    // Where a piece of a long text is cut: an offset into Text.
    static qsizetype PieceEnd(const QString &Text);
    void Highlight(bool Talking);
    void NarrowToSyllable(int Spoken);
    void Trace(int LibraryPosition, int UnicodePosition, int Start, const QString &Word);
    void SetTicking(bool Ticking);
    void SetPlayEnabled(bool Enabled) { Q_EMIT PlayEnabledChanged(Enabled); }

    QTimer FTimer;
    bool FTicking = false;
    bool FExternalTicks = false;
    int FSpeedStep = 0;
    bool FScan = false;
    std::shared_ptr<TReadableDocument> FDocument;
    std::pair<int, int> FSpan{0, 0};
    QString FCurrentText;
    bool FReading = false;
    bool FInTick = false;
    bool FPaused = false;
    bool FStarted = false;
    bool FJustSent = false;
    int FWaitTicks = 0;
    int FPosition = 0;
    int FBaseOffset = 0;
    bool FFromSelection = false;
    int FImageCount = 0;
    int FRangeEnd = -1; // where a ReadRange reading ends, also once resumed; -1: the page's end

    int FHandedEnd = -1; // where the text handed over last ends; -1: none handed yet
    int FHandPiece = DefaultHandPiece;
    int FReadingEnd = -1; // where the reading handed piece by piece ends; -1: none handed yet
    bool FHeld = false;   // Hold() stopped the reading, GoOn() not yet called

    bool FNavigating = false; // between BeforeNavigate and the next PageLoaded
    QString FHandedText;      // the cleaned text handed to the library
    QElapsedTimer FClock;     // since the reading started
    std::FILE *FTrace = nullptr;
    TSyllableView *FSyllableView = nullptr;
};
