// A host whose own event handler calls one export while the library waits
// inside another: one case per process, so that one crash cannot hide another.
//
//   handler_host WAIT ACTION BACKEND
//
// WAIT: wait (QV_WaitUntilTalkEnd), wave (QV_CreateWave), mp3 (QV_CreateMP3,
// encoded while the voice speaks), activation (opening a multilingual Loquendo voice, which waits for
// its language control text). ACTION: destroy, recreate (destroy and create
// again), language, voice, stop, abort, say. BACKEND: sapi5 or sapi4.
//
// Exit 0 when the wait ended, the library answered as it should afterwards
// and went on working; 1 with a message on stderr otherwise; a crash or a
// hang (killed after a minute) shows as a signal.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <glib.h>
#include <unistd.h>

#include "TestSupport.h"
#include "quelvox.h"

namespace {

int GFailures = 0;

void Check(bool Ok, const std::string &What)
{
    if (!Ok) {
        std::fprintf(stderr, "handler_host: %s\n", What.c_str());
        ++GFailures;
    }
}

using orve::testing::Exists;

// A complete wave file with some sound in it: the data chunk's size, after
// the 80 bytes of header (with the room kept for 64-bit sizes), is the rest
// of the file.
bool IsWave(const std::string &Path)
{
    std::ifstream in(Path, std::ios::binary);
    char head[80] = {};
    if (!in.read(head, sizeof head) || std::string(head, 4) != "RIFF" || std::string(head + 72, 4) != "data")
        return false;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= static_cast<uint32_t>(static_cast<unsigned char>(head[76 + i])) << (8 * i);
    return size > 0 && std::filesystem::file_size(Path) == 80u + size;
}

// Several seconds of speech.
std::string LongText()
{
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "Questa è la frase numero " + std::to_string(i) + " di un testo da leggere ad alta voce. ";
    return text;
}

// The host's handler: a GLib source that runs whenever the thread's context
// is dispatched; once When() holds it calls Action() and ends.
struct THandler {
    std::function<bool()> When;
    std::function<void()> Action;
    bool Fired = false;

    static gboolean Tick(gpointer Self)
    {
        auto *h = static_cast<THandler *>(Self);
        if (!h->When())
            return G_SOURCE_CONTINUE;
        h->Fired = true;
        h->Action();
        return G_SOURCE_REMOVE;
    }
};

std::string Configuration(const std::string &Sapi, bool Loquendo)
{
    std::string text = "[Advanced]\nSAPI5=1\nSAPI4=1\n[Languages]\n1040=1\n2057=1\n"
                       "[Loquendo]\n1040=Italian\n"
                       "[1040]\nItalian=1\nSpanish (Spain)=1\n"
                       "[Italian-1040]\nSAPI=" +
                       Sapi + "\n";
    if (Loquendo)
        text += "Vendor=Loquendo\nForeign=1\n";
    text += "[Spanish (Spain)-1040]\nSAPI=" + Sapi + "\n[2057]\nEnglish (Great Britain)=1\n" +
            "[English (Great Britain)-2057]\nSAPI=" + Sapi + "\n";
    return text;
}

} // namespace

int main(int Argc, char **Argv)
{
    if (Argc != 4) {
        std::fprintf(stderr, "usage: handler_host WAIT ACTION BACKEND\n");
        return 2;
    }
    const std::string wait = Argv[1];
    const std::string action = Argv[2];
    const std::string sapi = std::string(Argv[3]) == "sapi4" ? "4" : "5";
    // A hang ends the process with a signal the test reports.
    ::alarm(60);

    const orve::testing::TTempFolder folder;
    const std::string root = folder.Path();
    std::filesystem::create_directories(root + "/ZORVELLA");
    orve::testing::WriteFile(root + "/ZORVELLA/SPEECH.CFG", Configuration(sapi, wait == "activation"));
    ::setenv("QUELVOX_ROOT", root.c_str(), 1);

    if (!QV_CreateSpeechEngine()) {
        std::fprintf(stderr, "handler_host: no engine\n");
        return 2;
    }
    // The voice opens now, except where its opening is the wait under test.
    if (wait != "activation")
        (void)QV_GetVolume();

    const std::string wave = root + "/out.wav";
    const std::string mp3 = root + "/out.mp3";
    THandler handler;
    // The moment the action comes: during the wait under test.
    handler.When = [] { return QV_IsTalking() != 0; };
    if (action == "destroy")
        handler.Action = [] { QV_DestroySpeechEngine(); };
    else if (action == "recreate")
        handler.Action = [] {
            QV_DestroySpeechEngine();
            QV_CreateSpeechEngine();
        };
    else if (action == "language")
        handler.Action = [] { QV_SelectLanguageByIndex(1); };
    else if (action == "voice")
        handler.Action = [] { QV_SelectVoiceByIndex(1); };
    else if (action == "stop")
        handler.Action = [] { QV_StopTalk(); };
    else if (action == "abort")
        handler.Action = [] { QV_Abort(); };
    else if (action == "say")
        handler.Action = [] { QV_SayText("Un'altra frase.", 0); };
    else
        return 2;
    g_timeout_add(1, &THandler::Tick, &handler);

    const std::string text = LongText();
    if (wait == "wait") {
        QV_SayText(text.c_str(), 0);
        QV_WaitUntilTalkEnd();
    } else if (wait == "wave") {
        QV_CreateWave(wave.c_str(), text.c_str());
    } else if (wait == "mp3") {
        QV_CreateMP3(mp3.c_str(), text.c_str());
    } else if (wait == "activation") {
        (void)QV_GetVolume();
    } else {
        return 2;
    }
    Check(handler.Fired, "the handler never ran during the wait");

    const bool destroyed = action == "destroy";
    Check(destroyed == (QV_GetLastError() == QV_ERROR_NO_ENGINE),
          destroyed ? "an engine is left after it was destroyed" : "the engine is gone");
    if (action == "language")
        Check(QV_GetCurrentLanguageIndex() == 1, "the language selected by the handler is not current");
    if (action == "voice")
        Check(QV_GetCurrentVoiceIndex() == 1, "the voice selected by the handler is not current");
    // A rendering the handler interrupted leaves no file, temporary or not.
    if (wait == "wave")
        Check(!Exists(wave), "an interrupted wave rendering left its file");
    if (wait == "mp3")
        Check(!Exists(mp3) && !Exists(mp3 + ".wav"), "an interrupted MP3 rendering left a file");
    for (const auto &entry : std::filesystem::directory_iterator(root))
        Check(entry.path().filename().string()[0] != '.', "a temporary file is left: " + entry.path().string());

    // The library goes on working: speaking ends, a rendering is whole.
    if (destroyed)
        Check(QV_CreateSpeechEngine() != 0, "no engine can be created again");
    QV_WaitUntilTalkEnd();
    Check(QV_IsTalking() == 0, "still talking after the wait");
    QV_SayText("Ciao.", 0);
    QV_WaitUntilTalkEnd();
    Check(QV_IsTalking() == 0, "still talking after a short text");
    const std::string after = root + "/after.wav";
    QV_CreateWave(after.c_str(), "Ciao a tutti.");
    Check(IsWave(after), "a rendering after the handler's call is not a whole wave file");
    QV_DestroySpeechEngine();

    return GFailures == 0 ? 0 : 1;
}
