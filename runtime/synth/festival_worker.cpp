#include "festival_worker.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <utility>

#include "audio.h"
#include "engine_log.h"
#include "festival_text.h"
#include "resampler.h"
#include "scan_text.h"
#include "synth_lanes.h"
#include "word_start.h"

// Festival's own headers last: its interpreter's macros must not reach ours.
#include <festival/festival.h>

namespace runtime {

namespace {

// Samples handed to a target at once, in milliseconds of sound: a cancelled
// target is noticed at least this often while a sentence is written out.
constexpr int BlockMs = 50;
// Words of the lead Festival is given first when a text is taken up again in
// the middle: their synthesis is short, and the rest of the sentence is made
// while they are heard.
constexpr int ResumeLeadWords = 4;
// Failed sentences after which Festival is no longer used in this process:
// every failure unwinds through the interpreter, and enough of them damage it.
constexpr int FailureBudget = 20;

std::atomic<bool> GAbort{false};
std::atomic<uint64_t> GSentences{0};
std::atomic<uint64_t> GFailedSentences{0};

// Our Scheme: voice selection that remembers the voice's own settings, an
// intonation hook that scales the F0 targets (the pitch control of the
// diphone voices), and one synthesis call with rate and volume applied.
constexpr const char *Prelude = R"scm((begin
(defvar orve_f0 1.0)
(defvar orve_stretch 1.0)
(defvar orve_volume 1.0)
(defvar orve_base_stretch 1.0)
(defvar orve_hts_base nil)
(defvar orve_utt nil)
(defvar orve_text "")
(define (orve_f0_hook utt)
  (if (not (equal? orve_f0 1.0))
      (mapcar
       (lambda (target) (item.set_feat target "f0" (* orve_f0 (item.feat target "f0"))))
       (utt.relation.items utt 'Target)))
  utt)
(define (orve_feature alist key)
  (let ((f (assoc key alist)))
    (if f (format nil "%s" (car (cdr f))) "")))
(define (orve_describe name)
  (let ((d (car (cdr (voice.description name)))))
    (list (orve_feature d 'language) (orve_feature d 'gender) (orve_feature d 'dialect))))
(define (orve_select name)
  (Parameter.set 'Duration_Stretch 1.0)
  (voice.select name)
  (set! orve_base_stretch (Parameter.get 'Duration_Stretch))
  (if (not orve_base_stretch) (set! orve_base_stretch 1.0))
  (set! orve_hts_base
        (if (and (equal? (Parameter.get 'Synth_Method) 'HTS) (symbol-bound? 'hts_engine_params))
            hts_engine_params
            nil))
  (if (and after_analysis_hooks (not (consp after_analysis_hooks)))
      (set! after_analysis_hooks (list after_analysis_hooks)))
  (if (not (member orve_f0_hook after_analysis_hooks))
      (set! after_analysis_hooks (append after_analysis_hooks (list orve_f0_hook))))
  t)
(define (orve_synth)
  (set! orve_utt nil)
  (Parameter.set 'Duration_Stretch (* orve_base_stretch orve_stretch))
  (if orve_hts_base
      (set! hts_engine_params (append orve_hts_base (list (list "-r" (/ 1.0 orve_stretch))))))
  (let ((utt (utt.synth (eval (list 'Utterance 'Text orve_text)))))
    (if (not (equal? orve_volume 1.0)) (utt.wave.rescale utt orve_volume))
    (set! orve_utt utt))
  t))
)scm";

// A voice name goes into a Scheme expression only after it was found in
// Festival's own list, and only when it is a plain symbol.
bool PlainSymbol(const std::string &Name)
{
    if (Name.empty() || Name.size() > 64)
        return false;
    return std::all_of(Name.begin(), Name.end(), [](char C) {
        return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_' || C == '-';
    });
}

std::string LanguageTagOf(const std::string &Language, const std::string &Dialect)
{
    static const std::map<std::string, std::string> tags = {
        {"italian", "it"}, {"spanish", "es"}, {"french", "fr"},  {"german", "de"}, {"finnish", "fi"},
        {"czech", "cs"},   {"russian", "ru"}, {"catalan", "ca"}, {"welsh", "cy"},  {"hindi", "hi"},
        {"marathi", "mr"}, {"telugu", "te"},  {"polish", "pl"},  {"basque", "eu"}, {"japanese", "ja"}};
    if (Language == "english")
        return Dialect == "american" ? "en-us" : Dialect == "scottish" ? "en-gb-scotland" : "en-gb";
    const auto it = tags.find(Language);
    return it == tags.end() ? std::string() : it->second;
}

std::string Capitalised(std::string S)
{
    if (!S.empty() && S[0] >= 'a' && S[0] <= 'z')
        S[0] = static_cast<char>(S[0] - 'a' + 'A');
    return S;
}

// A voice as the back-ends list it, from what Festival declares of it.
FestivalVoice Described(const std::string &Name, const std::string &Language, const std::string &Gender,
                        const std::string &Dialect)
{
    FestivalVoice voice;
    voice.Name = Name;
    voice.Language = LanguageTagOf(Language, Dialect);
    voice.Gender = Gender == "female" ? 1 : Gender == "male" ? 2 : 0;
    voice.Description = "Festival";
    if (!Language.empty())
        voice.Description += " " + Capitalised(Language);
    if (voice.Gender != 0)
        voice.Description += " " + Gender;
    voice.Description += " (" + voice.Name + ")";
    return voice;
}

// The folder of Festival's library (its init file and voices):
// QUELVOX_FESTIVAL_DIR, else the one it was built for. Taken once, before the
// worker may point Festival at it.
const std::string &FestivalFolder()
{
    static const std::string folder = [] {
        if (const char *dir = std::getenv("QUELVOX_FESTIVAL_DIR"); dir && *dir)
            return std::string(dir);
        return std::string(festival_datadir ? festival_datadir : "");
    }();
    return folder;
}

bool RegularFile(const std::string &Path)
{
    struct stat info {};
    return ::stat(Path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The word after "(Key " in Text from At on, up to the next ')' or blank;
// empty when Key is not there before Limit.
std::string DeclaredValue(const std::string &Text, size_t At, size_t Limit, const std::string &Key)
{
    const size_t key = Text.find("(" + Key + " ", At);
    if (key == std::string::npos || key > Limit)
        return {};
    size_t from = key + Key.size() + 2;
    while (from < Text.size() && (Text[from] == ' ' || Text[from] == '\t'))
        ++from;
    size_t to = from;
    while (to < Text.size() && PlainSymbol(std::string(1, Text[to])))
        ++to;
    return Text.substr(from, to - from);
}

// One token of an utterance: its name, where its first word starts (< 0: no
// word) and the words Festival made of it.
struct TokenTime {
    std::string Name;
    double Start;
    std::vector<FestivalSpokenWord> Words;
};

struct Sentence {
    std::vector<int16_t> Samples;
    int Rate = 0;
    std::vector<TokenTime> Tokens;
    // Where the first sound that is not the voice's silence begins and the
    // last ends, in seconds; SoundTo < 0 when the utterance has none.
    double SoundFrom = 0;
    double SoundTo = -1;
};

// Where a job stands between its turns.
struct JobRun {
    FestivalTextRules Rules;
    FestivalText Text;
    // The piece's own characters and where each begins in the caller's text:
    // where its words begin.
    std::u32string ChunkText;
    std::vector<uint32_t> ChunkBegin;
    std::vector<std::pair<size_t, size_t>> Sentences;
    size_t NextSentence = 0;
    int ChunkPitch = 0;
    bool ChunkAbsolute = false;
    bool TextDone = false;
    int PauseAfter = 0; // the piece's own pause (scan mode), after its last sentence
    bool Scanned = false;
    bool LeadPending = false;          // a resumed job: its first sentence goes in two parts
    size_t JoinAt = std::string::npos; // where those two parts meet in Text.Bytes
    // A resumed job's first utterance goes without Festival's silence before
    // it: the pause before its word, if any, was heard already.
    bool TrimFirst = false;
    int NativeRate = 0;
    int OutputRate = 0;
    uint64_t NativeBase = 0; // samples of the voice's rate before this sentence
    uint64_t Produced = 0;   // samples handed to the target
    uint32_t LastPosition = UINT32_MAX;
    std::unique_ptr<RateConverter> Converter;
    std::vector<int16_t> Out;

    // The voice's samples at the rate the target takes: converted when the
    // output rate differs from the voice's.
    const std::vector<int16_t> &AtOutputRate(const std::vector<int16_t> &Native)
    {
        if (!Converter)
            return Native;
        Out.clear();
        Converter->Convert(Native.data(), Native.size(), false, Out);
        return Out;
    }
};

std::string ReadString(LISP Value)
{
    if (Value == NIL)
        return {};
    if (STRINGP(Value) || SYMBOLP(Value))
        return get_c_string(Value);
    return {};
}

struct Queued {
    SynthJob Job;
    int OutputRate;
    std::optional<int> Rate; // set by SetRate, read under the lock
};

} // namespace

// A lane's progress is its front job's run; requests (NativeRate) are run
// between sentences.
struct FestivalWorker::State : SynthLanes<Queued, std::unique_ptr<JobRun>> {
    bool Ready = false;
    std::vector<FestivalVoice> Voices;
    std::map<std::string, int> KnownRates; // RateOf's answers, for other threads

    // Touched only by the worker thread.
    std::string Selected;
    std::map<std::string, int> Rates;
    int Failures = 0;

    void Run();
    void Initialise();
    bool Eval(const std::string &Expression);
    bool Select(const std::string &Voice);
    bool Synthesise(const std::string &Latin1, Sentence &Out);
    int RateOf(const std::string &Voice);
    // One step of the lane's front job: its start, or one sentence. True when the job is over.
    bool Step(Lane &L, Queued &Q, bool &Completed);
    bool SpeakSentence(Queued &Q, JobRun &R, size_t First, size_t Last);
    bool Pause(Queued &Q, JobRun &R, int Ms);
    int RateNow(const Queued &Q);
    bool Write(SynthJob &Job, JobRun &R, const std::vector<int16_t> &Samples, size_t From);
    bool Listed(const std::string &Voice);
};

FestivalWorker::FestivalWorker() : FState(new State) {}

FestivalWorker &FestivalWorker::Instance()
{
    return ProcessWorker<FestivalWorker>();
}

bool FestivalWorker::State::Eval(const std::string &Expression)
{
    return festival_eval_command(EST_String(Expression.c_str())) != 0;
}

void FestivalWorker::State::Initialise()
{
    // Festival tells of every word its rules cannot read, on the C++ streams
    // and through EST's error hooks: to the engines' log, not the terminal.
    engine_log::CaptureThisThread("festival");
    if (std::FILE *log = engine_log::Stream()) {
        EST_error_stream = log;
        EST_warning_stream = log;
    }
    // Festival reads its library from the folder it was built for;
    // QUELVOX_FESTIVAL_DIR names another (tests use it to stand for a machine
    // without Festival). Without its init file it is not started at all: it
    // would carry on half set up.
    if (const char *dir = std::getenv("QUELVOX_FESTIVAL_DIR"); dir && *dir) {
        festival_libdir = FestivalFolder().c_str();
        festival_datadir = FestivalFolder().c_str();
    }
    std::vector<FestivalVoice> voices;
    bool ready = false;
    const std::string init = std::string(festival_datadir ? festival_datadir : "") + "/init.scm";
    if (RegularFile(init)) {
        festival_initialize(1, FestivalHeapCells);
        ready = Eval(Prelude) && Eval("(set! orve_text (voice.list))");
        for (LISP l = ready ? siod_get_lval("orve_text", nullptr) : NIL; l != NIL && CONSP(l); l = CDR(l)) {
            const std::string name = ReadString(CAR(l));
            if (!PlainSymbol(name))
                continue;
            std::string language, gender, dialect;
            if (Eval("(set! orve_utt (orve_describe '" + name + "))")) {
                LISP d = siod_get_lval("orve_utt", nullptr);
                if (d != NIL && CONSP(d) && siod_llength(d) == 3) {
                    language = ReadString(CAR(d));
                    gender = ReadString(CAR(CDR(d)));
                    dialect = ReadString(CAR(CDR(CDR(d))));
                }
            }
            voices.push_back(Described(name, language, gender, dialect));
        }
        Eval("(set! orve_utt nil)");
        Eval("(set! orve_text \"\")");
    }
    std::lock_guard lock(Lock);
    Ready = ready;
    Voices = std::move(voices);
    Started = true;
    Initialised.notify_all();
}

bool FestivalWorker::State::Listed(const std::string &Voice)
{
    std::lock_guard lock(Lock);
    return std::any_of(Voices.begin(), Voices.end(), [&](const FestivalVoice &V) { return V.Name == Voice; });
}

bool FestivalWorker::State::Select(const std::string &Voice)
{
    if (!Ready || Failures >= FailureBudget)
        return false;
    if (!PlainSymbol(Voice))
        return false;
    if (Voice == Selected)
        return true;
    if (!Listed(Voice))
        return false;
    Selected.clear();
    if (!Eval("(orve_select '" + Voice + ")"))
        return false;
    Selected = Voice;
    return true;
}

bool FestivalWorker::State::Synthesise(const std::string &Latin1, Sentence &Out)
{
    Out = Sentence{};
    siod_set_lval("orve_text", strcons(static_cast<long>(Latin1.size()), Latin1.data()));
    if (!Eval("(orve_synth)")) {
        ++Failures;
        return false;
    }
    LISP value = siod_get_lval("orve_utt", nullptr);
    if (value == NIL || !utterance_p(value))
        return false;
    EST_Utterance *utt = utterance(value);
    if (EST_Relation *waves = utt->relation("Wave", 0); waves && waves->head()) {
        EST_Item *item = waves->head();
        if (item->f_present("wave")) {
            const EST_Val v = item->f("wave");
            if (v.type() == val_type_wave) {
                EST_Wave *w = wave(v);
                const int n = w->num_samples();
                Out.Rate = w->sample_rate();
                Out.Samples.resize(static_cast<size_t>(std::max(0, n)));
                for (int i = 0; i < n; ++i)
                    Out.Samples[static_cast<size_t>(i)] = w->a_no_check(i, 0);
            }
        }
    }
    if (EST_Relation *tokens = utt->relation("Token", 0)) {
        for (EST_Item *t = tokens->head(); t; t = inext(t)) {
            TokenTime token{std::string(t->S("name", "")), -1, {}};
            for (EST_Item *word = daughter1(t); word; word = inext(word)) {
                FestivalSpokenWord spoken{std::string(word->S("name", "")), {}};
                EST_Item *structure = word->as_relation("SylStructure");
                for (EST_Item *syllable = structure ? daughter1(structure) : nullptr; syllable;
                     syllable = inext(syllable))
                    for (EST_Item *segment = daughter1(syllable); segment; segment = inext(segment)) {
                        EST_Item *inSegments = segment->as_relation("Segment");
                        if (!inSegments)
                            continue;
                        // A segment's start is where the one before it ends.
                        EST_Item *before = iprev(inSegments);
                        spoken.Segments.push_back(before ? before->F("end", 0.0f) : 0.0);
                    }
                if (token.Start < 0 && !spoken.Segments.empty())
                    token.Start = spoken.Segments.front();
                token.Words.push_back(std::move(spoken));
            }
            Out.Tokens.push_back(std::move(token));
        }
    }
    if (EST_Relation *segments = utt->relation("Segment", 0)) {
        double end = 0;
        for (EST_Item *s = segments->head(); s; s = inext(s)) {
            const double start = end;
            end = s->F("end", 0.0f);
            if (ph_is_silence(s->S("name", "")))
                continue;
            if (Out.SoundTo < 0)
                Out.SoundFrom = start;
            Out.SoundTo = end;
        }
    }
    siod_set_lval("orve_utt", NIL);
    return Out.Rate > 0;
}

int FestivalWorker::State::RateOf(const std::string &Voice)
{
    if (const auto it = Rates.find(Voice); it != Rates.end())
        return it->second;
    if (!Select(Voice))
        return 0;
    siod_set_lval("orve_stretch", flocons(1.0));
    siod_set_lval("orve_f0", flocons(1.0));
    siod_set_lval("orve_volume", flocons(1.0));
    Sentence probe;
    const int rate = Synthesise("a", probe) ? probe.Rate : 0;
    if (rate > 0) {
        Rates[Voice] = rate;
        std::lock_guard lock(Lock);
        KnownRates[Voice] = rate;
    }
    return rate;
}

void FestivalWorker::State::Run()
{
    Initialise();
    Serve(
        [this](Lane &L, Queued &Q) {
            bool completed = false;
            return Step(L, Q, completed);
        },
        [](const std::unique_ptr<JobRun> &Run) { return Run ? Run->Produced : 0; });
}

bool FestivalWorker::State::Step(Lane &L, Queued &Q, bool &Completed)
{
    SynthJob &Job = Q.Job;
    SynthTarget &target = *Job.Target;
    if (target.Cancelled() || GAbort) {
        target.Finish(L.Begun && L.Progress ? L.Progress->Produced : 0, false);
        return true;
    }
    if (!L.Begun) {
        L.Begun = true;
        target.Begin();
        auto run = std::make_unique<JobRun>();
        run->NativeRate = RateOf(Job.Settings.Voice);
        if (run->NativeRate <= 0 || !Job.Text) {
            // Not installed, or Festival is not there: the text ends unspoken.
            target.Finish(0, false);
            return true;
        }
        std::string tag;
        {
            std::lock_guard lock(Lock);
            for (const auto &v : Voices)
                if (v.Name == Job.Settings.Voice)
                    tag = v.Language;
        }
        run->Rules = FestivalTextRulesFor(tag);
        run->OutputRate = Q.OutputRate > 0 ? Q.OutputRate : run->NativeRate;
        if (run->OutputRate != run->NativeRate) {
            run->Converter = std::make_unique<RateConverter>(run->NativeRate, run->OutputRate);
            if (!run->Converter->Valid()) {
                target.Finish(0, false);
                return true;
            }
        }
        run->LeadPending = run->TrimFirst = Job.Resumed;
        L.Progress = std::move(run);
        return false;
    }
    JobRun &r = *L.Progress;
    while (r.NextSentence >= r.Sentences.size() && !r.TextDone) {
        if (r.PauseAfter > 0) {
            // The piece is spoken: its pause is a step of its own.
            if (!Pause(Q, r, std::exchange(r.PauseAfter, 0))) {
                target.Finish(r.Produced, false);
                return true;
            }
            return false;
        }
        SpeechChunk chunk;
        if (!Job.Text->Next(chunk)) {
            r.TextDone = true;
            break;
        }
        r.Text = MakeFestivalText(chunk, r.Rules);
        r.ChunkText = std::move(chunk.Text);
        r.ChunkBegin = std::move(chunk.Begin);
        r.Sentences = SplitFestivalSentences(r.Text.Bytes);
        r.JoinAt = std::string::npos;
        if (r.LeadPending && !r.Sentences.empty()) {
            r.LeadPending = false;
            const auto [first, last] = r.Sentences.front();
            const size_t lead = FestivalLeadEnd(r.Text.Bytes, first, last, ResumeLeadWords);
            if (lead < last) {
                r.Sentences.front().second = lead;
                r.Sentences.insert(r.Sentences.begin() + 1, {lead, last});
                r.JoinAt = lead;
            }
        }
        r.NextSentence = 0;
        r.ChunkPitch = chunk.Pitch;
        r.ChunkAbsolute = chunk.PitchAbsolute;
        r.PauseAfter = chunk.PauseAfter;
        r.Scanned = chunk.Scanned;
    }
    if (r.NextSentence < r.Sentences.size()) {
        const auto [first, last] = r.Sentences[r.NextSentence++];
        if (!SpeakSentence(Q, r, first, last)) {
            target.Finish(r.Produced, false);
            return true;
        }
        return false;
    }
    // The end of the text: what the converter still holds, then the end.
    if (r.Converter) {
        r.Out.clear();
        r.Converter->Convert(nullptr, 0, true, r.Out);
        if (!Write(Job, r, r.Out, 0)) {
            target.Finish(r.Produced, false);
            return true;
        }
    }
    Completed = !target.Cancelled();
    target.Finish(r.Produced, Completed);
    return true;
}

bool FestivalWorker::State::Write(SynthJob &Job, JobRun &R, const std::vector<int16_t> &Samples, size_t From)
{
    const size_t block = static_cast<size_t>(R.OutputRate) * BlockMs / 1000;
    for (size_t at = From; at < Samples.size(); at += block) {
        if (GAbort)
            return false;
        const size_t n = std::min(block, Samples.size() - at);
        if (!Job.Target->Samples(Samples.data() + at, n))
            return false;
        R.Produced += n;
    }
    return true;
}

int FestivalWorker::State::RateNow(const Queued &Q)
{
    std::lock_guard lock(Lock);
    return Q.Rate ? *Q.Rate : Q.Job.Settings.Rate;
}

// Silence at the voice's rate, through the same converter as the speech, so
// that the syllable's last samples come before it and every later word's
// sample index counts it.
bool FestivalWorker::State::Pause(Queued &Q, JobRun &R, int Ms)
{
    const uint64_t native = RateConverter::Scale(ScanPauseSamples(Ms, RateNow(Q)), SpeechSampleRate, R.NativeRate);
    const std::vector<int16_t> zeros(static_cast<size_t>(native), 0);
    R.NativeBase += native;
    return Write(Q.Job, R, R.AtOutputRate(zeros), 0) && !Q.Job.Target->Cancelled();
}

// A token Festival reads apart inside one of the caller's words ("11" of
// "l'11") belongs to that word, already reported at its start.
bool InsideAWord(const JobRun &R, uint32_t Position)
{
    const auto it = std::lower_bound(R.ChunkBegin.begin(), R.ChunkBegin.end(), Position);
    if (it == R.ChunkBegin.end() || *it != Position)
        return false;
    const auto index = static_cast<size_t>(it - R.ChunkBegin.begin());
    return index < R.ChunkText.size() && WordStartAt(R.ChunkText, index) != index;
}

// One of the caller's words begins at Position.
bool StartsAWord(const JobRun &R, uint32_t Position)
{
    const auto it = std::lower_bound(R.ChunkBegin.begin(), R.ChunkBegin.end(), Position);
    if (it == R.ChunkBegin.end() || *it != Position)
        return false;
    const auto index = static_cast<size_t>(it - R.ChunkBegin.begin());
    return index < R.ChunkText.size() && WordStartAt(R.ChunkText, index) == index;
}

bool LetterOrDigitByte(unsigned char C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
           (C >= 0xC0 && C != 0xD7 && C != 0xF7);
}

bool FestivalWorker::State::SpeakSentence(Queued &Q, JobRun &R, size_t First, size_t Last)
{
    SynthJob &Job = Q.Job;
    SynthTarget &target = *Job.Target;
    if (!Select(Job.Settings.Voice))
        return false;
    const int rate = RateNow(Q);
    // Festival's own controls: the duration stretch, the F0 targets, the wave's scale.
    const double stretch = static_cast<double>(EspeakRateDefault) / std::clamp(rate, EspeakRateMin, EspeakRateMax);
    const int pitch =
        std::clamp(R.ChunkAbsolute ? 50 + R.ChunkPitch * 5 : Job.Settings.Pitch + R.ChunkPitch * 5, 0, 100);
    siod_set_lval("orve_stretch", flocons(stretch));
    siod_set_lval("orve_f0", flocons(std::pow(2.0, (pitch - 50) / 50.0)));
    siod_set_lval("orve_volume", flocons(std::clamp(Job.Settings.Volume, 0, 200) / 100.0));

    FestivalSentence text = MakeFestivalSentence(R.Text, First, Last, R.Rules);
    ++GSentences;
    Sentence sentence;
    bool spoken = Synthesise(text.Bytes, sentence);
    if (!spoken)
        ++GFailedSentences;
    if (!spoken && Failures < FailureBudget) {
        // Once more with letters only: whatever token shape the voice's rules
        // failed on, its words are still said.
        KeepLettersOnly(text);
        // Festival crashes on a text with nothing to say.
        const bool letters =
            std::any_of(text.Bytes.begin(), text.Bytes.end(), [](char C) { return C != ' ' && C != '\''; });
        spoken = letters && Synthesise(text.Bytes, sentence);
    }
    if (!spoken || sentence.Rate != R.NativeRate)
        return !target.Cancelled(); // nothing to say here; the next sentence goes on

    // A scanned syllable goes without Festival's silence before it and, when
    // a pause of ours follows, after it; so do the two parts of a sentence
    // taken up again, where they meet, and the start of a resumed text (a few
    // milliseconds stay, so that nothing audible is cut).
    size_t from = 0, to = sentence.Samples.size();
    const bool trimStart = R.Scanned || First == R.JoinAt || std::exchange(R.TrimFirst, false);
    const bool trimEnd = (R.Scanned && R.PauseAfter > 0) || Last == R.JoinAt;
    if ((trimStart || trimEnd) && sentence.SoundTo > 0) {
        const double margin = 0.01;
        auto at = [&](double Seconds) {
            return static_cast<size_t>(
                std::clamp<long long>(std::llround(Seconds * R.NativeRate), 0, static_cast<long long>(to)));
        };
        if (trimStart)
            from = at(sentence.SoundFrom - margin);
        if (trimEnd)
            to = std::max(from, at(sentence.SoundTo + margin));
    }

    // Where each token stands in the caller's text, and at which sample it is heard.
    struct WordAt {
        uint64_t Sample;
        uint32_t Position;
        uint32_t Length;
    };
    std::vector<WordAt> words;
    auto sampleAt = [&](double Seconds) {
        const auto offset = static_cast<uint64_t>(std::llround(Seconds * R.NativeRate));
        const uint64_t native = R.NativeBase + (offset > from ? offset - from : 0);
        return RateConverter::Scale(native, R.NativeRate, R.OutputRate);
    };
    FestivalTokenCursor cursor(text.Bytes, 0, text.Bytes.size());
    for (const auto &token : sentence.Tokens) {
        const size_t found = cursor.Find(token.Name);
        if (found == FestivalTokenCursor::npos || token.Start < 0 || token.Name.empty())
            continue;
        const size_t at = text.Origin[found];
        if (R.Text.Spelt[at])
            continue;
        const size_t end = text.Origin[found + token.Name.size() - 1];
        const uint32_t position = R.Text.Begin[at];
        const uint32_t tokenEnd = std::max(position, R.Text.End[end]);
        // The caller's words inside the token (an address, an e-mail): each
        // is reported when its own part is heard.
        std::string letters;
        std::vector<size_t> offsets;
        std::vector<uint32_t> parts;
        for (size_t b = found; b < found + token.Name.size(); ++b) {
            const auto c = static_cast<unsigned char>(text.Bytes[b]);
            if (!LetterOrDigitByte(c))
                continue;
            const size_t origin = text.Origin[b];
            const uint32_t place = R.Text.Begin[origin];
            if (!R.Text.Spelt[origin] && (parts.empty() || place > parts.back()) && StartsAWord(R, place)) {
                offsets.push_back(letters.size());
                parts.push_back(place);
            }
            letters += c < 0x80 ? static_cast<char>(c | 0x20) : static_cast<char>(c);
        }
        std::vector<double> starts{token.Start};
        if (parts.size() > 1)
            starts = FestivalPartStarts(letters, offsets, token.Words);
        if (parts.empty()) {
            // No word begins in it: the token's own start, unless it lies inside a word.
            if (InsideAWord(R, position))
                continue;
            parts.push_back(position);
        }
        starts.front() = token.Start;
        for (size_t k = 0; k < parts.size(); ++k) {
            const uint32_t place = parts[k];
            if (starts[k] < 0 || place == R.LastPosition)
                continue;
            R.LastPosition = place;
            const uint32_t partEnd = k + 1 < parts.size() ? parts[k + 1] : tokenEnd;
            words.push_back(WordAt{sampleAt(std::max(starts[k], token.Start)), place, partEnd - place});
        }
    }
    R.NativeBase += to - from;
    if (to < sentence.Samples.size())
        sentence.Samples.resize(to);
    if (from > 0)
        sentence.Samples.erase(sentence.Samples.begin(), sentence.Samples.begin() + static_cast<std::ptrdiff_t>(from));

    const std::vector<int16_t> *samples = &R.AtOutputRate(sentence.Samples);
    // Each word goes out with the block that holds its first sample.
    const size_t block = static_cast<size_t>(R.OutputRate) * BlockMs / 1000;
    size_t next = 0;
    const uint64_t base = R.Produced;
    for (size_t at = 0; at < samples->size(); at += block) {
        const size_t n = std::min(block, samples->size() - at);
        for (; next < words.size() && words[next].Sample < base + at + n; ++next)
            target.Word(words[next].Sample, words[next].Position, words[next].Length);
        if (GAbort || !target.Samples(samples->data() + at, n))
            return false;
        R.Produced += n;
    }
    for (; next < words.size(); ++next)
        target.Word(words[next].Sample, words[next].Position, words[next].Length);
    return !target.Cancelled();
}

const std::vector<FestivalVoice> &FestivalWorker::Installed()
{
    // Festival's own list is the folders of its voice path; each voice's
    // main file proclaims its language, gender and dialect.
    static const std::vector<FestivalVoice> voices = [] {
        std::vector<FestivalVoice> list;
        const std::string folder = FestivalFolder();
        if (folder.empty() || !RegularFile(folder + "/init.scm"))
            return list;
        std::vector<std::filesystem::path> found;
        try {
            std::error_code error;
            for (const auto &language : std::filesystem::directory_iterator(folder + "/voices", error))
                if (language.is_directory(error))
                    for (const auto &voice : std::filesystem::directory_iterator(language.path(), error))
                        found.push_back(voice.path());
        } catch (const std::filesystem::filesystem_error &) {
            // A folder that cannot be read further: the voices found so far.
        }
        std::sort(found.begin(), found.end());
        for (const auto &path : found) {
            const std::string name = path.filename().string();
            const std::string file = (path / "festvox" / (name + ".scm")).string();
            if (!PlainSymbol(name) || !RegularFile(file))
                continue;
            std::ifstream in(file, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const size_t at = text.find("(proclaim_voice");
            if (at == std::string::npos)
                continue;
            const size_t end = std::min(text.find("(description", at), at + 2000);
            list.push_back(Described(name, DeclaredValue(text, at, end, "language"),
                                     DeclaredValue(text, at, end, "gender"), DeclaredValue(text, at, end, "dialect")));
        }
        return list;
    }();
    return voices;
}

bool FestivalWorker::Ready()
{
    const auto lock = FState->AfterStart();
    return FState->Ready;
}

const std::vector<FestivalVoice> &FestivalWorker::Voices()
{
    const auto lock = FState->AfterStart();
    return FState->Voices;
}

int FestivalWorker::NativeRate(const std::string &Voice)
{
    if (std::this_thread::get_id() == FState->Thread.get_id())
        return FState->RateOf(Voice);
    {
        // Known already: no wait for the worker, which may be in the middle
        // of a sentence going to a full sound buffer.
        std::lock_guard lock(FState->Lock);
        if (const auto it = FState->KnownRates.find(Voice); it != FState->KnownRates.end())
            return it->second;
    }
    auto promise = std::make_shared<std::promise<int>>();
    std::future<int> answer = promise->get_future();
    {
        std::lock_guard lock(FState->Lock);
        if (FState->Stopping)
            return 0;
        FState->Requests.push_back([s = FState, promise, Voice] { promise->set_value(GAbort ? 0 : s->RateOf(Voice)); });
        FState->Wake.notify_all();
    }
    return answer.get();
}

void FestivalWorker::Submit(SynthJob Job, int OutputRate)
{
    FState->Submit(Queued{std::move(Job), std::max(0, OutputRate), std::nullopt});
}

void FestivalWorker::SetRate(const void *Queue, int Rate)
{
    std::lock_guard lock(FState->Lock);
    for (auto &lane : FState->Lanes)
        if (lane.Queue == Queue)
            for (auto &queued : lane.Jobs)
                queued.Rate = Rate;
}

std::thread::id FestivalWorker::Owner()
{
    return FState->Thread.get_id();
}

uint64_t FestivalWorker::Sentences()
{
    return GSentences;
}

uint64_t FestivalWorker::FailedSentences()
{
    return GFailedSentences;
}

bool FestivalWorker::Aborting()
{
    return GAbort;
}

void FestivalWorker::Shutdown()
{
    FState->Stop(GAbort);
}

} // namespace runtime
