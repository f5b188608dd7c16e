#include "HtmlReader.h"

#include "BookChapters.h"
#include "BookPane.h"
#include "CourseFiles.h"
#include "FileKinds.h"
#include "Localize.h"
#include "OwnText.h"
#include "PageView.h"
#include "PagedDocument.h"
#include "SaveAsAudio.h"
#include "SessionKeeper.h"
#include "TextComfort.h"
#include "ToolbarFit.h"
#include "VoiceMenu.h"
#include "quelvox.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSpinBox>
#include <QStringDecoder>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdio>

// The icons and the built-in skin are compiled into this static library;
// nothing refers to them by symbol, so they are registered explicitly.
static void InitReaderResources()
{
    Q_INIT_RESOURCE(orve);
}

namespace {

// Texts of the window menu and of its button, Italian like the rest of the
// designed interface.
const char *const TextMinimize = "Mi&nimizza";
const char *const TextMaximize = "Ma&ssimizza";
const char *const TextRestore = "&Ripristina";
const char *const TextRollUp = "Arroto&la";
const char *const TextClose = "&Chiudi";
const char *const HintMinimize = "Minimizza";
const char *const HintMaximize = "Massimizza";
const char *const HintRollUp = "Arrotola";
const char *const HintClose = "Chiudi";
const char *const HintSystemMenu = "Menu di sistema";
const char *const TextSyllableColours = "&Sillabe colorate";
const char *const HintSyllableColours = "Mostra le sillabe di ogni parola in due colori alternati";
const char *const TextSkin = "Cambia &aspetto";
const char *const HintSkin = "Scegli un altro aspetto per la barra dei pulsanti";

// A skin larger than this is not a style sheet someone wrote.
constexpr qint64 MaxSkinBytes = 1024 * 1024;

// Design sizes of the strips.
constexpr int TopStripHeight = 73;
constexpr int BottomStripHeight = 22;
constexpr int BottomStripHeightAtRun = 10;

// Puts a control at its designed place, never smaller than its content needs
// (fonts on a Linux desktop are larger than the design's).
void Place(QWidget *Widget, int X, int Y, int Width, int Height, int MaxWidth = INT_MAX)
{
    const QSize hint = Widget->sizeHint();
    Widget->setGeometry(X, Y, std::min(MaxWidth, std::max(Width, hint.width())), std::max(Height, hint.height()));
}

QToolButton *MakeGlyphButton(QWidget *Parent, const char *Name, const char *AccessibleName, const char *Icon)
{
    auto *button = new QToolButton(Parent);
    button->setObjectName(QLatin1String(Name));
    button->setAccessibleName(QString::fromUtf8(AccessibleName));
    button->setIcon(QIcon(QStringLiteral(":/orve/icons/%1.svg").arg(QLatin1String(Icon))));
    button->setIconSize(QSize(28, 28));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Style sheets report a syntax error only as a warning message: catch it
// while a probe widget is polished, so that a broken skin is refused and the
// current one stays.
bool GStyleSheetRejected = false;
QtMessageHandler GPreviousHandler = nullptr;

void CatchStyleSheetWarning(QtMsgType Type, const QMessageLogContext &Context, const QString &Message)
{
    if (Message.contains(QLatin1String("Could not parse")) && Message.contains(QLatin1String("stylesheet"))) {
        GStyleSheetRejected = true;
        return;
    }
    if (GPreviousHandler)
        GPreviousHandler(Type, Context, Message);
}

bool StyleSheetParses(const QString &Sheet)
{
    QWidget probe;
    probe.setAttribute(Qt::WA_DontShowOnScreen);
    GStyleSheetRejected = false;
    GPreviousHandler = qInstallMessageHandler(CatchStyleSheetWarning);
    probe.setStyleSheet(Sheet);
    probe.ensurePolished();
    qInstallMessageHandler(GPreviousHandler);
    GPreviousHandler = nullptr;
    return !GStyleSheetRejected;
}

} // namespace

// ---------------------------------------------------------------- TCheckGroup

TCheckGroup::TCheckGroup(const QString &Item, QWidget *Parent)
    : QWidget(Parent), FCaption(new QLabel(this)), FItem(new QCheckBox(Item, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(FCaption);
    layout->addWidget(FItem);
    layout->addStretch(1);
    FCaption->setObjectName(QStringLiteral("CheckScanditoCaption"));
    FCaption->setBuddy(FItem);
    FCaption->hide();
    FItem->setObjectName(QStringLiteral("CheckScanditoItem0"));
    FItem->setAccessibleName(Item);
    connect(FItem, &QCheckBox::clicked, this, [this] { Q_EMIT Click(); });
}

QString TCheckGroup::Caption() const
{
    return FCaption->text();
}

void TCheckGroup::SetCaption(const QString &Caption)
{
    FCaption->setText(Caption);
    FCaption->setVisible(!Caption.isEmpty());
    setAccessibleName(Caption.isEmpty() ? FItem->text() : Caption);
}

QCheckBox *TCheckGroup::Item(int Index) const
{
    return Index == 0 ? FItem : nullptr;
}

bool TCheckGroup::Checked(int Index) const
{
    return Index == 0 && FItem->isChecked();
}

// ---------------------------------------------------------------- TReaderWindow

TReaderWindow::TReaderWindow(TReaderSettings Settings, QWidget *Parent)
    : QWidget(Parent), FSettings(std::move(Settings))
{
    InitReaderResources();
    FOpener = FSettings.Opener ? FSettings.Opener : std::make_shared<platform::shell::TDesktopOpener>();
    FLinkOpener = FSettings.LinkOpener ? FSettings.LinkOpener : std::make_shared<CourseLinks::TDesktopLinkOpener>();
    CreateControls();
    CreateSystemMenu();
    FEngine = std::make_unique<TReadingEngine>();
    ReaderTimer = &FEngine->Timer();
    // A size or colour change holds a running reading at its word and reads
    // on from it once the page has its new look.
    FControls = new TDisplayControls([this] { return FEngine->Hold(); }, [this] { FEngine->GoOn(); }, this);
    if (!FSettings.SettingsFile.isEmpty())
        FStore = std::make_unique<TSettingsStore>(FSettings.SettingsFile);
    CreateComfortUnits();
    CreateBookPane();
    CreateSaveAsAudio();
    CreateChapters();
    FSyllableView = std::make_unique<TSyllableView>();
    FEngine->SetSyllableView(FSyllableView.get());
    CreateSyllableEntries();
    ConnectHandlers();
    FormCreate();
    CreateReaderAids();
    CreateOcrEntries();
    RestoreSession();
    CreatePlaceKeeping();
    StartSyllables();
}

TReaderWindow::~TReaderWindow()
{
    FormDestroy();
}

void TReaderWindow::CreateControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("ORVE IV"));
    setAccessibleName(QStringLiteral("ORVE IV"));
    setWindowIcon(QIcon(QStringLiteral(":/orve/icons/orve.svg")));
    resize(1014, 732);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Top strip: the reading and display controls at their designed places.
    Toolbar = new QFrame(this);
    Toolbar->setObjectName(QStringLiteral("spSkinPanel1"));
    Toolbar->setAccessibleName(QStringLiteral("Barra dei pulsanti"));
    Toolbar->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    Toolbar->setFixedHeight(TopStripHeight);
    Toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    Toolbar->installEventFilter(this);
    layout->addWidget(Toolbar);

    ButtonPlay = MakeGlyphButton(Toolbar, "ButtonPlay", "Leggi", "play");
    ButtonPause = MakeGlyphButton(Toolbar, "ButtonPause", "Pausa", "pause");
    ButtonStop = MakeGlyphButton(Toolbar, "ButtonStop", "Ferma", "stop");

    SpeedLabel = new QLabel(QString::fromUtf8("Velocità"), Toolbar);
    SpeedLabel->setObjectName(QStringLiteral("LabelVel"));
    SpeedLabel->setAccessibleName(QString::fromUtf8("Velocità"));

    SpeedBox = new QSpinBox(Toolbar);
    SpeedBox->setObjectName(QStringLiteral("Velocita"));
    SpeedBox->setAccessibleName(QString::fromUtf8("Velocità di lettura"));
    SpeedBox->setRange(INT_MIN, INT_MAX); // no bounds of its own: the library clamps
    SpeedBox->setSingleStep(1);
    SpeedBox->setValue(0);
    SpeedLabel->setBuddy(SpeedBox);

    ScanCheck = new TCheckGroup(QStringLiteral("Scandito"), Toolbar);
    ScanCheck->setObjectName(QStringLiteral("CheckScandito"));
    ScanCheck->setAccessibleName(QStringLiteral("Scandito"));

    ButtonUpper = MakeGlyphButton(Toolbar, "ButtonUpper", "Testo più grande", "larger");
    ButtonLower = MakeGlyphButton(Toolbar, "ButtonLower", "Testo più piccolo", "smaller");
    ButtonInvert = MakeGlyphButton(Toolbar, "ButtonInvert", "Inverti i colori", "invert");

    ButtonSkin = MakeGlyphButton(Toolbar, "ButtonSkin", "Cambia tema", "menu");
    ButtonSkin->hide();

    ButtonSystemMenu = MakeGlyphButton(Toolbar, "ButtonSystemMenu", HintSystemMenu, "menu");
    ButtonSystemMenu->setToolTip(QString::fromUtf8(HintSystemMenu));
    ButtonSystemMenu->setPopupMode(QToolButton::InstantPopup);

    Place(ButtonPlay, 16, 16, 40, 40);
    Place(ButtonPause, 64, 16, 40, 40);
    Place(ButtonStop, 112, 16, 40, 40);
    // A spin box without bounds asks for the width of "-2147483648"; the
    // designed width, or what a small speed value needs, is enough.
    const int spinWidth = std::max(57, SpeedBox->fontMetrics().horizontalAdvance(QStringLiteral("-888")) + 36);
    Place(SpeedBox, 184, 32, 57, 28, spinWidth);
    Place(ButtonUpper, 600, 16, 40, 40);
    Place(ButtonLower, 648, 16, 40, 40);
    Place(ButtonInvert, 696, 16, 40, 40);
    Place(ButtonSkin, 952, 8, 40, 40);
    // SpeedLabel and ScanCheck take their size from their texts (Place
    // again after LoadInterfaceTexts); the menu button follows the right edge.

    // Page area: the browser fills it. No skin reaches it, so its object
    // name is free (the two strips keep the names skins select).
    PageArea = new QFrame(this);
    PageArea->setObjectName(QStringLiteral("PageArea"));
    PageArea->setAccessibleName(QStringLiteral("Pagina"));
    auto *pageLayout = new QVBoxLayout(PageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    Browser = new TWebBrowser(PageArea);
    Browser->setObjectName(QStringLiteral("Browser"));
    Browser->setAccessibleName(QStringLiteral("Pagina del corso"));
    pageLayout->addWidget(Browser);
    layout->addWidget(PageArea, 1);

    // Bottom strip: an empty band under the page (the texts handed to the
    // voice are in the engine's TextHanded signal and the trace).
    BottomStrip = new QFrame(this);
    BottomStrip->setObjectName(QStringLiteral("spSkinPanel2"));
    BottomStrip->setAccessibleName(QStringLiteral("Barra inferiore"));
    BottomStrip->setFixedHeight(BottomStripHeight);
    layout->addWidget(BottomStrip);

    TakePageTimer = new QTimer(this);
    TakePageTimer->setObjectName(QStringLiteral("TakePageTimer"));
    TakePageTimer->setInterval(1000);
    TakePageTimer->setSingleShot(true);
}

void TReaderWindow::CreateSystemMenu()
{
    SystemMenu = new QMenu(this);
    SystemMenu->setObjectName(QStringLiteral("SystemMenu"));
    SystemMenu->setToolTipsVisible(true);
    ActionMinimize = SystemMenu->addAction(QString::fromUtf8(TextMinimize));
    ActionMinimize->setToolTip(QString::fromUtf8(HintMinimize));
    ActionMaximize = SystemMenu->addAction(QString::fromUtf8(TextMaximize));
    ActionMaximize->setToolTip(QString::fromUtf8(HintMaximize));
    ActionRollUp = SystemMenu->addAction(QString::fromUtf8(TextRollUp));
    ActionRollUp->setToolTip(QString::fromUtf8(HintRollUp));
    ActionRollUp->setCheckable(true);
    SystemMenu->addSeparator();
    // The skin button is hidden in the designed toolbar; the window menu is
    // where a student finds the course's other skins, by name.
    FSkinMenu = new SkinList::TSkinMenu(QString::fromUtf8(TextSkin), QString(), SystemMenu);
    ActionSkin = FSkinMenu->Menu()->menuAction();
    ActionSkin->setToolTip(QString::fromUtf8(HintSkin));
    SystemMenu->addAction(ActionSkin);
    SystemMenu->addSeparator();
    ActionClose = SystemMenu->addAction(QString::fromUtf8(TextClose));
    ActionClose->setToolTip(QString::fromUtf8(HintClose));
    ButtonSystemMenu->setMenu(SystemMenu);

    connect(ActionMinimize, &QAction::triggered, this, [this] { showMinimized(); });
    connect(ActionMaximize, &QAction::triggered, this, [this] {
        if (FRolledUp)
            SetRolledUp(false);
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    connect(ActionRollUp, &QAction::triggered, this, [this](bool Checked) { SetRolledUp(Checked); });
    connect(FSkinMenu, &SkinList::TSkinMenu::SkinChosen, this, &TReaderWindow::ChooseSkin);
    connect(ActionClose, &QAction::triggered, this, &QWidget::close);
    connect(Toolbar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &At) { SystemMenu->popup(Toolbar->mapToGlobal(At)); });
}

// Own texts, the voice menu and the text's look: their entries follow the
// designed ones in the window menu.
void TReaderWindow::CreateComfortUnits()
{
    FOwnText = new TOwnTextOpener(this, Browser, [this](const QString &Message) { ShowError(Message); });
    FOwnText->SetStore(FStore.get());
    if (FSettings.ChooseTextFile)
        FOwnText->SetChooseFile(FSettings.ChooseTextFile);
    ActionOpen = FOwnText->ActionOpen();
    ActionReadClipboard = FOwnText->ActionReadClipboard();
    FVoiceMenu = new TVoiceMenu(this);
    FComfort = new TTextComfort(this);
    SystemMenu->addSeparator();
    SystemMenu->addAction(ActionOpen);
    SystemMenu->addAction(ActionReadClipboard);
    SystemMenu->addSeparator();
    SystemMenu->addMenu(FVoiceMenu->Menu());
    SystemMenu->addMenu(FComfort->Menu());
}

void TReaderWindow::RestoreSession()
{
    if (!FStore)
        return;
    // The voice first: the speed box maps onto its range.
    FVoiceMenu->Restore(*FStore);
    // orve --scan is for this session only: given before the keeper follows
    // the engine, it is not kept.
    if (FSettings.Scan)
        FEngine->SetScan(true);
    FSession = new TSessionKeeper(*FStore, FAppFolder, !FSettings.FileOnItsOwn, *FEngine, *FControls, this);
    // A file given to open comes first; the course's last page does not replace it.
    FSession->RestoreAtStart(FSettings.OpenFile.isEmpty(), [this](const QString &Page) { Browser->Navigate(Page); });
    connect(this, &TReaderWindow::DocumentTaken, FSession,
            [this] { Guarded([this] { FSession->PageTaken(Browser->LocationURL()); }); });
    FComfort->Restore(*FStore);
    connect(FVoiceMenu, &TVoiceMenu::Chosen, this, [this] { FVoiceMenu->Save(*FStore); });
    connect(FComfort, &TTextComfort::Changed, this, [this] { FComfort->Save(*FStore); });
}

// "Sillabe colorate" after the designed entries; it is kept in the student's
// settings when the window keeps any ("Scandito" is the session keeper's).
void TReaderWindow::CreateSyllableEntries()
{
    SystemMenu->addSeparator();
    ActionSyllableColours = SystemMenu->addAction(QString::fromUtf8(TextSyllableColours));
    ActionSyllableColours->setObjectName(QStringLiteral("ActionSyllableColours"));
    ActionSyllableColours->setToolTip(QString::fromUtf8(HintSyllableColours));
    ActionSyllableColours->setCheckable(true);
    connect(ActionSyllableColours, &QAction::toggled, this, [this](bool Checked) {
        FSyllableView->SetColoured(Checked);
        if (FStore)
            FStore->WriteBool(QStringLiteral("Reader"), QStringLiteral("SyllableColours"), Checked);
    });
}

// Once the engine exists: the voice's language, then the kept or asked states
// (a kept Scandito the session keeper has already restored).
void TReaderWindow::StartSyllables()
{
    FSyllableView->SetLanguage(QV_GetCurrentLanguageID());
    // Another voice may speak another language: its syllables are shown.
    connect(FVoiceMenu, &TVoiceMenu::Chosen, this, [this] { FSyllableView->SetLanguage(QV_GetCurrentLanguageID()); });
    if (FSettings.Scan)
        FEngine->SetScan(true);
    if (FStore && FStore->ReadBool(QStringLiteral("Reader"), QStringLiteral("SyllableColours"), false))
        ActionSyllableColours->setChecked(true);
}

void TReaderWindow::ConnectHandlers()
{
    connect(ButtonPlay, &QToolButton::clicked, this, [this] {
        Guarded([this] {
            BookBeforePlay();
            FEngine->OnPlay();
        });
    });
    connect(ButtonPause, &QToolButton::clicked, this, [this] { Guarded([this] { FEngine->OnPause(); }); });
    connect(ButtonStop, &QToolButton::clicked, this, [this] { Guarded([this] { FEngine->OnStop(); }); });
    connect(SpeedBox, &QSpinBox::valueChanged, this,
            [this](int Value) { Guarded([this, Value] { FEngine->SetSpeedStep(Value); }); });
    connect(ScanCheck, &TCheckGroup::Click, this,
            [this] { Guarded([this] { FEngine->SetScan(ScanCheck->Checked(0)); }); });
    connect(ButtonUpper, &QToolButton::clicked, this, [this] {
        Guarded([this] {
            if (!BookZoom(+1))
                FControls->OnLarger();
        });
    });
    connect(ButtonLower, &QToolButton::clicked, this, [this] {
        Guarded([this] {
            if (!BookZoom(-1))
                FControls->OnSmaller();
        });
    });
    connect(ButtonInvert, &QToolButton::clicked, this, [this] {
        Guarded([this] {
            if (!BookInvert())
                FControls->OnInvert();
        });
    });
    connect(ButtonSkin, &QToolButton::clicked, this, [this] { OnSkinButton(); });

    // What the engine does, shown on the window.
    connect(FEngine.get(), &TReadingEngine::PlayEnabledChanged, ButtonPlay, &QWidget::setEnabled);
    connect(FEngine.get(), &TReadingEngine::SpeedStepChanged, SpeedBox, &QSpinBox::setValue);
    connect(FEngine.get(), &TReadingEngine::ScanChanged, ScanCheck->Item(0), &QCheckBox::setChecked);
    connect(FEngine.get(), &TReadingEngine::Failed, this, &TReaderWindow::ShowError);
    connect(FEngine.get(), &TReadingEngine::TickingChanged, this, [this](bool Ticking) {
        // The sentence band goes with the word's highlight when a reading
        // ends, pauses or stops.
        if (!Ticking && FBand)
            FBand->Clear();
    });
    connect(TakePageTimer, &QTimer::timeout, this, [this] { TakePage(); });

    connect(Browser, &TWebBrowser::BeforeNavigate2, this, &TReaderWindow::OnBeforeNavigate);
    connect(Browser, &TWebBrowser::NavigateComplete2, this, &TReaderWindow::OnNavigateComplete);
    connect(Browser, &TWebBrowser::DocumentComplete, this, &TReaderWindow::OnDocumentComplete);

    // Another voice: a reading stops, and the speed box's step is taken to
    // the new voice's range.
    // A reading is held at its word meanwhile: another voice reads on from
    // it; the test sentence leaves it paused there, for Play to go on.
    const auto holdVoice = [this] {
        Guarded([this] {
            if (!FEngine->Hold() && TReadingEngine::LibraryTalking())
                QV_StopTalk();
        });
    };
    connect(FVoiceMenu, &TVoiceMenu::Choosing, this, holdVoice);
    connect(FVoiceMenu, &TVoiceMenu::AboutToTry, this, [this, holdVoice] {
        holdVoice();
        FEngine->KeepPaused();
    });
    connect(FVoiceMenu, &TVoiceMenu::Chosen, this, [this] {
        if (FEngineCreated)
            Guarded([this] {
                FEngine->ApplySpeed();
                FEngine->GoOn();
            });
    });
    const auto applyLook = [this] {
        try {
            FComfort->ApplyTo(Browser->Document());
        } catch (const THtmlError &) {
            // Not an HTML page: nothing to give a look to.
        }
    };
    connect(Browser, &TWebBrowser::NavigateComplete2, this, applyLook);
    connect(FComfort, &TTextComfort::Changed, this, applyLook);
    connect(FOwnText, &TOwnTextOpener::ReadRequested, this, [this] { FReadPending = true; });

    connect(FEngine.get(), &TReadingEngine::ReadingEnded, this, [this] {
        // A book's chapter ends where the next begins: its reading goes on.
        if (FChapters->ReadOn())
            return;
        // Queued: the engine is still inside its tick.
        if (FSettings.QuitAtEnd)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
}

void TReaderWindow::FormCreate()
{
    // 1. Folders.
    FAppFolder = FSettings.AppFolder;
    if (!FAppFolder.isEmpty() && !FAppFolder.endsWith(u'/'))
        FAppFolder += u'/';
    FDataFolder = FAppFolder + QStringLiteral("DATI/");

    // 2. The bottom strip narrows to its running height.
    BottomStrip->setFixedHeight(BottomStripHeightAtRun);

    // 3. The speech engine; without one the window is a page viewer.
    FEngineCreated = QV_CreateSpeechEngine() != 0;
    if (!FEngineCreated) {
        ButtonPlay->setEnabled(false);
        ButtonStop->setEnabled(false);
        ButtonPause->setEnabled(false);
        SpeedBox->setEnabled(false);
    }

    // 4. Hints and captions, then the skin that sizes the controls around them.
    LoadInterfaceTexts();
    const QString skins = CourseFiles::FindFile(FAppFolder, QStringLiteral("skins"));
    FSkinMenu->SetFolder(skins.isEmpty() ? FAppFolder + QStringLiteral("skins") : skins);
    LoadBuiltInSkin();
    RestoreSkin();
    FReadPending = FSettings.ReadAtStart;

    // 5. The reading state is that of a new engine: nothing read, nothing paused.
    // 6. Maximised (takes effect when the window is shown).
    setWindowState(windowState() | Qt::WindowMaximized);

    // 7. The first page; it arrives through the navigation events. A course
    // written on Windows may call it "Index.htm" or "INDEX.HTM".
    // A file of the student's own (orve FILE) comes instead.
    const QString first = CourseFiles::FindFile(FAppFolder, QStringLiteral("index.htm"));
    FOwnText->Files().SetCourseFolder(first.isEmpty() ? QString() : FAppFolder);
    if (!FSettings.OpenFile.isEmpty())
        FOwnText->Files().Opened(FSettings.OpenFile);
    // A file that could not be opened is told over the course, once the
    // window is up, as the file dialog's would be.
    if (!FSettings.StartProblem.isEmpty())
        QTimer::singleShot(0, this, [this] { ShowError(FSettings.StartProblem); });
    // A book (orve libro.pdf) shows in place of a page; one that does not
    // open leaves the course's first page.
    const bool book = !FSettings.OpenFile.isEmpty() && FileKinds::IsBookName(FSettings.OpenFile);
    if (book && OpenBook(QFileInfo(FSettings.OpenFile).absoluteFilePath()))
        return;
    if (!FSettings.OpenFile.isEmpty() && !book)
        Browser->Navigate(QFileInfo(FSettings.OpenFile).absoluteFilePath());
    else
        Browser->Navigate(first.isEmpty() ? FAppFolder + QStringLiteral("index.htm") : first);
}

void TReaderWindow::FormDestroy()
{
    KeepBookPlace();
    FChapters->KeepPlace();
    if (FSession)
        FSession->SaveOnClose();
    TakePageTimer->stop();
    QV_DestroySpeechEngine();
}

void TReaderWindow::LoadInterfaceTexts()
{
    // A file opened on its own has no course whose language file could be
    // missing: without one, the designed Italian texts stay.
    if (FSettings.FileOnItsOwn && !QFileInfo(Localize::LanguageFile()).isFile())
        return;
    Localize::SetTextSection(QStringLiteral("Hint"));
    QString text;
    const auto hint = [&text](QWidget *Control) {
        Control->setToolTip(text);
        Control->setAccessibleDescription(text);
    };
    Localize::ReadLocalText(1, text);
    hint(ButtonPlay);
    Localize::ReadLocalText(3, text);
    hint(ButtonStop);
    Localize::ReadLocalText(4, text);
    hint(ButtonPause);
    Localize::ReadLocalText(7, text);
    hint(ButtonLower);
    Localize::ReadLocalText(6, text);
    hint(ButtonUpper);
    Localize::ReadLocalText(8, text);
    hint(ButtonInvert);
    Localize::ReadLocalText(5, text);
    hint(ScanCheck);
    Localize::ReadLocalText(9, text);
    ScanCheck->SetCaption(text);
    Localize::ReadLocalText(2, text);
    SpeedLabel->setText(text);
    // The label and the check group take their sizes from these texts when
    // the skin is applied (ApplySkin).
}

// ---------------------------------------------------------------- navigation

void TReaderWindow::OnBeforeNavigate(const QUrl &Url, bool *Cancel)
{
    // A link the browser cannot show does not leave the page: its reading
    // goes on, and what the link names opens outside, or a message says why
    // it does not.
    // The pages of an EPUB book are its own to decide; a file of the
    // student's own reaches its own folder only; the history goes back to
    // pages already shown.
    CourseLinks::TOwnFiles &own = FOwnText->Files();
    const QUrl from = Browser->LocationURL();
    const bool chapter = FChapters->Serves(Url);
    const QString reach = chapter || FHistoryStep != 0 ? QString() : own.ReachOf(from, Url);
    const CourseLinks::TDecision decision = chapter ? FChapters->Decide(Url)
                                            : reach.isEmpty()
                                                ? CourseLinks::Decide(Url, FAppFolder, Browser->HasPage())
                                                : CourseLinks::DecideFromOwnFile(Url, reach, Browser->HasPage());
    switch (decision.Action) {
    case CourseLinks::TAction::Navigate:
        own.Followed(from, Url);
        break;
    case CourseLinks::TAction::OpenLink:
        *Cancel = true;
        if (!FLinkOpener->OpenLink(decision.Url))
            ShowError(CourseLinks::NotOpenedMessage(decision.Url.toDisplayString()));
        return;
    case CourseLinks::TAction::OpenDocument:
        *Cancel = true;
        if (!FOpener->OpenDocument(decision.Path))
            ShowError(CourseLinks::NotOpenedMessage(QFileInfo(decision.Path).fileName()));
        return;
    case CourseLinks::TAction::Refuse:
        *Cancel = true;
        ShowError(decision.Message);
        return;
    }

    // The browser goes to the page (a link to a document of the data folder
    // moves to a place within the page).
    Guarded([this] { FEngine->BeforeNavigate(); });
    // Greying Play moves the focus on to Pause; it comes back with the page.
    FFocusPlay = FFocusPlay || focusWidget() == ButtonPlay;
    ButtonPlay->setEnabled(false);

    const QString text = platform::shell::UrlText(Url);
    if (!text.contains(u'#'))
        return;
    // Documents of the data folder belong to the course's own pages.
    if (!CourseFiles::InsideCourse(Url, FAppFolder))
        return;
    const QString name = platform::shell::ExtractDocumentName(text);
    // The data folder of a course written on Windows may be "Dati" or "dati".
    const QString data = CourseFiles::FindFile(FAppFolder, QStringLiteral("DATI"));
    const platform::shell::TResolvedDocument document =
        CourseFiles::ResolveDocument(data.isEmpty() ? FDataFolder : data, name);
    if (document.Refusal != platform::shell::TRefusal::None) {
        const QString message = CourseLinks::RefusalMessage(document.Refusal, name);
        if (!message.isEmpty())
            ShowError(message);
        return;
    }
    if (!FOpener->OpenDocument(document.Path))
        ShowError(CourseLinks::NotOpenedMessage(name));
}

void TReaderWindow::OnNavigateComplete(const QUrl &Url)
{
    FHistory.Arrived(Url, FHistoryStep);
    FHistoryStep = 0;
    if (ButtonBack)
        UpdateHistoryButtons();
    // Already running: it keeps its time, so it fires a second after the
    // first of the two events.
    if (!TakePageTimer->isActive())
        TakePageTimer->start();
}

void TReaderWindow::OnDocumentComplete(const QUrl &Url)
{
    Q_UNUSED(Url);
    if (!TakePageTimer->isActive())
        TakePageTimer->start();
}

void TReaderWindow::TakePage()
{
    TakePageTimer->stop();
    std::shared_ptr<THtmlDocument> document;
    try {
        document = Browser->Document();
    } catch (const std::exception &error) {
        // Not an HTML page: the previous document stays and play stays off
        // until a later page load.
        ShowError(QString::fromUtf8(error.what()));
        return;
    }
    if (!document) {
        FTerminateRequested = true;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    Guarded([this, &document] { FEngine->PageLoaded(document); });
    FControls->SetDocument(document);
    FSyllableView->SetLanguage(QV_GetCurrentLanguageID());
    FSyllableView->ShowOn(document);
    ButtonPlay->setEnabled(true);
    if (FFocusPlay && (focusWidget() == nullptr || focusWidget() == ButtonPause))
        ButtonPlay->setFocus();
    FFocusPlay = false;
    Q_EMIT DocumentTaken();

    if (FReadPending) {
        FReadPending = false;
        ButtonPlay->click();
    }
}

// ---------------------------------------------------------------- skins

void TReaderWindow::ApplySkin(const QString &StyleSheet, const QString &Description, const QString &File)
{
    // The page area is never given the sheet: the page keeps its own colours
    // whatever a skin says about widgets in general.
    Toolbar->setStyleSheet(StyleSheet);
    BottomStrip->setStyleSheet(StyleSheet);
    SystemMenu->setStyleSheet(StyleSheet);
    FSkinDescription = Description;
    FSkinFile = File;
    FSkinMenu->SetCurrent(File);
    // The texts and the skin's fonts decide the sizes of the label and of the
    // check group.
    Place(SpeedLabel, 192, 16, 38, 13);
    Place(ScanCheck, 280, 24, 150, 25, ButtonUpper->x() - 8 - 280);
    // The skin's fonts may widen the menu button: what fits is seen again.
    if (FToolbarFit)
        PlaceRightAligned();
}

void TReaderWindow::LoadBuiltInSkin()
{
    QFile file(QStringLiteral(":/orve/skins/color.qss"));
    QString sheet;
    if (file.open(QIODevice::ReadOnly))
        sheet = QString::fromUtf8(file.readAll());
    ApplySkin(sheet, SkinList::BuiltInName(), QString());
}

bool TReaderWindow::LoadSkinFile(const QString &FileName, QString *error)
{
    const auto fail = [&](const QString &Why) {
        if (error)
            // The name the student chose it by, and the file for whoever
            // looks after the course; never the whole path.
            *error = QString::fromUtf8("Impossibile caricare il tema \"%1\" (%2): %3")
                         .arg(SkinList::ReadableName(FileName), QFileInfo(FileName).fileName(), Why);
        return false;
    };
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(
            QString::fromUtf8(QFileInfo::exists(FileName) ? "il file non si può aprire." : "il file non esiste."));
    if (file.size() > MaxSkinBytes)
        return fail(QString::fromUtf8("il file è troppo grande per essere un tema."));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(QString::fromUtf8("il file non si può leggere."));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString sheet = decoder(bytes);
    if (decoder.hasError() || sheet.contains(QChar(0)))
        return fail(QString::fromUtf8("il file non è un foglio di stile di testo."));
    if (!StyleSheetParses(sheet))
        return fail(QString::fromUtf8("il foglio di stile contiene errori."));
    ApplySkin(sheet, SkinList::ReadableName(FileName), QFileInfo(FileName).absoluteFilePath());
    return true;
}

void TReaderWindow::OnSkinButton()
{
    // No file dialog: the hidden skin button opens the list of skins by name.
    const QPoint at = ButtonSkin->isVisible() ? ButtonSkin->mapToGlobal(QPoint(0, ButtonSkin->height()))
                                              : Toolbar->mapToGlobal(ButtonSkin->geometry().bottomLeft());
    FSkinMenu->Menu()->popup(at);
}

void TReaderWindow::ChooseSkin(const SkinList::TSkin &Skin)
{
    if (Skin.File.isEmpty()) {
        LoadBuiltInSkin();
    } else {
        QString error;
        if (!LoadSkinFile(Skin.File, &error)) {
            // The menu checked the chosen entry: the check goes back.
            FSkinMenu->SetCurrent(FSkinFile);
            ShowError(error);
            return;
        }
    }
    if (FStore)
        FStore->WriteString(QStringLiteral("Reader"), QStringLiteral("Skin"), QFileInfo(FSkinFile).fileName());
}

void TReaderWindow::RestoreSkin()
{
    if (!FStore)
        return;
    const QString kept = FStore->ReadString(QStringLiteral("Reader"), QStringLiteral("Skin"));
    if (kept.isEmpty())
        return;
    // Another course may not have this skin: the built-in one, and the
    // setting stays for the course that has it.
    const auto skin = SkinList::FindSkin(FSkinMenu->Folder(), kept);
    if (!skin)
        return;
    QString error;
    if (!LoadSkinFile(skin->File, &error))
        std::fprintf(stderr, "orve: %s\n", qPrintable(error));
}

// ---------------------------------------------------------------- window

void TReaderWindow::SetRolledUp(bool RolledUp)
{
    if (RolledUp == FRolledUp)
        return;
    FRolledUp = RolledUp;
    ActionRollUp->setChecked(RolledUp);
    if (RolledUp) {
        FStateBeforeRollUp = windowState();
        FGeometryBeforeRollUp = normalGeometry();
        PageArea->hide();
        BottomStrip->hide();
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
        resize(width(), Toolbar->height());
    } else {
        PageArea->show();
        BottomStrip->show();
        setWindowState(FStateBeforeRollUp);
        // A maximised window takes its size from the screen, a normal one its own.
        if (!(FStateBeforeRollUp & (Qt::WindowMaximized | Qt::WindowFullScreen)) && FGeometryBeforeRollUp.isValid())
            setGeometry(FGeometryBeforeRollUp);
    }
    UpdateSystemMenu();
}

void TReaderWindow::PlaceRightAligned()
{
    if (FToolbarFit) {
        FToolbarFit->Fit();
        return;
    }
    const QWidget *last = ButtonForward ? ButtonForward : ButtonInvert;
    Place(ButtonSystemMenu, std::max(last->geometry().right() + 16, Toolbar->width() - 56), 16, 40, 40);
}

void TReaderWindow::UpdateSystemMenu()
{
    const bool maximized = isMaximized();
    ActionMaximize->setText(QString::fromUtf8(maximized ? TextRestore : TextMaximize));
    ActionMaximize->setToolTip(QString::fromUtf8(maximized ? TextRestore : HintMaximize).remove(u'&'));
}

bool TReaderWindow::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == Toolbar && Event->type() == QEvent::Resize)
        PlaceRightAligned();
    return QWidget::eventFilter(Watched, Event);
}

void TReaderWindow::changeEvent(QEvent *Event)
{
    if (Event->type() == QEvent::WindowStateChange)
        UpdateSystemMenu();
    QWidget::changeEvent(Event);
}

// ---------------------------------------------------------------- failures

bool TReaderWindow::SetTraceFile(const QString &Path)
{
    return FEngine->SetTraceFile(Path);
}

void TReaderWindow::Guarded(const std::function<void()> &Handler)
{
    try {
        Handler();
    } catch (const std::exception &error) {
        ShowError(QString::fromUtf8(error.what()));
    }
}

void TReaderWindow::ShowError(const QString &Message)
{
    // The reading timer keeps ticking under a modal box; one box at a time,
    // or a failing tick would stack a new one every 5 ms.
    if (FShowingError)
        return;
    FShowingError = true;
    if (FSettings.ReportError)
        FSettings.ReportError(Message);
    else
        QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), Message);
    FShowingError = false;
}

bool TReaderWindow::Ask(const QString &Question)
{
    if (FSettings.AskQuestion)
        return FSettings.AskQuestion(Question);
    return QMessageBox::question(this, QGuiApplication::applicationDisplayName(), Question) == QMessageBox::Yes;
}

// "Salva come audio…" after the text's look in the window menu: the page
// shown (a book's page on screen), the selection, or the whole book.
void TReaderWindow::CreateSaveAsAudio()
{
    FSaveAsAudio = new TSaveAsAudio(
        this,
        [this] {
            TAudioSource source;
            // A page that cannot be read shows why, as everywhere else.
            Guarded([&] { source = AudioSource(); });
            return source;
        },
        [this](const QString &Message) { ShowError(Message); },
        [this](const QString &Question) { return Ask(Question); });
    if (FSettings.ChooseAudioPart)
        FSaveAsAudio->SetChoosePart(FSettings.ChooseAudioPart);
    if (FSettings.ChooseAudioFolder)
        FSaveAsAudio->SetChooseFolder(FSettings.ChooseAudioFolder);
    SystemMenu->addAction(FSaveAsAudio->Action());
}

TAudioSource TReaderWindow::AudioSource()
{
    TAudioSource source;
    if (BookShown() && FBookDocument) {
        const TPagedText &text = FBookDocument->Text();
        const int page = FBookPane->View()->CurrentPage();
        const int first = text.FirstWordFrom(page - 1);
        const int next = text.FirstWordFrom(page);
        if (first >= 0) {
            const int end = next >= 0 ? text.WordLetters(next).first : FBookDocument->TextLength();
            source.PageText = FBookDocument->TextOf(text.WordLetters(first).first, end);
        }
        source.PageName =
            QFileInfo(FBookPane->Path()).completeBaseName() + QStringLiteral("-pagina-") + QString::number(page);
        const auto [start, stop] = FBookDocument->SelectionBounds();
        source.SelectionText = FBookDocument->TextOf(start, stop);
        source.BookFile = FBookPane->Path();
    } else if (const std::shared_ptr<THtmlDocument> page = Document()) {
        source.PageText = page->TextOf(0, page->TextLength());
        source.PageName = QFileInfo(Browser->LocationURL().path()).completeBaseName();
        if (source.PageName.isEmpty())
            source.PageName = QStringLiteral("pagina");
        const auto [start, stop] = page->SelectionBounds();
        source.SelectionText = page->TextOf(start, stop);
        // An EPUB book's chapter: the page is the chapter, the book its file.
        if (FChapters != nullptr && FChapters->Shown()) {
            source.PageName = QFileInfo(FChapters->Path()).completeBaseName() + QStringLiteral("-capitolo-") +
                              QString::number(FChapters->Chapter() + 1);
            source.BookFile = FChapters->Path();
        }
    }
    return source;
}
