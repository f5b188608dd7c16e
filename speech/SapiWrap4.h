// The back-end over the SAPI 4 stand-in (platform/sapi4): voices are the
// engine modes of the text-to-speech enumerator (Loquendo's left out), each
// opened as an engine on the speakers or on the audio-file destination; word
// positions are byte offsets of the 8-bit text and arrive through three small
// notification objects that write only the library-wide pair.
#pragma once

#include <cstdint>
#include <memory>

#include "SapiWrap.h"

namespace runtime::sapi4 {
class IAudioMultiMediaDevice;
class IAudioFile;
class IAudioFileNotifySink;
class ITTSEnumA;
class ITTSCentralA;
class ITTSAttributesA;
class ITTSNotifySinkA;
class ITTSBufNotifySink;
} // namespace runtime::sapi4

namespace quelvox {

class TSpeechAPI4 : public TSpeechAPI {
public:
    // Lists the engine modes; a failing step leaves its code (10 to 17) in FError.
    TSpeechAPI4();
    ~TSpeechAPI4() override;

    int32_t GetVolume() override;
    int32_t GetSpeed() override;
    int32_t GetPitch() override;
    void SetVolume(int32_t Value) override;
    void SetSpeed(int32_t Value) override;
    void SetPitch(int32_t Value) override;
    bool SelectVoice(int32_t Index) override;
    std::string GetVendor() override;
    int32_t GetGender() override;
    int32_t GetLanguage() override;
    std::string GetVoiceId() override { return {}; }
    int32_t GetMinVolume() override;
    int32_t GetMaxVolume() override;
    int32_t GetMinSpeed() override;
    int32_t GetMaxSpeed() override;
    int32_t GetMinPitch() override;
    int32_t GetMaxPitch() override;
    void Speak(const std::string &Text, bool Queue) override;
    void SpeakWide(const std::u16string &Text, bool Queue) override;
    void Stop() override;
    void BeginFileOutput(const std::string &FileName) override;
    void EndFileOutput() override;
    void ReleaseVoice() override;
    void SetScan(std::shared_ptr<const runtime::ScanReading> Scan) override;
    // The byte position converted to UTF-16 units of the text it counts in,
    // less the characters the caller put in front of that text (FTextOffset
    // as it stood after the text was handed over).
    int32_t GetPositionUnicode() override;

    // The manufacturer whose modes are reachable only through SAPI 5.
    static constexpr const char *LoquendoVendor = "Loquendo S.p.A.";

    // The open engine, for tests that look at what the back-end handed over.
    runtime::sapi4::ITTSCentralA *Central() const { return FCentral.get(); }

private:
    struct TMode;
    struct TSpoken;
    enum class TAttr { Volume, Speed, Pitch };
    int32_t Probe(TAttr Attr, uint32_t Extreme);
    struct TSettings {
        int32_t Volume, Speed, Pitch;
    };
    // The voice's values, to carry them over to the engine opened again for
    // file output or back to the speakers.
    TSettings Settings();
    void Restore(const TSettings &Settings);

    std::shared_ptr<runtime::sapi4::IAudioMultiMediaDevice> FAudioDevice;
    std::shared_ptr<runtime::sapi4::IAudioFile> FAudioFile;
    std::shared_ptr<runtime::sapi4::IAudioFileNotifySink> FFileSink;
    std::shared_ptr<runtime::sapi4::ITTSEnumA> FEnum;
    const TMode *FMode = nullptr;
    std::shared_ptr<runtime::sapi4::ITTSCentralA> FCentral;
    std::shared_ptr<runtime::sapi4::ITTSAttributesA> FAttributes;
    std::shared_ptr<runtime::sapi4::ITTSNotifySinkA> FNotifySink;
    std::shared_ptr<runtime::sapi4::ITTSBufNotifySink> FBufSink;
    uint32_t FSinkKey = 0;
    // The texts handed to the engine and not yet finished, shared with the
    // buffer sink, which follows the words through them.
    std::shared_ptr<TSpoken> FSpoken;
};

} // namespace quelvox
