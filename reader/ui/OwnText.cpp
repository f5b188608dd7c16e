/*
 * Brings the student's own texts into the reader from three sources: the file dialog, a drop on
 * the window and the clipboard. Dialog and drop both end in OpenFile, which runs CheckFile,
 * remembers the folder and then sends a book to the FOpenBook callback or another file to the
 * browser. The clipboard's text is first written to a temporary file and then shown by the same
 * browser call. Failures found here go to FReportError before anything is navigated, so the page
 * on show stays.
 */
#include "OwnText.h"

#include "FileKinds.h"

#include "SettingsStore.h"
#include "WebBrowser.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <QWidget>

namespace OwnText {

// The tests run from the plainest reason to the most detailed, and the first that fails gives the
// message. An empty result means the file may be opened.
QString CheckFile(const QString &Path)
{
    const QFileInfo info(Path);
    // A path ending in a slash has no file name, so the message shows the whole path instead.
    const QString name = info.fileName().isEmpty() ? Path : info.fileName();
    if (!info.exists())
        return QString::fromUtf8("Il file \"%1\" non esiste.").arg(name);
    if (info.isDir())
        return QString::fromUtf8("\"%1\" è una cartella, non un file da leggere.").arg(name);
    const bool book = FileKinds::IsBookName(Path);
    if (!FileKinds::IsOwnTextName(Path) && !book)
        return QString::fromUtf8(
                   "Il lettore apre soltanto pagine (.htm, .html), file di testo (.txt) e libri (.pdf, .epub): "
                   "\"%1\" non si può aprire.")
            .arg(name);
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return QString::fromUtf8("Il file \"%1\" non si può aprire.").arg(name);
    // A book is checked by its own loader, whatever its size.
    if (book)
        return {};
    // A file of exactly MaxFileBytes still passes; the message works out the limit as 8 MB.
    if (file.size() > MaxFileBytes)
        return QString::fromUtf8("Il file \"%1\" è troppo grande per essere letto (più di %2 MB).")
            .arg(name)
            .arg(MaxFileBytes / (1024 * 1024));
    // A program or a picture renamed .txt: a text has no NUL bytes, unless
    // it is UTF-16 (which says so with its byte-order mark).
    const QByteArray head = file.read(64 * 1024);
    // Just the first 64 KB are searched, so a NUL byte further on goes unnoticed. Plain letters in
    // UTF-16 contain zero bytes, hence the exception for both byte orders of the mark.
    if (head.contains('\0') && !head.startsWith("\xFF\xFE") && !head.startsWith("\xFE\xFF"))
        return QString::fromUtf8("\"%1\" non è un file di testo.").arg(name);
    return {};
}

} // namespace OwnText

namespace {
const QString Section = QStringLiteral("Reader");
const QString KeyOpenFolder = QStringLiteral("OpenFolder");
} // namespace

TOwnTextOpener::TOwnTextOpener(QWidget *Window, TWebBrowser *Browser, std::function<void(const QString &)> ReportError)
    : QObject(Window), FWindow(Window), FBrowser(Browser), FReportError(std::move(ReportError))
{
    FActionOpen = new QAction(QString::fromUtf8("&Apri..."), Window);
    FActionOpen->setObjectName(QStringLiteral("ActionOpen"));
    FActionOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    FActionOpen->setToolTip(QString::fromUtf8("Apri una pagina o un file di testo da leggere (Ctrl+O)"));
    FActionReadClipboard = new QAction(QString::fromUtf8("Leggi a&ppunti"), Window);
    FActionReadClipboard->setObjectName(QStringLiteral("ActionReadClipboard"));
    FActionReadClipboard->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    FActionReadClipboard->setToolTip(
        QString::fromUtf8("Mostra e leggi il testo copiato negli appunti (Ctrl+Maiusc+V)"));
    // The actions have to be on the window for their shortcuts to work even if no menu or toolbar
    // shows them.
    for (QAction *action : {FActionOpen, FActionReadClipboard}) {
        action->setShortcutContext(Qt::WindowShortcut);
        Window->addAction(action);
    }
    connect(FActionOpen, &QAction::triggered, this, &TOwnTextOpener::OpenClick);
    connect(FActionReadClipboard, &QAction::triggered, this, [this] { ReadClipboard(); });

    // A file dropped anywhere on the window, the page included.
    Window->setAcceptDrops(true);
    Window->installEventFilter(this);
    Browser->viewport()->setAcceptDrops(true);
    // Drops over the page arrive at the browser's viewport, not at the window, so the filter sits
    // on both.
    Browser->viewport()->installEventFilter(this);
}

TOwnTextOpener::~TOwnTextOpener() = default;

// The folder of this session goes before the stored one. Either may have been deleted or unmounted
// since, so it is checked again, with the home folder as the fallback.
QString TOwnTextOpener::StartFolder() const
{
    QString folder = FLastFolder;
    if (folder.isEmpty() && FStore)
        folder = FStore->ReadString(Section, KeyOpenFolder);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

void TOwnTextOpener::OpenClick()
{
    const QString folder = StartFolder();
    QString path;
    if (FChooseFile) {
        path = FChooseFile(folder);
    } else {
        // Qt's own dialog: the same look and Italian texts on every desktop.
        path = QFileDialog::getOpenFileName(
            FWindow, QString::fromUtf8("Apri un testo da leggere"), folder,
            QString::fromUtf8("Pagine, testi e libri (%1);;Tutti i file (*)").arg(FileKinds::OpenPatterns()), nullptr,
            QFileDialog::DontUseNativeDialog);
    }
    // An empty path means the student cancelled: no message, and the page stays.
    if (!path.isEmpty())
        OpenFile(path);
}

bool TOwnTextOpener::OpenFile(const QString &Path)
{
    const QString error = OwnText::CheckFile(Path);
    if (!error.isEmpty()) {
        FReportError(error);
        return false;
    }
    const QFileInfo info(Path);
    // Remembered as soon as the check passes, so the folder is kept even if the book then fails to
    // open.
    FLastFolder = info.absolutePath();
    if (FStore)
        FStore->WriteString(Section, KeyOpenFolder, FLastFolder);
    if (FileKinds::IsBookName(Path)) {
        // The callback's answer is passed on without a message from here, as the callback tells
        // the student itself. The message below is for when no callback is set.
        if (FOpenBook)
            return FOpenBook(info.absoluteFilePath());
        FReportError(QString::fromUtf8("Il file \"%1\" non si può aprire.").arg(info.fileName()));
        return false;
    }
    FBrowser->Navigate(info.absoluteFilePath());
    return true;
}

// A fixed name in the opener's temporary folder: each new clipboard text overwrites the one
// before, and QTemporaryDir removes the folder when the opener is destroyed.
QString TOwnTextOpener::ClipboardPage() const
{
    return FClipboardFolder.filePath(QStringLiteral("appunti.txt"));
}

bool TOwnTextOpener::ReadClipboard()
{
    const QString text = QApplication::clipboard()->text();
    if (text.trimmed().isEmpty()) {
        FReportError(QString::fromUtf8("Negli appunti non c'è testo da leggere."));
        return false;
    }
    // The page is a file of the session's own, shown through the same path as
    // any text file (decoder, paragraphs, positions).
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QFile file(ClipboardPage());
    // The order matters: folder and size are tested before open, because Truncate would already
    // have emptied the previous clipboard page. The size includes the three bytes of the mark. The
    // flush brings out a write error, such as a full disk, while it can still be reported.
    if (!FClipboardFolder.isValid() || bytes.size() > OwnText::MaxFileBytes ||
        !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        FReportError(bytes.size() > OwnText::MaxFileBytes
                         ? QString::fromUtf8("Il testo negli appunti è troppo lungo per essere letto.")
                         : QString::fromUtf8("Il testo degli appunti non si può preparare per la lettura."));
        return false;
    }
    file.close();
    // Sent before Navigate so that the listener already knows the coming page is to be read when
    // the browser takes it.
    Q_EMIT ReadRequested();
    FBrowser->Navigate(ClipboardPage());
    return true;
}

QString TOwnTextOpener::DroppedFile(const QMimeData *Data) const
{
    if (Data == nullptr || !Data->hasUrls())
        return {};
    // Web links in the drop are skipped, and of several local files the first one is taken.
    for (const QUrl &url : Data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

bool TOwnTextOpener::eventFilter(QObject *Watched, QEvent *Event)
{
    switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. The file's
        // kind is not tested during the drag; a wrong one gets its message from OpenFile after the
        // drop.
        auto *drag = static_cast<QDragMoveEvent *>(Event);
        if (DroppedFile(drag->mimeData()).isEmpty())
            break;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(Event);
        const QString path = DroppedFile(drop->mimeData());
        if (path.isEmpty())
            break;
        drop->acceptProposedAction();
        // The result can be ignored, since OpenFile has reported a failure by the time it returns.
        // The drop counts as handled either way.
        OpenFile(path);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(Watched, Event);
}
