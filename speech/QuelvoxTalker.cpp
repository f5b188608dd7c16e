#include "QuelvoxTalker.h"

#include <unordered_map>

#include "SapiWrap4.h"
#include "SapiWrap5.h"
#include "com.h"
#include "paths.h"
#include "registry.h"

namespace quelvox {

namespace {

// Started back-ends only: one that reports not ready is dropped with its code.
std::unique_ptr<TSpeechAPI> StartBackEnd(const TTalker::TBackEndMaker &Make, bool &Enabled, int32_t &LastError)
{
    if (!Enabled)
        return nullptr;
    std::unique_ptr<TSpeechAPI> api = Make ? Make() : nullptr;
    if (api == nullptr || !api->IsReady()) {
        Enabled = false;
        LastError = api != nullptr ? api->TakeError() : 0;
        return nullptr;
    }
    return api;
}

// Text up to and including the first "/" (the root of the path).
std::string RootOf(const std::string &Path)
{
    const size_t slash = Path.find('/');
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

// Text after the last "/" (the last name component).
std::string LastComponentOf(const std::string &Path)
{
    const size_t slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

} // namespace

TTalker::TBackEndMakers TTalker::DefaultBackEnds()
{
    return {
        [] { return std::unique_ptr<TSpeechAPI>(new TSpeechAPI4()); },
        [] { return std::unique_ptr<TSpeechAPI>(new TSpeechAPI5()); },
    };
}

TTalker::TTalker() : TTalker(DefaultBackEnds()) {}

TTalker::TTalker(TBackEndMakers Makers)
{
    // Every initialisation that succeeded is undone, a repeated one (S_FALSE)
    // too: a count left behind would outlive the engine.
    FOleInitialized = !platform::Failed(platform::OleInitialize());
    try {
        FLoquendoVersion = LocateLoquendo();
        FLanguages = std::make_unique<TLangList>(FLoquendoVersion);
        FLanguages->Reload();
        FSapi4Enabled = FLanguages->FSapi4Enabled;
        FSapi5Enabled = FLanguages->FSapi5Enabled;
        FLastError = 0;
        // When both fail, the SAPI 5 code is the one left.
        FSapi4 = StartBackEnd(Makers.Sapi4, FSapi4Enabled, FLastError);
        FSapi5 = StartBackEnd(Makers.Sapi5, FSapi5Enabled, FLastError);
    } catch (...) {
        // No destructor runs for a construction that throws.
        if (FOleInitialized)
            platform::OleUninitialize();
        throw;
    }
}

TTalker::~TTalker()
{
    // The active voice is bound to a back-end that is about to go; unbind it
    // first so nothing refers to the back-end while the catalogue is freed.
    if (FCurrentVoice != nullptr)
        FCurrentVoice->FApi = nullptr;
    FCurrentVoice = nullptr;
    FCurrentLanguage = nullptr;
    FCurrentApi = nullptr;
    FLanguages->FreeAll();
    FLanguages.reset();
    FSapi4.reset();
    FSapi5.reset();
    if (FOleInitialized)
        platform::OleUninitialize();
}

int32_t TTalker::LocateLoquendo()
{
    using platform::paths::FileExists;
    using platform::registry::ReadLocalMachineString;

    // A data path is joined to a file name as it is: only a value that ends
    // in a separator finds the file.
    std::string path = ReadLocalMachineString("SOFTWARE\\Loquendo\\LTTS\\default.session", "DataPath");
    if (path.empty())
        path = ReadLocalMachineString("SOFTWARE\\Loquendo\\LTTS\\LoqSapi5", "DataPath");
    if (!path.empty() && FileExists(path + "LoqTTS6.dll"))
        return 6;

    path = ReadLocalMachineString("SOFTWARE\\Loquendo\\Actor5.x", "DataPath");
    if (path.empty())
        path = ReadLocalMachineString("SOFTWARE\\Loquendo\\ActorSapi5", "DataPath");
    if (!path.empty() && FileExists(path + "LoquendoTTS.dll"))
        return 5;

    // The guess from the Programs folder: its root, its last component, then
    // "Loquendo". Without a Programs folder there is nothing to guess from.
    const std::string programs = platform::registry::ProgramsFolder();
    if (programs.empty())
        return 0;
    path = RootOf(programs) + LastComponentOf(programs) + "/Loquendo/";
    if (FileExists(path + "LTTS/LoqTTS6.dll"))
        return 6;
    if (FileExists(path + "LoquendoTTS.dll"))
        return 5;
    return 0;
}

void TTalker::DropUnavailableVoices()
{
    // The same engine voice is usually listed under many languages: each name
    // is looked up once per back-end (the lookup folds case through ICU).
    std::unordered_map<std::string, bool> listed4, listed5;
    auto lists = [](TSpeechAPI *Api, std::unordered_map<std::string, bool> &Known, const std::string &Name) {
        if (Api == nullptr)
            return false;
        auto found = Known.find(Name);
        if (found == Known.end())
            found = Known.emplace(Name, Api->FindVoice(Name) >= 0).first;
        return found->second;
    };
    TLangList &list = *FLanguages;
    for (int32_t l = 0; l < list.Count(); ++l) {
        TLangRec *language = list[l];
        for (int32_t v = 0; v < language->Count();) {
            const TVoiceRec *voice = language->Items(v);
            const bool listed = (voice->FSapi == 4 && lists(FSapi4.get(), listed4, voice->FName)) ||
                                (voice->FSapi == 5 && lists(FSapi5.get(), listed5, voice->FName));
            if (listed)
                ++v;
            else
                language->Delete(v);
        }
    }
}

void TTalker::DropDisabledEntries()
{
    TLangList &list = *FLanguages;
    for (int32_t l = 0; l < list.Count(); ++l) {
        TLangRec *language = list[l];
        for (int32_t v = 0; v < language->Count();) {
            const TVoiceRec *voice = language->Items(v);
            const bool keep =
                voice->FEnabled && ((voice->FSapi == 4 && FSapi4Enabled) || (voice->FSapi == 5 && FSapi5Enabled));
            if (keep)
                ++v;
            else
                language->Delete(v);
        }
    }
    for (int32_t l = 0; l < list.Count();) {
        if (list[l]->Count() > 0 && list[l]->FEnabled)
            ++l;
        else
            list.Delete(l);
    }
}

int32_t TTalker::TakeLastError()
{
    const int32_t code = FLastError;
    FLastError = 0;
    return code;
}

TLangRec *TTalker::CurrentLanguage()
{
    if (FClosed)
        return nullptr;
    if (FCurrentLanguage == nullptr && FLanguages->Count() > 0)
        SetCurrentLanguage(FLanguages->Items(0));
    return FCurrentLanguage;
}

TVoiceRec *TTalker::CurrentVoice()
{
    if (FCurrentVoice == nullptr) {
        TLangRec *language = CurrentLanguage();
        if (language != nullptr && language->Count() > 0)
            SetCurrentVoice(language->Items(0));
    }
    return FCurrentVoice;
}

void TTalker::SetCurrentLanguage(TLangRec *Language)
{
    if (FClosed || Language == FCurrentLanguage)
        return;
    InterruptRendering();
    FCurrentLanguage = Language;
    if (FCurrentVoice != nullptr) {
        DeactivateVoice(FCurrentVoice);
        FCurrentVoice = nullptr;
    }
}

void TTalker::SetCurrentVoice(TVoiceRec *Voice)
{
    if (FClosed || Voice == nullptr || Voice == FCurrentVoice)
        return;
    InterruptRendering();
    if (FCurrentVoice != nullptr) {
        DeactivateVoice(FCurrentVoice);
        FCurrentVoice = nullptr;
    }
    if (ActivateVoice(Voice)) {
        if (FCurrentLanguage == nullptr)
            FCurrentLanguage = Voice->FLanguage;
        FCurrentVoice = Voice;
    }
}

TSpeechAPI *TTalker::BackEndOf(const TVoiceRec *Voice) const
{
    return Voice->FSapi == 4 ? FSapi4.get() : FSapi5.get();
}

bool TTalker::ActivateVoice(TVoiceRec *Voice)
{
    FCurrentApi = BackEndOf(Voice);
    if (FCurrentApi == nullptr)
        return false;
    const int32_t index = FCurrentApi->FindVoice(Voice->FName);
    if (index < 0 || !FCurrentApi->SelectVoice(index)) {
        FLastError = FCurrentApi->TakeError();
        FCurrentApi = nullptr;
        return false;
    }
    TSpeechAPI *api = FCurrentApi;
    Voice->FApi = api;
    Voice->SetVolume(Voice->GetDefaultVolume());
    Voice->SetSpeed(Voice->GetDefaultSpeed());
    Voice->SetPitch(Voice->GetDefaultPitch());
    Collect(api);
    if (Voice->IsLoquendo() && Voice->FForeign) {
        // The language the voice is to speak: the current one, or the voice's
        // own while none is current yet (a voice opened before any language).
        const TLangRec *language = FCurrentLanguage != nullptr ? FCurrentLanguage : Voice->FLanguage;
        // The voice is active from here on: a host handler that runs during
        // the wait and chooses another language or voice, or destroys the
        // engine, releases it as any active voice. It then stays released.
        if (FCurrentLanguage == nullptr)
            FCurrentLanguage = Voice->FLanguage;
        FCurrentVoice = Voice;
        api->Speak("\\lang=" + (language != nullptr ? language->FLoquendoName : std::string()), true);
        api->WaitUntilDone();
        Collect(api);
        return Voice->FApi == api && FCurrentVoice == Voice;
    }
    return true;
}

void TTalker::DeactivateVoice(TVoiceRec *Voice)
{
    FCurrentApi = BackEndOf(Voice);
    Voice->FApi = nullptr;
    if (FCurrentApi != nullptr) {
        FCurrentApi->ReleaseVoice();
        Collect(FCurrentApi);
    }
    FCurrentApi = nullptr;
}

void TTalker::Speak(const std::string &Text, bool Queue)
{
    if (CurrentLanguage() == nullptr)
        return;
    InterruptRendering();
    if (TVoiceRec *voice = CurrentVoice())
        voice->Speak(Text, Queue, FScan);
    CollectError();
}

void TTalker::SpeakWide(const std::u16string &Text, bool Queue)
{
    if (CurrentLanguage() == nullptr)
        return;
    InterruptRendering();
    if (TVoiceRec *voice = CurrentVoice())
        voice->SpeakWide(Text, Queue, FScan);
    CollectError();
}

void TTalker::Stop()
{
    InterruptRendering();
    if (FCurrentApi != nullptr)
        FCurrentApi->Stop();
    CollectError();
}

int32_t TTalker::GetStatus()
{
    return FCurrentApi != nullptr ? FCurrentApi->IsSpeaking() : 0;
}

int32_t TTalker::GetPosition()
{
    return FCurrentApi != nullptr ? FCurrentApi->GetPosition() : 0;
}

int32_t TTalker::GetPositionUnicode()
{
    return FCurrentApi != nullptr ? FCurrentApi->GetPositionUnicode() : 0;
}

void TTalker::WaitUntilDone()
{
    if (TVoiceRec *voice = CurrentVoice())
        voice->WaitUntilDone();
    CollectError();
}

void TTalker::CollectError()
{
    Collect(FCurrentApi);
}

int32_t TTalker::Collect(TSpeechAPI *Api)
{
    const int32_t code = Api != nullptr ? Api->TakeError() : 0;
    if (code != 0)
        FLastError = code;
    return code;
}

void TTalker::BeginFileOutput(const std::string &FileName)
{
    if (TVoiceRec *voice = CurrentVoice()) {
        InterruptRendering();
        voice->BeginFileOutput(FileName);
        Collect(voice->FApi);
    }
}

void TTalker::EndFileOutput()
{
    if (TVoiceRec *voice = CurrentVoice()) {
        InterruptRendering();
        voice->EndFileOutput();
        Collect(voice->FApi);
    }
}

template <typename Render> bool TTalker::Rendering(Render &&Body)
{
    TVoiceRec *voice = CurrentVoice();
    if (voice == nullptr)
        return true;
    // A rendering started from a handler ends the one that waits.
    InterruptRendering();
    TRendering rendering{voice->FApi, false};
    TRendering *const outer = FRendering;
    FRendering = &rendering;
    struct TRestore {
        TTalker *Talker;
        TRendering *Outer;
        ~TRestore() { Talker->FRendering = Outer; }
    } restore{this, outer};
    Body(voice);
    // A file that could not be created or written in full is no rendering
    // (a voice that fails to open on the speakers again afterwards leaves it whole).
    const int32_t code = Collect(rendering.Api);
    const bool failed = code == QV_ERROR_WAVE_FILE_CREATE || code == QV_ERROR_WAVE_FILE_WRITE;
    return !rendering.Interrupted && !failed;
}

bool TTalker::SpeakToFile(const std::string &FileName, const std::string &Text)
{
    return Rendering([&](TVoiceRec *Voice) { Voice->SpeakToFile(FileName, Text); });
}

bool TTalker::SpeakToFileWide(const std::string &FileName, const std::u16string &Text)
{
    return Rendering([&](TVoiceRec *Voice) { Voice->SpeakToFileWide(FileName, Text); });
}

void TTalker::InterruptRendering()
{
    if (FRendering == nullptr || FRendering->Interrupted || FRendering->Api == nullptr)
        return;
    FRendering->Interrupted = true;
    FRendering->Api->Stop();
    FRendering->Api->EndFileOutput();
    Collect(FRendering->Api);
}

void TTalker::Close()
{
    if (FClosed)
        return;
    // Nothing of this may fail the host's call: the engine is going anyway.
    try {
        InterruptRendering();
    } catch (...) {}
    FClosed = true;
    if (FCurrentVoice != nullptr) {
        try {
            DeactivateVoice(FCurrentVoice);
        } catch (...) {}
    }
    FCurrentVoice = nullptr;
    FCurrentLanguage = nullptr;
    FCurrentApi = nullptr;
    for (TSpeechAPI *api : {FSapi4.get(), FSapi5.get()}) {
        if (api == nullptr)
            continue;
        try {
            api->EndFileOutput();
            api->Stop();
        } catch (...) {}
    }
}

} // namespace quelvox
