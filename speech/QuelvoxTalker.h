// The engine controller behind the exported functions: it owns the voice
// catalogue and the two speech back-ends, detects the installed Loquendo
// version, prunes the catalogue to the voices that can speak, keeps the
// current language and the active voice and forwards speaking to it.
//
// At most one voice of the whole catalogue is bound to a back-end at a time:
// the active voice. Everything runs on the thread that created the talker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "QuelvoxUnit.h"
#include "SapiWrap.h"

namespace quelvox {

class TTalker {
public:
    // Makes one back-end; the talker owns what it returns (null counts as a
    // back-end that did not start).
    using TBackEndMaker = std::function<std::unique_ptr<TSpeechAPI>()>;
    struct TBackEndMakers {
        TBackEndMaker Sapi4;
        TBackEndMaker Sapi5;
    };
    // The real back-ends: SAPI 4 and SAPI 5 over espeak-ng.
    static TBackEndMakers DefaultBackEnds();

    // Initialises COM for the thread, detects Loquendo, loads the catalogue
    // from SPEECH.CFG and creates the back-ends the configuration switches
    // on. Makers replaces the real back-ends (tests).
    TTalker();
    explicit TTalker(TBackEndMakers Makers);
    // Frees the catalogue, then the SAPI 4 and the SAPI 5 back-ends, then
    // undoes this talker's COM initialisation.
    virtual ~TTalker();

    TTalker(const TTalker &) = delete;
    TTalker &operator=(const TTalker &) = delete;

    // Removes every voice that no started back-end lists.
    void DropUnavailableVoices();
    // Removes every voice whose back-end is off or that is switched off, then
    // every language that is empty or switched off.
    void DropDisabledEntries();

    // The last recorded error code, reset to 0 by the read.
    int32_t TakeLastError();
    // Moves the code the active voice's back-end latched into the last
    // error. Every operation of the talker does so before it returns; the
    // exports do after the voice operations they call directly.
    void CollectError();
    // Records a failure the library itself met (a finished rendering that
    // could not take its file's name).
    void RecordError(int32_t Code) { FLastError = Code; }

    // The current language; language 0 is made current first when none is
    // and the catalogue is not empty. Null when the catalogue is empty.
    TLangRec *CurrentLanguage();
    // The active voice; voice 0 of the current language is activated first
    // when none is. Null when no voice could be opened.
    TVoiceRec *CurrentVoice();
    // Makes Language current; the active voice of another language is
    // released and the new language's voice opens when next needed.
    void SetCurrentLanguage(TLangRec *Language);
    // Makes Voice the active voice (nothing when it already is); on failure
    // no voice is active and the back-end's error is recorded.
    void SetCurrentVoice(TVoiceRec *Voice);
    // Binds Voice to its back-end and applies its defaults; a multilingual
    // Loquendo voice is told its language and waited for.
    bool ActivateVoice(TVoiceRec *Voice);
    // Unbinds Voice and makes its back-end release the engine voice.
    void DeactivateVoice(TVoiceRec *Voice);

    // Hand text to the active voice (opened on demand); return at once.
    void Speak(const std::string &Text, bool Queue);
    void SpeakWide(const std::u16string &Text, bool Queue);
    // Scan mode for later Speak calls.
    void SetScan(bool Value) { FScan = Value; }
    // Stop, status and position of the active voice's back-end; nothing or 0
    // when no voice is active.
    void Stop();
    int32_t GetStatus();
    int32_t GetPosition();
    // GetPosition in UTF-16 code units of the caller's text, for every back-end.
    int32_t GetPositionUnicode();
    // Returns when the active voice has finished, dispatching the thread's
    // messages meanwhile.
    void WaitUntilDone();
    // Wave-file output and rendering through the active voice.
    void BeginFileOutput(const std::string &FileName);
    void EndFileOutput();
    // A rendering returns false when a host handler interrupted it while it
    // waited for the voice (it stopped or aborted the speech, spoke another
    // text, chose another language or voice, changed the file output, started
    // another rendering or destroyed the engine): the file is then incomplete.
    bool SpeakToFile(const std::string &FileName, const std::string &Text);
    bool SpeakToFileWide(const std::string &FileName, const std::u16string &Text);

    // For an engine destroyed by a host handler while a call of the library
    // waits: speech stops, file output ends, the active voice is released and
    // every later operation does nothing, so the waits in progress end. The
    // talker itself is freed once they have returned.
    void Close();
    bool Closed() const { return FClosed; }

    // The installed Loquendo version: 0 (none found), 5 or 6. Registry values
    // and the Programs folder come from the registry stand-in.
    static int32_t LocateLoquendo();

    // Read access for the exports and tests.
    TLangList &Languages() { return *FLanguages; }
    int32_t LoquendoVersion() const { return FLoquendoVersion; }
    bool Sapi4Enabled() const { return FSapi4Enabled; }
    bool Sapi5Enabled() const { return FSapi5Enabled; }
    TSpeechAPI *Sapi4() const { return FSapi4.get(); }
    TSpeechAPI *Sapi5() const { return FSapi5.get(); }
    TSpeechAPI *CurrentApi() const { return FCurrentApi; }
    TVoiceRec *ActiveVoice() const { return FCurrentVoice; }
    bool OleInitialized() const { return FOleInitialized; }

private:
    TSpeechAPI *BackEndOf(const TVoiceRec *Voice) const;
    // Moves the code Api latched into the last error and returns it (0: none).
    int32_t Collect(TSpeechAPI *Api);
    // A rendering waiting for its voice, which a host handler may interrupt.
    struct TRendering {
        TSpeechAPI *Api = nullptr;
        bool Interrupted = false;
    };
    // Ends the file output of a rendering in progress and stops its speech,
    // so its wait ends and speech goes to the speakers again.
    void InterruptRendering();
    template <typename Render> bool Rendering(Render &&Body);

    TLangRec *FCurrentLanguage = nullptr;
    TVoiceRec *FCurrentVoice = nullptr;
    int32_t FLastError = 0;
    bool FScan = false;
    bool FOleInitialized = false;
    TSpeechAPI *FCurrentApi = nullptr;
    std::unique_ptr<TSpeechAPI> FSapi4;
    std::unique_ptr<TSpeechAPI> FSapi5;
    bool FSapi4Enabled = false;
    bool FSapi5Enabled = false;
    std::unique_ptr<TLangList> FLanguages;
    int32_t FLoquendoVersion = 0;
    TRendering *FRendering = nullptr;
    bool FClosed = false;
};

} // namespace quelvox
