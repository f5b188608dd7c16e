// The reader window's keys, page history, "read from here" and sentence band:
// the wiring of those units onto TReaderWindow's controls.
#include "HtmlReader.h"

#include "ToolbarFit.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>

namespace {

const char *const TextSentenceBand = "Evidenzia la &frase";
const char *const HintSentenceBand = "Durante la lettura, uno sfondo leggero segna la frase che la voce sta leggendo";
const char *const TextKeys = "&Tasti...";
const char *const HintKeys = "L'elenco dei tasti per usare ORVE senza il mouse";

// The speed steps the keys stop at: the voice's slowest and fastest.
constexpr int SlowestStep = -10;
constexpr int FastestStep = 10;

QToolButton *MakeHistoryButton(QWidget *Parent, const char *Name, const QString &AccessibleName, const char *Icon)
{
    auto *button = new QToolButton(Parent);
    button->setObjectName(QLatin1String(Name));
    button->setAccessibleName(AccessibleName);
    button->setIcon(QIcon(QStringLiteral(":/orve/icons/%1.svg").arg(QLatin1String(Icon))));
    button->setIconSize(QSize(28, 28));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setEnabled(false);
    return button;
}

} // namespace

void TReaderWindow::CreateReaderAids()
{
    // Two history buttons right of the display controls, in the designed
    // strip's free space, so that every designed control keeps its place.
    ButtonBack = MakeHistoryButton(Toolbar, "ButtonBack", QStringLiteral("Indietro"), "back");
    ButtonForward = MakeHistoryButton(Toolbar, "ButtonForward", QStringLiteral("Avanti"), "forward");
    ButtonBack->setGeometry(760, 16, 40, 40);
    ButtonForward->setGeometry(808, 16, 40, 40);
    ButtonBack->show();
    ButtonForward->show();
    connect(ButtonBack, &QToolButton::clicked, this, [this] { GoInHistory(-1); });
    connect(ButtonForward, &QToolButton::clicked, this, [this] { GoInHistory(+1); });

    // The sentence band, on unless the student switched it off.
    FBand = new TSentenceBand(Browser, this);
    if (FStore)
        FBand->SetEnabled(FStore->ReadBool(QStringLiteral("Reader"), QStringLiteral("SentenceBand"), true));
    // Only while the page is what the engine reads: a book's positions mean
    // nothing on the page behind it.
    connect(FEngine.get(), &TReadingEngine::WordHighlighted, this, [this](int Start, int End) {
        const std::shared_ptr<THtmlDocument> page = Document();
        if (page && FEngine->Document() == page)
            FBand->ShowFor(page, Start, End);
    });

    // Right click and Ctrl+click on a word.
    FReadHere = new TReadFromHere(
        Browser, [this] { return Document(); },
        [this](int Start, int End) { Guarded([this, Start, End] { FEngine->ReadRange(Start, End); }); });

    // Window menu: after the designed entries.
    SystemMenu->addSeparator();
    ActionSentenceBand = SystemMenu->addAction(QString::fromUtf8(TextSentenceBand));
    ActionSentenceBand->setObjectName(QStringLiteral("ActionSentenceBand"));
    ActionSentenceBand->setToolTip(QString::fromUtf8(HintSentenceBand));
    ActionSentenceBand->setCheckable(true);
    ActionSentenceBand->setChecked(FBand->Enabled());
    connect(ActionSentenceBand, &QAction::toggled, this, [this](bool On) {
        FBand->SetEnabled(On);
        if (FStore)
            FStore->WriteBool(QStringLiteral("Reader"), QStringLiteral("SentenceBand"), On);
    });
    // The key is shown in the menu's key column; the window's own shortcut
    // opens the list, so that the key has one owner.
    ActionKeys =
        SystemMenu->addAction(QString::fromUtf8(TextKeys) + u'\t' + KeyMap::KeyOf(KeyMap::TCommand::KeysList).KeyText);
    ActionKeys->setObjectName(QStringLiteral("ActionKeys"));
    ActionKeys->setToolTip(QString::fromUtf8(HintKeys));
    connect(ActionKeys, &QAction::triggered, this, &TReaderWindow::ShowKeysList);

    BindKeys();
    ShowKeysInTooltips();
    SetTabOrderAndDescriptions();

    // A window narrower than the strip: the history buttons go to the window
    // menu first, then the display buttons from the right; the reading
    // controls always stay.
    FToolbarFit = new TToolbarFit(Toolbar, ButtonSystemMenu, SystemMenu);
    FToolbarFit->AddGroup({{ButtonUpper, QString::fromUtf8("Testo più &grande")}});
    FToolbarFit->AddGroup({{ButtonLower, QString::fromUtf8("Testo più &piccolo")}});
    FToolbarFit->AddGroup({{ButtonInvert, QStringLiteral("&Inverti i colori")}});
    FToolbarFit->AddGroup({{ButtonBack, QStringLiteral("In&dietro")}, {ButtonForward, QStringLiteral("A&vanti")}});
    PlaceRightAligned();
}

void TReaderWindow::BindKeys()
{
    using KeyMap::TCommand;
    FKeys = new TKeyMap(this);
    FKeys->SetSpaceOwner(SpeedBox);
    FKeys->Bind(TCommand::PlayPause, [this] {
        // Pause while reading; otherwise play (which resumes a paused reading).
        if (FEngine->Reading())
            ButtonPause->click();
        else
            ButtonPlay->click();
    });
    FKeys->Bind(TCommand::Stop, [this] {
        if (!CancelRecognition())
            ButtonStop->click();
    });
    FKeys->Bind(TCommand::Larger, [this] { ButtonUpper->click(); });
    FKeys->Bind(TCommand::Smaller, [this] { ButtonLower->click(); });
    FKeys->Bind(TCommand::Invert, [this] { ButtonInvert->click(); });
    FKeys->Bind(TCommand::Faster, [this] {
        if (SpeedBox->isEnabled() && SpeedBox->value() < FastestStep)
            SpeedBox->setValue(std::max(SpeedBox->value() + 1, SlowestStep));
    });
    FKeys->Bind(TCommand::Slower, [this] {
        if (SpeedBox->isEnabled() && SpeedBox->value() > SlowestStep)
            SpeedBox->setValue(std::min(SpeedBox->value() - 1, FastestStep));
    });
    FKeys->Bind(TCommand::Scan, [this] { ScanCheck->Item(0)->click(); });
    FKeys->Bind(TCommand::Back, [this] { GoInHistory(-1); });
    FKeys->Bind(TCommand::Forward, [this] { GoInHistory(+1); });
    FKeys->Bind(TCommand::Quit, [this] { close(); });
    FKeys->Bind(TCommand::KeysList, [this] { ShowKeysList(); });
    FKeys->Bind(TCommand::WindowMenu, [this] { ShowSystemMenu(); });
    FKeys->BindButtons(Toolbar, [this](QAbstractButton *Button) {
        // The menu button's own press would wait in the menu's event loop.
        if (Button == ButtonSystemMenu)
            ShowSystemMenu();
        else
            Button->click();
    });
    // Opening a file and reading the clipboard are actions made with the
    // window's other commands; until they exist, their keys do nothing.
    FKeys->BindAction(TCommand::Open, findChild<QAction *>(QStringLiteral("ActionOpen")));
    FKeys->BindAction(TCommand::ReadClipboard, findChild<QAction *>(QStringLiteral("ActionReadClipboard")));
}

void TReaderWindow::ShowKeysInTooltips()
{
    using KeyMap::TCommand;
    // The designed hints (from the language file) with the key after them;
    // the description takes the hint, or says what the control does when the
    // language file has no hint for it.
    const auto show = [](QWidget *Control, TCommand Command) {
        const QString hint = Control->toolTip();
        Control->setToolTip(KeyMap::WithKey(hint, Command));
        const QString description = hint.isEmpty() ? KeyMap::KeyOf(Command).Description : hint;
        Control->setAccessibleDescription(description + QStringLiteral(". Tasto: ") + KeyMap::KeyOf(Command).KeyText);
    };
    show(ButtonPlay, TCommand::PlayPause);
    show(ButtonPause, TCommand::PlayPause);
    show(ButtonStop, TCommand::Stop);
    show(ButtonUpper, TCommand::Larger);
    show(ButtonLower, TCommand::Smaller);
    show(ButtonInvert, TCommand::Invert);
    show(ScanCheck, TCommand::Scan);
    ScanCheck->Item(0)->setToolTip(ScanCheck->toolTip());
    ScanCheck->Item(0)->setAccessibleDescription(ScanCheck->accessibleDescription());
    ButtonBack->setToolTip(QStringLiteral("Indietro"));
    show(ButtonBack, TCommand::Back);
    ButtonForward->setToolTip(QStringLiteral("Avanti"));
    show(ButtonForward, TCommand::Forward);
    SpeedBox->setToolTip(QString::fromUtf8("Velocità della voce (%1, %2)")
                             .arg(KeyMap::KeyOf(TCommand::Faster).KeyText, KeyMap::KeyOf(TCommand::Slower).KeyText));
    SpeedBox->setAccessibleDescription(
        QString::fromUtf8(
            "Da -10, la più lenta, a 10, la più veloce; 0 è la velocità normale della voce. Tasti: %1, %2")
            .arg(KeyMap::KeyOf(TCommand::Faster).KeyText, KeyMap::KeyOf(TCommand::Slower).KeyText));
}

void TReaderWindow::SetTabOrderAndDescriptions()
{
    // Tab follows the strip from left to right, then the page.
    QWidget *order[] = {ButtonPlay,  ButtonPause,  ButtonStop, SpeedBox,      ScanCheck->Item(0), ButtonUpper,
                        ButtonLower, ButtonInvert, ButtonBack, ButtonForward, ButtonSystemMenu,   Browser};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    ScanCheck->Item(0)->setFocusPolicy(Qt::StrongFocus);

    const auto describe = [](QWidget *Control, const QString &Description) {
        if (Control->accessibleDescription().isEmpty())
            Control->setAccessibleDescription(Description);
    };
    describe(SpeedLabel, QString::fromUtf8("Il nome della casella della velocità"));
    describe(ButtonSystemMenu, QStringLiteral("Comandi della finestra, aspetto, frase evidenziata, elenco dei tasti"));
    describe(Browser, QStringLiteral("La pagina del corso. Clic destro su una parola: leggi da qui, leggi questa "
                                     "frase. Ctrl+clic su una parola: leggi da qui"));
    describe(Toolbar, QStringLiteral("I pulsanti per leggere e per cambiare l'aspetto della pagina"));
    describe(PageArea, QStringLiteral("La pagina del corso"));
    describe(this, QStringLiteral("ORVE legge ad alta voce le pagine del corso. Premi F1 per l'elenco dei tasti"));
}

void TReaderWindow::ShowKeysList()
{
    // One list: F1 again finds it behind the window and brings it forward.
    if (auto *open = findChild<TKeysDialog *>(QString(), Qt::FindDirectChildrenOnly)) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    auto *dialog = new TKeysDialog(*FKeys, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void TReaderWindow::ShowSystemMenu()
{
    const QPoint at = ButtonSystemMenu->isVisible()
                          ? ButtonSystemMenu->mapToGlobal(QPoint(0, ButtonSystemMenu->height()))
                          : Toolbar->mapToGlobal(QPoint(Toolbar->width() - 16, Toolbar->height()));
    SystemMenu->popup(at);
    // The first entry is chosen, so the arrows and Return work at once.
    for (QAction *action : SystemMenu->actions())
        if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
            SystemMenu->setActiveAction(action);
            break;
        }
}

void TReaderWindow::GoInHistory(int Step)
{
    const QUrl target = FHistory.Target(Step);
    if (target.isEmpty())
        return;
    FHistoryStep = Step;
    Browser->Navigate(target.toString());
}

void TReaderWindow::UpdateHistoryButtons()
{
    ButtonBack->setEnabled(FHistory.CanGoBack());
    ButtonForward->setEnabled(FHistory.CanGoForward());
}
