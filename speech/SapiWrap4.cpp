#include "SapiWrap4.h"

namespace quelvox {

struct TSpeechAPI4::TMode {};

TSpeechAPI4::TSpeechAPI4() { FReady = true; }
TSpeechAPI4::~TSpeechAPI4() = default;
int32_t TSpeechAPI4::GetVolume() { return FVolume; }
int32_t TSpeechAPI4::GetSpeed() { return FSpeed; }
int32_t TSpeechAPI4::GetPitch() { return FPitch; }
void TSpeechAPI4::SetVolume(int32_t) {}
void TSpeechAPI4::SetSpeed(int32_t) {}
void TSpeechAPI4::SetPitch(int32_t) {}
bool TSpeechAPI4::SelectVoice(int32_t) { FError = QV_ERROR_BAD_VOICE_INDEX; return false; }
std::string TSpeechAPI4::GetVendor() { return {}; }
int32_t TSpeechAPI4::GetGender() { return 0; }
int32_t TSpeechAPI4::GetLanguage() { return 0; }
int32_t TSpeechAPI4::GetMinVolume() { return 0; }
int32_t TSpeechAPI4::GetMaxVolume() { return 0; }
int32_t TSpeechAPI4::GetMinSpeed() { return 0; }
int32_t TSpeechAPI4::GetMaxSpeed() { return 0; }
int32_t TSpeechAPI4::GetMinPitch() { return 0; }
int32_t TSpeechAPI4::GetMaxPitch() { return 0; }
int32_t TSpeechAPI4::Probe(TAttr, uint32_t) { return 0; }
void TSpeechAPI4::Speak(const std::string &, bool) {}
void TSpeechAPI4::SpeakWide(const std::u16string &, bool) {}
void TSpeechAPI4::Stop() { GSpeaking = 0; }
void TSpeechAPI4::BeginFileOutput(const std::string &) {}
void TSpeechAPI4::EndFileOutput() {}
void TSpeechAPI4::ReleaseVoice() {}

} // namespace quelvox
