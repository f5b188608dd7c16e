// HtmlReader.h - the reader's main window, TReaderWindow.
//
// A toolbar strip with the reading and display controls above the page, a
// thin bottom strip, and the browser filling the rest. The form creates the
// speech engine, loads the interface texts, opens the course's first page
// and follows page changes; the reading itself and the display controls are
// TReadingEngine and TDisplayControls, which this form drives.
#pragma once

#include "CourseLinks.h"
#include "DisplayControls.h"
#include "HtmlDocument.h"
#include "KeyMap.h"
#include "PageHistory.h"
#include "ReadFromHere.h"
#include "ReadingEngine.h"
#include "SentenceBand.h"
#include "SettingsStore.h"
#include "SkinList.h"
#include "SyllableView.h"
#include "WebBrowser.h"
#include "shell.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QSpinBox;
class QTimer;
class QToolButton;
class TBookChapters;
class TBookPane;
class TPagedDocument;
class TRecognisedText;
class TSaveAsAudio;
struct TAudioSource;
enum class TAudioPart;
class TOwnTextOpener;
class TReadingLine;
class TStatusNote;
class TSessionKeeper;
class TTextComfort;
class TToolbarFit;
class TVoiceMenu;

// A caption and check items side by side (the check group of the toolbar).
class TCheckGroup : public QWidget {
    Q_OBJECT
public:
    TCheckGroup(const QString &Item, QWidget *Parent);
    QString Caption() const;
    void SetCaption(const QString &Caption);
    QCheckBox *Item(int Index) const;
    bool Checked(int Index) const;

Q_SIGNALS:
    // An item was clicked (by the user or through click()).
    void Click();

private:
    QLabel *FCaption;
    QCheckBox *FItem;
};

// How the window is started (the command line, or a test).
struct TReaderSettings {
    QString AppFolder;        // the course folder, with a trailing "/"
    bool ReadAtStart = false; // read the first page once its document is taken
    bool QuitAtEnd = false;   // close the window when a reading comes to its end
    QString TraceFile;        // the engine's per-tick trace; empty for none
    bool Scan = false;        // start with "Scandito" checked (orve --scan)
    // The student's settings file (the program passes TSettingsStore::
    // DefaultPath()); empty: nothing is read or kept, as in most tests.
    QString SettingsFile;
    // A page or text file of the student's own to show first instead of the
    // course's first page (orve FILE).
    QString OpenFile;
    // Started on OpenFile without a course folder: the designed captions stay
    // when there is no language file, and no course is kept in the settings.
    bool FileOnItsOwn = false;
    // Why the file given to open could not be opened (orve FILE): shown in
    // the error box once the window is up, over the course.
    QString StartProblem;

    // What the form uses of the desktop; tests put recorders here.
    // Opens a course document; null: the desktop's opener.
    std::shared_ptr<platform::shell::IDocumentOpener> Opener;
    // Opens a web or mail address; null: the desktop's handler.
    std::shared_ptr<CourseLinks::ILinkOpener> LinkOpener;
    // Shows a failure, or why a link was not opened, in the standard error
    // box; null: a message box.
    std::function<void(const QString &)> ReportError;
    // Asks for a text of the student's own, starting in a folder; null: Qt's
    // file dialog.
    std::function<QString(const QString &Folder)> ChooseTextFile;
    // Asks the student a yes/no question (true: yes); null: a message box.
    std::function<bool(const QString &Question)> AskQuestion;
    // "Salva come audio…": asks which part to save (page, selection, book)
    // among those offered, and the folder; null: the unit's own dialogs.
    std::function<std::optional<TAudioPart>(const std::vector<TAudioPart> &Offered)> ChooseAudioPart;
    std::function<QString(const QString &Folder)> ChooseAudioFolder;
};

class TReaderWindow : public QWidget {
    Q_OBJECT
public:
    explicit TReaderWindow(TReaderSettings Settings, QWidget *Parent = nullptr);
    ~TReaderWindow() override;

    // Program-wide folders, set by FormCreate.
    QString AppFolder() const { return FAppFolder; }
    QString DataFolder() const { return FDataFolder; }

    // Whether QV_CreateSpeechEngine gave an engine.
    bool EngineCreated() const { return FEngineCreated; }
    // Set once a page load left no document: the program is to end.
    bool TerminateRequested() const { return FTerminateRequested; }
    // The document the reading engine and the display controls work on.
    std::shared_ptr<THtmlDocument> Document() const { return FControls->Document(); }
    TReadingEngine &Engine() { return *FEngine; }
    // The syllables shown on the page and in the highlight.
    TSyllableView &SyllableView() { return *FSyllableView; }
    // The student's settings; null when the window keeps none.
    TSettingsStore *Store() const { return FStore.get(); }
    // Own texts, the voice menu, the text's look, the kept session (null
    // without a settings file).
    TOwnTextOpener *OwnTexts() const { return FOwnText; }
    TVoiceMenu *VoiceMenu() const { return FVoiceMenu; }
    TTextComfort *TextComfort() const { return FComfort; }
    TSessionKeeper *Session() const { return FSession; }
    // The book of pages (a PDF file) shown instead of the browser, when one is.
    TBookPane *BookPane() const { return FBookPane; }
    bool BookShown() const;
    // Opens a book in place of the page; false (the page stays) when it does not open.
    bool OpenBook(const QString &Path);
    // The book's document once its text is read; null before.
    std::shared_ptr<TPagedDocument> BookDocument() const { return FBookDocument; }
    // "Salva come audio…" in the window menu.
    TSaveAsAudio *SaveAsAudio() const { return FSaveAsAudio; }
    // An EPUB book's chapters, shown in the browser (HtmlReaderEpub.cpp).
    TBookChapters *Chapters() const { return FChapters; }
    // Opens an EPUB book on its first chapter; false (the page stays) when
    // it does not open.
    bool OpenEpub(const QString &Path);

    // Opens the trace file of the reading engine; false when it cannot be written.
    bool SetTraceFile(const QString &Path);

    // Skins: a Qt style sheet dressing the toolbar strip, the bottom strip and
    // the window menu. The page is never dressed: its own colours stay.
    // The readable name of the current skin ("Colore" for the built-in one).
    QString SkinDescription() const { return FSkinDescription; }
    // The current skin's file; empty for the built-in skin.
    QString SkinFile() const { return FSkinFile; }
    // Loads a skin file; on failure the current skin stays and Error says why.
    bool LoadSkinFile(const QString &FileName, QString *Error = nullptr);
    // The built-in skin "Colore".
    void LoadBuiltInSkin();
    // Applies a skin the student chose and keeps it in the settings; one
    // that cannot be used shows why and the current skin stays.
    void ChooseSkin(const SkinList::TSkin &Skin);
    // The course's skins, by name (the window menu's submenu).
    SkinList::TSkinMenu *SkinMenu() const { return FSkinMenu; }

    // Window menu (the skinned caption's menu): roll the window up to its
    // toolbar strip or down again.
    bool RolledUp() const { return FRolledUp; }
    void SetRolledUp(bool RolledUp);

    // Whether "Scandito" is checked.
    bool ScanChecked() const { return ScanCheck->Checked(0); }

    // ---- controls, by their designer names ----
    QFrame *Toolbar = nullptr;
    QToolButton *ButtonPlay = nullptr;
    QToolButton *ButtonPause = nullptr;
    QToolButton *ButtonStop = nullptr;
    QLabel *SpeedLabel = nullptr;
    QSpinBox *SpeedBox = nullptr;
    TCheckGroup *ScanCheck = nullptr;
    QToolButton *ButtonUpper = nullptr;
    QToolButton *ButtonLower = nullptr;
    QToolButton *ButtonInvert = nullptr;
    QToolButton *ButtonSkin = nullptr;
    QToolButton *ButtonSystemMenu = nullptr;
    QFrame *BottomStrip = nullptr;
    QFrame *PageArea = nullptr;
    TWebBrowser *Browser = nullptr;
    const QTimer *ReaderTimer = nullptr; // the reading engine's loop
    QTimer *TakePageTimer = nullptr;
    QMenu *SystemMenu = nullptr;
    QAction *ActionMinimize = nullptr;
    QAction *ActionMaximize = nullptr;
    QAction *ActionRollUp = nullptr;
    QAction *ActionSkin = nullptr;
    QAction *ActionClose = nullptr;
    QAction *ActionOpen = nullptr;            // "Apri...", Ctrl+O
    QAction *ActionReadClipboard = nullptr;   // "Leggi appunti", Ctrl+Shift+V
    QAction *ActionSyllableColours = nullptr; // "Sillabe colorate"
    // Recognised text (HtmlReaderOcr.cpp): "Mostra il testo riconosciuto",
    // recognising a scanned PDF's pages as they come into view (kept), and
    // "Svuota la memoria dei testi riconosciuti".
    QAction *ActionShowRecognised = nullptr;
    QAction *ActionRecognizeShown = nullptr;
    QAction *ActionClearRecognised = nullptr;
    // The recognised text's view while it is open, else null.
    TRecognisedText *RecognisedTextView() const;
    // Page history (Alt+Left / Alt+Right), right of the display controls.
    QToolButton *ButtonBack = nullptr;
    QToolButton *ButtonForward = nullptr;
    QAction *ActionSentenceBand = nullptr; // window menu: "Evidenzia la frase"
    QAction *ActionKeys = nullptr;         // window menu: the keys list (F1)

    // The spoken line kept in view and its focus ("Riga di lettura"); the
    // note at the page's foot (nothing to read).
    TReadingLine &ReadingLine() { return *FReadingLine; }
    TStatusNote &StatusNote() { return *FStatusNote; }

    // Keys, page history, read from here, sentence band.
    TKeyMap &Keys() { return *FKeys; }
    TPageHistory &History() { return FHistory; }
    TReadFromHere &ReadHere() { return *FReadHere; }
    TSentenceBand &Band() { return *FBand; }
    // Back (-1) or forward (+1) in the page history.
    void GoInHistory(int Step);
    // Opens the keys list (not modal: the window's keys keep working); when
    // it is open already, brings it to the front.
    void ShowKeysList();
    // Opens the window menu under its button (F10, Return on the button).
    void ShowSystemMenu();
    // Which toolbar buttons a narrow window keeps in the window menu.
    TToolbarFit *ToolbarFit() const { return FToolbarFit; }

    // ---- handlers ----
    void OnBeforeNavigate(const QUrl &Url, bool *Cancel);
    void OnNavigateComplete(const QUrl &Url);
    void OnDocumentComplete(const QUrl &Url);
    void TakePage();
    void OnSkinButton();

Q_SIGNALS:
    // The page-loaded step has taken a document (for tests and tools).
    void DocumentTaken();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void changeEvent(QEvent *Event) override;

private:
    void CreateControls();
    void CreateSystemMenu();
    void CreateComfortUnits();
    void RestoreSession();
    void CreateSyllableEntries();
    void StartSyllables();
    void ConnectHandlers();
    void FormCreate();
    void FormDestroy();
    void LoadInterfaceTexts();
    void ApplySkin(const QString &StyleSheet, const QString &Description, const QString &File);
    void RestoreSkin();
    void PlaceRightAligned();
    void UpdateSystemMenu();
    // Keys, page history, read from here and the sentence band
    // (HtmlReaderAids.cpp).
    void CreateReaderAids();
    void BindKeys();
    void ShowKeysInTooltips();
    void SetTabOrderAndDescriptions();
    void UpdateHistoryButtons();
    // Runs a handler; a failing document operation goes to the error box.
    void Guarded(const std::function<void()> &Handler);
    // The book of pages (HtmlReaderBook.cpp). The size and colour buttons
    // turn to the book while it is shown: false when it is not.
    void CreateBookPane();
    bool BookZoom(int Steps);
    bool BookInvert();
    void ShowBookLook();
    void TakeBookText();
    bool ReadingBook() const;
    // Play on a book with nothing selected and no reading paused starts at
    // the first word on screen.
    void BookBeforePlay();
    void ShowBookBand(int Start);
    void BookMenu(int Word, QPoint Global);
    // Where the student stopped in the book: kept at a pause, a stop, the
    // end of a reading, and when the book is left; offered when it is
    // opened again.
    void KeepBookPlace(bool AtEnd = false);
    void OfferBookPlace();
    void ShowError(const QString &Message);
    bool Ask(const QString &Question);
    void CreateSaveAsAudio();
    TAudioSource AudioSource();
    // EPUB books (HtmlReaderEpub.cpp).
    void CreateChapters();
    // Recognised pages (HtmlReaderOcr.cpp): a text that grew or changed
    // replaces the book's document when the voice is not reading, or when a
    // reading reaches its end (reading on into the new pages).
    void CreateOcrEntries();
    void TakeRecognisedText();
    void SwapRecognisedText();
    void ShowRecognisedText();
    // Esc while recognising and not reading: the recognition stops.
    bool CancelRecognition();
    // Pages of the book shown are still being recognised.
    bool RecognitionPending() const;
    // A right click on a page still to be recognised offers it.
    bool RecognitionMenu(QPoint Global);
    // The place never lost (HtmlReaderPlace.cpp): the paused word's mark and
    // focus, shown again after a new look; the title naming the page.
    void CreatePlaceKeeping();
    void ShowPausedPlace();
    void ShowTitle();

    TReaderSettings FSettings;
    QString FAppFolder;
    QString FDataFolder;
    bool FEngineCreated = false;
    bool FTerminateRequested = false;
    bool FReadPending = false;
    bool FShowingError = false;
    bool FRolledUp = false;
    QRect FGeometryBeforeRollUp;
    Qt::WindowStates FStateBeforeRollUp;
    QString FSkinDescription;
    QString FSkinFile;
    SkinList::TSkinMenu *FSkinMenu = nullptr;
    std::shared_ptr<platform::shell::IDocumentOpener> FOpener;
    std::shared_ptr<CourseLinks::ILinkOpener> FLinkOpener;
    std::unique_ptr<TReadingEngine> FEngine;
    TDisplayControls *FControls = nullptr;
    std::unique_ptr<TSettingsStore> FStore;
    TOwnTextOpener *FOwnText = nullptr;
    TVoiceMenu *FVoiceMenu = nullptr;
    TTextComfort *FComfort = nullptr;
    TSessionKeeper *FSession = nullptr;
    TSaveAsAudio *FSaveAsAudio = nullptr;
    std::unique_ptr<TSyllableView> FSyllableView;
    TKeyMap *FKeys = nullptr;
    TPageHistory FHistory;
    int FHistoryStep = 0; // -1 or +1 while a Back or Forward navigation is under way
    TReadFromHere *FReadHere = nullptr;
    TSentenceBand *FBand = nullptr;
    TToolbarFit *FToolbarFit = nullptr;
    // Play had the focus (or nothing had, at start-up) when a page load
    // greyed it: it gets the focus back once the page is taken.
    bool FFocusPlay = true;
    TReadingLine *FReadingLine = nullptr;
    TStatusNote *FStatusNote = nullptr;
    TBookPane *FBookPane = nullptr;
    std::shared_ptr<TPagedDocument> FBookDocument;
    bool FBookInverted = false;
    TBookChapters *FChapters = nullptr;
    QString FBookKey;             // the book's content key (TBookPlaces); empty: nothing is kept
    int FBookWord = -1;           // the word last highlighted in the book
    bool FOcrTextWaiting = false; // a recognised text waits for the voice to finish
    bool FOcrReadOn = false;      // the reading ended on the last recognised page: go on with the next
    int FOcrReadOnPage = 0;       // the first page (0-based) the reading goes on at
    // Cleared by Qt when the view goes (a view closed, or the window going).
    QPointer<TRecognisedText> FRecognisedView;
};
